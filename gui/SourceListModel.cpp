#include "gui/SourceListModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "conversion/AudioTrack.h"
#include "conversion/OutputPlanner.h"
#include "core/Exception.h"
#include "core/FileQueries.h"
#include "core/MessageDialog.h"
#include "extract/MediaProbe.h"
#include "settings/SettingsStore.h"

// One chosen file on its way to the list: filled by a worker thread, read by
// the model's thread once done is set.
struct TSourceListModel::TPending {
    TSourceRow Row;
    std::optional<TFailure> Failure;   // none: it is listed
    std::atomic<bool> Done{false};
};

// One add as asked for: its files, once its folders are read (by a worker
// thread, until done is set).
struct TSourceListModel::TRequest {
    QStringList Paths;
    QStringList Files;
    int LeftOut = 0;        // files left out of Files as earlier runs' MP3s
    qsizetype Queued = 0;   // of Files, by the model's thread
    std::atomic<bool> Done{false};
    std::atomic<bool> Cancelled{false};
};

// A small pool for the probes: a queue and at most a few threads that take
// jobs from it, started as work comes. Each probe runs on a media thread of
// its own (RunBounded) and waits there for nothing but itself.
class TSourceListModel::TWorkers {
public:
    explicit TWorkers(std::size_t most) : most_(most) {}
    // Each job is bounded in time: what runs ends before we do; what waits is dropped.
    ~TWorkers()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;

    // False when no thread could be had at all (a limit on threads): the job was not taken.
    bool Run(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            if (threads_.size() < most_ && jobs_.size() > idle_) {
                try {
                    threads_.emplace_back([this] { Work(); });
                } catch (const std::system_error&) {
                    if (threads_.empty()) {
                        jobs_.pop_back();
                        return false;
                    }
                }
            }
        }
        changed_.notify_one();
        return true;
    }

    void Clear()
    {
        std::lock_guard lock(mutex_);
        jobs_.clear();
    }

private:
    // Worker thread.
    void Work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                --idle_;
                if (stopping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

namespace {

// The name a file manager gives this kind of file, by the file's name alone.
QString FileTypeName(const QString& path)
{
    static const QMimeDatabase mimeTypes;
    return mimeTypes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).comment();
}

// The row of a file the probe found playable; nothing, with the reason, when
// it was not, or has vanished since.
std::optional<TSourceRow> ProbedRow(const std::shared_ptr<TSourceEntry>& entry, const TProbeResult& probed,
                                    std::optional<TFailure>& failure)
{
    failure = probed.Failure;
    if (failure) return std::nullopt;
    TakeProbe(*entry, probed);
    TSourceRow row;
    row.Entry = entry;
    try {
        row.File = TFileItem::FromPath(entry->SourcePath);
    } catch (const Exception&) {
        failure = SourceUnopenable(entry->SourcePath).value_or(TFailure(TFailureReason::NotFound, entry->SourcePath));
        return std::nullopt;
    }
    row.Type = FileTypeName(entry->SourcePath);
    return row;
}

// The files an add takes: a ".wav" file (that letter case only) ends the
// selection, and a folder converted before holds the MP3s made from it, which
// are left out (a file named on its own is taken as it is).
void TakeAddableFiles(QStringList& files, const QStringList& named, const std::function<bool(const QString&)>& isOwnOutput,
                      int& leftOut)
{
    for (qsizetype i = 0; i < files.size(); ++i)
        if (ExtractFileExt(files.at(i)) == QLatin1String(".wav")) {
            files.resize(i);
            break;
        }
    leftOut = 0;
    if (!isOwnOutput) return;
    const QSet<QString> asNamed(named.begin(), named.end());
    const qsizetype before = files.size();
    files.removeIf([&](const QString& file) { return !asNamed.contains(file) && isOwnOutput(file); });
    leftOut = int(before - files.size());
}

// A turn of the window's event loop spends at most this on taking files and
// rows, so that ten thousand files never hold it up.
constexpr qint64 kTurnNs = 4'000'000;

// The rejected files' lines: each path, with its reason unless the heading gives it.
QStringList RejectedLines(const QList<TAddOutcome>& rejected, bool withReasons)
{
    // A folder of ten thousand damaged files still gives a box that fits on the screen.
    constexpr qsizetype kNamesShown = 20;
    QStringList lines;
    for (qsizetype i = 0; i < rejected.size() && i < kNamesShown; ++i) {
        const QString path = QDir::toNativeSeparators(rejected.at(i).Path);
        lines << (withReasons && rejected.at(i).Failure ? path + QStringLiteral(": ") + FailureBrief(*rejected.at(i).Failure)
                                                        : path);
    }
    if (rejected.size() > kNamesShown) lines << QCoreApplication::translate("TSourceListModel", "... and %1 more").arg(rejected.size() - kNamesShown);
    return lines;
}

} // namespace

TSourceListModel::TSourceListModel(TSourceList& list, const TProgramSettings& program, IMessagePresenter& presenter,
                                   QObject* parent)
    : QAbstractTableModel(parent), list_(list), program_(program), presenter_(presenter),
      probe_([](const QString& path) { return ProbeMedia(path); }), workers_(std::make_unique<TWorkers>(2))
{
}

TSourceListModel::~TSourceListModel()
{
    for (const auto& request : requests_) request->Cancelled = true;
    workers_.reset();
}

int TSourceListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int TSourceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TSourceListModel::data(const QModelIndex& index, int role) const
{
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
        if (const qsizetype chapters = row.Entry ? row.Entry->Chapters.size() : 0; chapters > 0)
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) +
                   (chapters == 1 ? QStringLiteral("1 chapter") : QStringLiteral("%1 chapters").arg(chapters));
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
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
    return row >= 0 && row < rows_.size() ? rows_[row].Entry->AudioStreams : QList<TAudioStream>();
}

bool TSourceListModel::HasAudioTrackChoice() const
{
    return std::any_of(rows_.begin(), rows_.end(), [](const TSourceRow& row) { return row.Entry->AudioStreams.size() > 1; });
}

int TSourceListModel::ChosenAudioTrack(int row) const
{
    if (row < 0 || row >= rows_.size()) return 0;
    return ChosenAudioStream(*rows_[row].Entry, preferredLanguages_ ? preferredLanguages_() : QStringList());
}

QString TSourceListModel::AudioTrackText(int row) const
{
    const QList<TAudioStream> tracks = AudioTracks(row);
    const int chosen = ChosenAudioTrack(row);
    return tracks.size() > 1 && chosen > 0 ? AudioStreamLabel(tracks.at(chosen - 1)) : QString();
}

bool TSourceListModel::ChooseAudioTrack(int row, int number)
{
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
    if (!isBusy_ || !isBusy_()) return true;
    ShowMessageDialog(presenter_, QCoreApplication::translate("TSourceListModel", "Can't add or delete file during extracting process!"), QCoreApplication::translate("TSourceListModel", "Sorry"),
                      TMessageKind::Warning, TButtons{TAnswer::Ok});
    return false;
}

void TSourceListModel::AddFilesFromDialog(const TFileChooser& choose)
{
    if (!CheckNotBusy()) return;
    const QStringList chosen = choose();
    if (!chosen.isEmpty()) AddChosenFiles(chosen);
}

QList<TAddOutcome> TSourceListModel::AddFiles(const QStringList& chosen)
{
    return CheckNotBusy() ? AddChosenFiles(chosen) : QList<TAddOutcome>();
}


QString RejectedFilesText(const QList<TAddOutcome>& rejected)
{
    QList<TAddOutcome> unsupported, others;
    for (const TAddOutcome& outcome : rejected)
        (!outcome.Failure || IsUnsupportedHere(outcome.Failure->Reason) ? unsupported : others) << outcome;
    QStringList parts;
    if (unsupported.size() == 1)
        parts << UnplayableFileText() + QStringLiteral("\r\n\r\n") +
                     QDir::toNativeSeparators(unsupported.first().Path);
    else if (unsupported.size() > 1)
        parts << QCoreApplication::translate("TSourceListModel", "The File format of these %1 files is unsupported by your system!\r\n Please make sure you can play them back.\r\n\r\n")
                         .arg(unsupported.size()) +
                     RejectedLines(unsupported, false).join(QStringLiteral("\r\n"));
    if (others.size() == 1)
        parts << QCoreApplication::translate("TSourceListModel", "This file could not be added:\r\n\r\n") + RejectedLines(others, true).first();
    else if (others.size() > 1)
        parts << QCoreApplication::translate("TSourceListModel", "These %1 files could not be added:\r\n\r\n").arg(others.size()) +
                     RejectedLines(others, true).join(QStringLiteral("\r\n"));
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
    const QList<TAddOutcome> rejected = std::exchange(rejected_, {});
    ShowMessageDialog(presenter_, RejectedFilesText(rejected), RejectedFilesCaption(rejected), TMessageKind::Error,
                      TButtons{TAnswer::Ok});
}

// One insertion for the lot: a view lays out ten thousand rows once, not ten thousand times.
void TSourceListModel::AppendRows(QList<TSourceRow>& rows)
{
    if (rows.isEmpty()) return;
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    for (TSourceRow& row : rows) {
        list_.append(row.Entry);
        rows_.append(std::move(row));
    }
    endInsertRows();
    rows.clear();
}

QList<TAddOutcome> TSourceListModel::AddChosenFiles(const QStringList& chosen)
{
    QList<TSourceRow> batch;
    QList<TAddOutcome> outcomes;
    for (const QString& path : chosen) {
        if (ExtractFileExt(path) == QLatin1String(".wav")) break;
        auto entry = std::make_shared<TSourceEntry>();
        entry->SourcePath = path;
        entry->WavPath = WavPathFor(path);
        TAddOutcome outcome{path, std::nullopt};
        if (std::optional<TSourceRow> row = ProbedRow(entry, probe_(path), outcome.Failure))
            batch << std::move(*row);
        else
            rejected_ << outcome;
        outcomes << outcome;
    }
    AppendRows(batch);
    if (!outcomes.isEmpty()) Q_EMIT Added(outcomes);
    ShowRejected();
    return outcomes;
}

void TSourceListModel::AddFilesFromDialogInBackground(const TFileChooser& choose)
{
    if (!CheckNotBusy()) return;
    const QStringList chosen = choose();
    if (!chosen.isEmpty()) AddFilesInBackground(chosen);
}

void TSourceListModel::AddFilesInBackground(const QStringList& chosen)
{
    if (!CheckNotBusy()) return;
    auto request = std::make_shared<TRequest>();
    request->Files = chosen;
    TakeAddableFiles(request->Files, request->Paths, ownOutputCheck_ ? ownOutputCheck_() : nullptr, request->LeftOut);
    request->Done = true;
    QueueRequest(request);
}

void TSourceListModel::AddPathsInBackground(const QStringList& paths)
{
    if (!CheckNotBusy() || paths.isEmpty()) return;
    auto request = std::make_shared<TRequest>();
    // Relative names mean the current folder of now, not of when the worker reads them.
    for (const QString& path : paths) request->Paths << QFileInfo(path).absoluteFilePath();
    // Worker thread: touches only its own request (and a copy of the types), then hands it back.
    const auto read = [request, extensions = OfferedExtensions(program_),
                       isOwnOutput = ownOutputCheck_ ? ownOutputCheck_() : nullptr] {
        request->Files = ExpandFolders(request->Paths, extensions, &request->Cancelled);
        TakeAddableFiles(request->Files, request->Paths, isOwnOutput, request->LeftOut);
        request->Done = true;
    };
    if (!workers_->Run([this, read] {
            read();
            QMetaObject::invokeMethod(this, &TSourceListModel::TakeRequests, Qt::QueuedConnection);
        }))
        read();   // without a thread to spare, here
    QueueRequest(request);
}

void TSourceListModel::QueueRequest(const std::shared_ptr<TRequest>& request)
{
    requests_.push_back(request);
    TakeRequests();
}

// Each add's files join the queue once its folders are read and all adds asked
// for before it have joined: the rows keep the order the user asked in. A few
// milliseconds' worth at a time, then the window's other events have their turn.
void TSourceListModel::TakeRequests()
{
    QElapsedTimer turn;
    turn.start();
    bool queued = false, timeUp = false;
    while (!requests_.empty() && requests_.front()->Done && !timeUp) {
        TRequest& next = *requests_.front();
        if (next.Queued == 0) {
            if (next.LeftOut > 0) Q_EMIT OwnOutputsLeftOut(next.LeftOut);
            pendingTotal_ += int(next.Files.size());
        }
        constexpr qsizetype kFilesBetweenLooks = 64;
        while (next.Queued < next.Files.size()) {
            QueueFile(next.Files.at(next.Queued++));
            if (next.Queued % kFilesBetweenLooks == 0 && turn.nsecsElapsed() > kTurnNs) {
                timeUp = true;
                break;
            }
        }
        queued = true;
        if (next.Queued == next.Files.size()) requests_.pop_front();
    }
    if (!queued) return;
    if (timeUp) QMetaObject::invokeMethod(this, &TSourceListModel::TakeRequests, Qt::QueuedConnection);
    if (pendingTotal_ > 0) Q_EMIT AddingProgress(pendingDone_, pendingTotal_);
    FinishAddingIfDone();
}

void TSourceListModel::QueueFile(const QString& path)
{
    auto pending = std::make_shared<TPending>();
    pending->Row.Entry = std::make_shared<TSourceEntry>();
    pending->Row.Entry->SourcePath = path;
    pending->Row.Entry->WavPath = WavPathFor(path);
    pending_.push_back(pending);
    // Worker thread: touches only its own record, then hands it back.
    const auto probeOne = [pending, probe = probe_] {
        const std::shared_ptr<TSourceEntry> entry = pending->Row.Entry;
        if (std::optional<TSourceRow> row = ProbedRow(entry, probe(entry->SourcePath), pending->Failure))
            pending->Row = std::move(*row);
        pending->Done = true;
    };
    // Without a thread to spare it is probed here, as it always was.
    if (!workers_->Run([this, probeOne] {
            probeOne();
            QMetaObject::invokeMethod(this, &TSourceListModel::TakeProbed, Qt::QueuedConnection);
        })) {
        probeOne();
        QMetaObject::invokeMethod(this, &TSourceListModel::TakeProbed, Qt::QueuedConnection);
    }
}

void TSourceListModel::TakeProbed()
{
    // The message about rejected files runs the event loop, and later probes
    // report in meanwhile: they are taken, in order, once it closes.
    if (takingProbed_) return;
    takingProbed_ = true;
    const int before = pendingDone_;
    QList<TSourceRow> batch;
    QList<TAddOutcome> outcomes;
    QElapsedTimer turn;
    turn.start();
    bool timeUp = false;
    while (!pending_.empty() && pending_.front()->Done) {
        // The rest in a turn of their own.
        if (outcomes.size() % 64 == 63 && turn.nsecsElapsed() > kTurnNs) {
            timeUp = true;
            break;
        }
        const std::shared_ptr<TPending> next = pending_.front();
        pending_.pop_front();
        ++pendingDone_;
        outcomes << TAddOutcome{next->Row.Entry->SourcePath, next->Failure};
        if (!next->Failure)
            batch << std::move(next->Row);
        else
            rejected_ << outcomes.last();
    }
    AppendRows(batch);
    if (!outcomes.isEmpty()) Q_EMIT Added(outcomes);
    takingProbed_ = false;
    if (timeUp) QMetaObject::invokeMethod(this, &TSourceListModel::TakeProbed, Qt::QueuedConnection);
    if (pendingDone_ == before) return;
    Q_EMIT AddingProgress(pendingDone_, pendingTotal_);
    FinishAddingIfDone();
}

void TSourceListModel::FinishAddingIfDone()
{
    if (takingProbed_ || Adding()) return;
    if (!rejected_.isEmpty()) {
        // The box runs the event loop: probes that report meanwhile wait for it to close.
        takingProbed_ = true;
        ShowRejected();
        takingProbed_ = false;
        if (!pending_.empty()) {
            TakeProbed();
            return;
        }
        if (Adding()) return;
    }
    pendingDone_ = pendingTotal_ = 0;
    Q_EMIT AddingFinished();
}

void TSourceListModel::CancelPending()
{
    if (!Adding()) return;
    for (const auto& request : requests_) request->Cancelled = true;
    requests_.clear();
    pending_.clear();
    rejected_.clear();
    workers_->Clear();
    pendingDone_ = pendingTotal_ = 0;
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
        const QString name = QFileInfo(result.Mp3Path).fileName();
        const QString usual = Mp3FileName(result.SourcePath);
        return name.isEmpty() || name == usual ? QCoreApplication::translate("TSourceListModel", "converted") : QCoreApplication::translate("TSourceListModel", "converted as ") + name;
    }
    case O::Skipped:
        // Another run converts it right now; otherwise the MP3 that stood there stayed.
        return result.Failure ? QCoreApplication::translate("TSourceListModel", "skipped: ") + FailureBrief(result) : QCoreApplication::translate("TSourceListModel", "skipped (MP3 kept)");
    case O::Stopped: return QCoreApplication::translate("TSourceListModel", "stopped");
    case O::Failed:
    case O::Halted: break;
    }
    const QString brief = FailureBrief(result);
    return brief.isEmpty() ? QCoreApplication::translate("TSourceListModel", "failed") : QCoreApplication::translate("TSourceListModel", "failed: ") + brief;
}

void TSourceListModel::SetStatus(int row, const QString& text, const QString& toolTip)
{
    if (row < 0 || row >= rows_.size()) return;
    rows_[row].Status = text;
    rows_[row].StatusToolTip = toolTip.isEmpty() ? text : toolTip;
    StatusesChanged(row, row);
}

// The tooltip belongs to every cell of the row.
void TSourceListModel::StatusesChanged(int first, int last)
{
    Q_EMIT dataChanged(index(first, 0), index(last, ColumnCount - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

void TSourceListModel::BatchStarted()
{
    if (rows_.isEmpty()) return;
    for (TSourceRow& row : rows_) row.Status = row.StatusToolTip = QCoreApplication::translate("TSourceListModel", "waiting");
    StatusesChanged(0, int(rows_.size()) - 1);
}

void TSourceListModel::SourceProgressChanged(int index, TSourceStage stage, int percent)
{
    const QString text = (stage == TSourceStage::Extracting ? QCoreApplication::translate("TSourceListModel", "extracting %1%") : QCoreApplication::translate("TSourceListModel", "encoding %1%"))
                             .arg(std::clamp(percent, 0, 100));
    if (StatusText(index) != text) SetStatus(index, text);
}

void TSourceListModel::SourceEnded(int index, const TSourceResult& result)
{
    // The full text: what the user was told of a failure, else the MP3's tags, else where it went.
    QStringList told;
    const bool failed = result.Outcome == TSourceResult::TOutcome::Failed || result.Outcome == TSourceResult::TOutcome::Halted;
    if (failed && result.Failure)
        for (const TMessage& message : FailureMessages(*result.Failure)) told << message.Text;
    QString toolTip = told.join(QStringLiteral("\n")).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (toolTip.isEmpty()) toolTip = result.TagSummary;
    if (toolTip.isEmpty()) toolTip = result.Mp3Path;
    SetStatus(index, SourceStatusText(result), toolTip);
}

void TSourceListModel::BatchEnded(const TBatchSummary&)
{
    int first = -1, last = -1;
    for (int row = 0; row < rows_.size(); ++row) {
        if (rows_[row].Status != QLatin1String("waiting")) continue;
        rows_[row].Status.clear();
        rows_[row].StatusToolTip.clear();
        if (first < 0) first = row;
        last = row;
    }
    if (first >= 0) StatusesChanged(first, last);
}
