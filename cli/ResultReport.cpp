/*
 * Turns one source's result into the text that goes out: a "SOURCE -> MP3" line, a problem line, a
 * compact JSON object, or the run's summary object. Each of these asks ReasonOf and OutcomeName
 * for its words, so a line and a JSON object of the same source agree. Names travel as bytes.
 * EscapeName makes them printable, using the UTF-8 check in Utf8SequenceAt. The JSON keeps the
 * text and adds the bytes in base64 when the text cannot hold them. Times kept in 100-nanosecond
 * units become seconds rounded to milliseconds.
 */
#include "cli/ResultReport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace {

using O = TSourceResult::TOutcome;

// The length of the valid UTF-8 sequence starting at i, 0 when there is none.
int Utf8SequenceAt(const QByteArray& s, qsizetype i)
{
    // Reading past the end yields 0, which is no continuation byte, so a sequence cut short by the
    // end of the array is reported as invalid instead of being read out of bounds.
    const auto b = [&](qsizetype k) { return k < s.size() ? quint8(s[k]) : 0u; };
    const unsigned c = b(i);
    const auto cont = [&](qsizetype k) { return (b(k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    // Lead bytes 0xC0 and 0xC1 could only encode overlong forms of ASCII, so two-byte sequences
    // start at 0xC2.
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned c1 = b(i + 1);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;   // overlong, surrogate
        return cont(i + 1) && cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned c1 = b(i + 1);
        // After 0xF0 a second byte below 0x90 would be overlong, and after 0xF4 one above 0x8F
        // would go past U+10FFFF.
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
        return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    // Bare continuation bytes (0x80 to 0xBF) and lead bytes from 0xF5 upward end here.
    return 0;
}

// Always two lowercase hex digits: 0x7 becomes "\x07" and 0xFF becomes "\xff".
QByteArray Hex(quint8 byte) { return "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0'); }

// Seconds with millisecond precision; null when unknown.
QJsonValue Seconds(qint64 hundredNanoseconds)
{
    if (hundredNanoseconds < 0) return QJsonValue::Null;
    // Dividing by 1e4 gives milliseconds, which are rounded, and dividing by 1e3 then gives
    // seconds: 12,345,678 units is 1234.5678 ms, rounded to 1235, giving 1.235.
    return std::round(double(hundredNanoseconds) / 1e4) / 1e3;
}

// A name's text, and its bytes in base64 where the text cannot carry them.
void PutName(QJsonObject& object, const QString& key, const QByteArray& bytes)
{
    // fromUtf8 puts replacement characters where bytes are invalid, so the text alone would lose
    // them; the "_bytes" key appears only in that case.
    object.insert(key, QString::fromUtf8(bytes));
    if (!IsUtf8(bytes)) object.insert(key + QStringLiteral("_bytes"), QString::fromLatin1(bytes.toBase64()));
}

} // namespace

bool IsUtf8(const QByteArray& bytes)
{
    // Walks whole sequences, so an empty array counts as UTF-8 and a single bad byte anywhere
    // gives false.
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = Utf8SequenceAt(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

QByteArray EscapeName(const QByteArray& name)
{
    QByteArray out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size();) {
        const quint8 c = quint8(name[i]);
        const int length = Utf8SequenceAt(name, i);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (length == 0 || c < 0x20 || c == 0x7f) {
            out += Hex(c);
        } else if (length == 2 && c == 0xC2 && quint8(name[i + 1]) < 0xA0) {
            // C1 controls: a terminal takes some of them as commands.
            out += Hex(c) + Hex(quint8(name[i + 1]));
        } else {
            // A valid printable sequence is copied whole and skipped whole, which is why this
            // branch advances on its own.
            out += name.mid(i, length);
            i += length;
            continue;
        }
        // Escaped ASCII and invalid bytes use up one byte; only the C1 branch uses up its two-byte
        // sequence here.
        i += length == 0 || c < 0x80 ? 1 : length;
    }
    return out;
}

// The text becomes bytes through the file-name encoding first, so a path is escaped as its bytes
// on disk would be.
QByteArray EscapeName(const QString& name) { return EscapeName(QFile::encodeName(name)); }

QString OneLine(const QString& text)
{
    QString s = text;
    // A Windows line break becomes one blank before escaping; otherwise it would show as "\x0d\n".
    // A lone line feed still becomes the two characters "\n", so the result stays on one line, and
    // simplified() only trims the ends and collapses runs of blanks.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    return QString::fromUtf8(EscapeName(s.toUtf8())).simplified();
}

QString OutcomeName(const TSourceResult& result)
{
    switch (result.Outcome) {
    case O::Converted: return QStringLiteral("converted");
    case O::Skipped: return QStringLiteral("skipped");
    case O::Stopped: return QStringLiteral("stopped");
    // Halted has no name of its own: scripts see it as failed, and ReasonOf words both alike.
    case O::Failed:
    case O::Halted: break;
    }
    return QStringLiteral("failed");
}

TReason ReasonOf(const TReportedSource& source)
{
    const TSourceResult& r = source.Result;
    switch (r.Outcome) {
    // An empty code and an empty text, which ResultJson turns into nulls.
    case O::Converted: return {};
    case O::Skipped:
        // A skip that carries a failure reports that failure's code; a skip without one came from
        // an existing MP3.
        if (r.Failure) return {FailureCode(r.Failure->Reason), OneLine(FailureBrief(*r.Failure))};
        return {QStringLiteral("exists"), QStringLiteral("MP3 exists")};
    case O::Stopped: return {QStringLiteral("stopped"), QStringLiteral("stopped")};
    case O::Halted:
    case O::Failed: break;
    }
    // The full message says what happened and to which file; without one, the list's few words.
    QStringList why;
    // Text priority: the command line's refusal text, then every message of the failure joined by
    // blanks, then its brief, then a fixed sentence, so the text is never empty.
    if (!source.RefusalText.isEmpty())
        why << OneLine(source.RefusalText);
    else if (r.Failure)
        for (const TMessage& message : FailureMessages(*r.Failure)) why << OneLine(message.Text);
    if (why.isEmpty() && r.Failure) why << OneLine(FailureBrief(*r.Failure));
    if (why.isEmpty()) why << QStringLiteral("Not converted.");
    // The code follows the same order on its own, so a refusal text can come with the failure's
    // code when no refusal code was given; the Unknown reason's code is the last resort.
    QString code = source.RefusalCode;
    if (code.isEmpty() && r.Failure) code = FailureCode(r.Failure->Reason);
    if (code.isEmpty()) code = FailureCode(TFailureReason::Unknown);
    return {code, why.join(QLatin1Char(' '))};
}

QByteArray ResultLine(const TReportedSource& source)
{
    // A dry run's plan counts as converted only when it would "convert"; a plan to skip, ask or
    // fail prints nothing here.
    if (source.Result.Outcome != O::Converted || (!source.Planned.isEmpty() && source.Planned != QLatin1String("convert")))
        return {};
    // Example: the name "a.mkv" and the MP3 path "/out/a.mp3" give "a.mkv -> /out/a.mp3".
    return EscapeName(source.Name) + " -> " + EscapeName(source.Result.Mp3Path);
}

QByteArray ProblemLine(const TReportedSource& source)
{
    if (source.Result.Outcome == O::Converted) return {};
    if (source.Chapter) {
        // The chapter's row: the source named with the chapter's number.
        TReportedSource named = source;
        named.Name += " (chapter " + QByteArray::number(source.Chapter->Number) + ")";
        named.Chapter.reset();
        return ProblemLine(named);
    }
    if (!source.Planned.isEmpty())
        return EscapeName(source.Name) + ": would " + source.Planned.toUtf8() + ": " + ReasonOf(source).Text.toUtf8();
    // A stop needs no reason, since ReasonOf would only repeat "stopped".
    if (source.Result.Outcome == O::Stopped) return EscapeName(source.Name) + ": stopped";
    return EscapeName(source.Name) + ": " + OutcomeName(source.Result).toUtf8() + ": " + ReasonOf(source).Text.toUtf8();
}

QByteArray ResultJson(const TReportedSource& source)
{
    const TSourceResult& r = source.Result;
    const TReason reason = ReasonOf(source);
    QJsonObject o;
    o.insert(QStringLiteral("type"), QStringLiteral("source"));
    PutName(o, QStringLiteral("source"), source.Name);
    // An empty path is written as null rather than "", so scripts can tell there is no MP3.
    if (r.Mp3Path.isEmpty())
        o.insert(QStringLiteral("mp3"), QJsonValue::Null);
    else
        PutName(o, QStringLiteral("mp3"), QFile::encodeName(r.Mp3Path));
    // A plan replaces the outcome with "planned" and puts the planned word under "would".
    if (source.Planned.isEmpty()) {
        o.insert(QStringLiteral("outcome"), OutcomeName(r));
    } else {
        o.insert(QStringLiteral("outcome"), QStringLiteral("planned"));
        o.insert(QStringLiteral("would"), source.Planned);
    }
    o.insert(QStringLiteral("reason"), reason.Code.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(reason.Code));
    o.insert(QStringLiteral("reason_text"), reason.Text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(reason.Text));
    // Rounded to milliseconds like Seconds: 2.34567 becomes 2.346.
    o.insert(QStringLiteral("seconds"), std::round(source.Seconds * 1000) / 1000);
    o.insert(QStringLiteral("decoded_seconds"), Seconds(source.DecodedLength));
    o.insert(QStringLiteral("declared_seconds"), Seconds(source.DeclaredLength));
    if (r.AudioTrack) {
        QJsonObject track;
        track.insert(QStringLiteral("number"), r.AudioTrack->Number);
        track.insert(QStringLiteral("language"),
                     r.AudioTrack->Language.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.AudioTrack->Language));
        track.insert(QStringLiteral("codec"),
                     r.AudioTrack->Codec.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.AudioTrack->Codec));
        // A channel count of zero or less is reported as unknown.
        track.insert(QStringLiteral("channels"),
                     r.AudioTrack->Channels > 0 ? QJsonValue(r.AudioTrack->Channels) : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("audio_track"), track);
    } else {
        o.insert(QStringLiteral("audio_track"), QJsonValue::Null);
    }
    // For a source that is not split, the chapter object is left out entirely rather than set to
    // null.
    if (source.Chapter) {
        QJsonObject chapter;
        chapter.insert(QStringLiteral("number"), source.Chapter->Number);
        chapter.insert(QStringLiteral("count"), source.Chapter->Count);
        chapter.insert(QStringLiteral("title"), source.Chapter->Title);
        chapter.insert(QStringLiteral("start"), Seconds(source.Chapter->Start));
        chapter.insert(QStringLiteral("end"), Seconds(source.Chapter->End));
        o.insert(QStringLiteral("chapter"), chapter);
    }
    o.insert(QStringLiteral("tags_written"), !r.TagSummary.isEmpty());
    // Bytes after the source's end that were not part of it; 0 when none.
    o.insert(QStringLiteral("trailing_bytes_ignored"), r.TrailingBytes);
    // The MP3 that stood there held only part of the source, so it was not taken as done.
    o.insert(QStringLiteral("existing_mp3_incomplete"), r.ExistingMp3Incomplete);
    // Compact output keeps each object on one line, so readers can take one object per line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray SummaryJson(const TRunTotals& t)
{
    QJsonObject o;
    o.insert(QStringLiteral("type"), QStringLiteral("summary"));
    o.insert(QStringLiteral("converted"), t.Converted);
    o.insert(QStringLiteral("failed"), t.Failed);
    o.insert(QStringLiteral("skipped"), t.Skipped);
    o.insert(QStringLiteral("stopped"), t.Stopped);
    o.insert(QStringLiteral("not_started"), t.NotStarted);
    o.insert(QStringLiteral("planned"), t.Planned);
    o.insert(QStringLiteral("exit_status"), t.ExitStatus);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
