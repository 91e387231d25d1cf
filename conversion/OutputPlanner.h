#pragma once
// Where each source's MP3 goes in a batch, and whether it may replace a file
// that stands there. A batch never writes two sources to one name: a later
// source gets the first numbered name this batch has not taken ("a (2).mp3"),
// and a name comes free again when its source fails or keeps its MP3. What an
// earlier run left under a name is asked about like any other file, so that a
// re-run makes the same names. The user's "to all" answers hold until the next
// batch starts. The planner decides what happens to a name that is taken; the
// front end only words the question and brings the answer back.

#include <QSet>
#include <QString>
#include <optional>

#include "conversion/ConversionObserver.h"
#include "core/Failure.h"
#include "core/MessageDialog.h"
#include "core/SourceEntry.h"
#include "settings/SettingsStore.h"

// The question about an MP3 that stands where a source's goes: No is the
// default, so that Enter never replaces a file. For the front ends to show.
TMessage OverwriteQuestion(const QString& mp3Path);
// The confirmation that follows "Yes to All".
TMessage OverwriteAllConfirmation();
// The answer a button of the question gives ("Yes to All" still to be confirmed).
TOverwriteAnswer OverwriteAnswerFor(TAnswer button);

// Anything stands at the path, a dangling link included: a name that is taken.
bool SomethingStandsAt(const QString& path);

// The MP3's file name for a source, before any number is added for a clash.
QString Mp3FileName(const QString& sourcePath);

// A chapter's MP3 file name: its number from 01, then its title made safe
// for any file system ("03 Night_ Day.mp3"); the number alone without a title.
QString ChapterFileName(int number, const QString& title);

// The same file, also through a link or another spelling of its path: the
// device and inode when both exist, the resolved paths otherwise.
bool IsSameFile(const QString& a, const QString& b);

class TOutputPlanner {
public:
    explicit TOutputPlanner(TSettingsRef settings) : settings_(settings) {}

    // Every name is free again and no "to all" answer holds.
    void StartBatch();

    // The folder where the MP3 of a file in inputFolder (ending in '/') goes:
    // the output folder when one is chosen and exists, else the same folder.
    QString OutputFolderFor(const QString& inputFolder) const;
    // The same for a source: in an output folder, below it by the source's subfolder.
    QString OutputFolderFor(const TSourceEntry& entry) const;

    // The MP3's name before any number is added for a clash in the batch.
    QString UnnumberedPath(const TSourceEntry& entry) const;
    // The source is the very MP3 its conversion would write (an MP3 of an
    // earlier run, beside its source where the MP3s go).
    bool WouldReplaceItself(const TSourceEntry& entry) const;
    // The same for a file not yet listed, its MP3 going below an output folder by outputSubfolder.
    bool WouldReplaceItself(const QString& sourcePath, const QString& outputSubfolder = {}) const;

    // What the source does with its name.
    enum class TStep {
        Write,     // nothing stands there
        Replace,   // something does, and "to all" (or the preset) said replace it
        Keep,      // something does, and "to all" (or the preset) said keep it
        Ask,       // something does: the user decides
    };
    struct TPlan {
        QString Mp3Path;
        bool Occupied = false;             // something stands there
        // What stands there is an MP3 that does not hold the whole source: it
        // is not done, and a standing "keep" answer does not keep it.
        bool Incomplete = false;
        TStep Step = TStep::Write;
        std::optional<TFailure> Failure;   // the MP3 would be the source itself, or its folder cannot be made
    };
    // Prepare removes what a killed run left beside the name, before anyone is
    // asked about it, and makes the MP3's folder; Preview only looks.
    enum class TEffect { Prepare, Preview };
    // Takes the source's MP3 name for this batch.
    TPlan Plan(const TSourceEntry& entry, TEffect effect = TEffect::Prepare);
    // Splitting it, the folder that holds its chapters' MP3s: named after
    // the source, where its one MP3 would go ("…/film/").
    QString ChapterFolder(const TSourceEntry& entry) const;
    // Takes the names of the source's chapters' MP3s for this batch, one plan
    // per chapter of entry.Chapters, in their order. A failure (the folder
    // cannot be made) stands in the first plan, and no name is taken.
    QList<TPlan> PlanChapters(const TSourceEntry& entry, TEffect effect = TEffect::Prepare);
    // What a source does with the name now: the file may have gone, or a "to
    // all" answer come, since its plan was made. incomplete: as the plan found it.
    TStep StepFor(const QString& mp3Path, bool incomplete = false) const;
    // The source that took the name failed or kept the MP3 that stood there.
    void Release(const QString& mp3Path);
    // The source's MP3 was written under its planned name.
    void Written(const QString& mp3Path);

    // The user's answer to the question about a name: true to replace what
    // stands there. A "to all" answer holds for the rest of the batch.
    bool TakeAnswer(TOverwriteAnswer answer);
    // An answer for every name of every batch, given in advance (quillmere-batch
    // --overwrite yes or no): true replaces, false keeps; none asks.
    void SetPresetAnswer(std::optional<bool> replace) { preset_ = replace; }

private:
    // The answer that holds for every name now; none while each is asked about.
    std::optional<bool> StandingAnswer() const;
    // Takes the path for this batch, numbered when the batch has taken it already.
    // expectedLength: what the MP3 should hold, for the check of one that stands there.
    TPlan TakePath(const QString& path, qint64 expectedLength, TEffect effect, const TSourceEntry& entry);

    TSettingsRef settings_;
    QSet<QString> taken_;          // MP3 names this batch writes or has written
    bool replaceAll_ = false;      // "Yes to All", confirmed
    bool keepAll_ = false;         // "No to All"
    std::optional<bool> preset_;
};
