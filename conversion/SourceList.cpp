#include "conversion/SourceList.h"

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
    Q_EMIT RowRemoved(row);
}
