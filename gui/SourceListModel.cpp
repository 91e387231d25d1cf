/*
 * Presents the listed sources as a Qt table while keeping rows_ and the shared list_ in step, so
 * that row n and entry n always change together. Files arrive in one of two ways. AddChosenFiles
 * probes them at once. Otherwise queue_ probes them off this thread, and its Ready and Counted
 * signals drive TakeProbed and FinishAddingIfDone. Both routes pass through List, which appends
 * the rows and gathers the unlisted outcomes in rejected_ for a single message. During a batch,
 * the observer methods rewrite each row's Status and StatusToolTip. takingProbed_ stops re-entry
 * while a message box runs the event loop.
 */
#include "gui/SourceListModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <utility>

#include "conversion/AudioTrack.h"
#include "conversion/OutputPlanner.h"
#include "core/FileQueries.h"
#include "core/MessageDialog.h"
#include "settings/SettingsStore.h"

namespace {

// The rejected files' lines: each path, with its reason unless the heading gives it.
QStringList RejectedLines(const QList<TAddOutcome>& rejected, bool withReasons)
{
    // A folder of ten thousand damaged files still gives a box that fits on the screen.
    constexpr qsizetype kNamesShown = 20;
    // At most kNamesShown paths are named: 25 rejected files give 20 lines and then "... and 5
    // more".
    QStringList lines;
    for (qsizetype i = 0; i < rejected.size() && i < kNamesShown; ++i) {
        const QString path = QDir::toNativeSeparators(rejected.at(i).Path);
        // A reason is added only when the caller asks for reasons and the outcome carries a
        // Failure; otherwise the bare path is shown.
        lines << (withReasons && rejected.at(i).Failure ? path + QStringLiteral(": ") + FailureBrief(*rejected.at(i).Failure)
                                                        : path);
    }
    if (rejected.size() > kNamesShown) lines << QCoreApplication::translate("TSourceListModel", "... and %1 more").arg(rejected.size() - kNamesShown);
    return lines;
}

} // namespace

TSourceListModel::TSourceListModel(TSourceList& list, const TProgramSettings& program, IMessagePresenter& presenter,
                                   QObject* parent)
    : QAbstractTableModel(parent), list_(list), presenter_(presenter), queue_(program)
{
    // Ready hands finished probes to TakeProbed, which lists them in the order they were chosen.
    connect(&queue_, &TAddQueue::Ready, this, &TSourceListModel::TakeProbed);
    // Progress is reported only once the total is nonzero, and then the add is checked for its
    // end, so an add that counts nothing still finishes.
    connect(&queue_, &TAddQueue::Counted, this, [this] {
        if (queue_.Total() > 0) Q_EMIT AddingProgress(queue_.Done(), queue_.Total());
        FinishAddingIfDone();
    });
    connect(&queue_, &TAddQueue::OwnOutputsLeftOut, this, &TSourceListModel::OwnOutputsLeftOut);
}

TSourceListModel::~TSourceListModel() = default;

int TSourceListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int TSourceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TSourceListModel::data(const QModelIndex& index, int role) const
{
    // A row past rows_ gives an empty QVariant for every role.
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const TSourceRow& row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn: return row.File.Name;
        case FolderColumn: return row.File.Folder;
        case SizeColumn: return FormatFileSize(row.File.Size);
        case DateColumn: return FormatFileDate(row.File.Date);
        case StatusColumn: return row.Status;
        case AudioTrackColumn: return AudioTrackText(index.row());
        default: return {};
        }
    case Qt::ToolTipRole: {
        // The chapters a source has are told with its status.
        QString tip = row.StatusToolTip;
        // The chapter count is put after the status on its own line, for example "converted" and 3
        // chapters give "converted\n3 chapters". An empty tip gives a null QVariant, so no tooltip
        // shows.
        if (const qsizetype chapters = row.Entry ? row.Entry->Chapters.size() : 0; chapters > 0)
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) +
                   (chapters == 1 ? QStringLiteral("1 chapter") : QStringLiteral("%1 chapters").arg(chapters));
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    // PathRole answers for any column with the entry's source path.
    case PathRole: return row.Entry->SourcePath;
    default: return {};
    }
}

QVariant TSourceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn: return QCoreApplication::translate("TSourceListModel", "File Name");
    case FolderColumn: return QCoreApplication::translate("TSourceListModel", "File path");
    case SizeColumn: return QCoreApplication::translate("TSourceListModel", "Size");
    case DateColumn: return QCoreApplication::translate("TSourceListModel", "Modified Date");
    case StatusColumn: return QCoreApplication::translate("TSourceListModel", "Status");
    case AudioTrackColumn: return QCoreApplication::translate("TSourceListModel", "Audio Track");
    default: return {};
    }
}

QList<TAudioStream> TSourceListModel::AudioTracks(int row) const
{
    // A row out of range gives an empty list instead of failing.
    return row >= 0 && row < rows_.size() ? rows_[row].Entry->AudioStreams : QList<TAudioStream>();
}

bool TSourceListModel::HasAudioTrackChoice() const
{
    return std::any_of(rows_.begin(), rows_.end(), [](const TSourceRow& row) { return row.Entry->AudioStreams.size() > 1; });
}

int TSourceListModel::ChosenAudioTrack(int row) const
{
    if (row < 0 || row >= rows_.size()) return 0;
    // ChosenAudioStream weighs the entry against the preferred languages; with no provider set it
    // gets an empty list. A bad row gives 0.
    return ChosenAudioStream(*rows_[row].Entry, preferredLanguages_ ? preferredLanguages_() : QStringList());
}

QString TSourceListModel::AudioTrackText(int row) const
{
    const QList<TAudioStream> tracks = AudioTracks(row);
    const int chosen = ChosenAudioTrack(row);
    // The chosen number is 1-based, so chosen 2 shows the label of tracks.at(1). A source with a
    // single track, or none, shows blank.
    return tracks.size() > 1 && chosen > 0 ? AudioStreamLabel(tracks.at(chosen - 1)) : QString();
}

bool TSourceListModel::ChooseAudioTrack(int row, int number)
{
    // Numbers from 0 up to the track count pass the check, and 0 is among them. Only the audio
    // track cell is then announced as changed.
    if (row < 0 || row >= rows_.size() || number < 0 || number > rows_[row].Entry->AudioStreams.size()) return false;
    rows_[row].Entry->AudioChoice = number;
    const QModelIndex cell = index(row, AudioTrackColumn);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
    return true;
}

QStringList TSourceListModel::RowPaths() const
{
    QStringList paths;
    paths.reserve(rows_.size());
    for (const TSourceRow& row : rows_) paths << row.Entry->SourcePath;
    return paths;
}

bool TSourceListModel::CheckNotBusy() const
{
    // With no busy check set, the list is never busy.
    if (!isBusy_ || !isBusy_()) return true;
    ShowMessageDialog(presenter_, QCoreApplication::translate("TSourceListModel", "Can't add or delete file during extracting process!"), QCoreApplication::translate("TSourceListModel", "Sorry"),
                      TMessageKind::Warning, TButtons{TAnswer::Ok});
    return false;
}

void TSourceListModel::AddFilesFromDialog(const TFileChooser& choose)
{
    // The busy check comes before the dialog, so the user is not asked for files that would then
    // be refused.
    if (!CheckNotBusy()) return;
    const QStringList chosen = choose();
    if (!chosen.isEmpty()) AddChosenFiles(chosen);
}

QList<TAddOutcome> TSourceListModel::AddFiles(const QStringList& chosen)
{
    // While busy, nothing is probed and no outcomes come back.
    return CheckNotBusy() ? AddChosenFiles(chosen) : QList<TAddOutcome>();
}


QString RejectedFilesText(const QList<TAddOutcome>& rejected)
{
    // An outcome with no Failure, or one whose reason IsUnsupportedHere, counts as unsupported.
    // Every other outcome is listed with its reason.
    QList<TAddOutcome> unsupported, others;
    for (const TAddOutcome& outcome : rejected)
        (!outcome.Failure || IsUnsupportedHere(outcome.Failure->Reason) ? unsupported : others) << outcome;
    QStringList parts;
    // One unsupported file gets the unplayable-file text followed by its path. Several get a
    // heading with their count and bare paths.
    if (unsupported.size() == 1)
        parts << UnplayableFileText() + QStringLiteral("\r\n\r\n") +
                     QDir::toNativeSeparators(unsupported.first().Path);
    else if (unsupported.size() > 1)
        parts << QCoreApplication::translate("TSourceListModel", "The File format of these %1 files is unsupported by your system!\r\n Please make sure you can play them back.\r\n\r\n")
                         .arg(unsupported.size()) +
                     RejectedLines(unsupported, false).join(QStringLiteral("\r\n"));
    // One file gets its single line with its reason. Several get a counted heading and one line
    // each.
    if (others.size() == 1)
        parts << QCoreApplication::translate("TSourceListModel", "This file could not be added:\r\n\r\n") + RejectedLines(others, true).first();
    else if (others.size() > 1)
        parts << QCoreApplication::translate("TSourceListModel", "These %1 files could not be added:\r\n\r\n").arg(others.size()) +
                     RejectedLines(others, true).join(QStringLiteral("\r\n"));
    // When both groups are present, their parts are separated by a blank line.
    return parts.join(QStringLiteral("\r\n\r\n"));
}

QString RejectedFilesCaption(const QList<TAddOutcome>& rejected)
{
    const bool unsupported = std::any_of(rejected.begin(), rejected.end(), [](const TAddOutcome& outcome) {
        return !outcome.Failure || IsUnsupportedHere(outcome.Failure->Reason);
    });
    return unsupported ? QCoreApplication::translate("TSourceListModel", "Unsupported Media Type") : QCoreApplication::translate("TSourceListModel", "Error");
}

void TSourceListModel::ShowRejected()
{
    if (rejected_.isEmpty()) return;
    // rejected_ is emptied before the box opens. Outcomes listed while the box runs its event loop
    // then collect afresh, and are neither lost nor shown twice.
    const QList<TAddOutcome> rejected = std::exchange(rejected_, {});
    ShowMessageDialog(presenter_, RejectedFilesText(rejected), RejectedFilesCaption(rejected), TMessageKind::Error,
                      TButtons{TAnswer::Ok});
}

// One insertion for the lot: a view lays out ten thousand rows once, not ten thousand times.
void TSourceListModel::AppendRows(QList<TSourceRow>& rows)
{
    if (rows.isEmpty()) return;
    // The new rows take indexes first through first+n-1. For example, 3 rows added to 10 become
    // rows 10 to 12.
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    for (TSourceRow& row : rows) {
        // The entry is shared into list_ before the row is moved, because after the move row.Entry
        // would be empty.
        list_.append(row.Entry);
        rows_.append(std::move(row));
    }
    endInsertRows();
    // The moved-from rows are dropped so the caller's list is left empty.
    rows.clear();
}

QList<TAddOutcome> TSourceListModel::AddChosenFiles(const QStringList& chosen)
{
    // ProbeNow probes on this thread. The rows are listed and the rejected files shown before
    // returning.
    TAddBatch batch = queue_.ProbeNow(chosen);
    List(batch);
    ShowRejected();
    return batch.Outcomes;
}

// The rows of what an add gave, and its outcomes told; the rejected files wait for the add's end.
void TSourceListModel::List(TAddBatch& batch)
{
    QList<TSourceRow> rows;
    rows.reserve(batch.Listed.size());
    // The rows follow Listed's order and start with no status or tooltip.
    for (TListedSource& source : batch.Listed) rows << TSourceRow{std::move(source.Entry), source.File, source.Type, {}, {}};
    for (const TAddOutcome& outcome : batch.Outcomes)
        if (!outcome.Listed()) rejected_ << outcome;
    AppendRows(rows);
    // Added carries every outcome, listed or not, and is not emitted for an empty batch.
    if (!batch.Outcomes.isEmpty()) Q_EMIT Added(batch.Outcomes);
}

void TSourceListModel::AddFilesFromDialogInBackground(const TFileChooser& choose)
{
    if (!CheckNotBusy()) return;
    const QStringList chosen = choose();
    if (!chosen.isEmpty()) AddFilesInBackground(chosen);
}

void TSourceListModel::AddFilesInBackground(const QStringList& chosen)
{
    // The busy check is repeated here because this method can be called without the dialog.
    if (!CheckNotBusy()) return;
    queue_.AddFiles(chosen);
}

void TSourceListModel::AddPathsInBackground(const QStringList& paths)
{
    // An empty list of paths never reaches the queue.
    if (!CheckNotBusy() || paths.isEmpty()) return;
    queue_.AddPaths(paths);
}

void TSourceListModel::TakeProbed()
{
    // The message about rejected files runs the event loop, and later probes
    // report in meanwhile: they are taken, in order, once it closes.
    if (takingProbed_) return;
    takingProbed_ = true;
    // Done before and after the take shows whether anything was taken. If nothing was, neither
    // progress nor the end of the add is reported.
    const int before = queue_.Done();
    TAddBatch batch = queue_.TakeReady();
    List(batch);
    takingProbed_ = false;
    if (queue_.Done() == before) return;
    Q_EMIT AddingProgress(queue_.Done(), queue_.Total());
    FinishAddingIfDone();
}

void TSourceListModel::FinishAddingIfDone()
{
    // The add ends only when no take is under way and the queue has nothing pending.
    if (takingProbed_ || Adding()) return;
    if (!rejected_.isEmpty()) {
        // The box runs the event loop: probes that report meanwhile wait for it to close.
        takingProbed_ = true;
        ShowRejected();
        takingProbed_ = false;
        // If files were added while the box was open, those are taken now instead of finishing.
        // Their own take reaches this check again later.
        if (Adding()) {
            TakeProbed();
            return;
        }
    }
    // Only when nothing is pending are the queue's counts dropped and AddingFinished emitted.
    queue_.ForgetCounts();
    Q_EMIT AddingFinished();
}

void TSourceListModel::CancelPending()
{
    if (!Adding()) return;
    queue_.Cancel();
    // Files already rejected from the cancelled add are not reported.
    rejected_.clear();
    Q_EMIT AddingFinished();
}

void TSourceListModel::RemoveRow(int row)
{
    if (!CheckNotBusy()) return;
    RemoveRows({row});
}

void TSourceListModel::RemoveRows(QList<int> rows)
{
    if (!CheckNotBusy()) return;
    // From the last up, a run of neighbours at a time, so that each row number still names its file.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (qsizetype i = 0; i < rows.size();) {
        const int last = rows[i];
        int first = last;
        ++i;
        while (i < rows.size() && rows[i] == first - 1) first = rows[i++];
        // A run that reaches outside the rows is left alone as a whole.
        if (first < 0 || last >= rows_.size()) continue;
        beginRemoveRows({}, first, last);
        rows_.remove(first, last - first + 1);
        // The entries at those rows: with a file listed twice, the batch keeps the list's order.
        list_.remove(first, last - first + 1);
        endRemoveRows();
    }
}


QString SourceStatusText(const TSourceResult& result)
{
    using O = TSourceResult::TOutcome;
    switch (result.Outcome) {
    case O::Converted: {
        // Split by its chapters: every one of them became an MP3.
        if (!result.Chapters.isEmpty())
            return QCoreApplication::translate("TSourceListModel", "converted: %1 chapters").arg(result.Chapters.size());
        // The MP3's name is compared with the name Mp3FileName would give the source. When they
        // differ, the status says "converted as" and the name.
        const QString name = QFileInfo(result.Mp3Path).fileName();
        const QString usual = Mp3FileName(result.SourcePath);
        return name.isEmpty() || name == usual ? QCoreApplication::translate("TSourceListModel", "converted") : QCoreApplication::translate("TSourceListModel", "converted as ") + name;
    }
    case O::Skipped:
        // Another run converts it right now; otherwise the MP3 that stood there stayed.
        return result.Failure ? QCoreApplication::translate("TSourceListModel", "skipped: ") + FailureBrief(result) : QCoreApplication::translate("TSourceListModel", "skipped (MP3 kept)");
    case O::Stopped: return QCoreApplication::translate("TSourceListModel", "stopped");
    case O::Failed:
    // Failed and Halted both fall through to the failure wording below.
    case O::Halted: break;
    }
    const QString brief = FailureBrief(result);
    // With no brief for the failure, the status is just "failed".
    return brief.isEmpty() ? QCoreApplication::translate("TSourceListModel", "failed") : QCoreApplication::translate("TSourceListModel", "failed: ") + brief;
}

void TSourceListModel::SetStatus(int row, const QString& text, const QString& toolTip)
{
    if (row < 0 || row >= rows_.size()) return;
    rows_[row].Status = text;
    // Without its own tooltip, a status is its own tooltip.
    rows_[row].StatusToolTip = toolTip.isEmpty() ? text : toolTip;
    StatusesChanged(row, row);
}

// The tooltip belongs to every cell of the row.
void TSourceListModel::StatusesChanged(int first, int last)
{
    // The range covers every column, because the tooltip applies to each cell of the row.
    Q_EMIT dataChanged(index(first, 0), index(last, ColumnCount - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

void TSourceListModel::BatchStarted()
{
    // With no rows, index(-1, ...) is never built.
    if (rows_.isEmpty()) return;
    for (TSourceRow& row : rows_) row.Status = row.StatusToolTip = QCoreApplication::translate("TSourceListModel", "waiting");
    StatusesChanged(0, int(rows_.size()) - 1);
}

void TSourceListModel::SourceProgressChanged(int index, TSourceStage stage, int percent)
{
    const QString text = (stage == TSourceStage::Extracting ? QCoreApplication::translate("TSourceListModel", "extracting %1%") : QCoreApplication::translate("TSourceListModel", "encoding %1%"))
                             .arg(std::clamp(percent, 0, 100));
    // A repeated percentage emits nothing, so frequent reports of the same figure cause no
    // repaint.
    if (StatusText(index) != text) SetStatus(index, text);
}

void TSourceListModel::SourceEnded(int index, const TSourceResult& result)
{
    // The full text: what the user was told of a failure, else the MP3's tags, else where it went.
    QStringList told;
    // Only a failed or halted source shows its failure messages. Otherwise the tag summary is
    // used, or else the MP3 path.
    const bool failed = result.Outcome == TSourceResult::TOutcome::Failed || result.Outcome == TSourceResult::TOutcome::Halted;
    if (failed && result.Failure)
        for (const TMessage& message : FailureMessages(*result.Failure)) told << message.Text;
    // The messages' CRLF line ends become LF for the tooltip.
    QString toolTip = told.join(QStringLiteral("\n")).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (toolTip.isEmpty()) toolTip = result.TagSummary;
    if (toolTip.isEmpty()) toolTip = result.Mp3Path;
    // A source split by its chapters: how each chapter ended, one a line.
    for (const TChapterResult& chapter : result.Chapters) {
        // Each chapter is worded as a source of its own with no chapters. Since its MP3 name
        // usually differs from the source's usual name, a chapter typically reads "3. converted as
        // ...".
        TSourceResult row;
        row.Outcome = chapter.Outcome;
        row.SourcePath = result.SourcePath;
        row.Mp3Path = chapter.Mp3Path;
        row.Failure = chapter.Failure;
        toolTip += QStringLiteral("\n%1. %2").arg(chapter.Number).arg(SourceStatusText(row));
    }
    SetStatus(index, SourceStatusText(result), toolTip);
}

void TSourceListModel::BatchEnded(const TBatchSummary&)
{
    int first = -1, last = -1;
    for (int row = 0; row < rows_.size(); ++row) {
        // Rows still marked "waiting" are cleared, while rows the batch reached keep how they
        // ended.
        if (rows_[row].Status != QLatin1String("waiting")) continue;
        rows_[row].Status.clear();
        rows_[row].StatusToolTip.clear();
        if (first < 0) first = row;
        last = row;
    }
    // One change covers the first to the last cleared row, including any rows between them that
    // were not cleared.
    if (first >= 0) StatusesChanged(first, last);
}
