#pragma once
// The program's one main window.

#include <QAction>
#include <QPoint>
#include <QWidget>
#include <memory>

#include <functional>

#include "core/ProgressView.h"

class QFrame;
class QLabel;
class QListWidget;
class QTimer;
class QTreeWidget;
class TRealButton;
class TRealButtonEx;
class TConverter;

class TFormMain : public QWidget, public IProgressView {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // True when start-up decided the program must end (no message table).
    bool Terminated() const { return terminated_; }

    bool IsBusy() const;

    // IProgressView
    void SetCurrentFileName(const QString& path) override;
    int ProgressFrameWidth() const override;
    void SetProgressPanel(int width, const QString& caption) override;
    void SetRemainingTime(const QString& text) override;

    // Controls, under the names the window was designed with.
    TRealButtonEx* Btn_Close = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* TntStaticText1 = nullptr;
    TRealButton* RealButton2 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* TntStaticText2 = nullptr;
    QLabel* Label_FileName = nullptr;
    QFrame* Panel5 = nullptr;
    QLabel* TntLabel2 = nullptr;
    QLabel* TntLabel3 = nullptr;
    QLabel* TntLabel4 = nullptr;
    QLabel* TntLabel1 = nullptr;
    QTreeWidget* TntListFiles = nullptr;
    TRealButton* RealButton1 = nullptr;
    TRealButton* RealButton3 = nullptr;
    TRealButton* RealButton4 = nullptr;
    TRealButton* RealButton5 = nullptr;
    TRealButton* RealButton7 = nullptr;
    TRealButton* RealButton8 = nullptr;
    QFrame* Shape_Process = nullptr;
    QLabel* Panel_Process = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label_TotalRemaining = nullptr;
    QFrame* Panel8 = nullptr;
    QListWidget* TntListBox1 = nullptr;
    QTreeWidget* ListViewFiles = nullptr;
    QFrame* Panel7 = nullptr;

    QAction* ActionAddFiles = nullptr;
    QAction* ActionEncode = nullptr;
    QAction* ActionClearList = nullptr;
    QAction* ActionLameOptions = nullptr;

    // The conversion engine: source list, extraction, encoder and driver.
    std::unique_ptr<TConverter> Converter;
    // OpenDialog2: the chosen files, empty when cancelled. Tests put their own chooser here.
    std::function<QStringList()> OpenDialog2;

public Q_SLOTS:
    void Btn_CloseClick();
    void RealButton1Click();  // "&Add Files" and Ctrl+O
    void RealButton2Click();  // "Help"
    void RealButton3Click();  // "&Remove "
    void RealButton4Click();  // "&Go"
    void RealButton5Click();  // "&Stop"
    void ActionEncodeExecute();
    void ActionClearListExecute();
    void ActionLameOptionsExecute();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    void CreateControls();
    void CreateActions();
    void InitMainWindow();
    void ConnectConverter();
    void MirrorEncodeList();
    QStringList RunOpenDialog();
    // The drag strip: the top 60 pixels, outside the close button.
    bool InDragStrip(const QPoint& clientPoint) const;

    bool terminated_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
};
