#include "gui/MainWindow.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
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
#include "settings/SettingsStore.h"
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

TSkinButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption, bool navyBold)
{
    auto* button = new TSkinButton(caption, parent);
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

TMainWindow::TMainWindow(QWidget* parent) : QWidget(parent), ChooseFiles([this] { return RunOpenDialog(); })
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
    LoadProgramFiles();
}

TMainWindow::~TMainWindow() = default;

void TMainWindow::CreateControls()
{
    CloseButton = new TSkinCloseButton(this);
    CloseButton->setObjectName(QStringLiteral("Btn_Close"));
    CloseButton->setGeometry(660, 8, 21, 20);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

    Body = MakePanel(this, "Panel4", QRect(1, 62, 686, 395), 0xFFFFFF);

    Header = MakePanel(Body, "Panel1", QRect(1, 1, 684, 40), 12352825);
    SetAlign(Header, alTop);
    Title = MakeLabel(Header, "TntStaticText1", QPoint(8, 12), QStringLiteral("Quillmere 1.1"), Qt::white, true);
    QFont titleFont(QStringLiteral("Times New Roman"));
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    Title->setFont(titleFont);
    Title->adjustSize();
    HelpButton = MakeButton(Header, "RealButton2", QRect(528, 8, 62, 25), QStringLiteral("Help"), false);
    connect(HelpButton, &QPushButton::clicked, this, &TMainWindow::OpenHelp);

    CurrentFileStrip = MakePanel(Body, "Panel3", QRect(1, 41, 684, 24), 14727287);
    SetAlign(CurrentFileStrip, alTop);
    CurrentFileCaption = MakeLabel(CurrentFileStrip, "TntStaticText2", QPoint(33, 4), QStringLiteral("Current Working File"), Qt::white);
    CurrentFileLabel = MakeLabel(CurrentFileStrip, "Label_FileName", QPoint(144, 4), QString(), Qt::white);

    ListFrame = MakePanel(Body, "Panel5", QRect(11, 76, 664, 226), 0xFFFFFF);
    ListFrame->setFrameShape(QFrame::Box);
    ListFrame->setLineWidth(1);
    {
        QPalette framePal = ListFrame->palette();
        framePal.setColor(QPalette::WindowText, QColor(192, 192, 192));
        ListFrame->setPalette(framePal);
    }
    const QColor navy(0, 0, 128);
    // The path and the date give room to each source's status.
    NameTitle = MakeLabel(ListFrame, "TntLabel2", QPoint(8, 4), QStringLiteral("File Name"), navy, true);
    FolderTitle = MakeLabel(ListFrame, "TntLabel3", QPoint(160, 4), QStringLiteral("File path"), navy, true);
    SizeTitle = MakeLabel(ListFrame, "TntLabel4", QPoint(348, 4), QStringLiteral("Size"), navy, true);
    DateTitle = MakeLabel(ListFrame, "TntLabel1", QPoint(421, 4), QStringLiteral("Modified Date"), navy, true);
    StatusTitle = MakeLabel(ListFrame, "StatusTitle", QPoint(536, 4), QStringLiteral("Status"), navy, true);

    SourceListView = MakeListView(ListFrame, "TntListFiles", QRect(1, 21, 662, 203), {150, 190, 75, 115, 130});
    SetAnchors(SourceListView, akLeft | akTop | akRight | akBottom);

    const QRect buttonRow[] = {{30, 314, 75, 25}, {103, 314, 74, 25}, {175, 314, 62, 25}, {235, 314, 62, 25},
                               {295, 314, 62, 25}};
    AddButton = MakeButton(Body, "RealButton1", buttonRow[0], QStringLiteral("&Add Files"), true);
    RemoveButton = MakeButton(Body, "RealButton3", buttonRow[1], QStringLiteral("&Remove "), true);
    GoButton = MakeButton(Body, "RealButton4", buttonRow[2], QStringLiteral("&Go"), true);
    StopButton = MakeButton(Body, "RealButton5", buttonRow[3], QStringLiteral("&Stop"), true);
    OptionsButton = MakeButton(Body, "RealButton7", buttonRow[4], QStringLiteral("&Options"), true);
    ClearListButton = MakeButton(Body, "RealButton8", QRect(355, 314, 75, 25), QStringLiteral("&Clear List"), true);
    ClearListButton->setVisible(false);

    ProgressFrame = new QFrame(Body);
    ProgressFrame->setObjectName(QStringLiteral("Shape_Process"));
    ProgressFrame->setGeometry(32, 354, 625, 17);
    ProgressFrame->setFrameShape(QFrame::Box);
    ProgressFrame->setLineWidth(1);
    {
        QPalette shapePal = ProgressFrame->palette();
        shapePal.setColor(QPalette::WindowText, Qt::black);
        ProgressFrame->setPalette(shapePal);
    }
    ProgressFill = new QLabel(QStringLiteral("0%"), Body);
    ProgressFill->setObjectName(QStringLiteral("Panel_Process"));
    ProgressFill->setGeometry(34, 356, 0, 14);
    ProgressFill->setAlignment(Qt::AlignCenter);
    ProgressFill->setAutoFillBackground(true);
    {
        QPalette barPal = ProgressFill->palette();
        barPal.setColor(QPalette::Window, ColorFromBgr(16445156));
        ProgressFill->setPalette(barPal);
    }
    RemainingCaption = MakeLabel(Body, "Label2", QPoint(32, 376), QStringLiteral("Time Remaining:"), QColor(128, 0, 128));
    RemainingLabel = MakeLabel(Body, "Label_TotalRemaining", QPoint(126, 378), QString(), Qt::black);
}

void TMainWindow::CreateActions()
{
    AddFilesAction = new QAction(QStringLiteral("&Add Files"), this);
    AddFilesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    EncodeAction = new QAction(QStringLiteral("&Encode"), this);
    EncodeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ClearListAction = new QAction(QStringLiteral("&Clear List"), this);
    ClearListAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    ClearListAction->setToolTip(QStringLiteral("Remove all entries from the list"));
    OptionsAction = new QAction(QStringLiteral("&Options"), this);
    for (QAction* a : {AddFilesAction, EncodeAction, ClearListAction, OptionsAction}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    connect(AddFilesAction, &QAction::triggered, this, &TMainWindow::AddFiles);
    connect(EncodeAction, &QAction::triggered, this, &TMainWindow::EncodeListed);
    connect(ClearListAction, &QAction::triggered, this, &TMainWindow::ClearList);
    connect(OptionsAction, &QAction::triggered, this, &TMainWindow::ShowOptions);
    connect(AddButton, &QPushButton::clicked, this, &TMainWindow::AddFiles);
    connect(RemoveButton, &QPushButton::clicked, this, &TMainWindow::RemoveSelected);
    connect(GoButton, &QPushButton::clicked, this, &TMainWindow::StartBatch);
    connect(StopButton, &QPushButton::clicked, this, &TMainWindow::RequestStop);
    connect(OptionsButton, &QPushButton::clicked, OptionsAction, &QAction::trigger);
    connect(ClearListButton, &QPushButton::clicked, ClearListAction, &QAction::trigger);
}

void TMainWindow::LoadProgramFiles()
{
    // GStreamer stands where the media framework was initialised for this thread.
    EnsureMediaFramework();
    Converter = std::make_unique<TConverter>(*this, ProgramSettings(), ProgramPresenter());
    ConnectConverter();

    InitSettings();
    try {
        LoadSettings();
    } catch (const Exception& e) {
        // A settings file we cannot write or a malformed value: say so and start with what we have.
        ShowMessageDialog(e.Message(), QStringLiteral("Error"), TMessageKind::Error, TButtons{TAnswer::Ok});
    }

    const QString messageTable = MessageTableFileName();
    // A table that cannot be read would admit no file at all: as good as missing.
    if (QFile table(messageTable); !QFileInfo(messageTable).isFile() || !table.open(QIODevice::ReadOnly)) {
        ShowMessageBox(QStringLiteral("Cannot find \"%1\".\r\n\r\nPlease re-install Dunmarrow and try again.").arg(messageTable),
                       QStringLiteral("Error"), TMessageKind::Warning, TButtons{TAnswer::Ok});
        terminated_ = true;
        return;
    }
    LoadMessageTables(messageTable);
    InitMainWindow();
}

void TMainWindow::InitMainWindow()
{
    SourceListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    SourceListView->setSelectionMode(QAbstractItemView::SingleSelection);
    RestoreFormGeometry(QStringLiteral("Form"), this, QString());
    ReplaceFontName(this, DesignFont, Globals.Font);
}

void TMainWindow::ConnectConverter()
{
    TSourceListModel& sources = Converter->Sources;
    connect(&sources, &TSourceListModel::RowAppended, this, [this, &sources](int row) {
        const TFileItem& item = sources.Row(row);
        SourceListView->addTopLevelItem(new QTreeWidgetItem(item.DisplayTexts() << sources.StatusText(row)));
    });
    connect(&sources, &TSourceListModel::StatusChanged, this, [this, &sources](int row) {
        QTreeWidgetItem* item = SourceListView->topLevelItem(row);
        if (!item) return;
        item->setText(StatusColumn, sources.StatusText(row));
        for (int column = 0; column < item->columnCount(); ++column) item->setToolTip(column, sources.StatusToolTip(row));
    });
    connect(&sources, &TSourceListModel::RowRemoved, this, [this](int row) {
        delete SourceListView->takeTopLevelItem(row);
    });
}

QStringList TMainWindow::RunOpenDialog()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(OpenDialogNameFilters());
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

bool TMainWindow::IsBusy() const { return Converter && Converter->Driver.IsBusy(); }

void TMainWindow::AddFiles() { Converter->Sources.AddFilesFromDialog(ChooseFiles); }

void TMainWindow::AddStartFiles(const QStringList& paths)
{
    if (paths.isEmpty()) return;
    QStringList absolute;
    for (const QString& path : paths) absolute << QFileInfo(path).absoluteFilePath();
    Converter->Sources.AddFiles(absolute);
}

void TMainWindow::RemoveSelected()
{
    if (!Converter->Sources.CheckNotBusy()) return;
    QTreeWidgetItem* selected = SourceListView->currentItem();
    if (!selected || !selected->isSelected()) return;
    Converter->Sources.RemoveRow(SourceListView->indexOfTopLevelItem(selected));
    // Pressing again must not remove a row the user never picked.
    SourceListView->clearSelection();
    SourceListView->setCurrentItem(nullptr);
}

void TMainWindow::StartBatch()
{
    // A batch that is refused leaves the rows as they are.
    if (!IsBusy()) Converter->Sources.BatchStarted();
    Converter->Driver.StartBatch();
}
void TMainWindow::RequestStop() { Converter->Driver.RequestStop(); }

void TMainWindow::EncodeListed() { Converter->Job.EncodeListed(); }

void TMainWindow::ClearList()
{
    // Empties the list from its last row to its first, as the rows were removed one by one.
    if (!Converter->Sources.CheckNotBusy()) return;
    for (int row = Converter->Sources.RowCount() - 1; row >= 0; --row) Converter->Sources.RemoveRow(row);
}

void TMainWindow::CurrentSourceChanged(const QString& path)
{
    CurrentFileLabel->setText(path);
    CurrentFileLabel->adjustSize();
}

void TMainWindow::ProgressChanged(int perMille)
{
    ProgressFill->resize(ProgressFillWidth(ProgressFrame->width(), perMille), ProgressFill->height());
    ProgressFill->setText(ProgressCaption(perMille));
}

void TMainWindow::RemainingTimeChanged(const QString& text)
{
    RemainingLabel->setText(text);
    RemainingLabel->adjustSize();
}

void TMainWindow::SourceStarted(int index, const QString&) { Converter->Sources.SourceStarted(index); }

void TMainWindow::SourceProgressChanged(int index, TSourceStage stage, int percent)
{
    Converter->Sources.SourceProgressChanged(index, stage, percent);
}

void TMainWindow::SourceEnded(int index, const TSourceResult& result) { Converter->Sources.SourceEnded(index, result); }

void TMainWindow::BatchEnded(const TBatchSummary&) { Converter->Sources.BatchEnded(); }

void TMainWindow::OpenHelp()
{
    const QString help = HelpFileName();
    // A missing help file shows nothing.
    if (QFileInfo::exists(help)) QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

void TMainWindow::ShowOptions() { ExecuteLameOptionsDialog(this); }

bool TMainWindow::MayClose()
{
    if (!IsBusy()) return true;
    ShowMessageDialog(QStringLiteral("Please Stop the extract process first!"), QStringLiteral("Information"),
                      TMessageKind::Information, TButtons{TAnswer::Ok});
    return false;
}

void TMainWindow::closeEvent(QCloseEvent* event)
{
    if (!MayClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

bool TMainWindow::InDragStrip(const QPoint& p) const
{
    return p.y() >= 0 && p.y() < DragStripHeight && p.x() >= 0 && p.x() < width() &&
           !CloseButton->geometry().contains(p);
}

void TMainWindow::mousePressEvent(QMouseEvent* event)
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

void TMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TMainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}
