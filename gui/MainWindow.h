#pragma once
// The program's one main window: the source list, the buttons that drive the
// batch, and its progress. Controls keep their designed names as object names.

#include <QAction>
#include <QPoint>
#include <QWidget>
#include <memory>

#include <functional>

#include "conversion/ConversionObserver.h"

class QFrame;
class QLabel;
class QTimer;
class QTreeWidget;
class TSkinButton;
class TSkinCloseButton;
class TConverter;

class TMainWindow : public QWidget, public TConversionObserver {
    Q_OBJECT
public:
    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override;

    // True when start-up decided the program must end (no message table).
    bool Terminated() const { return terminated_; }

    bool IsBusy() const;

    // The files named on the command line (as a desktop's "Open with" passes them).
    void AddStartFiles(const QStringList& paths);

    // What the engine shows while it converts.
    void CurrentSourceChanged(const QString& path) override;
    void ProgressChanged(int perMille) override;
    void RemainingTimeChanged(const QString& text) override;
    // Each source's row shows its status; the tooltip gives the full text (a
    // converted source's: the MP3's title and artist).
    void SourceStarted(int index, const QString& sourcePath) override;
    void SourceProgressChanged(int index, TSourceStage stage, int percent) override;
    void SourceEnded(int index, const TSourceResult& result) override;
    void BatchEnded(const TBatchSummary& summary) override;
    // The list's column that shows each source's status.
    static constexpr int StatusColumn = 4;

    // Controls, under the names the window was designed with.
    TSkinCloseButton* CloseButton = nullptr;
    QFrame* Body = nullptr;
    QFrame* Header = nullptr;
    QLabel* Title = nullptr;
    TSkinButton* HelpButton = nullptr;
    QFrame* CurrentFileStrip = nullptr;
    QLabel* CurrentFileCaption = nullptr;
    QLabel* CurrentFileLabel = nullptr;
    QFrame* ListFrame = nullptr;
    QLabel* NameTitle = nullptr;
    QLabel* FolderTitle = nullptr;
    QLabel* SizeTitle = nullptr;
    QLabel* DateTitle = nullptr;
    QLabel* StatusTitle = nullptr;
    QTreeWidget* SourceListView = nullptr;
    TSkinButton* AddButton = nullptr;
    TSkinButton* RemoveButton = nullptr;
    TSkinButton* GoButton = nullptr;
    TSkinButton* StopButton = nullptr;
    TSkinButton* OptionsButton = nullptr;
    TSkinButton* ClearListButton = nullptr;
    QFrame* ProgressFrame = nullptr;
    QLabel* ProgressFill = nullptr;
    QLabel* RemainingCaption = nullptr;
    QLabel* RemainingLabel = nullptr;

    QAction* AddFilesAction = nullptr;
    QAction* EncodeAction = nullptr;
    QAction* ClearListAction = nullptr;
    QAction* OptionsAction = nullptr;

    // The conversion engine: source list, extraction, encoder and driver.
    std::unique_ptr<TConverter> Converter;
    // ChooseFiles: the chosen files, empty when cancelled. Tests put their own chooser here.
    std::function<QStringList()> ChooseFiles;

public Q_SLOTS:
    void AddFiles();  // "&Add Files" and Ctrl+O
    void OpenHelp();  // "Help"
    void RemoveSelected();  // "&Remove "
    void StartBatch();  // "&Go"
    void RequestStop();  // "&Stop"
    void EncodeListed();
    void ClearList();
    void ShowOptions();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The settings and the message table; a missing table ends the program.
    void LoadProgramFiles();
    bool MayClose();
    void CreateControls();
    void CreateActions();
    void InitMainWindow();
    void ConnectConverter();
    QStringList RunOpenDialog();
    // The drag strip: the top 60 pixels, outside the close button.
    bool InDragStrip(const QPoint& clientPoint) const;

    bool terminated_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
};
