#include "gui/MainWindow.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>
#include <gst/gst.h>

#include "extract/GstSupport.h"

#include "conversion/Converter.h"
#include "settings/MessageTables.h"
#include "settings/globals.h"
#include "gui/OptionsDialog.h"
#include "gui/FormWidgets.h"
#include "core/MessageDialog.h"
#include "gui/SkinControls.h"

namespace {

constexpr int DragStripHeight = 60;
const QString DesignFont = QStringLiteral("MS Sans Serif");

QFrame* MakePanel(QWidget* parent, const char* name, QRect geometry, quint32 bgr)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setGeometry(geometry);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, ColorFromBgr(bgr));
    panel->setPalette(pal);
    return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name, QPoint at, const QString& text, const QColor& colour,
                  bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    label->move(at);
    SetAutoSize(label, true);
    return label;
}

TRealButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption, bool navyBold)
{
    auto* button = new TRealButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    if (navyBold) {
        QPalette pal = button->palette();
        pal.setColor(QPalette::ButtonText, QColor(0, 0, 128));
        button->setPalette(pal);
        QFont f = button->font();
        f.setBold(true);
        button->setFont(f);
    }
    return button;
}

QTreeWidget* MakeListView(QWidget* parent, const char* name, QRect geometry, const QList<int>& widths)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setGeometry(geometry);
    list->setColumnCount(int(widths.size()));
    for (int i = 0; i < widths.size(); ++i) list->setColumnWidth(i, widths[i]);
    list->setHeaderHidden(true);
    list->header()->setStretchLastSection(false);
    list->setRootIsDecorated(false);
    list->setFrameShape(QFrame::NoFrame);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setUniformRowHeights(true);
    return list;
}

} // namespace

TFormMain::TFormMain(QWidget* parent) : QWidget(parent), OpenDialog2([this] { return RunOpenDialog(); })
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Quillmere"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(688, 458);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    QFont designFont(DesignFont);
    designFont.setPixelSize(11);
    setFont(designFont);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    CreateControls();
    CreateActions();
    FormCreate();
}

TFormMain::~TFormMain() = default;

void TFormMain::CreateControls()
{
    Btn_Close = new TRealButtonEx(this);
    Btn_Close->setObjectName(QStringLiteral("Btn_Close"));
    Btn_Close->setGeometry(660, 8, 21, 20);
    connect(Btn_Close, &QPushButton::clicked, this, &TFormMain::Btn_CloseClick);

    Panel4 = MakePanel(this, "Panel4", QRect(1, 62, 686, 395), 0xFFFFFF);

    Panel1 = MakePanel(Panel4, "Panel1", QRect(1, 1, 684, 40), 12352825);
    SetAlign(Panel1, alTop);
    TntStaticText1 = MakeLabel(Panel1, "TntStaticText1", QPoint(8, 12), QStringLiteral("Quillmere 1.1"), Qt::white, true);
    QFont titleFont(QStringLiteral("Times New Roman"));
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    TntStaticText1->setFont(titleFont);
    TntStaticText1->adjustSize();
    RealButton2 = MakeButton(Panel1, "RealButton2", QRect(528, 8, 62, 25), QStringLiteral("Help"), false);
    connect(RealButton2, &QPushButton::clicked, this, &TFormMain::RealButton2Click);

    Panel3 = MakePanel(Panel4, "Panel3", QRect(1, 41, 684, 24), 14727287);
    SetAlign(Panel3, alTop);
    TntStaticText2 = MakeLabel(Panel3, "TntStaticText2", QPoint(33, 4), QStringLiteral("Current Working File"), Qt::white);
    Label_FileName = MakeLabel(Panel3, "Label_FileName", QPoint(144, 4), QString(), Qt::white);

    Panel5 = MakePanel(Panel4, "Panel5", QRect(11, 76, 664, 226), 0xFFFFFF);
    Panel5->setFrameShape(QFrame::Box);
    Panel5->setLineWidth(1);
    {
        QPalette framePal = Panel5->palette();
        framePal.setColor(QPalette::WindowText, QColor(192, 192, 192));
        Panel5->setPalette(framePal);
    }
    const QColor navy(0, 0, 128);
    TntLabel2 = MakeLabel(Panel5, "TntLabel2", QPoint(8, 4), QStringLiteral("File Name"), navy, true);
    TntLabel3 = MakeLabel(Panel5, "TntLabel3", QPoint(160, 4), QStringLiteral("File path"), navy, true);
    TntLabel4 = MakeLabel(Panel5, "TntLabel4", QPoint(408, 4), QStringLiteral("Size"), navy, true);
    TntLabel1 = MakeLabel(Panel5, "TntLabel1", QPoint(481, 4), QStringLiteral("Modified Date"), navy, true);

    // The encode list lies under the visible list and is never shown.
    ListViewFiles = MakeListView(Panel5, "ListViewFiles", QRect(1, 21, 662, 203), {150, 250, 75, 185, 100});
    ListViewFiles->setVisible(false);
    TntListFiles = MakeListView(Panel5, "TntListFiles", QRect(1, 21, 662, 203), {150, 250, 75, 185});
    SetAnchors(TntListFiles, akLeft | akTop | akRight | akBottom);

    const QRect buttonRow[] = {{30, 314, 75, 25}, {103, 314, 74, 25}, {175, 314, 62, 25}, {235, 314, 62, 25},
                               {295, 314, 62, 25}};
    RealButton1 = MakeButton(Panel4, "RealButton1", buttonRow[0], QStringLiteral("&Add Files"), true);
    RealButton3 = MakeButton(Panel4, "RealButton3", buttonRow[1], QStringLiteral("&Remove "), true);
    RealButton4 = MakeButton(Panel4, "RealButton4", buttonRow[2], QStringLiteral("&Go"), true);
    RealButton5 = MakeButton(Panel4, "RealButton5", buttonRow[3], QStringLiteral("&Stop"), true);
    RealButton7 = MakeButton(Panel4, "RealButton7", buttonRow[4], QStringLiteral("&Options"), true);
    RealButton8 = MakeButton(Panel4, "RealButton8", QRect(355, 314, 75, 25), QStringLiteral("&Clear List"), true);
    RealButton8->setVisible(false);

    Shape_Process = new QFrame(Panel4);
    Shape_Process->setObjectName(QStringLiteral("Shape_Process"));
    Shape_Process->setGeometry(32, 354, 625, 17);
    Shape_Process->setFrameShape(QFrame::Box);
    Shape_Process->setLineWidth(1);
    {
        QPalette shapePal = Shape_Process->palette();
        shapePal.setColor(QPalette::WindowText, Qt::black);
        Shape_Process->setPalette(shapePal);
    }
    Panel_Process = new QLabel(QStringLiteral("0%"), Panel4);
    Panel_Process->setObjectName(QStringLiteral("Panel_Process"));
    Panel_Process->setGeometry(34, 356, 0, 14);
    Panel_Process->setAlignment(Qt::AlignCenter);
    Panel_Process->setAutoFillBackground(true);
    {
        QPalette barPal = Panel_Process->palette();
        barPal.setColor(QPalette::Window, ColorFromBgr(16445156));
        Panel_Process->setPalette(barPal);
    }
    Label2 = MakeLabel(Panel4, "Label2", QPoint(32, 376), QStringLiteral("Time Remaining:"), QColor(128, 0, 128));
    Label_TotalRemaining = MakeLabel(Panel4, "Label_TotalRemaining", QPoint(126, 378), QString(), Qt::black);

    // Hidden holders: the batch progress value, the full paths of the listed sources.
    Panel8 = MakePanel(Panel4, "Panel8", QRect(400, 300, 200, 60), 0xFFFFFF);
    Panel8->setVisible(false);
    TntListBox1 = new QListWidget(Panel8);
    TntListBox1->setObjectName(QStringLiteral("TntListBox1"));
    Panel7 = MakePanel(Panel4, "Panel7", QRect(440, 300, 200, 40), 0xFFFFFF);
    Panel7->setVisible(false);
}

void TFormMain::CreateActions()
{
    ActionAddFiles = new QAction(QStringLiteral("&Add Files"), this);
    ActionAddFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ActionEncode = new QAction(QStringLiteral("&Encode"), this);
    ActionEncode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ActionClearList = new QAction(QStringLiteral("&Clear List"), this);
    ActionClearList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    ActionClearList->setToolTip(QStringLiteral("Remove all entries from the list"));
    ActionLameOptions = new QAction(QStringLiteral("&Options"), this);
    for (QAction* a : {ActionAddFiles, ActionEncode, ActionClearList, ActionLameOptions}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    connect(ActionAddFiles, &QAction::triggered, this, &TFormMain::RealButton1Click);
    connect(ActionEncode, &QAction::triggered, this, &TFormMain::ActionEncodeExecute);
    connect(ActionClearList, &QAction::triggered, this, &TFormMain::ActionClearListExecute);
    connect(ActionLameOptions, &QAction::triggered, this, &TFormMain::ActionLameOptionsExecute);
    connect(RealButton1, &QPushButton::clicked, this, &TFormMain::RealButton1Click);
    connect(RealButton3, &QPushButton::clicked, this, &TFormMain::RealButton3Click);
    connect(RealButton4, &QPushButton::clicked, this, &TFormMain::RealButton4Click);
    connect(RealButton5, &QPushButton::clicked, this, &TFormMain::RealButton5Click);
    connect(RealButton7, &QPushButton::clicked, ActionLameOptions, &QAction::trigger);
    connect(RealButton8, &QPushButton::clicked, ActionClearList, &QAction::trigger);
}

void TFormMain::FormCreate()
{
    // GStreamer stands where the media framework was initialised for this thread.
    EnsureMediaFramework();
    Converter = std::make_unique<TConverter>(*this);
    ConnectConverter();

    InitSettings();
    try {
        LoadSettings();
    } catch (const Exception& e) {
        // A settings file we cannot write or a malformed value: say so and start with what we have.
        ShowMessageDialog(e.Message(), QStringLiteral("Error"), mtError, Btn(mbOK));
    }

    const QString messageTable = ProgramSiblingFile(QStringLiteral(".dat"));
    // A table that cannot be read would admit no file at all: as good as missing.
    if (QFile table(messageTable); !QFileInfo(messageTable).isFile() || !table.open(QIODevice::ReadOnly)) {
        ShowMessageBox(QStringLiteral("Cannot find \"%1\".\r\n\r\nPlease re-install Dunmarrow and try again.").arg(messageTable),
                       QStringLiteral("Error"), MB_OK | MB_ICONWARNING);
        terminated_ = true;
        return;
    }
    LoadMessageTables(messageTable);
    InitMainWindow();
}

void TFormMain::InitMainWindow()
{
    TntListFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    TntListFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    RestoreFormGeometry(QStringLiteral("Form"), this, QString());
    ReplaceFontName(this, DesignFont, Globals.Font);
}

void TFormMain::ConnectConverter()
{
    TSourceListModel& sources = Converter->Sources;
    connect(&sources, &TSourceListModel::RowAppended, this, [this, &sources](int row) {
        const TFileItem& item = sources.Row(row);
        TntListFiles->addTopLevelItem(new QTreeWidgetItem(item.DisplayTexts()));
        TntListBox1->addItem(sources.ListBoxLines().at(row));
    });
    connect(&sources, &TSourceListModel::RowRemoved, this, [this](int row) {
        delete TntListFiles->takeTopLevelItem(row);
        delete TntListBox1->takeItem(row);
    });
    connect(&Converter->Job, &TEncodeJob::EncodeListChanged, this, &TFormMain::MirrorEncodeList);
}

void TFormMain::MirrorEncodeList()
{
    static const QFileIconProvider icons;
    ListViewFiles->clear();
    for (const TEncodeRow& row : Converter->Job.EncodeList()) {
        QStringList texts{row.Item.Name};
        texts << row.SubItems();
        auto* item = new QTreeWidgetItem(texts);
        item->setIcon(0, icons.icon(QFileInfo(row.Path())));
        ListViewFiles->addTopLevelItem(item);
    }
}

QStringList TFormMain::RunOpenDialog()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(OpenDialogNameFilters());
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

bool TFormMain::IsBusy() const { return Converter && Converter->Driver.IsBusy(); }

void TFormMain::RealButton1Click() { Converter->Sources.AddFilesFromDialog(OpenDialog2); }

void TFormMain::RealButton3Click()
{
    if (!Converter->Sources.CheckNotBusy()) return;
    QTreeWidgetItem* selected = TntListFiles->currentItem();
    if (!selected || !selected->isSelected()) return;
    Converter->Sources.RemoveRow(TntListFiles->indexOfTopLevelItem(selected));
}

void TFormMain::RealButton4Click() { Converter->Driver.RealButton4Click(); }
void TFormMain::RealButton5Click() { Converter->Driver.RealButton5Click(); }

void TFormMain::ActionEncodeExecute()
{
    try {
        Converter->Job.ActionEncodeExecute();
    } catch (const Exception& e) {
        ShowMessageBox(e.Message(), QStringLiteral("Quillmere"), MB_OK | MB_ICONERROR);
    }
}

void TFormMain::ActionClearListExecute()
{
    // Empties the list from its last row to its first, as the rows were removed one by one.
    if (!Converter->Sources.CheckNotBusy()) return;
    for (int row = Converter->Sources.RowCount() - 1; row >= 0; --row) Converter->Sources.RemoveRow(row);
}

void TFormMain::SetCurrentFileName(const QString& path)
{
    Label_FileName->setText(path);
    Label_FileName->adjustSize();
}

int TFormMain::ProgressFrameWidth() const { return Shape_Process->width(); }

void TFormMain::SetProgressPanel(int width, const QString& caption)
{
    Panel_Process->resize(width, Panel_Process->height());
    Panel_Process->setText(caption);
}

void TFormMain::SetRemainingTime(const QString& text)
{
    Label_TotalRemaining->setText(text);
    Label_TotalRemaining->adjustSize();
}

void TFormMain::Btn_CloseClick() { close(); }

void TFormMain::RealButton2Click()
{
    const QString help = ProgramFolder() + QStringLiteral("Quillmere.chm");
    // A missing help file shows nothing.
    if (QFileInfo::exists(help)) QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

void TFormMain::ActionLameOptionsExecute() { ExecuteLameOptionsDialog(this); }

bool TFormMain::FormCloseQuery()
{
    if (!IsBusy()) return true;
    ShowMessageDialog(QStringLiteral("Please Stop the extract process first!"), QStringLiteral("Information"),
                      mtInformation, Btn(mbOK));
    return false;
}

void TFormMain::FormClose() {}

void TFormMain::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TFormMain::InDragStrip(const QPoint& p) const
{
    return p.y() >= 0 && p.y() < DragStripHeight && p.x() >= 0 && p.x() < width() &&
           !Btn_Close->geometry().contains(p);
}

void TFormMain::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && InDragStrip(event->position().toPoint())) {
        // Let the window manager move us where it can; otherwise follow the mouse ourselves.
        if (windowHandle() && windowHandle()->startSystemMove()) return;
        dragging_ = true;
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TFormMain::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TFormMain::mouseReleaseEvent(QMouseEvent* event)
{
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}
