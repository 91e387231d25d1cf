/*
 * Splits one line of text into arguments by Windows rules, and quotes an argument so that the
 * splitter gives it back whole. SplitCommandLine scans the line once and tracks the run of
 * backslashes it has already copied, so that a following quote can take them back.
 */
#include "core/CommandLine.h"

namespace {
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
} // namespace

QStringList SplitCommandLine(const QString& commandLine)
{
    QStringList args;
    QString current;
    bool inArgument = false;
    int quotes = 0;       // 1 inside a quoted group
    int backslashes = 0;  // run of backslashes just copied into current
    const qsizetype n = commandLine.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = commandLine[i];
        if (IsBlank(c) && quotes == 0) {
            if (inArgument) args << current;
            current.clear();
            inArgument = false;
            backslashes = 0;
            ++i;
        } else if (c == QLatin1Char('\\')) {
            current += c;
            ++backslashes;
            inArgument = true;
            ++i;
        } else if (c == QLatin1Char('"')) {
            inArgument = true;
            // a\\"b: an even run, so one backslash is chopped and the quote opens a group. a\"b:
            // an odd run, so one is chopped and the quote is literal, giving a"b.
            if (backslashes % 2 == 0) {
                current.chop(backslashes / 2);
                ++quotes;
            } else {
                current.chop(backslashes / 2 + 1);
                current += c;
            }
            backslashes = 0;
            ++i;
            // Quotes that follow: every third one of a run is a literal quote.
            while (i < n && commandLine[i] == QLatin1Char('"')) {
                // quotes counts the quotes since a group opened: "a""b" gives a"b, with the third
                // quote literal and the group closed after it.
                if (++quotes == 3) {
                    current += QLatin1Char('"');
                    quotes = 0;
                }
                ++i;
            }
            // Two quotes, as in "" or a group's closing quote, leave quotes at 2, which is outside
            // a group; "" alone still gives an empty argument because inArgument was set.
            if (quotes == 2) quotes = 0;
        } else {
            current += c;
            backslashes = 0;
            inArgument = true;
            ++i;
        }
    }
    if (inArgument) args << current;
    return args;
}

QString QuoteArgument(const QString& argument)
{
    QString quoted(1, QLatin1Char('"'));
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // a\" becomes "a\\\"": the backslash is doubled and one more escapes the quote.
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        } else {
            quoted += QString(backslashes, QLatin1Char('\\'));
        }
        quoted += c;
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so that it stays a quote.
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}

QString TrimControls(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= ' ') ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ') --end;
    return text.mid(begin, end - begin);
}
