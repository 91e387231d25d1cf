#include "cli/ConsoleFrontEnd.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

void Err(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

bool IsOverwriteQuestion(const QString& caption)
{
    return caption == QLatin1String("Overwrite file?") || caption == QLatin1String("Overwrite files?");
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

QStringList TConsolePresenter::TakeErrors()
{
    QStringList e;
    e.swap(errors_);
    return e;
}

int TConsolePresenter::Ask(const QString& question, const QList<QPair<QString, int>>& answers, int fallback)
{
    if (!isatty(STDIN_FILENO)) return fallback;
    QStringList keys;
    for (const auto& a : answers) keys << a.first;
    for (;;) {
        Err(question + QStringLiteral(" [") + keys.join(QLatin1Char('/')) + QStringLiteral("] "));
        std::string line;
        if (!std::getline(std::cin, line)) return fallback;
        const QString reply = QString::fromLocal8Bit(line.c_str()).trimmed().toLower();
        for (const auto& a : answers)
            if (reply == a.first.toLower()) return a.second;
    }
}

int TConsolePresenter::MessageDialog(const QString& msg, const QString& caption, TMsgDlgType kind,
                                     TMsgDlgButtons buttons)
{
    if (IsOverwriteQuestion(caption)) {
        int answer = mrNo;
        switch (overwrite_) {
        case TOverwritePolicy::Yes: answer = mrYes; break;
        case TOverwritePolicy::No: answer = mrNo; break;
        case TOverwritePolicy::Ask:
            answer = Ask(OneLine(msg), {{QStringLiteral("y"), mrYes}, {QStringLiteral("n"), mrNo},
                                        {QStringLiteral("a"), mrYesToAll}, {QStringLiteral("c"), mrCancel}},
                         mrNo);
            break;
        }
        // A file left as it was is this source's result line.
        if (answer == mrNo || answer == mrCancel)
            errors_ << OneLine(msg.section(QLatin1String("\r\n"), 0, 0)) + QStringLiteral(" Not overwritten.");
        return answer;
    }
    if (caption == QLatin1String("Error") || kind == mtError) errors_ << OneLine(msg);
    else if (caption != QLatin1String("Congratulation")) Err(OneLine(msg) + QLatin1Char('\n'));
    const int r = DefaultButtonOf(buttons);
    return r < 0 ? mrCancel : r;
}

int TConsolePresenter::MessageBox(const QString& text, const QString& caption, unsigned flags)
{
    if (caption == QLatin1String("Stop Extracting files?")) return Stopping ? IDYES : IDNO;
    if (caption == QLatin1String("Overwrite files?")) return IDYES;  // "Yes to All" was chosen at the terminal
    if (text.contains(QLatin1String("couldn't be found"))) EncoderMissing = true;
    if ((flags & MB_ICONMASK) == MB_ICONERROR || (flags & MB_ICONMASK) == MB_ICONWARNING) errors_ << OneLine(text);
    else Err(OneLine(text) + QLatin1Char('\n'));
    return MessageBoxDefault(flags);
}

void TConsoleProgressView::SetCurrentFileName(const QString& path)
{
    file_ = QFileInfo(path).fileName();
    Draw();
}

void TConsoleProgressView::SetProgressPanel(int width, const QString& caption)
{
    perMille_ = qBound(0, width, 1000);
    caption_ = caption;
    Draw();
}

void TConsoleProgressView::SetRemainingTime(const QString& text)
{
    remaining_ = text;
    Draw();
}

void TConsoleProgressView::Draw()
{
    if (!enabled_) return;
    constexpr int barWidth = 30;
    const int filled = perMille_ * barWidth / 1000;
    QString line = QStringLiteral("\r[") + QString(filled, QLatin1Char('#')) + QString(barWidth - filled, QLatin1Char(' ')) +
                   QStringLiteral("] ") + caption_.rightJustified(4);
    if (!remaining_.isEmpty()) line += QStringLiteral("  ") + remaining_ + QStringLiteral(" left");
    if (!file_.isEmpty()) line += QStringLiteral("  ") + file_.left(40);
    Err(line + QStringLiteral("\x1b[K"));
    drawn_ = true;
}

void TConsoleProgressView::Clear()
{
    if (!enabled_ || !drawn_) return;
    Err(QStringLiteral("\r\x1b[K"));
    drawn_ = false;
}
