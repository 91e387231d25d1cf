#include "encode/EncodeJob.h"
#include "encode/Id3Writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>

#include "settings/Records.h"
#include "settings/LameArguments.h"
#include "settings/MessageTables.h"
#include "settings/SettingsStore.h"
#include "core/FileQueries.h"
#include "core/MessageDialog.h"

namespace {

const QString Mp3Extension = QStringLiteral(".mp3");

QString WithTrailingSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// The extension with its dot, taken from the file name; empty when it has none.
QString ExtensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot);
}

QString ChangeExtension(const QString& fileName, const QString& extension)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? fileName : fileName.left(dot)) + extension;
}

// Anything, a dangling link included, stands at the path.
bool Occupied(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QStringList TEncodeRow::SubItems() const
{
    return {Item.Folder, FormatFileSize(Item.Size), FormatFileDate(Item.Date), TypeText};
}

TOverwriteAnswer AskOverwriteByDialog(IMessagePresenter& presenter, const QString& mp3Path)
{
    const TAnswer answer = ShowMessageDialog(presenter, 
        QStringLiteral("File \"%1\" already exists.\r\n\r\nAre you sure you want to overwrite it?").arg(mp3Path),
        QStringLiteral("Overwrite file?"), TMessageKind::Confirmation, TButtons{TAnswer::Yes, TAnswer::No, TAnswer::Cancel, TAnswer::YesToAll});
    switch (answer) {
    case TAnswer::Yes: return TOverwriteAnswer::Yes;
    case TAnswer::YesToAll: return TOverwriteAnswer::YesToAll;
    case TAnswer::No: return TOverwriteAnswer::No;
    default: return TOverwriteAnswer::Cancel;
    }
}

bool ConfirmOverwriteAllByDialog(IMessagePresenter& presenter)
{
    return ShowMessageBox(presenter, QStringLiteral("Are you sure to overwrite all existing files?"), QStringLiteral("Overwrite files?"), TMessageKind::Confirmation, TButtons{TAnswer::Yes, TAnswer::No, TAnswer::Cancel}, 1) == TAnswer::Yes;
}

TEncodeJob::TEncodeJob(TSettingsRef settings, IMessagePresenter& presenter, QObject* parent)
    : QObject(parent), settings_(settings), presenter_(presenter)
{
    AskOverwrite = [this](const QString& mp3Path) { return AskOverwriteByDialog(presenter_, mp3Path); };
    ConfirmOverwriteAll = [this] { return ConfirmOverwriteAllByDialog(presenter_); };
    parser_.OnPercentage = [this](int percentage) {
        if (OnPercentage) OnPercentage(percentage);
    };
}

TEncodeJob::~TEncodeJob() = default;

void TEncodeJob::ClearEncodeList()
{
    if (encodeList_.isEmpty()) return;
    encodeList_.clear();
    Q_EMIT EncodeListChanged();
}

void TEncodeJob::EncodeListed()
{
    // The shortcut may be pressed while the encoder runs: one run at a time.
    if (process_.Active()) return;
    lastRunSucceeded_ = false;
    lastOutput_.clear();
    messages_.clear();
    brief_.clear();
    // Until the encoder runs, a file that does not get that far was skipped.
    notRunKind_ = TEncodeOutcome::TKind::Skipped;
    const std::optional<TPlannedOutput> planned = std::exchange(Planned, std::nullopt);
    runOutput_ = planned ? planned->Mp3Path : CurrentOutputPath();
    // The encoder is missing, nothing is listed, or the output would replace the input: the batch halts.
    if (!CheckEncoderPresent()) return Finish(TEncodeOutcome::TKind::Halted);
    if (encodeList_.isEmpty()) {
        brief_ = QStringLiteral("nothing to encode");
        ReportBox(QStringLiteral("There are no files to encode!"), QStringLiteral("Hint"), TMessageKind::Warning);
        return Finish(TEncodeOutcome::TKind::Halted);
    }
    if (!CheckInputOutputDiffer(Mp3Extension)) return Finish(TEncodeOutcome::TKind::Halted);
    if (planned) {
        // Asked before the extraction; a file that has appeared since is not replaced.
        replaceOutput_ = planned->ReplaceAgreed && Occupied(runOutput_);
    } else {
        // What a killed run left goes before anyone is asked about the MP3.
        TPartialOutput::RemoveLeftovers(runOutput_);
        if (!ConfirmOverwrite(Mp3Extension)) return EncodeFinished(nullptr);
        // Whatever stands there now, the user has agreed to replace.
        replaceOutput_ = Occupied(runOutput_);
    }
    try {
        StartEncode();
    } catch (const Exception& e) {
        // The encoder could not be started: the batch halts here.
        brief_ = QStringLiteral("encoder could not be started");
        ReportBox(e.Message(), QStringLiteral("Quillmere"), TMessageKind::Error);
        Finish(TEncodeOutcome::TKind::Halted);
    }
}

void TEncodeJob::Report(const QString& text, const QString& caption, TMessageKind kind)
{
    messages_ << text;
    ShowMessageDialog(presenter_, text, caption, kind, TButtons{TAnswer::Ok});
}

void TEncodeJob::ReportBox(const QString& text, const QString& caption, TMessageKind icon)
{
    messages_ << text;
    ShowMessageBox(presenter_, text, caption, icon, TButtons{TAnswer::Ok});
}

void TEncodeJob::Finish(TEncodeOutcome::TKind kind)
{
    TEncodeOutcome outcome;
    outcome.Kind = kind;
    outcome.Mp3Path = kind == TEncodeOutcome::TKind::Converted ? lastOutput_ : runOutput_;
    outcome.Messages = messages_;
    outcome.Brief = brief_;
    if (kind == TEncodeOutcome::TKind::Converted) outcome.TagSummary = tagSummary_;
    tagSummary_.clear();
    // Tags belong to one source: a later encode takes none unless given its own.
    Tags.reset();
    if (OnFinished) OnFinished(outcome);
}

QString TEncodeJob::ResolvedEncoderPath() const
{
    // Relative to the program's folder rather than to the process's current
    // directory, which this program never changes.
    const QString path = settings_.Program.EncoderPath;
    return QDir::cleanPath(QDir::isRelativePath(path) ? ProgramFolder() + path : path);
}

bool TEncodeJob::CheckEncoderPresent()
{
    if (QFileInfo(ResolvedEncoderPath()).isFile()) return true;
    brief_ = QStringLiteral("encoder not found");
    ReportBox(QStringLiteral("The file \"%1\" couldn't be found.\r\nPlease specify in the following options "
                                  "dialog the correct location of LAME.")
                       .arg(settings_.Program.EncoderPath),
                   QStringLiteral("Hint"), TMessageKind::Warning);
    return false;
}

QString TEncodeJob::OutputFolderFor(const QString& inputFolder) const
{
    const QString outDir = settings_.Encoder.OutDir.trimmed();
    if (settings_.Encoder.UseInputDir || outDir.isEmpty()) return inputFolder;
    const QString absolute = QDir::isRelativePath(outDir) ? ProgramFolder() + outDir : outDir;
    if (!QFileInfo(absolute).isDir()) return inputFolder;
    return WithTrailingSlash(QDir::cleanPath(absolute));
}

QString TEncodeJob::DefaultOutputPathFor(const QString& namedAfter) const
{
    const QFileInfo info(namedAfter);
    return OutputFolderFor(WithTrailingSlash(info.path())) + ChangeExtension(info.fileName(), Mp3Extension);
}

QString TEncodeJob::OutputPathFor(const TEncodeRow& row, const QString& extension) const
{
    const QFileInfo namedAfter(row.NamedAfter.isEmpty() ? row.Path() : row.NamedAfter);
    const QString path = OutputFolderFor(WithTrailingSlash(namedAfter.path())) +
                         ChangeExtension(namedAfter.fileName(), extension);
    if (!batchOutputs_.contains(path)) return path;
    for (int n = 2;; ++n) {
        const QString numbered = NumberedPath(path, n);
        if (!batchOutputs_.contains(numbered) && !Occupied(numbered)) return numbered;
    }
}

QString TEncodeJob::CurrentOutputPath() const
{
    return encodeList_.isEmpty() ? QString() : OutputPathFor(encodeList_.first(), Mp3Extension);
}

bool TEncodeJob::CheckInputOutputDiffer(const QString& extension)
{
    for (const TEncodeRow& row : std::as_const(encodeList_)) {
        const QString output = OutputPathFor(row, extension);
        if (output == row.Path()) {
            brief_ = QStringLiteral("input and output are the same file");
            Report(QStringLiteral("Input file and output file must be different!\r\n\r\n") +
                       QStringLiteral("Please correct this for \"%1\".").arg(output),
                   QStringLiteral("Information"), TMessageKind::Information);
            return false;
        }
    }
    return true;
}

bool TEncodeJob::ConfirmOverwrite(const QString& extension)
{
    for (const TEncodeRow& row : std::as_const(encodeList_)) {
        const QString output = OutputPathFor(row, extension);
        if (OverwriteAll || !QFileInfo::exists(output)) continue;
        const TOverwriteAnswer answer = AskOverwrite(output);
        if (answer == TOverwriteAnswer::Yes) continue;
        if (answer != TOverwriteAnswer::YesToAll || !ConfirmOverwriteAll()) return false;
        OverwriteAll = true;
        return true;
    }
    return true;
}

quint8 TEncodeJob::MapPriority(int priority)
{
    switch (priority) {
    case 0: return ppIdle;
    case 1: return ppNormal;
    case 2: return ppHigh;
    case 3: return ppRealtime;
    default: return ppIdle;
    }
}

void TEncodeJob::StartEncode()
{
    process_.SetInitialPriority(MapPriority(settings_.Program.Priority));
    process_.SetDefaultErrorMode(true);
    // Both streams go to the parser; its state is shared by both.
    const auto parse = [this](TChildProcess& sender, const char* buffer, quint32 count) {
        parser_.ParseEncoderOutput(buffer, count, sender.ProcessEnded());
    };
    process_.OnData = parse;
    process_.OnErrorData = parse;
    process_.OnTerminated = [this](TChildProcess& sender) { EncodeFinished(&sender); };
    process_.OnError = [this](TChildProcess&, const Exception& error) {
        // Reading the encoder's output failed and the encoder has been ended:
        // this file failed, the batch goes on.
        partial_.Discard();
        brief_ = QStringLiteral("encoder output unreadable");
        Report(QStringLiteral("Could not encode \"%1\".\r\n\r\n%2").arg(runInput_, error.Message()),
               QStringLiteral("Error"), TMessageKind::Error);
        notRunKind_ = TEncodeOutcome::TKind::Failed;
        EncodeFinished(nullptr);
    };
    process_.KillOnDestroy = true;
    StartEncoderProcess();
}

bool TEncodeJob::StartEncoderProcess()
{
    if (encodeList_.isEmpty()) return false;
    const TEncodeRow& row = encodeList_.first();
    runInput_ = row.Path();
    // runOutput_ was decided by EncodeListed: planned by the batch, or the row's own.
    lastOutput_.clear();
    if (!partial_.Create(runOutput_)) {
        // The output folder cannot take the file: this source failed, the batch goes on.
        brief_ = QStringLiteral("MP3 not created: ") + partial_.ErrorText().section(QStringLiteral("\r\n\r\n"), 1);
        Report(QStringLiteral("Could not encode \"%1\".\r\n\r\n%2").arg(runInput_, partial_.ErrorText()),
               QStringLiteral("Error"), TMessageKind::Error);
        notRunKind_ = TEncodeOutcome::TKind::Failed;
        EncodeFinished(nullptr);
        return true;
    }
    // An argument list, so that blanks, quotes and backslashes in names reach
    // the encoder intact; absolute paths, so that no name can pass for an option.
    process_.SetArguments(QStringList{ResolvedEncoderPath()} + LameArgumentList(settings_.Encoder) +
                             QStringList{runInput_, partial_.Path()});
    parser_.Reset();
    try {
        process_.Execute();
    } catch (...) {
        partial_.Discard();
        throw;
    }
    return true;
}

bool TEncodeJob::WriteTags()
{
    tagSummary_.clear();
    if (!Tags) return true;
    QString reason;
    // A tag that could not be written may have cut the MP3 short: the source failed.
    if (WriteSourceTags(partial_.Path(), *Tags, &tagSummary_, &reason)) return true;
    brief_ = QStringLiteral("tags not written");
    const QString text = QStringLiteral("The tags of \"%1\" could not be written.").arg(runOutput_) +
                         (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')'));
    Report(QStringLiteral("Could not encode \"%1\".\r\n\r\n%2").arg(runInput_, text), QStringLiteral("Error"),
           TMessageKind::Error);
    return false;
}

void TEncodeJob::EncodeFinished(TChildProcess* sender)
{
    TEncodeOutcome::TKind kind = notRunKind_;
    if (sender) {
        if (sender->TerminateCalled())
            kind = TEncodeOutcome::TKind::Stopped;
        else if (ReportFailedRun(*sender))
            kind = TEncodeOutcome::TKind::Failed;
        else if (!WriteTags())
            kind = TEncodeOutcome::TKind::Failed;
        else if (!(lastOutput_ = partial_.Commit(runOutput_, replaceOutput_)).isEmpty())
            kind = TEncodeOutcome::TKind::Converted;
        else {
            brief_ = QStringLiteral("MP3 not written: ") + partial_.ErrorText().section(QStringLiteral("\r\n\r\n"), 1);
            Report(QStringLiteral("Could not encode \"%1\".\r\n\r\n%2").arg(runInput_, partial_.ErrorText()),
                   QStringLiteral("Error"), TMessageKind::Error);
        }
    }
    if (kind == TEncodeOutcome::TKind::Converted) batchOutputs_.insert(lastOutput_);
    // A failed, stopped or skipped run leaves the MP3 as it was.
    partial_.Discard();
    lastRunSucceeded_ = kind == TEncodeOutcome::TKind::Converted;
    Finish(kind);
}

// An encoder that failed on its own (not stopped by us) is reported for its
// file, and the output it left is removed. True when the run failed.
bool TEncodeJob::ReportFailedRun(const TChildProcess& sender)
{
    if (sender.TerminateCalled()) return true;
    const int status = sender.ExitStatus();
    QString detail;
    if (WIFSIGNALED(status)) {
        detail = QStringLiteral("The encoder was ended by signal %1 (%2).")
                     .arg(WTERMSIG(status))
                     .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
        brief_ = QStringLiteral("encoder ended by %1").arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
    } else if (WEXITSTATUS(status) != 0) {
        detail = parser_.LastOutputLine();
        brief_ = QStringLiteral("encoder failed: ") + detail;
        if (detail.isEmpty()) {
            detail = QStringLiteral("The encoder ended with exit code %1.").arg(WEXITSTATUS(status));
            brief_ = QStringLiteral("encoder failed with exit code %1").arg(WEXITSTATUS(status));
        }
    } else if (partial_.Size() <= 0) {
        // A program that is not the encoder may end well without writing anything.
        detail = QStringLiteral("The encoder ended without writing \"%1\".").arg(runOutput_);
        brief_ = QStringLiteral("encoder wrote nothing");
    } else {
        return false;
    }
    partial_.Discard();
    Report(QStringLiteral("Could not encode \"%1\".\r\n\r\n%2").arg(runInput_, detail), QStringLiteral("Error"),
           TMessageKind::Error);
    return true;
}

void TEncodeJob::AddToEncodeList(const QString& path, bool save, const QString& namedAfter)
{
    const QFileInfo info(path);
    if (!info.isFile()) return;
    const QString name = info.fileName();
    const QString extension = ExtensionOf(name);
    if (!IsInputFileType(settings_.Program, extension)) return;
    const QString folder = WithTrailingSlash(info.absolutePath());
    for (const TEncodeRow& row : std::as_const(encodeList_))
        if (row.Item.Folder == folder && row.Item.Name.compare(name, Qt::CaseInsensitive) == 0) return;

    TEncodeRow row;
    row.Item.Name = name;
    row.Item.Folder = folder;
    row.Item.Size = GetFileSize64(info.absoluteFilePath());
    row.Item.Date = GetFileDateTime(info.absoluteFilePath());
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (!type.isDefault()) row.TypeText = type.comment();
    if (row.TypeText.isEmpty()) row.TypeText = extension.mid(1).toUpper() + QStringLiteral(" file");
    row.NamedAfter = namedAfter;
    encodeList_.append(row);
    Q_EMIT EncodeListChanged();
    if (save) SaveEncodeList();
}

void TEncodeJob::SaveEncodeList()
{
    QStringList paths;
    for (const TEncodeRow& row : std::as_const(encodeList_)) paths << row.Path();
    WriteEncodeListFile(paths);
    EraseListSection();
}
