#pragma once
// The model of the list the window shows: one record per listed file, the
// driver's entries kept in step with the rows, and how each row's status and
// an add's rejected files are worded.

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "conversion/AddQueue.h"
#include "conversion/ConversionObserver.h"
#include "conversion/SourceList.h"
#include "core/MessageDialog.h"
#include "core/SourceEntry.h"
#include "extract/MediaProbe.h"

struct TProgramSettings;

// How a source ended, as its row's status says it: "converted" (with " as
// <name>" when the MP3's name is not the source's), "failed: <brief>",
// "skipped (MP3 kept)" or "stopped".
QString SourceStatusText(const TSourceResult& result);

// The message for the files an add could not list: those this system cannot
// play under "The File format is unsupported by your system", the others each
// with its reason (gone, not a file, unreadable, could not be looked at...).
QString RejectedFilesText(const QList<TAddOutcome>& rejected);
// Its caption: "Unsupported Media Type" when any file is unsupported, else "Error".
QString RejectedFilesCaption(const QList<TAddOutcome>& rejected);

// One listed file: the entry the driver converts and what its row shows.
struct TSourceRow {
    std::shared_ptr<TSourceEntry> Entry;
    TFileItem File;
    QString Type;            // the kind of file, as a file manager names it
    QString Status;          // empty before a batch
    QString StatusToolTip;   // the full text behind the status
};

// The source list as the window shows it: one row per listed file, in the order
// added, and the driver's entries kept in step (the n-th row is the n-th entry;
// a file may be listed more than once). Rows are probed before they are listed
// (the add queue's work) and arrive in batches. UI thread only.
// Told of each source's progress as an observer of the batch.
class TSourceListModel : public QAbstractTableModel, public TConversionObserver {
    Q_OBJECT
public:
    enum TColumn { NameColumn, FolderColumn, SizeColumn, DateColumn, StatusColumn, AudioTrackColumn, ColumnCount };
    // The row's full path, for any column.
    static constexpr int PathRole = Qt::UserRole;

    using TBusyCheck = std::function<bool()>;
    using TProbe = TAddQueue::TProbe;
    using TFileChooser = std::function<QStringList()>;   // empty when cancelled

    // The input types come from `program`, which outlives the model.
    TSourceListModel(TSourceList& list, const TProgramSettings& program, IMessagePresenter& presenter,
                     QObject* parent = nullptr);
    ~TSourceListModel() override;

    void SetBusyCheck(TBusyCheck isBusy) { isBusy_ = std::move(isBusy); }
    void SetProbe(TProbe probe) { queue_.SetProbe(std::move(probe)); }   // ProbeMedia by default
    // The languages the automatic choice of audio track prefers, read when a row is shown.
    void SetPreferredLanguages(std::function<QStringList()> languages) { preferredLanguages_ = std::move(languages); }
    // Which files found in a folder are left out as earlier runs' MP3s (see TAddQueue).
    void SetOwnOutputCheck(std::function<TAddQueue::TOwnOutputCheck()> checkAsSettingsStand)
    {
        queue_.SetOwnOutputCheck(std::move(checkAsSettingsStand));
    }

    // "&Add Files": the busy check, then the dialog, then AddFiles.
    void AddFilesFromDialog(const TFileChooser& choose);
    // The chosen files in the dialog's order. A ".wav" file (that letter case
    // only) silently ends the selection; a file that cannot be listed is
    // reported with its reason and skipped. One outcome per file taken (none
    // for the ".wav" file and those after it, nor when the list is busy).
    QList<TAddOutcome> AddFiles(const QStringList& chosen);
    // The same, off this thread: returns at once; which files are taken (the
    // earlier runs' MP3s left out) and each file's probe are decided on worker
    // threads, and rows are appended (or files reported) in the chosen order
    // as their probes end. The probe must then be safe to run on another thread.
    void AddFilesFromDialogInBackground(const TFileChooser& choose);
    void AddFilesInBackground(const QStringList& chosen);
    // Files and folders (dropped, or named at start): each folder is read on a
    // worker thread (ExpandFolders) and its files are added in the background
    // after those asked for before.
    void AddPathsInBackground(const QStringList& paths);
    // Files or folders asked for that are not yet listed or reported.
    bool Adding() const { return queue_.Adding(); }
    // Files chosen (folders read) but not yet listed or reported.
    int PendingCount() const { return queue_.Total() - queue_.Done(); }
    // Forgets what is not yet listed; probes and folder reads end unheard.
    void CancelPending();
    // "&Remove ": the row goes, and the entry at that row.
    void RemoveRow(int row);
    // Several rows at once, each as RemoveRow would: one busy check.
    void RemoveRows(QList<int> rows);
    // false after showing the "Sorry" warning when a batch runs.
    bool CheckNotBusy() const;

    // The status column: empty before a batch, then "waiting", "extracting n%",
    // "encoding n%" and how the source ended; the tooltip gives the full text.
    QString StatusText(int row) const { return row >= 0 && row < rows_.size() ? rows_[row].Status : QString(); }
    QString StatusToolTip(int row) const { return row >= 0 && row < rows_.size() ? rows_[row].StatusToolTip : QString(); }
    // The audio track column: the track a source converts ("2: fra AC-3 5.1"),
    // blank for a source with one audio track or none.
    QString AudioTrackText(int row) const;
    // The row's audio tracks, and the one it converts (1-based; 0 when it lists none).
    QList<TAudioStream> AudioTracks(int row) const;
    int ChosenAudioTrack(int row) const;
    // Whether any row has more than one audio track to choose from.
    bool HasAudioTrackChoice() const;
    // The user's choice of audio track for the row (1-based; 0: the automatic
    // choice again); false for a row or track that is not there.
    bool ChooseAudioTrack(int row, int number);

    void BatchStarted();
    // As an observer of the batch; a source's index is its row.
    void SourceProgressChanged(int index, TSourceStage stage, int percent) override;
    void SourceEnded(int index, const TSourceResult& result) override;
    // Rows the batch never reached are no longer waiting.
    void BatchEnded(const TBatchSummary& summary) override;

    int RowCount() const { return int(rows_.size()); }
    const TSourceRow& Row(int row) const { return rows_.at(row); }
    QStringList RowPaths() const;
    const TSourceList& Entries() const { return list_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Every column's title, whether or not any row is listed.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // While files are probed in the background: how many of those chosen so far are done.
    void AddingProgress(int done, int total);
    // The last pending file is listed or reported (or the rest were cancelled).
    void AddingFinished();
    // Files found in the folders of one add were left out as earlier runs' MP3s.
    void OwnOutputsLeftOut(int count);
    // Files of an add have been listed or rejected, in the order asked for.
    void Added(const QList<TAddOutcome>& outcomes);

private:
    QList<TAddOutcome> AddChosenFiles(const QStringList& chosen);
    void List(TAddBatch& batch);
    // One message for the files an add could not list, naming them.
    void ShowRejected();
    void AppendRows(QList<TSourceRow>& rows);
    void TakeProbed();
    void FinishAddingIfDone();
    void SetStatus(int row, const QString& text, const QString& toolTip = {});
    void StatusesChanged(int first, int last);

    TSourceList& list_;
    IMessagePresenter& presenter_;
    QList<TSourceRow> rows_;
    TBusyCheck isBusy_;
    std::function<QStringList()> preferredLanguages_;
    bool takingProbed_ = false;
    QList<TAddOutcome> rejected_;   // files of the current add that could not be listed
    // Last: its workers end before the rest goes.
    TAddQueue queue_;
};
