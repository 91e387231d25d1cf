#pragma once
// The encode job: runs the encoder on the file of the encode list and hands
// control back to the driver when it is done.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/SourceList.h"
#include "encode/EncoderOutputParser.h"
#include "encode/Redirect.h"

class IProgressView;
struct TRunState;

// One row of the encode list: the caption is Item.Name; the sub-items are the
// folder, the size, the date-time and the type text.
struct TEncodeRow {
    TFileItem Item;
    QString TypeText;

    QString Path() const { return Item.Folder + Item.Name; }
    QStringList SubItems() const;
};

class TEncodeJob : public QObject {
    Q_OBJECT
public:
    TEncodeJob(TRunState& state, IProgressView& view, QObject* parent = nullptr);
    ~TEncodeJob() override;

    // The hidden list of files to encode; the encoder works on the first row.
    const QList<TEncodeRow>& EncodeList() const { return encodeList_; }
    void ClearEncodeList();

    // Set by "Yes to All" once confirmed; the driver clears it when a batch starts.
    bool OverwriteAll = false;

    // The driver's ProcessNextSource: called when a run has ended or the file was
    // skipped, unless the batch has been stopped.
    std::function<void()> OnNextSource;

    TRedirector& Redirector() { return redirector_; }
    TEncoderOutputParser& Parser() { return parser_; }

    // Handler of ActionEncode. Runner errors that stop the start are thrown as Exception.
    void ActionEncodeExecute();
    bool CheckEncoderPresent();
    bool CheckInputOutputDiffer(const QString& extension);
    bool ConfirmOverwrite(const QString& extension);
    QString OutputFolderFor(const QString& inputFolder) const;
    QString OutputPathFor(const TEncodeRow& row, const QString& extension) const;
    // The MP3 file of the first row; empty when the list is empty.
    QString CurrentOutputPath() const;
    static quint8 MapPriority(int priority);
    void StartEncode();
    bool StartEncoderProcess();
    // sender is the runner when an encoder run has ended, nullptr when the file was skipped.
    void EncodeFinished(TRedirector* sender);
    void AddToEncodeList(const QString& path, bool save);
    void SaveEncodeList();

    // The last run ended with the encoder's success; false after a skipped or failed file.
    bool LastRunSucceeded() const { return lastRunSucceeded_; }

    // Removes the output of the last run if the encoder wrote to it; a file that
    // stands there untouched since before the run stays.
    void DeleteLeftOutput();

    // Globals.EncoderPath made absolute; a relative path counts from the program's folder.
    static QString ResolvedEncoderPath();

Q_SIGNALS:
    void EncodeListChanged();

private:
    bool ReportFailedRun(const TRedirector& sender);

    TRunState& state_;
    bool lastRunSucceeded_ = false;
    TEncoderOutputParser parser_;
    QList<TEncodeRow> encodeList_;

    // The current run's files, and the output as it was before the run, so that a
    // failed run removes only what the encoder wrote.
    QString runInput_, runOutput_;
    struct FileStamp {
        bool Exists = false;
        quint64 Device = 0, Inode = 0;
        qint64 Size = 0, ModifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp StampOf(const QString& path);
    FileStamp outputBefore_;

    // Last member: destroyed first, so it kills a running encoder before the rest goes.
    TRedirector redirector_;
};
