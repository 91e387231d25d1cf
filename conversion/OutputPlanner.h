#pragma once
// Where each source's MP3 goes in a batch, and whether it may replace a file
// that stands there. A batch never writes two sources to one name: a later
// source gets the first numbered name this batch has not taken ("a (2).mp3"),
// and a name comes free again when its source fails or keeps its MP3. What an
// earlier run left under a name is asked about like any other file, so that a
// re-run makes the same names. The user's "to all" answers hold until the next
// batch starts.

#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "conversion/ConversionObserver.h"
#include "core/Failure.h"
#include "core/MessageDialog.h"
#include "core/SourceEntry.h"
#include "settings/SettingsStore.h"

// The question about an MP3 that stands where a source's goes: No is the
// default, so that Enter never replaces a file.
TMessage OverwriteQuestion(const QString& mp3Path);
// The confirmation that follows "Yes to All".
TMessage OverwriteAllConfirmation();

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

    struct TPlan {
        QString Mp3Path;
        bool Occupied = false;             // something stands there: ask before replacing it
        std::optional<TFailure> Failure;   // the MP3 would be the source itself
    };
    // Prepare removes what a killed run left beside the name, before anyone is
    // asked about it, and makes the MP3's folder; Preview only looks.
    enum class TEffect { Prepare, Preview };
    // Takes the source's MP3 name for this batch.
    TPlan Plan(const TSourceEntry& entry, TEffect effect = TEffect::Prepare);
    // The source that took the name failed or kept the MP3 that stood there.
    void Release(const QString& mp3Path);
    // The source's MP3 was written under this name (the planned one or, when a
    // file appeared there meanwhile, a numbered one).
    void Written(const QString& mp3Path);

    // May the file at mp3Path be replaced? An earlier "to all" answers at
    // once; otherwise the observer, or the dialogs when it gives no answer.
    // stillWanted is asked after each question: none when the batch has moved
    // on meanwhile.
    std::optional<bool> MayReplace(const QString& mp3Path, TConversionObserver& observer,
                                   IMessagePresenter& presenter, const std::function<bool()>& stillWanted);
    // The answer "to all" has given in this batch; none while each file is asked about.
    std::optional<bool> StandingAnswer() const;

private:
    TSettingsRef settings_;
    QSet<QString> taken_;          // MP3 names this batch writes or has written
    bool replaceAll_ = false;      // "Yes to All", confirmed
    bool keepAll_ = false;         // "No to All"
};
