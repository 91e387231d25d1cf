#pragma once
// The encode job: runs the encoder on the file of the encode list and hands
// control back to the driver when it is done.

#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/SourceEntry.h"
#include "core/SourceTags.h"
#include "encode/EncoderOutputParser.h"
#include "encode/PartialOutput.h"
#include "encode/ChildProcess.h"
#include "core/MessageDialog.h"
#include "settings/SettingsStore.h"

// Answers to "may the MP3 that stands there be replaced?"
enum class TOverwriteAnswer { Yes, No, Cancel, YesToAll };
// The two questions as the program asks them: dialogs through the message presenter.
TOverwriteAnswer AskOverwriteByDialog(IMessagePresenter& presenter, const QString& mp3Path);
bool ConfirmOverwriteAllByDialog(IMessagePresenter& presenter);

// How an encode of one file ended.
struct TEncodeOutcome {
    enum class TKind {
        Converted,   // the MP3 has its name
        Failed,      // reported; a batch goes on
        Skipped,     // the MP3 that stood there stays
        Halted,      // the encoder cannot be run: a batch ends here
        Stopped,     // ended by us
    };
    TKind Kind = TKind::Failed;
    QString Mp3Path;        // written, or kept
    QStringList Messages;   // what the user was told, in order
    QString TagSummary;     // the MP3's "title – artist" when tags were written
    QString Brief;          // why it failed or halted, in a few words
};

// One row of the encode list: the caption is Item.Name; the sub-items are the
// folder, the size, the date-time and the type text.
struct TEncodeRow {
    TFileItem Item;
    QString TypeText;
    // The MP3 takes this path's folder and name (a WAV file written away from
    // its source is named after the source); empty: the row's own.
    QString NamedAfter;

    QString Path() const { return Item.Folder + Item.Name; }
    QStringList SubItems() const;
};

class TEncodeJob : public QObject {
    Q_OBJECT
public:
    TEncodeJob(TSettingsRef settings, IMessagePresenter& presenter, QObject* parent = nullptr);
    ~TEncodeJob() override;

    // The hidden list of files to encode; the encoder works on the first row.
    const QList<TEncodeRow>& EncodeList() const { return encodeList_; }
    void ClearEncodeList();

    // Set by "Yes to All" once confirmed; the driver clears it when a batch starts.
    bool OverwriteAll = false;
    // A batch never replaces an MP3 it wrote itself: a later source with the
    // same name gets a numbered one. The driver forgets them when a batch starts.
    void ForgetBatchOutputs() { batchOutputs_.clear(); }

    // A batch decides where a source's MP3 goes, and asks about one that stands
    // there, before the source is extracted; the next run then writes exactly
    // there without asking. Used by one run only.
    struct TPlannedOutput {
        QString Mp3Path;
        bool ReplaceAgreed = false;   // the user agreed to replace what stood there
    };
    std::optional<TPlannedOutput> Planned;
    // The MP3 a file named like this gets, before any numbering.
    QString DefaultOutputPathFor(const QString& namedAfter) const;

    // The tags the next run's MP3 takes before it gets its name; none: the
    // encoder's own stay as they are. Used by one run only.
    std::optional<TSourceTags> Tags;

    // Every encode ends here exactly once: run, skipped, failed, halted or stopped.
    std::function<void(const TEncodeOutcome&)> OnFinished;
    // The encoder's completion percentage while it runs.
    std::function<void(int percentage)> OnPercentage;
    // The questions about an MP3 that exists; by default the dialogs above.
    std::function<TOverwriteAnswer(const QString& mp3Path)> AskOverwrite;
    std::function<bool()> ConfirmOverwriteAll;

    TChildProcess& Process() { return process_; }
    TEncoderOutputParser& Parser() { return parser_; }

    // Handler of EncodeAction. Runner errors that stop the start are thrown as Exception.
    void EncodeListed();
    bool CheckEncoderPresent();
    bool CheckInputOutputDiffer(const QString& extension);
    bool ConfirmOverwrite(const QString& extension);
    QString OutputFolderFor(const QString& inputFolder) const;
    // Where the row's output goes; an MP3 this batch has written already is
    // not taken again: the first free numbered name is.
    QString OutputPathFor(const TEncodeRow& row, const QString& extension) const;
    // The MP3 file of the first row; empty when the list is empty.
    QString CurrentOutputPath() const;
    // The MP3 file the last successful run wrote; empty after a failed or skipped file.
    QString LastOutputPath() const { return lastOutput_; }
    static quint8 MapPriority(int priority);
    void StartEncode();
    bool StartEncoderProcess();
    // sender is the runner when an encoder run has ended, nullptr when it never ran.
    void EncodeFinished(TChildProcess* sender);
    void AddToEncodeList(const QString& path, bool save, const QString& namedAfter = {});
    void SaveEncodeList();

    // The last run ended with the encoder's success; false after a skipped or failed file.
    bool LastRunSucceeded() const { return lastRunSucceeded_; }

    // Removes what the current run's encoder has written; the MP3 it was meant
    // to become (and a file of the user's under that name) stays as it was.
    void DiscardPartialOutput() { partial_.Discard(); }

    // The encoder's path made absolute; a relative path counts from the program's folder.
    QString ResolvedEncoderPath() const;

Q_SIGNALS:
    void EncodeListChanged();

private:
    bool ReportFailedRun(const TChildProcess& sender);
    // Shows the message and keeps it for the outcome.
    void Report(const QString& text, const QString& caption, TMessageKind kind);
    void ReportBox(const QString& text, const QString& caption, TMessageKind icon);
    void Finish(TEncodeOutcome::TKind kind);
    // False when the run's output failed with its tags (reported).
    bool WriteTags();

    TSettingsRef settings_;
    IMessagePresenter& presenter_;
    bool lastRunSucceeded_ = false;
    QStringList messages_;     // told about the current file
    QString brief_;            // why the current file failed, in a few words
    TEncodeOutcome::TKind notRunKind_ = TEncodeOutcome::TKind::Skipped;
    TEncoderOutputParser parser_;
    QList<TEncodeRow> encodeList_;

    // The current run's files: the encoder writes a file of its own beside the
    // MP3, which takes the MP3's name only once the run has ended well.
    QString runInput_, runOutput_, lastOutput_;
    bool replaceOutput_ = false;   // the user agreed to replace the MP3 that stood there
    TPartialOutput partial_;
    QSet<QString> batchOutputs_;
    QString tagSummary_;

    // Last member: destroyed first, so it kills a running encoder before the rest goes.
    TChildProcess process_;
};
