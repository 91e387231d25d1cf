/*
 * Decides where each source's MP3, or each chapter's MP3, goes in a batch and what happens when
 * something already stands there. Plan and PlanChapters first check that the source would not
 * overwrite itself and, when preparing, make the folder. TakePath then reserves a name in taken_,
 * numbering it on a clash within the batch, and records whether the path is occupied and
 * incomplete. StepFor turns the standing answers into a step; TakeAnswer records "to all" answers,
 * and StartBatch resets them together with taken_. Release and Written keep taken_ in step with
 * what each source really did.
 */
#include "conversion/OutputPlanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <sys/stat.h>

#include "conversion/Completeness.h"
#include "encode/PartialOutput.h"

namespace {

QString WithTrailingSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

QString ChangeExtension(const QString& fileName, const QString& extension)
{
    // Only the last dot counts: "a.b.mkv" becomes "a.b.mp3", and "notes" becomes "notes.mp3".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? fileName : fileName.left(dot)) + extension;
}

// The path with its folder's links and dots resolved; the name itself as given.
QString ResolvedPath(const QString& path)
{
    const QFileInfo info(path);
    // canonicalFilePath is empty when the folder does not exist; cleanPath then resolves dots but
    // not links.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

} // namespace

TMessage OverwriteQuestion(const QString& mp3Path)
{
    TMessage question = DialogMessage(
        QStringLiteral("File \"%1\" already exists.\r\n\r\nAre you sure you want to overwrite it?").arg(mp3Path),
        QStringLiteral("Overwrite file?"), TMessageKind::Confirmation,
        TButtons{TAnswer::Yes, TAnswer::No, TAnswer::Cancel, TAnswer::NoToAll, TAnswer::YesToAll});
    // The default is the position of No in the order InOrder gives, so it stays No however
    // TButtons orders its buttons.
    question.DefaultButton = int(question.Buttons.InOrder().indexOf(TAnswer::No));
    return question;
}

TMessage OverwriteAllConfirmation()
{
    return TMessage{true, QStringLiteral("Are you sure to overwrite all existing files?"),
                    QStringLiteral("Overwrite files?"), TMessageKind::Confirmation,
                    TButtons{TAnswer::Yes, TAnswer::No, TAnswer::Cancel}, 1};
}

TOverwriteAnswer OverwriteAnswerFor(TAnswer button)
{
    switch (button) {
    case TAnswer::Yes: return TOverwriteAnswer::Yes;
    case TAnswer::No: return TOverwriteAnswer::No;
    case TAnswer::NoToAll: return TOverwriteAnswer::NoToAll;
    case TAnswer::YesToAll: return TOverwriteAnswer::YesToAll;
    // Cancel and any other button both end up as Cancel.
    default: return TOverwriteAnswer::Cancel;
    }
}

bool SomethingStandsAt(const QString& path)
{
    struct stat st {};
    // lstat does not follow a link, so a dangling link still counts as standing there.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString Mp3FileName(const QString& sourcePath)
{
    // Named after the WAV file, which is named after the source.
    return ChangeExtension(QFileInfo(WavPathFor(sourcePath)).fileName(), QStringLiteral(".mp3"));
}

QString ChapterFileName(int number, const QString& title)
{
    // What no common file system takes, nor a shell without quotes at its
    // start: control characters, separators, the characters Windows refuses.
    QString safe;
    // simplified() trims the title and collapses its whitespace before the filter. Leading dots
    // are then dropped so the file is not hidden, trailing dots and spaces are dropped, and
    // characters are chopped while the encoded name exceeds 200 bytes, a surrogate pair together,
    // so no character is split. Example: "Night: Day" becomes "Night_ Day".
    for (const QChar c : title.simplified()) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c))
            safe += QLatin1Char('_');
        else
            safe += c;
    }
    while (safe.startsWith(QLatin1Char('.'))) safe.remove(0, 1);
    while (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' '))) safe.chop(1);
    // Room left under the usual limit of 255 bytes for the number, a clash's
    // " (99)" and the extension.
    while (QFile::encodeName(safe).size() > 200) safe.chop(safe.size() >= 2 && safe.at(safe.size() - 1).isLowSurrogate() ? 2 : 1);
    // Padded to two digits: 3 gives "03", while 123 stays "123".
    const QString prefix = QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
    // An empty or all-dots title gives only the number, as in "07.mp3".
    return (safe.isEmpty() ? prefix : prefix + QLatin1Char(' ') + safe) + QStringLiteral(".mp3");
}

bool IsSameFile(const QString& a, const QString& b)
{
    struct stat sa {}, sb {};
    // stat follows links, so a link and its target have the same device and inode; when either
    // path is missing, such as an MP3 not yet written, the resolved path strings are compared
    // instead.
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return ResolvedPath(a) == ResolvedPath(b);
}

void TOutputPlanner::StartBatch()
{
    // preset_ is left as it is, so an answer given in advance holds across batches.
    taken_.clear();
    replaceAll_ = false;
    keepAll_ = false;
}

QString TOutputPlanner::OutputFolderFor(const QString& inputFolder) const
{
    const QString outDir = settings_.Encoder.OutDir.trimmed();
    if (settings_.Encoder.UseInputDir || outDir.isEmpty()) return inputFolder;
    // A relative OutDir is taken against ProgramFolder().
    const QString absolute = QDir::isRelativePath(outDir) ? ProgramFolder() + outDir : outDir;
    // A folder that has gone sends the MP3 beside its source, without a word.
    if (!QFileInfo(absolute).isDir()) return inputFolder;
    // cleanPath drops a trailing slash; it is added back so callers can append a file name.
    return WithTrailingSlash(QDir::cleanPath(absolute));
}

QString TOutputPlanner::OutputFolderFor(const TSourceEntry& entry) const
{
    const QString inputFolder = WithTrailingSlash(QFileInfo(entry.SourcePath).path());
    const QString folder = OutputFolderFor(inputFolder);
    // The subfolder applies only in a separate output folder: source "/in/a/b.flac", OutDir "/out"
    // and subfolder "a" give "/out/a/", while beside the source it is ignored.
    if (folder == inputFolder || entry.OutputSubfolder.isEmpty()) return folder;
    return WithTrailingSlash(QDir::cleanPath(folder + entry.OutputSubfolder));
}

QString TOutputPlanner::UnnumberedPath(const TSourceEntry& entry) const
{
    return OutputFolderFor(entry) + Mp3FileName(entry.SourcePath);
}

bool TOutputPlanner::WouldReplaceItself(const TSourceEntry& entry) const
{
    return IsSameFile(UnnumberedPath(entry), entry.SourcePath);
}

bool TOutputPlanner::WouldReplaceItself(const QString& sourcePath, const QString& outputSubfolder) const
{
    // SourcePath and OutputSubfolder are all that UnnumberedPath reads, so this throwaway entry is
    // enough.
    TSourceEntry asSource;
    asSource.SourcePath = sourcePath;
    asSource.OutputSubfolder = outputSubfolder;
    return WouldReplaceItself(asSource);
}

namespace {

// Makes the folder; a failure when it cannot be made.
std::optional<TFailure> MakeFolder(const QString& folder)
{
    // An existing folder needs no call; the error_code overload of create_directories reports a
    // failure instead of throwing.
    if (QFileInfo(folder).isDir()) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (!error) return std::nullopt;
    return FileFailure(folder, TFileAction::Create, error.value(), QString::fromLocal8Bit(error.message().c_str()));
}

} // namespace

TOutputPlanner::TPlan TOutputPlanner::Plan(const TSourceEntry& entry, TEffect effect)
{
    // This is checked first, so a source that would overwrite itself takes no name and makes no
    // folder.
    if (WouldReplaceItself(entry)) {
        TPlan plan;
        plan.Mp3Path = UnnumberedPath(entry);
        plan.Failure = TFailure(TFailureReason::WouldReplaceSource, plan.Mp3Path);
        return plan;
    }
    if (effect == TEffect::Prepare) {
        if (auto failure = MakeFolder(OutputFolderFor(entry))) {
            TPlan plan;
            plan.Mp3Path = UnnumberedPath(entry);
            plan.Failure = failure;
            return plan;
        }
    }
    // -1 tells TakePath to check completeness against the whole entry rather than a length.
    return TakePath(UnnumberedPath(entry), -1, effect, entry);
}

QString TOutputPlanner::ChapterFolder(const TSourceEntry& entry) const
{
    return ChangeExtension(UnnumberedPath(entry), QStringLiteral("/"));
}

QList<TOutputPlanner::TPlan> TOutputPlanner::PlanChapters(const TSourceEntry& entry, TEffect effect)
{
    const QString folder = ChapterFolder(entry);
    QList<TPlan> plans;
    if (effect == TEffect::Prepare) {
        if (auto failure = MakeFolder(folder)) {
            TPlan plan;
            plan.Mp3Path = folder;
            plan.Failure = failure;
            return {plan};
        }
    }
    for (qsizetype i = 0; i < entry.Chapters.size(); ++i) {
        const TChapter& chapter = entry.Chapters[i];
        const QString path = folder + ChapterFileName(int(i + 1), chapter.Title);
        // The names taken so far by this call are released, so the failure leaves taken_ as it was
        // before the call.
        if (IsSameFile(path, entry.SourcePath)) {
            for (const TPlan& taken : plans) Release(taken.Mp3Path);
            TPlan plan;
            plan.Mp3Path = path;
            plan.Failure = TFailure(TFailureReason::WouldReplaceSource, path);
            return {plan};
        }
        // A chapter whose End is not past its Start expects 0, never a negative length, which
        // would send the check to the whole source.
        plans << TakePath(path, chapter.End > chapter.Start ? chapter.End - chapter.Start : 0, effect, entry);
    }
    return plans;
}

TOutputPlanner::TPlan TOutputPlanner::TakePath(const QString& path, qint64 expectedLength, TEffect effect,
                                               const TSourceEntry& entry)
{
    TPlan plan;
    plan.Mp3Path = path;
    // Only this batch's own names are passed over: a file an earlier run left
    // under a numbered name is replaced or kept as the answer says.
    if (taken_.contains(plan.Mp3Path)) {
        const QString first = plan.Mp3Path;
        // Tries NumberedPath(first, 2), then 3, and so on: with "a.mp3" and "a (2).mp3" taken, the
        // name becomes "a (3).mp3".
        for (int n = 2; taken_.contains(plan.Mp3Path); ++n) plan.Mp3Path = NumberedPath(first, n);
    }
    taken_.insert(plan.Mp3Path);
    // Leftovers are removed before the occupancy check, so the plan sees the name as it stands
    // afterwards.
    if (effect == TEffect::Prepare) TPartialOutput::RemoveLeftovers(plan.Mp3Path);
    plan.Occupied = SomethingStandsAt(plan.Mp3Path);
    // Completeness is checked only for an occupied path; a free path is never incomplete.
    plan.Incomplete = plan.Occupied && (expectedLength < 0 ? IsIncompleteMp3(plan.Mp3Path, entry)
                                                           : IsIncompleteMp3(plan.Mp3Path, expectedLength));
    // StepFor checks the path again itself, so the step can be recomputed later with the stored
    // Incomplete.
    plan.Step = StepFor(plan.Mp3Path, plan.Incomplete);
    return plan;
}

TOutputPlanner::TStep TOutputPlanner::StepFor(const QString& mp3Path, bool incomplete) const
{
    if (!SomethingStandsAt(mp3Path)) return TStep::Write;
    const std::optional<bool> standing = StandingAnswer();
    if (!standing) return TStep::Ask;
    if (*standing) return TStep::Replace;
    // Keeping existing MP3s keeps what is done: an incomplete one is converted
    // again, unless the user has said "No to All" in this very batch.
    return incomplete && !keepAll_ ? TStep::Replace : TStep::Keep;
}

void TOutputPlanner::Release(const QString& mp3Path) { taken_.remove(mp3Path); }

// Inserting a name that is already in the set changes nothing.
void TOutputPlanner::Written(const QString& mp3Path) { taken_.insert(mp3Path); }

std::optional<bool> TOutputPlanner::StandingAnswer() const
{
    // replaceAll_ wins over keepAll_ if both were given in one batch, and either wins over the
    // preset.
    if (replaceAll_) return true;
    if (keepAll_) return false;
    return preset_;
}

bool TOutputPlanner::TakeAnswer(TOverwriteAnswer answer)
{
    switch (answer) {
    case TOverwriteAnswer::Yes: return true;
    case TOverwriteAnswer::YesToAll: replaceAll_ = true; return true;
    case TOverwriteAnswer::NoToAll: keepAll_ = true; return false;
    case TOverwriteAnswer::No:
    case TOverwriteAnswer::Cancel: return false;
    }
    // A value outside the enumerators keeps the file.
    return false;
}
