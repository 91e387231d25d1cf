#include "conversion/SourceList.h"

#include <QFileInfo>
#include <algorithm>

#include "extract/MediaProbe.h"
#include "core/Exception.h"
#include "core/FileQueries.h"
#include "core/MessageDialog.h"

const QList<TFileFilter>& OpenDialogFilters()
{
    static const QList<TFileFilter> filters{
        {QStringLiteral("All supported Files"), QStringLiteral("*.avi;*.wmv;*.wma;*.rm;*.rmvb;*.ra;*.mpg;*.mpeg")},
        {QStringLiteral("Windows Media Files"), QStringLiteral("*.wmv;*.wma")},
        {QStringLiteral("AVI Files"), QStringLiteral("*.avi")},
        {QStringLiteral("Real Video or Audio"), QStringLiteral("*.rm;*.rmvb;*.ra")},
        {QStringLiteral("Mpeg Files"), QStringLiteral("*.mpeg;*.mpg;*.dat")},
    };
    return filters;
}

QStringList OpenDialogNameFilters()
{
    QStringList result;
    for (const TFileFilter& f : OpenDialogFilters()) {
        QString patterns = f.Patterns;
        result << f.Title + QStringLiteral(" (") + patterns.replace(QLatin1Char(';'), QLatin1Char(' ')) +
                      QLatin1Char(')');
    }
    return result;
}

TSourceListModel::TSourceListModel(TSourceList& list, IMessagePresenter& presenter, QObject* parent)
    : QObject(parent), list_(list), presenter_(presenter), probe_([](TSourceEntry& e) { return ProbeMediaDuration(e); })
{
}

bool TSourceListModel::CheckNotBusy() const
{
    if (!isBusy_ || !isBusy_()) return true;
    ShowMessageDialog(presenter_, QStringLiteral("Can't add or delete file during extracting process!"), QStringLiteral("Sorry"),
                      TMessageKind::Warning, TButtons{TAnswer::Ok});
    return false;
}

void TSourceListModel::AddFilesFromDialog(const TFileChooser& choose)
{
    if (!CheckNotBusy()) return;
    const QStringList chosen = choose();
    if (!chosen.isEmpty()) AddChosenFiles(chosen);
}

void TSourceListModel::AddFiles(const QStringList& chosen)
{
    if (CheckNotBusy()) AddChosenFiles(chosen);
}

void TSourceListModel::AddChosenFiles(const QStringList& chosen)
{
    const auto unsupported = [this] {
        ShowMessageDialog(
            presenter_, QStringLiteral("The File format is unsupported by your system!\r\n Please make sure you can play it back."),
            QStringLiteral("Unsupported Media Type"), TMessageKind::Error, TButtons{TAnswer::Ok});
    };
    for (const QString& path : chosen) {
        auto entry = std::make_shared<TSourceEntry>();
        entry->SourcePath = path;
        if (ExtractFileExt(path) == QLatin1String(".wav")) return;
        entry->WavPath = WavPathFor(path);
        if (!probe_(*entry)) {
            unsupported();
            continue;
        }
        TFileItem item;
        try {
            item = TFileItem::FromPath(path);
        } catch (const Exception&) {
            unsupported();   // gone since the probe
            continue;
        }
        rows_.append(item);
        rowPaths_.append(path);
        list_.append(entry);
        Q_EMIT RowAppended(int(rows_.size()) - 1);
    }
}

void TSourceListModel::RemoveRow(int row)
{
    if (!CheckNotBusy()) return;
    if (row < 0 || row >= rows_.size()) return;
    // The entry at that row: with a file listed twice, the batch keeps the list's order.
    if (row < list_.size()) list_.removeAt(row);
    rowPaths_.removeAt(row);
    rows_.removeAt(row);
    if (row < status_.size()) status_.removeAt(row);
    Q_EMIT RowRemoved(row);
}

QString FailureBrief(const TSourceResult& result)
{
    if (!result.Brief.isEmpty()) return result.Brief;
    // The first line of the last thing the user was told, cut to fit a column.
    QString text = result.Messages.isEmpty() ? QString() : result.Messages.last();
    text = text.section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r')).simplified();
    constexpr int kMaxLength = 60;
    if (text.size() > kMaxLength) text = text.left(kMaxLength - 1) + QChar(0x2026);
    return text;
}

QString SourceStatusText(const TSourceResult& result)
{
    using O = TSourceResult::TOutcome;
    switch (result.Outcome) {
    case O::Converted: {
        const QString name = QFileInfo(result.Mp3Path).fileName();
        const QString usual = QFileInfo(WavPathFor(result.SourcePath)).completeBaseName() + QStringLiteral(".mp3");
        return name.isEmpty() || name == usual ? QStringLiteral("converted") : QStringLiteral("converted as ") + name;
    }
    case O::Skipped: return QStringLiteral("skipped (MP3 kept)");
    case O::Stopped: return QStringLiteral("stopped");
    case O::Failed:
    case O::Halted: break;
    }
    const QString brief = FailureBrief(result);
    return brief.isEmpty() ? QStringLiteral("failed") : QStringLiteral("failed: ") + brief;
}

void TSourceListModel::SetStatus(int row, const QString& text, const QString& toolTip)
{
    if (row < 0 || row >= rows_.size()) return;
    if (status_.size() < rows_.size()) status_.resize(rows_.size());
    status_[row] = {text, toolTip.isEmpty() ? text : toolTip};
    Q_EMIT StatusChanged(row);
}

void TSourceListModel::BatchStarted()
{
    for (int row = 0; row < rows_.size(); ++row) SetStatus(row, QStringLiteral("waiting"));
}

void TSourceListModel::SourceStarted(int index) { SourceProgressChanged(index, TSourceStage::Extracting, 0); }

void TSourceListModel::SourceProgressChanged(int index, TSourceStage stage, int percent)
{
    const QString text = (stage == TSourceStage::Extracting ? QStringLiteral("extracting %1%") : QStringLiteral("encoding %1%"))
                             .arg(std::clamp(percent, 0, 100));
    if (StatusText(index) != text) SetStatus(index, text);
}

void TSourceListModel::SourceEnded(int index, const TSourceResult& result)
{
    // The full text: what the user was told, else the MP3's tags, else where it went.
    QString toolTip = result.Messages.join(QStringLiteral("\n")).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (toolTip.isEmpty()) toolTip = result.TagSummary;
    if (toolTip.isEmpty()) toolTip = result.Mp3Path;
    SetStatus(index, SourceStatusText(result), toolTip);
}

void TSourceListModel::BatchEnded()
{
    for (int row = 0; row < status_.size(); ++row)
        if (status_.at(row).Text == QLatin1String("waiting")) SetStatus(row, QString());
}
