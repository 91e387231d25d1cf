#include "cli/ConsoleFrontEnd.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

void Err(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// One line from standard input, read unbuffered; false at its end, on an
// error, or when the interrupt descriptor becomes readable (the interrupt is
// left there for the event loop).
bool ReadAnswer(int interruptFd, QByteArray* line)
{
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptFd, POLLIN, 0}};
        if (::poll(fds, interruptFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (interruptFd >= 0 && (fds[1].revents & POLLIN)) return false;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line->isEmpty();
        if (c == '\n') return true;
        *line += c;
    }
}

void Out(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

QString OneLine(const QString& text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    return EscapeControls(s).simplified();
}

QString EscapeControls(const QString& text)
{
    const auto isControl = [](char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); };
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return isControl(c.unicode()); })) return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else if (isControl(c.unicode()))
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

QStringList TConsolePresenter::TakeMessages()
{
    QStringList taken;
    taken.swap(messages_);
    return taken;
}

TAnswer TConsolePresenter::Show(const TMessage& message)
{
    messages_ << OneLine(message.Text);
    return DefaultAnswer(message);
}

TConsoleObserver::TConsoleObserver(TOverwritePolicy overwrite, bool showProgress)
    : overwrite_(overwrite), showProgress_(showProgress)
{
}

std::optional<TOverwriteAnswer> TConsoleObserver::AskOverwrite(const QString& mp3Path)
{
    switch (overwrite_) {
    case TOverwritePolicy::Yes: return TOverwriteAnswer::Yes;
    case TOverwritePolicy::No: return TOverwriteAnswer::No;
    case TOverwritePolicy::Ask: break;
    }
    if (!isatty(STDIN_FILENO)) return TOverwriteAnswer::No;
    ClearProgress();
    for (;;) {
        Err(OneLine(QStringLiteral("File \"%1\" already exists.\r\n\r\nAre you sure you want to overwrite it?").arg(mp3Path)) +
            QStringLiteral(" [y/n/a/o/c] "));
        QByteArray line;
        if (!ReadAnswer(InterruptFd, &line)) return TOverwriteAnswer::No;
        const QString reply = QString::fromLocal8Bit(line).trimmed().toLower();
        if (reply == QLatin1String("y")) return TOverwriteAnswer::Yes;
        if (reply == QLatin1String("n")) return TOverwriteAnswer::No;
        if (reply == QLatin1String("a")) return TOverwriteAnswer::YesToAll;
        if (reply == QLatin1String("o")) return TOverwriteAnswer::NoToAll;
        if (reply == QLatin1String("c")) return TOverwriteAnswer::Cancel;
    }
}

void TConsoleObserver::SourceEnded(int, const TSourceResult& result)
{
    ClearProgress();
    using O = TSourceResult::TOutcome;
    if (result.Outcome == O::Stopped) return;
    if (result.Outcome == O::Converted) {
        Out(EscapeControls(result.Mp3Path));
        return;
    }
    anyFailed_ = true;
    if (result.Outcome == O::Halted) {
        // The batch cannot go on: what the user was told goes to standard error.
        for (const QString& m : result.Messages) Err(OneLine(m) + QLatin1Char('\n'));
        return;
    }
    QStringList why;
    for (const QString& m : result.Messages) why << OneLine(m);
    if (result.Outcome == O::Skipped)
        why << QStringLiteral("File \"%1\" already exists. Not overwritten.").arg(EscapeControls(result.Mp3Path));
    // The messages give the reason in full; without any, the list's few words.
    if (why.isEmpty() && result.Failure) why << OneLine(FailureBrief(*result.Failure));
    if (why.isEmpty()) why << QStringLiteral("Not converted.");
    Out(QStringLiteral("%1: %2").arg(EscapeControls(result.SourcePath), why.join(QLatin1Char(' '))));
}

void TConsoleObserver::BatchEnded(const TBatchSummary& summary)
{
    ClearProgress();
    if (OnBatchEnded) OnBatchEnded(summary);
}

void TConsoleObserver::CurrentSourceChanged(const QString& path)
{
    file_ = QFileInfo(path).fileName();
    Draw();
}

void TConsoleObserver::ProgressChanged(int perMille)
{
    perMille_ = qBound(0, perMille, 1000);
    Draw();
}

void TConsoleObserver::RemainingTimeChanged(const QString& text)
{
    remaining_ = text;
    Draw();
}

void TConsoleObserver::Draw()
{
    if (!showProgress_) return;
    constexpr int barWidth = 30;
    const int filled = perMille_ * barWidth / 1000;
    QString line = QStringLiteral("\r[") + QString(filled, QLatin1Char('#')) + QString(barWidth - filled, QLatin1Char(' ')) +
                   QStringLiteral("] ") + ProgressCaption(perMille_).rightJustified(4);
    if (!remaining_.isEmpty()) line += QStringLiteral("  ") + remaining_ + QStringLiteral(" left");
    if (!file_.isEmpty()) line += QStringLiteral("  ") + EscapeControls(file_.left(40));
    Err(line + QStringLiteral("\x1b[K"));
    drawn_ = true;
}

void TConsoleObserver::ClearProgress()
{
    if (!showProgress_ || !drawn_) return;
    Err(QStringLiteral("\r\x1b[K"));
    drawn_ = false;
}
