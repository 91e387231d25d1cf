#pragma once
// Why a source did not become an MP3, as a value. The place that finds out
// fills it in; every front end words it from the one table behind the
// functions below, so a new reason is one line there and nowhere else.

#include <QList>
#include <QString>
#include <QtGlobal>

#include "core/MessageDialog.h"

enum class TFailureReason {
    NotFound,               // the source is gone
    NotRegularFile,         // a folder, a pipe, a device
    NameNotUtf8,            // a name given in bytes that are not UTF-8: it cannot be opened by its text
    NoSources,              // a folder asked for holds no file of the types converted
    WavIsNoSource,          // a WAV file was named: those are the temporary files, not sources
    Unreadable,             // there, but we may not read it
    UnsupportedFormat,      // nothing can open or demux it
    NoAudioTrack,           // no audio stream that can be decoded
    NoSuchAudioTrack,       // the audio track asked for is not there (number or language in Detail)
    DamagedHeader,          // its header declares audio that cannot be (no channels, rate 0)
    CutShort,               // decoded clearly shorter than its length, or the file is cut off
    ChaptersMissing,        // cut short before some of its chapters (their numbers in Detail)
    JoinedFiles,            // a second file follows the first's end (joined with cat)
    SourceChanged,          // its size or time changed while it was read
    Stalled,                // no audio came for the stall limit
    ProbeStalled,           // looking at the file made no progress, or did not finish in time
    InUseByOtherRun,        // another Quillmere converts it right now
    WavPathTaken,           // a file that is not ours stands at its WAV path
    WouldReplaceSource,     // its MP3 would be the source itself
    ElementMissing,         // a GStreamer element cannot be made
    WavWriterMissing,       // our WAV writing stage cannot be made
    PathTooLong,            // a file name or path the system refuses as too long
    FolderNotWritable,      // the folder refuses a new file
    DiskFull,               // no room left, or a file size limit
    OutOfResources,         // no descriptor, thread or process left
    OutOfMemory,            // no memory left
    FileNotCreated,         // a file could not be made, for another reason
    FileNotWritten,         // a file could not be written or renamed, for another reason
    EncoderMissing,         // the encoder is not where the settings say
    EncoderNotStarted,      // the encoder could not be started
    EncoderFailed,          // the encoder ended with an error
    EncoderKilled,          // the encoder ended by a signal
    EncoderWroteNothing,    // the encoder ended well and wrote nothing
    EncoderOutputUnreadable,// reading the encoder's output failed
    TagsNotWritten,         // the MP3's tags could not be written
    NothingToEncode,        // the encode list is empty
    Stopped,                // "&Stop" or an interrupt
    Unknown,                // a step of our own failed
};

// Which file operation failed, for the reasons about files.
enum class TFileAction { None, Create, Write };

struct TFailure {
    TFailureReason Reason = TFailureReason::Unknown;
    QString Path;        // the file it is about: the source, its WAV or MP3, the encoder
    QString Input;       // the file being encoded when the encoder's stage failed
    QString Detail;      // the system's, GStreamer's or the encoder's own words
    QString Package;     // what to install when a part is missing: a plugin package, or Quillmere
    int Code = 0;        // an exit code or a signal number
    TFileAction Action = TFileAction::None;
    // Cut short and stalled, in 100-ns units: what was decoded (or the position
    // reached) and the length it should have had (0 when unknown).
    qint64 Decoded = -1;
    qint64 Expected = 0;
    int Seconds = 0;     // stalled: how long no audio came

    TFailure() = default;
    TFailure(TFailureReason reason, QString path = {}, QString detail = {})
        : Reason(reason), Path(std::move(path)), Detail(std::move(detail))
    {
    }
};

// How a source's conversion ended, for the encode job and the driver alike.
enum class TOutcome {
    Converted,   // the MP3 has its name
    Failed,      // reported; the batch goes on
    Skipped,     // an MP3 stood there and was kept
    Halted,      // the encoder cannot be run: the batch ends here
    Stopped,     // "&Stop" or an interrupt
};

// The stable code a script reads ("not-found", "cut-short").
QString FailureCode(TFailureReason reason);
// A few words for a status column ("no audio track", "encoder failed: <lame's line>").
QString FailureBrief(const TFailure& failure);
// How a file that this system cannot play is told when it is added to a list.
QString UnplayableFileText();
// The full text of the main message; a failure while encoding names the file first.
QString FailureText(const TFailure& failure);
// What the user is shown, in order: a notice before the main message where
// the reason has one, then the main message with its caption and kind.
QList<TMessage> FailureMessages(const TFailure& failure);
// Every reason, in the enum's order, for tests and lists.
QList<TFailureReason> AllFailureReasons();

// The reason for a system error code of a file operation (errno).
TFailureReason FileErrorReason(int code, TFileAction action);
// The system ran out of descriptors, memory or processes (errno): a passing
// shortage rather than a fault of the file or the program.
bool IsShortOfResources(int code);
// A file failure with its reason taken from the error code.
TFailure FileFailure(const QString& path, TFileAction action, int code, const QString& detail);
