#pragma once
// The queued sources and the model of the list the window shows: its rows,
// the full path of each row and the queued entries, kept in step.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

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

    void SetBusyCheck(TBusyCheck isBusy) { isBusy_ = std::move(isBusy); }
    void SetProbe(TProbe probe) { probe_ = std::move(probe); }   // ProbeMediaDuration by default

    // "&Add Files": the busy check, then the dialog, then AddFiles.
    void AddFilesFromDialog(const TFileChooser& choose);
    // The chosen files in the dialog's order. A ".wav" file (that letter case
    // only) silently ends the selection; an unplayable file is reported and skipped.
    void AddFiles(const QStringList& chosen);
    // "&Remove ": the row goes, and the entry at that row.
    void RemoveRow(int row);
    // false after showing the "Sorry" warning when a batch runs.
    bool CheckNotBusy() const;

    int RowCount() const { return int(rows_.size()); }
    const TFileItem& Row(int row) const { return rows_.at(row); }
    const QStringList& RowPaths() const { return rowPaths_; }
    const TSourceList& Entries() const { return list_; }

Q_SIGNALS:
    void RowAppended(int row);
    void RowRemoved(int row);

private:
    void AddChosenFiles(const QStringList& chosen);

    TSourceList& list_;
    IMessagePresenter& presenter_;
    QList<TFileItem> rows_;
    QStringList rowPaths_;
    TBusyCheck isBusy_;
    TProbe probe_;
};
