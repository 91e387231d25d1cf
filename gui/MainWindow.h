#pragma once
// The program's one main window: the source list, the buttons that drive the
// batch, and its progress. Controls keep their designed names as object names.

#include <QAction>
#include <QPoint>
#include <QWidget>
#include <memory>

#include <functional>
#include <optional>

#include "conversion/ConversionObserver.h"
#include "gui/SourceListModel.h"
#include "core/MessageDialog.h"

class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QHelpEvent;
class QLabel;
class QMenu;
class QTimer;
class QTreeView;
class QUrl;
class TSkinButton;
class TResizeGrip;
class TSkinProgressFill;
class TSkinCaptionButton;
class TDesktopNotifier;
class TWindowConverter;
class IMessagePresenter;
struct TSettings;

class TMainWindow : public QWidget, public TConversionObserver {
    Q_OBJECT
public:
    // Shows `settings` as StartProgram (ProgramStart.h) loaded them (its front
    // end's, which outlive the window) and asks and warns through `presenter`.
    TMainWindow(TSettings& settings, IMessagePresenter& presenter, QWidget* parent = nullptr);
    ~TMainWindow() override;

    bool IsBusy() const;

    // The files named on the command line (as a desktop's "Open with" passes them).
    void AddStartFiles(const QStringList& paths);
    // Files and folders dropped on the window, or named at start: folders give
    // the files under them that the open dialog offers. Folders are read and
    // files probed in the background.
    void AddPaths(const QStringList& paths);
    // Files and folders dropped on the window, or handed over by a later start of the program.
    void AddDropped(const QStringList& paths);

    // What the engine shows while it converts.
    void CurrentSourceChanged(const QString& path) override;
    void ProgressChanged(int perMille) override;
    void RemainingTimeChanged(const QString& text) override;
    void SourceStarted(int index, const QString& sourcePath) override;
    void SourceEnded(int index, const TSourceResult& result) override;
    void BatchEnded(const TBatchSummary& summary) override;
    // Asked and told with the window's dialogs, each from a turn of its own.
    void OverwriteAsked(const TOverwriteQuestion& question) override;
    void FailureReported(const TFailureNotice& notice) override;
    // The list's column that shows each source's status.
    static constexpr int StatusColumn = TSourceListModel::StatusColumn;
    static constexpr int AudioTrackColumn = TSourceListModel::AudioTrackColumn;
    static constexpr int WideFolderColumn = 190, NarrowFolderColumn = 80;
    // The row's audio tracks as checkable actions of the menu, the one it
    // converts checked; each chooses its track. Empty for a row with one track or none.
    void FillAudioTrackMenu(QMenu* menu, int row);

    // Controls, under the names the window was designed with.
    TSkinCaptionButton* CloseButton = nullptr;
    TSkinCaptionButton* MinimiseButton = nullptr;
    QFrame* Body = nullptr;
    QFrame* Header = nullptr;
    QLabel* Title = nullptr;
    TSkinButton* HelpButton = nullptr;
    QFrame* CurrentFileStrip = nullptr;
    QLabel* CurrentFileCaption = nullptr;
    QLabel* CurrentFileLabel = nullptr;
    QFrame* ListFrame = nullptr;
    // Shows the converter's source list under its column titles; each row's
    // status comes from the engine, its tooltip gives the full text (a
    // converted source's: the MP3's title and artist).
    QTreeView* SourceListView = nullptr;
    TSkinButton* AddButton = nullptr;
    TSkinButton* RemoveButton = nullptr;
    TSkinButton* GoButton = nullptr;
    TSkinButton* StopButton = nullptr;
    TSkinButton* OptionsButton = nullptr;
    TSkinButton* ClearListButton = nullptr;
    QFrame* ProgressFrame = nullptr;
    TSkinProgressFill* ProgressFill = nullptr;
    QLabel* RemainingCaption = nullptr;
    QLabel* RemainingLabel = nullptr;

    QAction* AddFilesAction = nullptr;
    QAction* EncodeAction = nullptr;
    QAction* ClearListAction = nullptr;
    QAction* OptionsAction = nullptr;
    QAction* RemoveAction = nullptr;       // Delete, and the list's menu
    QAction* OpenFolderAction = nullptr;   // the list's menu
    QAction* OpenOutputFolderAction = nullptr;   // the list's menu
    QAction* HelpAction = nullptr;         // "Help" and F1
    QMenu* ListMenu = nullptr;
    QMenu* AudioTrackMenu = nullptr;   // the row's tracks, in the list's menu and on a double-click of its cell

    // The conversion engine: source list, extraction, encoder and driver.
    std::unique_ptr<TWindowConverter> Converter;
    // Tells the desktop how a batch goes and when it ends.
    TDesktopNotifier* Notifier = nullptr;
    // ChooseFiles: the chosen files, empty when cancelled. Tests put their own chooser here.
    std::function<QStringList()> ChooseFiles;
    // Hands a file or folder to the desktop (Help, "Open containing folder"). Tests put their own here.
    std::function<bool(const QUrl&)> OpenUrl;
    // "&Go" was pressed while files were still being added: the batch starts once they are in.
    bool GoWhenAdded() const { return goWhenAdded_; }

public Q_SLOTS:
    void AddFiles();  // "&Add Files" and Ctrl+O
    void OpenHelp();  // "Help"
    void RemoveSelected();  // "&Remove "
    void StartBatch();  // "&Go"
    void RequestStop();  // "&Stop"
    // A stop signal: "&Stop" without the question (what the batch wrote for
    // its sources in flight goes), then the program ends.
    void StopAndQuit(int exitCode);
    void EncodeListed();
    void ClearList();
    void ShowOptions();
    void OpenContainingFolder();
    void OpenOutputFolder();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The engine the window drives, and the desktop's notices of it.
    void ConnectEngine();
    bool MayClose();
    // The dialogs the engine's events ask for; the answer goes back to the driver.
    void AskOverwrite(const TOverwriteQuestion& question);
    void TellFailure(const TFailureNotice& notice);
    void TellEndOfBatch(const TBatchSummary& summary);
    void ClearProgressDisplay();
    void CreateControls();
    void CreateActions();
    void InitMainWindow();
    void ConnectConverter();
    QStringList RunOpenDialog();
    // The drag band: the top 60 pixels and the header with the title, outside its buttons.
    bool InDragStrip(const QPoint& clientPoint) const;
    // Buttons that would only refuse while a batch runs are disabled meanwhile.
    void UpdateBusyControls();
    // The current-file strip: the source at work, or how far adding has got.
    void ShowCurrentFile();
    void OnAddingProgress(int done, int total);
    void OnAddingFinished();
    void RememberAddedFolder(const QStringList& paths);
    void ShowAudioTrackColumnWhenUseful();
    // The controls follow the window's size by their anchors; the path column takes the width.
    void FollowWindowSize();
    void PlaceResizeGrips();
    void ShowProgress(int perMille);
    bool ShowCellToolTip(QHelpEvent* event);

    TSettings& settings_;
    IMessagePresenter& presenter_;
    bool goWhenAdded_ = false;
    QString currentPath_;
    QString addingText_;
    QSize laidOutSize_{688, 458};   // the size the controls stand for
    int pathStretch_ = 0;   // what the path column has over its own width, from a wider window
    int perMille_ = 0;
    QList<TResizeGrip*> resizeGrips_;
    bool dragPending_ = false;   // pressed on the drag strip, not moved yet
    bool dragging_ = false;
    QPoint pressedAt_;
    QPoint dragOffset_;
    QString lastOutputFolder_;   // where the batch's last MP3 went
    // What is asked while the batch runs; a batch that ends closes it as answered No.
    const TMessage* openQuestion_ = nullptr;
    TAnswer withdrawnAnswer_ = TAnswer::No;
    quint64 batchesEnded_ = 0;   // a dialog queued for an ended batch is not shown
    std::optional<int> quitWhenEnded_;   // a stop signal: the program's exit code once the batch has ended
};

// The end of a batch where not every source became an MP3: the counts, then
// the failed files (the first ten, as each row's status says it).
QString EndOfBatchText(const TBatchSummary& summary);
// Whether the desktop names a program for web pages (xdg-mime), or a browser for the session.
bool DesktopOpensHtml();
// Hands a file or folder to the desktop; false also for a web page that no program would show.
bool OpenOnDesktop(const QUrl& url);
// Tells the user how the batch ended: why it halted, "All works have been done!", or the summary.
void TellEndOfBatch(IMessagePresenter& presenter, const TBatchSummary& summary);
