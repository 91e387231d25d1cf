#pragma once
// The queued sources and the model of the list the window shows: its rows,
// the full path of each row and the queued entries, kept in step.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

#include "conversion/ConversionObserver.h"
#include "core/MessageDialog.h"
#include "core/SourceEntry.h"

// One line of the open dialog's file-type list.
struct TFileFilter {
    QString Title;
    QString Patterns;    // "*.wmv;*.wma"
};
const QList<TFileFilter>& OpenDialogFilters();
// The same list in QFileDialog's form: "Title (*.wmv *.wma)".
QStringList OpenDialogNameFilters();
// The file's extension is one of the open dialog's patterns, in any letter case.
bool IsOpenDialogType(const QString& path);
// Files stay as they are; a folder gives every file under it, recursively, that
// the open dialog offers, in name order (hidden files and folders left out,
// linked folders not followed). Paths come back absolute.
QStringList ExpandFolders(const QStringList& paths);

// How a source ended, as its row's status says it: "converted" (with " as
// <name>" when the MP3's name is not the source's), "failed: <brief>",
// "skipped (MP3 kept)" or "stopped".
QString SourceStatusText(const TSourceResult& result);
// Why it failed, in a few words; empty for a result without a failure.
QString FailureBrief(const TSourceResult& result);

// The rows, their paths and the entries of the source list, kept in step: the
// n-th row, the n-th path and the n-th entry describe the same file (a file may
// be listed more than once). UI thread only.
class TSourceListModel : public QObject {
    Q_OBJECT
public:
    using TBusyCheck = std::function<bool()>;
    using TProbe = std::function<bool(TSourceEntry&)>;
    using TFileChooser = std::function<QStringList()>;   // empty when cancelled

    TSourceListModel(TSourceList& list, IMessagePresenter& presenter, QObject* parent = nullptr);
    ~TSourceListModel() override;

    void SetBusyCheck(TBusyCheck isBusy) { isBusy_ = std::move(isBusy); }
    void SetProbe(TProbe probe) { probe_ = std::move(probe); }   // ProbeMediaDuration by default

    // "&Add Files": the busy check, then the dialog, then AddFiles.
    void AddFilesFromDialog(const TFileChooser& choose);
    // The chosen files in the dialog's order. A ".wav" file (that letter case
    // only) silently ends the selection; an unplayable file is reported and skipped.
    void AddFiles(const QStringList& chosen);
    // The same, with each file probed on a worker thread: returns at once, and
    // rows are appended (or files reported) in the chosen order as their probes
    // end. The probe must then be safe to run on another thread.
    void AddFilesFromDialogInBackground(const TFileChooser& choose);
    void AddFilesInBackground(const QStringList& chosen);
    // Files chosen but not yet listed or reported.
    int PendingCount() const { return int(pending_.size()); }
    // Forgets the files not yet listed; their probes end unheard.
    void CancelPending();
    // "&Remove ": the row goes, and the entry at that row.
    void RemoveRow(int row);
    // false after showing the "Sorry" warning when a batch runs.
    bool CheckNotBusy() const;

    // The status column: empty before a batch, then "waiting", "extracting n%",
    // "encoding n%" and how the source ended; the tooltip gives the full text.
    // The window forwards its observer's calls here; a row is a source's index.
    QString StatusText(int row) const { return status_.value(row).Text; }
    QString StatusToolTip(int row) const { return status_.value(row).ToolTip; }
    void BatchStarted();
    void SourceProgressChanged(int index, TSourceStage stage, int percent);
    void SourceEnded(int index, const TSourceResult& result);
    // Rows the batch never reached are no longer waiting.
    void BatchEnded();

    int RowCount() const { return int(rows_.size()); }
    const TFileItem& Row(int row) const { return rows_.at(row); }
    const QStringList& RowPaths() const { return rowPaths_; }
    const TSourceList& Entries() const { return list_; }

Q_SIGNALS:
    void RowAppended(int row);
    void RowRemoved(int row);
    // While files are probed in the background: how many of those chosen so far are done.
    void AddingProgress(int done, int total);
    // The last pending file is listed or reported (or the rest were cancelled).
    void AddingFinished();
    void StatusChanged(int row);

private:
    struct TPending;
    class TWorkers;
    void AddChosenFiles(const QStringList& chosen);
    void QueueChosenFiles(const QStringList& chosen);
    void ShowUnsupported();
    void Append(const QString& path, const std::shared_ptr<TSourceEntry>& entry, const TFileItem& item);
    void TakeProbed();
    void SetStatus(int row, const QString& text, const QString& toolTip = {});

    struct TRowStatus {
        QString Text, ToolTip;
    };
    // By row; rows past its end have no status yet.
    QList<TRowStatus> status_;

    TSourceList& list_;
    IMessagePresenter& presenter_;
    QList<TFileItem> rows_;
    QStringList rowPaths_;
    TBusyCheck isBusy_;
    TProbe probe_;
    std::deque<std::shared_ptr<TPending>> pending_;
    int pendingDone_ = 0;
    int pendingTotal_ = 0;
    bool takingProbed_ = false;
    std::unique_ptr<TWorkers> workers_;
};
