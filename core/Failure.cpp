/*
 * Holds one row of texts per TFailureReason and turns a TFailure into the words the user reads.
 * Each row gives a stable code, a brief line, a full text, a caption, a message kind, whether a
 * system box shows it and an optional notice; RowOf indexes the table by the enum value, and a
 * compile-time check keeps the two in step. Render translates a pattern, resolves each "[a|b]"
 * group and hands the plain text to Fill, which asks Value for each "{name}" placeholder.
 * FileErrorReason and FileFailure map a file operation's errno onto the file reasons.
 */
#include "core/Failure.h"

#include <QCoreApplication>
#include <array>
#include <cerrno>

#include "core/Clock.h"

namespace {

// 10,000,000 of these make a second, so 600,000,000 is one minute.
constexpr qint64 kSecond = 10000000;   // 100-ns units

struct TReasonRow {
    TFailureReason Reason;
    // FailureCode hands it out unchanged and untranslated, so it is the same in every language.
    const char* Code;
    // Texts with placeholders ({path}, {detail}...); "[a|b]" takes the first
    // alternative whose placeholders all have a value, or nothing.
    const char* Brief;
    // Text feeds FailureText and the messages; Brief feeds only FailureBrief.
    const char* Text;
    const char* Caption;
    TMessageKind Kind;
    // In the table only EncoderMissing, EncoderNotStarted and NothingToEncode set it.
    bool IsBox;           // the system's message box rather than the program's dialog
    const char* Notice;   // shown before the main message under "Error"; nullptr: none
};

using R = TFailureReason;
using K = TMessageKind;

// Shared texts: UnsupportedFormat uses this one; FolderNotWritable, DiskFull, FileNotCreated and
// FileNotWritten use FileText. QT_TRANSLATE_NOOP only marks a string for the translation tools and
// leaves it as written; its "TFailure" context must match the one Render translates in, or no
// translation is found.
constexpr const char* UnsupportedText = QT_TRANSLATE_NOOP("TFailure", "File Format unsupported, Please install proper CODEC first![ ({detail})]");
// FileText has no alternatives: with Action None, {action} fills as empty and the text begins with
// a blank before the quoted path.
constexpr const char* FileText = QT_TRANSLATE_NOOP("TFailure", "{action} \"{path}\".\r\n\r\n{detail}");

// One row per reason, in the enum's order.
constexpr std::array kReasons{
    TReasonRow{R::NotFound, "not-found", QT_TRANSLATE_NOOP("TFailure", "not found"), QT_TRANSLATE_NOOP("TFailure", "\"{path}\" was not found; it was moved or deleted.[ ({detail})]"),
               QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information, false, nullptr},
    TReasonRow{R::NotRegularFile, "not-regular-file", QT_TRANSLATE_NOOP("TFailure", "not a regular file"),
               QT_TRANSLATE_NOOP("TFailure", "\"{path}\" is not a regular file (a folder, a pipe or a device)."), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information, false,
               nullptr},
    TReasonRow{R::NameNotUtf8, "name-not-utf8", QT_TRANSLATE_NOOP("TFailure", "name not UTF-8"),
               QT_TRANSLATE_NOOP("TFailure", "the name is not valid UTF-8; Quillmere cannot open it"), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information, false, nullptr},
    TReasonRow{R::NoSources, "no-sources", QT_TRANSLATE_NOOP("TFailure", "no sources"), QT_TRANSLATE_NOOP("TFailure", "No files of the types Quillmere converts"), QT_TRANSLATE_NOOP("TFailure", "Error"),
               K::Information, false, nullptr},
    TReasonRow{R::WavIsNoSource, "wav-not-a-source", QT_TRANSLATE_NOOP("TFailure", "a WAV file is not a source"), QT_TRANSLATE_NOOP("TFailure", "A WAV file is not a source."),
               QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information, false, nullptr},
    TReasonRow{R::Unreadable, "unreadable", QT_TRANSLATE_NOOP("TFailure", "unreadable"), QT_TRANSLATE_NOOP("TFailure", "\"{path}\" cannot be read.[ ({detail})]"), QT_TRANSLATE_NOOP("TFailure", "Error"),
               K::Information, false, nullptr},
    TReasonRow{R::UnsupportedFormat, "unsupported-format", QT_TRANSLATE_NOOP("TFailure", "unsupported format"), UnsupportedText, QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information, false, nullptr},
    TReasonRow{R::NoAudioTrack, "no-audio-track", QT_TRANSLATE_NOOP("TFailure", "no audio track"),
               QT_TRANSLATE_NOOP("TFailure", "File doesn't have audio or audio format unsupported\r\n, Please install proper CODEC first![ ({detail})]"),
               QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information, false, nullptr},
    TReasonRow{R::NoSuchAudioTrack, "no-such-audio-track", QT_TRANSLATE_NOOP("TFailure", "no audio track {detail}"),
               QT_TRANSLATE_NOOP("TFailure", "\"{path}\" has no audio track {detail}."), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information, false, nullptr},
    TReasonRow{R::DamagedHeader, "damaged-header", QT_TRANSLATE_NOOP("TFailure", "damaged header"),
               QT_TRANSLATE_NOOP("TFailure", "The header of \"{path}\" is damaged: its sound track has no channels or no sample rate."), QT_TRANSLATE_NOOP("TFailure", "Error"),
               K::Information, false, nullptr},
    TReasonRow{R::CutShort, "cut-short", QT_TRANSLATE_NOOP("TFailure", "cut short[: {decoded} of {expected}| after {decoded}]"),
               QT_TRANSLATE_NOOP("TFailure", "[only {decoded} of {expected} could be decoded|the file ends after {decoded}]; the source may be damaged"),
               QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::ChaptersMissing, "chapters-missing", QT_TRANSLATE_NOOP("TFailure", "cut short; missing chapters: {detail}"),
               QT_TRANSLATE_NOOP("TFailure", "[only {decoded} of {expected} could be decoded|the file ends after {decoded}]; missing chapters: {detail}; the source may be damaged"),
               QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::JoinedFiles, "joined-files", QT_TRANSLATE_NOOP("TFailure", "holds a second file: only the first converted"),
               QT_TRANSLATE_NOOP("TFailure", "\"{path}\" holds a second file joined after the end of the first; only the first ({decoded}) was "
               "converted."),
               QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::SourceChanged, "source-changed", QT_TRANSLATE_NOOP("TFailure", "the source changed while it was read"),
               QT_TRANSLATE_NOOP("TFailure", "\"{path}\" changed while it was read (is it still being downloaded or written?); the MP3 holds only "
               "what was read."),
               QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::Stalled, "stalled", QT_TRANSLATE_NOOP("TFailure", "no audio for {seconds} s"),
               QT_TRANSLATE_NOOP("TFailure", "No audio could be decoded for {seconds} seconds, at {position}[ of {duration}]; the source may be damaged."),
               QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information, false, nullptr},
    TReasonRow{R::ProbeStalled, "probe-stalled", QT_TRANSLATE_NOOP("TFailure", "could not be looked at: no progress for {seconds} s"),
               QT_TRANSLATE_NOOP("TFailure", "\"{path}\" could not be looked at: reading it made no progress for {seconds} seconds (a busy machine, "
               "a slow disk or a damaged file). Add it again to try once more."),
               QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information, false, nullptr},
    TReasonRow{R::InUseByOtherRun, "in-use-by-another-run", QT_TRANSLATE_NOOP("TFailure", "in use by another Quillmere"),
               QT_TRANSLATE_NOOP("TFailure", "\"{path}\" is being converted by another Quillmere."), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information, false, nullptr},
    TReasonRow{R::WavPathTaken, "wav-path-taken", QT_TRANSLATE_NOOP("TFailure", "its WAV file's name is taken"), QT_TRANSLATE_NOOP("TFailure", "Unknow Error!"), QT_TRANSLATE_NOOP("TFailure", "Error"),
               K::Information, false, QT_TRANSLATE_NOOP("TFailure", "{path} 占用中！")},
    TReasonRow{R::WouldReplaceSource, "would-replace-source", QT_TRANSLATE_NOOP("TFailure", "would replace its source"),
               QT_TRANSLATE_NOOP("TFailure", "Input file and output file must be different!\r\n\r\nPlease correct this for \"{path}\"."), QT_TRANSLATE_NOOP("TFailure", "Information"),
               K::Information, false, nullptr},
    TReasonRow{R::ElementMissing, "element-missing", QT_TRANSLATE_NOOP("TFailure", "GStreamer element missing[: {detail}]"),
               QT_TRANSLATE_NOOP("TFailure", "[Please install {package}!|Please update your GStreamer plugins!][ ({detail})]"), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information,
               false, nullptr},
    TReasonRow{R::WavWriterMissing, "wav-writer-missing", QT_TRANSLATE_NOOP("TFailure", "WAV writer missing[: {detail}]"),
               QT_TRANSLATE_NOOP("TFailure", "System file corrupted, Please reinstall [{package}|Quillmere]![ ({detail})]"), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Information,
               false, nullptr},
    TReasonRow{R::PathTooLong, "path-too-long", QT_TRANSLATE_NOOP("TFailure", "path too long"),
               QT_TRANSLATE_NOOP("TFailure", "[{action} \"{path}\".\r\n\r\n{detail}|The path \"{path}\" is too long.]"), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false,
               nullptr},
    TReasonRow{R::FolderNotWritable, "folder-not-writable", QT_TRANSLATE_NOOP("TFailure", "folder not writable"), FileText, QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::DiskFull, "disk-full", QT_TRANSLATE_NOOP("TFailure", "disk full"), FileText, QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::OutOfResources, "out-of-resources", QT_TRANSLATE_NOOP("TFailure", "out of resources[: {detail}]"),
               QT_TRANSLATE_NOOP("TFailure", "[{action} \"{path}\".\r\n\r\n]{detail}"), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::OutOfMemory, "out-of-memory", QT_TRANSLATE_NOOP("TFailure", "out of memory"),
               QT_TRANSLATE_NOOP("TFailure", "[{action} \"{path}\".\r\n\r\n|Not enough memory to convert \"{path}\".\r\n\r\n]{detail}"), QT_TRANSLATE_NOOP("TFailure", "Error"),
               K::Error, false, nullptr},
    TReasonRow{R::FileNotCreated, "not-created", QT_TRANSLATE_NOOP("TFailure", "file not created[: {detail}]"), FileText, QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::FileNotWritten, "not-written", QT_TRANSLATE_NOOP("TFailure", "file not written[: {detail}]"), FileText, QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::EncoderMissing, "encoder-missing", QT_TRANSLATE_NOOP("TFailure", "encoder not found"),
               QT_TRANSLATE_NOOP("TFailure", "The file \"{path}\" couldn't be found.\r\nPlease specify in the following options dialog the correct "
               "location of LAME."),
               QT_TRANSLATE_NOOP("TFailure", "Hint"), K::Warning, true, nullptr},
    TReasonRow{R::EncoderNotStarted, "encoder-not-started", QT_TRANSLATE_NOOP("TFailure", "encoder could not be started"), QT_TRANSLATE_NOOP("TFailure", "{detail}"), QT_TRANSLATE_NOOP("TFailure", "Quillmere"),
               K::Error, true, nullptr},
    TReasonRow{R::EncoderFailed, "encoder-failed", QT_TRANSLATE_NOOP("TFailure", "encoder failed[: {detail}| with exit code {code}]"),
               QT_TRANSLATE_NOOP("TFailure", "[{detail}|The encoder ended with exit code {code}.]"), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::EncoderKilled, "encoder-killed", QT_TRANSLATE_NOOP("TFailure", "encoder ended by {detail}"),
               QT_TRANSLATE_NOOP("TFailure", "The encoder was ended by signal {code} ({detail})."), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::EncoderWroteNothing, "encoder-wrote-nothing", QT_TRANSLATE_NOOP("TFailure", "encoder wrote nothing"),
               QT_TRANSLATE_NOOP("TFailure", "The encoder ended without writing \"{path}\"."), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::EncoderOutputUnreadable, "encoder-output-unreadable", QT_TRANSLATE_NOOP("TFailure", "encoder output unreadable"), QT_TRANSLATE_NOOP("TFailure", "{detail}"),
               QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::TagsNotWritten, "tags-not-written", QT_TRANSLATE_NOOP("TFailure", "tags not written"),
               QT_TRANSLATE_NOOP("TFailure", "The tags of \"{path}\" could not be written.[ ({detail})]"), QT_TRANSLATE_NOOP("TFailure", "Error"), K::Error, false, nullptr},
    TReasonRow{R::NothingToEncode, "nothing-to-encode", QT_TRANSLATE_NOOP("TFailure", "nothing to encode"), QT_TRANSLATE_NOOP("TFailure", "There are no files to encode!"), QT_TRANSLATE_NOOP("TFailure", "Hint"),
               K::Warning, true, nullptr},
    TReasonRow{R::Stopped, "stopped", QT_TRANSLATE_NOOP("TFailure", "stopped"), QT_TRANSLATE_NOOP("TFailure", "The conversion was stopped."), QT_TRANSLATE_NOOP("TFailure", "Information"), K::Information, false,
               nullptr},
    TReasonRow{R::Unknown, "unknown", QT_TRANSLATE_NOOP("TFailure", "unknown error[: {detail}]"), QT_TRANSLATE_NOOP("TFailure", "Unknow Error![ ({detail})]"), QT_TRANSLATE_NOOP("TFailure", "Error"),
               K::Information, false, nullptr},
};

// Walks the rows and compares each Reason with its index; being constexpr, the check runs at
// compile time.
constexpr bool InEnumOrder()
{
    for (size_t i = 0; i < kReasons.size(); ++i)
        if (size_t(kReasons[i].Reason) != i) return false;
    return true;
}
// A reason added to the enum without its row, or with its row in another place, stops the build;
// Unknown must stay the enum's last value.
static_assert(InEnumOrder() && size_t(R::Unknown) + 1 == kReasons.size(), "one row per reason, in the enum's order");

// Valid because of the check above: row i describes reason i.
const TReasonRow& RowOf(TFailureReason reason) { return kReasons[size_t(reason)]; }

// Negative lengths read as 0 and fractions of a second are dropped: 12,345,678,900 units are 1234
// s, shown as "20:34".
QString PlayingTime(qint64 units) { return FormatPlayingTime(std::max<qint64>(units, 0) / kSecond); }

// A placeholder's value; empty when the failure does not have it.
QString Value(const TFailure& f, QStringView name)
{
    if (name == u"path") return f.Path;
    if (name == u"input") return f.Input;
    if (name == u"detail") return f.Detail;
    if (name == u"package") return f.Package;
    // A code of 0 counts as absent, so an alternative that needs it is skipped: EncoderFailed's
    // brief with no Detail and Code 3 reads "encoder failed with exit code 3".
    if (name == u"code") return f.Code != 0 ? QString::number(f.Code) : QString();
    // Translated on each call, in the same "TFailure" context as the patterns.
    if (name == u"action") {
        switch (f.Action) {
        case TFileAction::Create: return QCoreApplication::translate("TFailure", "Cannot create");
        case TFileAction::Write: return QCoreApplication::translate("TFailure", "Cannot write");
        case TFileAction::None: return {};
        }
    }
    // Seconds of 0 or less count as absent.
    if (name == u"seconds") return f.Seconds > 0 ? QString::number(f.Seconds) : QString();
    // What was decoded in whole seconds, the length rounded: more than half a
    // second apart, the two never read the same.
    if (name == u"decoded") return f.Decoded >= 0 ? PlayingTime(f.Decoded) : QString();
    // Adding half a second rounds to the nearest second: 59.0 s decoded of 59.7 s expected read
    // "0:59" and "1:00", where truncation would show "0:59" twice.
    if (name == u"expected") return f.Expected > 0 ? PlayingTime(f.Expected + kSecond / 2) : QString();
    // Unlike decoded, position has no guard: it is never empty and so never makes its alternative
    // missing, and a negative Decoded reads "0:00".
    if (name == u"position") return PlayingTime(f.Decoded);
    // duration is truncated, not rounded as expected is.
    if (name == u"duration") return f.Expected > 0 ? PlayingTime(f.Expected) : QString();
    // An unknown name gives an empty value and so counts as missing.
    return {};
}

// The placeholders filled in; "missing" says whether any of them had no value.
QString Fill(const TFailure& f, QStringView text, bool* missing)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A '{' with no later '}' is copied as an ordinary character.
        const qsizetype close = text[i] == u'{' ? text.indexOf(u'}', i) : -1;
        if (close < 0) {
            out += text[i];
            continue;
        }
        const QString value = Value(f, text.mid(i + 1, close - i - 1));
        // The empty value is still appended; only Render's handling of a "[...]" group acts on
        // missing.
        if (value.isEmpty()) *missing = true;
        out += value;
        // Resume at the '}'; the loop's ++i steps past it.
        i = close;
    }
    return out;
}

// The pattern in the user's language where a translation is installed (the window), else as written.
QString Render(const TFailure& f, const char* pattern)
{
    // With no translator installed, translate returns the pattern unchanged.
    const QString text = QCoreApplication::translate("TFailure", pattern);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype close = text[i] == u'[' ? text.indexOf(u']', i) : -1;
        if (close < 0) {
            bool missing = false;
            // Text outside brackets is filled up to the next '[' in one piece, and its missing
            // flag is ignored, so an absent placeholder there simply renders as nothing.
            const qsizetype next = text.indexOf(u'[', i);
            const qsizetype end = next < 0 ? text.size() : next;
            out += Fill(f, QStringView(text).mid(i, end - i), &missing);
            // end - 1, so that the loop's ++i lands on the '['.
            i = end - 1;
            continue;
        }
        // With CutShort's brief "cut short[: {decoded} of {expected}| after {decoded}]", Decoded
        // 600,000,000 and Expected 1,200,000,000 give "cut short: 1:00 of 2:00"; with Expected 0
        // the first alternative misses {expected}, and the result is "cut short after 1:00".
        const QStringList alternatives = text.mid(i + 1, close - i - 1).split(u'|');
        for (const QString& alternative : alternatives) {
            bool missing = false;
            const QString filled = Fill(f, alternative, &missing);
            // If every alternative misses a value, the group adds nothing; an alternative without
            // placeholders, such as "Quillmere" in WavWriterMissing's text, always fills and so
            // serves as the fallback.
            if (missing) continue;
            out += filled;
            break;
        }
        i = close;
    }
    return out;
}

} // namespace

QString FailureCode(TFailureReason reason) { return QString::fromLatin1(RowOf(reason).Code); }

QString FailureBrief(const TFailure& failure) { return Render(failure, RowOf(failure.Reason).Brief); }

QString FailureText(const TFailure& failure)
{
    const QString text = Render(failure, RowOf(failure.Reason).Text);
    // Only a failure that names an input gets the leading "Could not encode" line.
    if (failure.Input.isEmpty()) return text;
    return QCoreApplication::translate("TFailure", "Could not encode \"%1\".\r\n\r\n").arg(failure.Input) + text;
}

QList<TMessage> FailureMessages(const TFailure& failure)
{
    const TReasonRow& row = RowOf(failure.Reason);
    QList<TMessage> messages;
    // The notice goes first, as its own Error dialog with an OK button; in the table only
    // WavPathTaken has one.
    if (row.Notice)
        messages << DialogMessage(Render(failure, row.Notice), QCoreApplication::translate("TFailure", "Error"), TMessageKind::Error,
                                  TButtons{TAnswer::Ok});
    const QString caption = QCoreApplication::translate("TFailure", row.Caption);
    // IsBox rows build the TMessage directly with its first field true; the others go through
    // DialogMessage. Both use FailureText, so the input line appears either way.
    if (row.IsBox)
        messages << TMessage{true, FailureText(failure), caption, row.Kind, TButtons{TAnswer::Ok}, 0};
    else
        messages << DialogMessage(FailureText(failure), caption, row.Kind, TButtons{TAnswer::Ok});
    return messages;
}

// In the enum's order, since the table is in that order.
QList<TFailureReason> AllFailureReasons()
{
    QList<TFailureReason> reasons;
    for (const TReasonRow& row : kReasons) reasons << row.Reason;
    return reasons;
}

TFailureReason FileErrorReason(int code, TFileAction action)
{
    // The errno of a failed file call; any code not listed here falls to the action's own reason.
    switch (code) {
    case ENAMETOOLONG: return R::PathTooLong;
    case EACCES:
    case EPERM:
    case EROFS: return R::FolderNotWritable;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return R::DiskFull;
    case EMFILE:
    case ENFILE:
    case EAGAIN: return R::OutOfResources;
    case ENOMEM: return R::OutOfMemory;
    // Create and None both map to FileNotCreated.
    default: return action == TFileAction::Write ? R::FileNotWritten : R::FileNotCreated;
    }
}

bool IsShortOfResources(int code)
{
    // 0 means no error, so no reason is looked up.
    if (code == 0) return false;
    // None is passed because only the resource reasons matter here: EMFILE, ENFILE, EAGAIN and
    // ENOMEM give true.
    const TFailureReason reason = FileErrorReason(code, TFileAction::None);
    return reason == R::OutOfResources || reason == R::OutOfMemory;
}

TFailure FileFailure(const QString& path, TFileAction action, int code, const QString& detail)
{
    TFailure failure(FileErrorReason(code, action), path, detail);
    // Kept so that {action} renders: FileFailure(p, Write, ENOSPC, d) gives DiskFull, whose
    // FileText reads Cannot write "p". followed by a blank line and d.
    failure.Action = action;
    return failure;
}

QString UnplayableFileText()
{
    // Not tied to any reason row, but translated in the same "TFailure" context.
    return QCoreApplication::translate("TFailure", "The File format is unsupported by your system!\r\n Please make sure you can play it back.");
}
