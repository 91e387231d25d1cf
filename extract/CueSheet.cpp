/*
 * Turns chapter text into chapter lists with starts in 100-ns units: cue sheets, and the
 * CHAPTERnnn comments of Vorbis-style tags. ParseCueSheet decodes the bytes, then walks the lines
 * keyword by keyword. It collects each audio track with the FILE it came under, then keeps the
 * tracks that got a valid INDEX 01. ReadCueSheetBeside feeds it sheets found beside a source.
 * ParseChapterComments gathers numbered comments and falls back to ParseCueSheet on a CUESHEET
 * comment.
 */
#include "extract/CueSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// A cue sheet is a few kilobytes; anything far larger is something else.
constexpr qint64 kLargestSheet = 1024 * 1024;

// The whole text is decoded as UTF-8 once, so a single invalid sequence anywhere makes the entire
// sheet Latin-1.
QString SheetText(const QByteArray& bytes)
{
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(text);
    return utf8.hasError() ? QString::fromLatin1(text) : decoded;
}

// The rest of a line after its keyword: a quoted text, or the words as they stand.
QString Argument(const QString& line, qsizetype from)
{
    const QString rest = line.mid(from).trimmed();
    if (rest.startsWith(QLatin1Char('"'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('"'), 1);
        // An unclosed quote keeps everything after it, so `"Title` gives `Title`.
        return rest.mid(1, close < 0 ? -1 : close - 1);
    }
    return rest;
}

// "mm:ss:ff", 75 frames a second.
qint64 CueTime(const QString& text, bool* ok)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    *ok = parts.size() == 3;
    if (!*ok) return 0;
    bool a = false, b = false, c = false;
    const qint64 minutes = parts[0].toLongLong(&a), seconds = parts[1].toLongLong(&b), frames = parts[2].toLongLong(&c);
    *ok = a && b && c && minutes >= 0 && seconds >= 0 && seconds < 60 && frames >= 0 && frames < 75;
    // Frames are multiplied before dividing to keep precision: "01:02:30" gives 62 s × 10^7 + 30 ×
    // 10^7 / 75 = 620000000 + 4000000 = 624000000.
    return (minutes * 60 + seconds) * 10000000 + frames * 10000000 / 75;
}

// "hh:mm:ss.fff" (the fraction of any length, or none).
bool CommentTime(const QString& text, qint64* time)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+):(\\d{1,2}):(\\d{1,2})(?:[.,](\\d+))?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch()) return false;
    qint64 fraction = 0;
    // Only seven digits fit 100-ns units; the fraction is padded on the right, so ".5" becomes
    // 5000000 (half a second) and an eighth digit is dropped.
    QString digits = match.captured(4).left(7);
    if (!digits.isEmpty()) fraction = digits.leftJustified(7, QLatin1Char('0')).toLongLong();
    *time = ((match.captured(1).toLongLong() * 60 + match.captured(2).toLongLong()) * 60 + match.captured(3).toLongLong()) *
                10000000 +
            fraction;
    return true;
}

} // namespace

TChapterList ParseCueSheet(const QByteArray& bytes, const QString& audioFile)
{
    // One audio track, with the FILE name it was listed under; Indexed turns true only once a
    // valid INDEX 01 gives its start.
    struct TTrackOfFile {
        QString File;
        TChapter Chapter;
        bool Indexed = false;
    };
    QList<TTrackOfFile> tracks;
    QStringList files;
    QString file;
    bool inTrack = false;
    // Splitting on runs of CR and LF takes CRLF, CR and LF endings alike, and drops blank lines.
    const QStringList lines = SheetText(bytes).split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const QString keyword = line.section(QLatin1Char(' '), 0, 0).toUpper();
        const qsizetype rest = keyword.size();
        if (keyword == QLatin1String("FILE")) {
            // FILE "name" TYPE: the name may hold blanks.
            QString name = Argument(line, rest);
            // Unquoted, the last word is the file TYPE: `FILE disc image.flac WAVE` gives `disc
            // image.flac`.
            if (!line.mid(rest).trimmed().startsWith(QLatin1Char('"'))) name = name.section(QLatin1Char(' '), 0, -2);
            file = name;
            files << file;
            inTrack = false;
        } else if (keyword == QLatin1String("TRACK")) {
            // A non-audio track clears inTrack, so its TITLE and INDEX lines cannot land on the
            // audio track before it.
            inTrack = line.section(QLatin1Char(' '), 2, 2, QString::SectionSkipEmpty).toUpper() == QLatin1String("AUDIO");
            // A track listed before any FILE line carries an empty file name.
            if (inTrack) tracks << TTrackOfFile{file, {}, false};
        } else if (inTrack && keyword == QLatin1String("TITLE")) {
            tracks.last().Chapter.Title = Argument(line, rest);
        } else if (inTrack && keyword == QLatin1String("PERFORMER")) {
            tracks.last().Chapter.Performer = Argument(line, rest);
        } else if (inTrack && keyword == QLatin1String("INDEX")) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            bool ok = false;
            // Only INDEX 01 sets the start; other index numbers, and lines with extra words, are
            // passed over.
            if (words.size() == 3 && words[1].toInt() == 1) {
                const qint64 start = CueTime(words[2], &ok);
                if (ok) {
                    tracks.last().Chapter.Start = start;
                    tracks.last().Indexed = true;
                }
            }
        }
    }
    const QString wanted = QFileInfo(audioFile).completeBaseName();
    // With one FILE line or none, every track is kept whatever name it was listed under. With
    // several, a track is kept only when its base name matches audioFile's regardless of case
    // ("Album.flac" matches "album.wav").
    const bool oneFile = files.size() <= 1;
    TChapterList chapters;
    for (const TTrackOfFile& track : tracks) {
        if (!track.Indexed) continue;
        if (!oneFile && QFileInfo(track.File).completeBaseName().compare(wanted, Qt::CaseInsensitive) != 0) continue;
        chapters << track.Chapter;
    }
    return chapters;
}

TChapterList ReadCueSheetBeside(const QString& sourcePath)
{
    const QFileInfo source(sourcePath);
    const QDir folder = source.dir();
    // Looked up by name: a folder of ten thousand files is not listed for each.
    for (const QString& base : {source.completeBaseName(), source.fileName()})
        for (const char* extension : {".cue", ".CUE", ".Cue"}) {
            QFile sheet(folder.filePath(base + QLatin1String(extension)));
            // A sheet that is missing, larger than kLargestSheet or unopenable is skipped, as is
            // one that yields no chapter.
            if (!sheet.exists() || sheet.size() > kLargestSheet || !sheet.open(QIODevice::ReadOnly)) continue;
            const TChapterList chapters = ParseCueSheet(sheet.readAll(), source.fileName());
            if (!chapters.isEmpty()) return chapters;
        }
    return {};
}

TChapterList ParseChapterComments(const QStringList& comments)
{
    static const QRegularExpression key(QStringLiteral("^CHAPTER(\\d{1,4})(NAME)?$"),
                                        QRegularExpression::CaseInsensitiveOption);
    // QMap orders chapters by number. A NAME-only key creates an entry too, and `timed` then
    // leaves that entry out.
    QMap<int, TChapter> numbered;
    QMap<int, bool> timed;
    QString sheet;
    for (const QString& comment : comments) {
        const qsizetype equals = comment.indexOf(QLatin1Char('='));
        // Comments without '=', or with nothing before it, are skipped.
        if (equals <= 0) continue;
        const QString name = comment.left(equals).trimmed();
        const QString value = comment.mid(equals + 1);
        if (name.compare(QLatin1String("CUESHEET"), Qt::CaseInsensitive) == 0) {
            sheet = value;
            continue;
        }
        const QRegularExpressionMatch match = key.match(name);
        if (!match.hasMatch()) continue;
        const int number = match.captured(1).toInt();
        if (match.captured(2).isEmpty()) {
            qint64 start = 0;
            if (CommentTime(value, &start)) {
                numbered[number].Start = start;
                timed[number] = true;
            }
        } else {
            numbered[number].Title = value.trimmed();
        }
    }
    TChapterList chapters;
    for (auto it = numbered.cbegin(); it != numbered.cend(); ++it)
        if (timed.value(it.key())) chapters << it.value();
    // The CUESHEET comment counts only when no CHAPTER comment gave a valid time. A later CUESHEET
    // replaces an earlier one.
    if (chapters.isEmpty() && !sheet.isEmpty()) return ParseCueSheet(sheet.toUtf8());
    return chapters;
}
