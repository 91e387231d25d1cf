#include "encode/EncoderOutputParser.h"

#include <algorithm>
#include <cstring>

#include "core/CommandLine.h"

namespace {

const QByteArray LineBreak = QByteArrayLiteral("\r\n");

// No line the encoder writes comes near this. Of a longer one only the tail is
// kept, so a program that floods us without line breaks costs neither memory
// nor time that grows with what it writes.
constexpr qsizetype MaxHeldBack = 64 * 1024;

// Every CR LF, lone CR and lone LF becomes one CR LF.
QByteArray NormaliseLineBreaks(const char* data, qsizetype size)
{
    QByteArray out;
    out.reserve(size + size / 8);
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r') {
            out += LineBreak;
            if (i + 1 < size && data[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += LineBreak;
        } else {
            out += c;
        }
    }
    return out;
}

bool IsBlankLine(QByteArrayView line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return uchar(c) <= ' '; });
}

// Leading blanks, an optional sign and decimal digits to the end; anything else is 0.
int IntegerOrZero(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
    bool ok = false;
    const int value = text.mid(i).toInt(&ok, 10);
    return ok ? value : 0;
}

// What a line says in the end, terminal escape sequences (ESC [ parameters
// letter) and other control characters removed. lame draws status columns,
// erases the rest of the line and may then write a message on the same line
// ("128.0 ... 0.5<ESC>[KError writing mp3 output"): the text after the last
// sequence that moves the cursor or erases is that message. A colour change
// ('m') does not split the text.
QString LastWrittenText(const QByteArray& line)
{
    QByteArray segment, last;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\x1b') {
            bool split = true;
            if (i + 1 < line.size() && line[i + 1] == '[') {
                // Parameter and intermediate bytes, then the final byte.
                i += 2;
                while (i < line.size() && line[i] >= ' ' && line[i] <= '?') ++i;
                split = i >= line.size() || line[i] != 'm';
            }
            if (split) {
                if (!IsBlankLine(segment)) last = segment;
                segment.clear();
            }
            continue;
        }
        if (uchar(c) < ' ') continue;
        segment += c;
    }
    if (!IsBlankLine(segment)) last = segment;
    return QString::fromUtf8(last).trimmed();
}

const QString Header = QStringLiteral("    Frame          ");

} // namespace

void TEncoderOutputParser::Reset()
{
    HeaderSeen = false;
    LastProgressTime = {};
    HeldBackText.clear();
    lastLine_.clear();
}

void TEncoderOutputParser::ParseEncoderOutput(const char* buffer, quint32 count, bool processEnded) noexcept
{
    try {
        const void* zero = std::memchr(buffer, 0, count);
        const qsizetype size = zero ? static_cast<const char*>(zero) - buffer : qsizetype(count);
        QByteArray text = HeldBackText + NormaliseLineBreaks(buffer, size);
        HeldBackText.clear();
        if (!processEnded) {
            // Only complete lines now; the rest waits for the next chunk.
            const qsizetype last = text.lastIndexOf(LineBreak);
            if (last < 0) {
                HeldBackText = text.right(MaxHeldBack);
                return;
            }
            HeldBackText = text.mid(last + LineBreak.size()).right(MaxHeldBack);
            text.truncate(last + LineBreak.size());
        }
        QList<QByteArray> lines;
        for (qsizetype start = 0; start < text.size();) {
            qsizetype end = text.indexOf(LineBreak, start);
            if (end < 0) end = text.size();
            lines << text.mid(start, end - start);
            start = end + LineBreak.size();
        }
        for (const QByteArray& line : lines)
            if (!IsBlankLine(line)) lastLine_ = line;
        // Within the second, only a line that reaches 100% is still shown.
        bool throttled = false;
        for (const QByteArray& line : lines) {
            if (IsBlankLine(line) || (throttled && !line.contains("100%"))) continue;
            if (!HandleLine(QString::fromUtf8(line), processEnded)) throttled = true;
        }
    } catch (...) {
        // An error leaving here would end the runner's watcher; a lost chunk only
        // delays the display.
    }
}

// False when the rest of the chunk is to be dropped.
bool TEncoderOutputParser::HandleLine(const QString& line, bool processEnded)
{
    if (!HeaderSeen) {
        if (line.left(Header.size()) == Header) HeaderSeen = true;
        return true;
    }
    // The status block under the progress line (bitrate histogram, statistics)
    // redraws itself with terminal escapes, and closing statistics speak of
    // averages: neither is a progress line, nor may it use up the second.
    if (line.contains(QChar(0x1b)) || line.contains(QLatin1String("average"))) return true;

    if (percentColumn_ == 0) percentColumn_ = int(line.indexOf(QLatin1Char('%'))) + 1 - 3;
    QString field = TrimControls(line.mid(std::max(percentColumn_, 1) - 1, 3));
    if (field.startsWith(QLatin1Char('('))) field.remove(0, 1);
    const int percentage = IntegerOrZero(field);

    // lame writes its last progress line while it still runs: a file's bar must
    // reach 100% whatever the throttle says.
    const TClock::time_point now = Now();
    if (!processEnded && percentage != 100 && now - LastProgressTime < std::chrono::seconds(1)) return false;
    LastProgressTime = now;
    if (percentage >= 1 && percentage <= 100 && OnPercentage) OnPercentage(percentage);
    return true;
}

QString TEncoderOutputParser::LastOutputLine() const
{
    return LastWrittenText(IsBlankLine(HeldBackText) ? lastLine_ : HeldBackText);
}
