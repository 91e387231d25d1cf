#include "gui/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <numeric>

#include "conversion/AudioTrack.h"
#include "gui/WindowConverter.h"
#include "conversion/OutputPlanner.h"
#include "settings/Records.h"
#include "settings/SettingsStore.h"
#include "gui/OptionsDialog.h"
#include "gui/FormWidgets.h"
#include "core/MessageDialog.h"
#include "gui/SkinControls.h"
#include "gui/DesktopNotifier.h"
#include "gui/Translations.h"
#include "settings/Profile.h"

namespace {

constexpr int DragStripHeight = 60;
constexpr int NarrowestColumn = 24;
const QSize DesignedSize(688, 458);
constexpr int DesignedListWidth = 662;
// The invisible bands along the window's edges that resize it.
constexpr int GripThickness = 4;
const QColor FocusColour(0x39, 0x7D, 0xBC);
const QColor ListFrameColour(192, 192, 192);
const QString DesignFont = QStringLiteral("MS Sans Serif");
// The list's title row, as high as the frame's designed header row, its
// titles as far in from their column's edge as they were drawn.
constexpr int ListTitleRowHeight = 20;
constexpr int ListTitleIndent = 7;

QFrame* MakePanel(QWidget* parent, const char* name, QRect geometry, quint32 bgr, bool outlined = false)
{
    QFrame* panel = outlined ? new TSkinFrame(parent) : new QFrame(parent);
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
    SetSizedToText(label, true);
    return label;
}

TSkinButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption, bool navyBold)
{
    auto* button = new TSkinButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    if (navyBold) {
        button->SetCaptionColour(QColor(0, 0, 128));
        QFont f = button->font();
        f.setBold(true);
        button->setFont(f);
    }
    return button;
}

// A view of the source list: the model gives the columns and their titles,
// the window their widths. The header is drawn as the skin's title row: navy
// bold titles on the list's white, a faint line where a column can be sized.
QTreeView* MakeListView(QWidget* parent, const char* name, QRect geometry)
{
    auto* list = new QTreeView(parent);
    list->setObjectName(QLatin1String(name));
    list->setGeometry(geometry);
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(ListTitleRowHeight);
    header->setMinimumSectionSize(NarrowestColumn);
    QFont titleFont = header->font();
    titleFont.setBold(true);
    header->setFont(titleFont);
    header->setStyleSheet(QStringLiteral("QHeaderView { background: white; border: none; }"
                                         "QHeaderView::section { background: white; color: #000080; border: none;"
                                         " border-right: 1px solid #E4E4E4; padding: 0px 0px 0px %1px; }")
                              .arg(ListTitleIndent));
    list->setRootIsDecorated(false);
    list->setFrameShape(QFrame::NoFrame);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setUniformRowHeights(true);
    list->setItemDelegate(new TListRowDelegate(list));
    return list;
}

} // namespace

TMainWindow::TMainWindow(TSettings& settings, IMessagePresenter& presenter, QWidget* parent)
    : QWidget(parent), ChooseFiles([this] { return RunOpenDialog(); }),
      OpenUrl(OpenOnDesktop), settings_(settings), presenter_(presenter)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Quillmere"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // The designed size is the least: every control has its room there.
    resize(DesignedSize);
    setMinimumSize(DesignedSize);
    setAutoFillBackground(true);
    // The window is white whatever the desktop's palette; what Qt draws in it reads on that.
    setPalette(SkinPalette(Qt::white));
    QFont designFont(DesignFont);
    designFont.setPixelSize(11);
    setFont(designFont);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    CreateControls();
    CreateActions();
    ConnectEngine();
    InitMainWindow();
}

TMainWindow::~TMainWindow() = default;

void TMainWindow::CreateControls()
{
    CloseButton = new TSkinCaptionButton(TSkinCaptionButton::TGlyph::Close, this);
    CloseButton->setObjectName(QStringLiteral("Btn_Close"));
    CloseButton->setGeometry(660, 8, 21, 20);
    CloseButton->setToolTip(tr("Close"));
    CloseButton->setAccessibleName(tr("Close"));
    SetAnchors(CloseButton, AnchorTop | AnchorRight);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    MinimiseButton = new TSkinCaptionButton(TSkinCaptionButton::TGlyph::Minimise, this);
    MinimiseButton->setObjectName(QStringLiteral("Btn_Minimise"));
    MinimiseButton->setGeometry(637, 8, 21, 20);
    MinimiseButton->setToolTip(tr("Minimise"));
    MinimiseButton->setAccessibleName(tr("Minimise"));
    SetAnchors(MinimiseButton, AnchorTop | AnchorRight);
    connect(MinimiseButton, &QPushButton::clicked, this, &QWidget::showMinimized);

    // A larger window gives its room to the list: the header and the strips
    // widen, the list grows both ways, the buttons and the progress stay below it.
    Body = MakePanel(this, "Panel4", QRect(1, 62, 686, 395), 0xFFFFFF);
    SetAnchors(Body, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);

    Header = MakePanel(Body, "Panel1", QRect(1, 1, 684, 40), 12352825);
    SetAnchors(Header, AnchorLeft | AnchorTop | AnchorRight);
    Title = MakeLabel(Header, "TntStaticText1", QPoint(8, 12), QStringLiteral("Quillmere 1.1"), Qt::white, true);
    QFont titleFont(QStringLiteral("Times New Roman"));
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    Title->setFont(titleFont);
    Title->adjustSize();
    HelpButton = MakeButton(Header, "RealButton2", QRect(528, 8, 62, 25), tr("Help"), false);
    SetAnchors(HelpButton, AnchorTop | AnchorRight);

    CurrentFileStrip = MakePanel(Body, "Panel3", QRect(1, 41, 684, 24), 14727287);
    SetAnchors(CurrentFileStrip, AnchorLeft | AnchorTop | AnchorRight);
    CurrentFileCaption = MakeLabel(CurrentFileStrip, "TntStaticText2", QPoint(33, 4), tr("Current Working File"), Qt::white);
    CurrentFileLabel = MakeLabel(CurrentFileStrip, "Label_FileName", QPoint(144, 4), QString(), Qt::white);

    ListFrame = MakePanel(Body, "Panel5", QRect(11, 76, 664, 226), 0xFFFFFF, true);
    SetAnchors(ListFrame, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    ListFrame->setFrameShape(QFrame::Box);
    ListFrame->setLineWidth(1);
    {
        QPalette framePal = ListFrame->palette();
        framePal.setColor(QPalette::WindowText, ListFrameColour);
        ListFrame->setPalette(framePal);
    }
    // The path and the date give room to each source's status; the audio track
    // column comes up only when a source has tracks to choose from. The view's
    // header stands in the frame's title row; its sections size the columns.
    SourceListView = MakeListView(ListFrame, "TntListFiles", QRect(1, 1, 662, 223));
    SourceListView->setAccessibleName(tr("Source files"));
    SetAnchors(SourceListView, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    SourceListView->installEventFilter(this);
    SourceListView->viewport()->installEventFilter(this);

    const QRect buttonRow[] = {{30, 314, 75, 25}, {103, 314, 74, 25}, {175, 314, 62, 25}, {235, 314, 62, 25},
                               {295, 314, 62, 25}};
    AddButton = MakeButton(Body, "RealButton1", buttonRow[0], tr("&Add Files"), true);
    RemoveButton = MakeButton(Body, "RealButton3", buttonRow[1], tr("&Remove "), true);
    GoButton = MakeButton(Body, "RealButton4", buttonRow[2], tr("&Go"), true);
    StopButton = MakeButton(Body, "RealButton5", buttonRow[3], tr("&Stop"), true);
    OptionsButton = MakeButton(Body, "RealButton7", buttonRow[4], tr("&Options"), true);
    ClearListButton = MakeButton(Body, "RealButton8", QRect(355, 314, 75, 25), tr("&Clear List"), true);
    ClearListButton->setVisible(false);
    // A screen reader says the caption without its blank.
    RemoveButton->setAccessibleName(tr("Remove"));
    for (TSkinButton* button : {AddButton, RemoveButton, GoButton, StopButton, OptionsButton, ClearListButton})
        SetAnchors(button, AnchorLeft | AnchorBottom);

    ProgressFrame = new TSkinFrame(Body);
    ProgressFrame->setObjectName(QStringLiteral("Shape_Process"));
    ProgressFrame->setGeometry(32, 354, 625, 17);
    SetAnchors(ProgressFrame, AnchorLeft | AnchorRight | AnchorBottom);
    ProgressFrame->setFrameShape(QFrame::Box);
    ProgressFrame->setLineWidth(1);
    {
        QPalette shapePal = ProgressFrame->palette();
        shapePal.setColor(QPalette::WindowText, Qt::black);
        ProgressFrame->setPalette(shapePal);
    }
    ProgressFill = new TSkinProgressFill(QStringLiteral("0%"), Body);
    ProgressFill->setObjectName(QStringLiteral("Panel_Process"));
    ProgressFill->setGeometry(34, 356, 0, 14);
    ProgressFill->Outline = ProgressFrame;
    ProgressFill->setAccessibleName(tr("Progress"));
    SetAnchors(ProgressFill, AnchorLeft | AnchorBottom);
    ProgressFill->setAlignment(Qt::AlignCenter);
    ProgressFill->setAutoFillBackground(true);
    {
        QPalette barPal = ProgressFill->palette();
        barPal.setColor(QPalette::Window, ColorFromBgr(16445156));
        ProgressFill->setPalette(barPal);
    }
    // The frame's outline is drawn over the fill: at a fractional scale their pixels may round onto each other.
    ProgressFrame->raise();
    RemainingCaption = MakeLabel(Body, "Label2", QPoint(32, 376), tr("Time Remaining:"), QColor(128, 0, 128));
    RemainingLabel = MakeLabel(Body, "Label_TotalRemaining", QPoint(126, 378), QString(), Qt::black);
    for (QLabel* label : {RemainingCaption, RemainingLabel}) SetAnchors(label, AnchorLeft | AnchorBottom);
    RemainingTimeChanged(QString());
    // The window has no frame of its own: these bands along its sides and lower corners resize it.
    for (const Qt::Edges edges : {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::BottomEdge),
                                  Qt::LeftEdge | Qt::BottomEdge, Qt::RightEdge | Qt::BottomEdge})
        resizeGrips_ << new TResizeGrip(edges, this);
    PlaceResizeGrips();

    // Enter presses a focused button, as Space does.
    for (TSkinButton* button : findChildren<TSkinButton*>()) button->installEventFilter(this);
    setAcceptDrops(true);

    // The list has the focus at start, then the buttons in their row; Help last.
    QWidget* order[] = {SourceListView, AddButton, RemoveButton, GoButton, StopButton, OptionsButton, ClearListButton, HelpButton};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    SourceListView->setFocus();
}

void TMainWindow::CreateActions()
{
    AddFilesAction = new QAction(tr("&Add Files"), this);
    AddFilesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    EncodeAction = new QAction(tr("&Encode"), this);
    EncodeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    ClearListAction = new QAction(tr("&Clear List"), this);
    ClearListAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    ClearListAction->setToolTip(tr("Remove all entries from the list"));
    OptionsAction = new QAction(tr("&Options"), this);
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
    HelpAction = new QAction(tr("Help"), this);
    HelpAction->setShortcut(QKeySequence(Qt::Key_F1));
    HelpAction->setShortcutContext(Qt::WindowShortcut);
    addAction(HelpAction);
    connect(HelpAction, &QAction::triggered, this, &TMainWindow::OpenHelp);
    connect(HelpButton, &QPushButton::clicked, HelpAction, &QAction::trigger);
    // Each button's tooltip names the keys that press it.
    const auto keys = [](std::initializer_list<QKeySequence> sequences) {
        QStringList names;
        for (const QKeySequence& k : sequences) names << k.toString(QKeySequence::NativeText);
        return QStringLiteral(" (%1)").arg(names.join(QStringLiteral(", ")));
    };
    const auto alt = [](Qt::Key key) { return QKeySequence(Qt::ALT | key); };
    AddButton->setToolTip(tr("Add files to the list") + keys({AddFilesAction->shortcut(), alt(Qt::Key_A)}));
    RemoveButton->setToolTip(tr("Remove the selected files from the list") +
                             keys({QKeySequence(Qt::Key_Delete), alt(Qt::Key_R)}));
    GoButton->setToolTip(tr("Convert every file in the list") + keys({alt(Qt::Key_G)}));
    StopButton->setToolTip(tr("Stop converting") + keys({alt(Qt::Key_S)}));
    OptionsButton->setToolTip(tr("Encoder options") + keys({alt(Qt::Key_O)}));
    ClearListButton->setToolTip(ClearListAction->toolTip() + keys({ClearListAction->shortcut(), alt(Qt::Key_C)}));
    HelpButton->setToolTip(tr("Open the manual") + keys({HelpAction->shortcut()}));

    RemoveAction = new QAction(tr("&Remove"), this);
    RemoveAction->setShortcut(QKeySequence(Qt::Key_Delete));
    RemoveAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    SourceListView->addAction(RemoveAction);
    connect(RemoveAction, &QAction::triggered, this, &TMainWindow::RemoveSelected);
    OpenFolderAction = new QAction(tr("Open containing &folder"), this);
    connect(OpenFolderAction, &QAction::triggered, this, &TMainWindow::OpenContainingFolder);
    ListMenu = new QMenu(this);
    ListMenu->addAction(RemoveAction);
    ListMenu->addAction(ClearListAction);
    ListMenu->addSeparator();
    ListMenu->addAction(OpenFolderAction);
    OpenOutputFolderAction = new QAction(tr("Open output folder"), this);
    connect(OpenOutputFolderAction, &QAction::triggered, this, &TMainWindow::OpenOutputFolder);
    ListMenu->addAction(OpenOutputFolderAction);
    AudioTrackMenu = new QMenu(tr("Audio Track"), this);
    ListMenu->addMenu(AudioTrackMenu);
    SourceListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SourceListView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() != AudioTrackColumn) return;
        FillAudioTrackMenu(AudioTrackMenu, index.row());
        if (!AudioTrackMenu->isEmpty())
            AudioTrackMenu->exec(SourceListView->viewport()->mapToGlobal(SourceListView->visualRect(index).bottomLeft()));
    });
    connect(SourceListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex under = SourceListView->indexAt(at);
        FillAudioTrackMenu(AudioTrackMenu, under.isValid() ? under.row() : -1);
        AudioTrackMenu->menuAction()->setVisible(!AudioTrackMenu->isEmpty());
        RemoveAction->setEnabled(SourceListView->selectionModel()->hasSelection());
        ClearListAction->setEnabled(Converter->Sources.RowCount() > 0);
        OpenFolderAction->setEnabled(SourceListView->currentIndex().isValid());
        OpenOutputFolderAction->setEnabled(SourceListView->currentIndex().isValid());
        ListMenu->exec(SourceListView->viewport()->mapToGlobal(at));
        // Their shortcuts answer as before once the menu is gone.
        for (QAction* a : {RemoveAction, ClearListAction}) a->setEnabled(true);
    });
}

void TMainWindow::FillAudioTrackMenu(QMenu* menu, int row)
{
    menu->clear();
    TSourceListModel& sources = Converter->Sources;
    const QList<TAudioStream> tracks = sources.AudioTracks(row);
    if (tracks.size() < 2) return;
    const int chosen = sources.ChosenAudioTrack(row);
    for (const TAudioStream& track : tracks) {
        QAction* action = menu->addAction(AudioStreamMenuText(track));
        action->setCheckable(true);
        action->setChecked(track.Number == chosen);
        const int number = track.Number;
        // By its path: the row may have moved by the time the action is taken.
        const QString path = sources.Row(row).Entry->SourcePath;
        connect(action, &QAction::triggered, this, [this, row, number, path] {
            TSourceListModel& list = Converter->Sources;
            if (row < list.RowCount() && list.Row(row).Entry->SourcePath == path) list.ChooseAudioTrack(row, number);
        });
    }
}

void TMainWindow::ConnectEngine()
{
    Converter = std::make_unique<TWindowConverter>(*this, settings_.Ref(), presenter_);
    ConnectConverter();
    Notifier = new TDesktopNotifier(QDBusConnection::sessionBus(), this);
}

void TMainWindow::InitMainWindow()
{
    SourceListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    SourceListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Wayland neither tells a window where it stands nor lets it choose.
    RestoreWindowGeometry(QStringLiteral("Form"), this, QString(), !PlatformPlacesWindows());
    ReplaceFontFamily(this, DesignFont, settings_.Program.Font);
    FollowWindowSize();
}

void TMainWindow::FollowWindowSize()
{
    if (size() == laidOutSize_) return;
    FollowResize(this, laidOutSize_);
    laidOutSize_ = size();
    PlaceResizeGrips();
    // The path column takes what the list gains over its designed width.
    const int pathStretch = std::max(0, SourceListView->width() - DesignedListWidth);
    const int folder = SourceListView->columnWidth(TSourceListModel::FolderColumn);
    SourceListView->setColumnWidth(TSourceListModel::FolderColumn, std::max(NarrowestColumn, folder + pathStretch - pathStretch_));
    pathStretch_ = pathStretch;
    ShowCurrentFile();
    ShowProgress(perMille_);
}

void TMainWindow::PlaceResizeGrips()
{
    const int w = width(), h = height(), corner = 2 * GripThickness, t = GripThickness;
    for (TResizeGrip* grip : resizeGrips_) {
        const Qt::Edges e = grip->Edges();
        if (e == (Qt::LeftEdge | Qt::BottomEdge)) grip->setGeometry(0, h - corner, corner, corner);
        else if (e == (Qt::RightEdge | Qt::BottomEdge)) grip->setGeometry(w - corner, h - corner, corner, corner);
        else if (e == Qt::LeftEdge) grip->setGeometry(0, DragStripHeight, t, h - DragStripHeight - corner);
        else if (e == Qt::RightEdge) grip->setGeometry(w - t, DragStripHeight, t, h - DragStripHeight - corner);
        else grip->setGeometry(corner, h - t, w - 2 * corner, t);
        // A maximised window has no edge to drag.
        grip->setVisible(!isMaximized() && !isFullScreen());
        grip->raise();
    }
}

void TMainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FollowWindowSize();
}

void TMainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) PlaceResizeGrips();
}

void TMainWindow::ConnectConverter()
{
    TSourceListModel& sources = Converter->Sources;
    SourceListView->setModel(&sources);
    const int widths[TSourceListModel::ColumnCount] = {150, WideFolderColumn, 75, 115, 130, 110};
    for (int column = 0; column < TSourceListModel::ColumnCount; ++column) SourceListView->setColumnWidth(column, widths[column]);
    for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&sources, changed, this, &TMainWindow::ShowAudioTrackColumnWhenUseful);
    connect(&sources, &QAbstractItemModel::modelReset, this, &TMainWindow::ShowAudioTrackColumnWhenUseful);
    ShowAudioTrackColumnWhenUseful();
    connect(&sources, &TSourceListModel::AddingProgress, this, &TMainWindow::OnAddingProgress);
    connect(&sources, &TSourceListModel::AddingFinished, this, &TMainWindow::OnAddingFinished);
    // From a turn of its own: the list goes on taking the folder's files.
    connect(&sources, &TSourceListModel::OwnOutputsLeftOut, this, [this](int count) {
        ShowMessageDialog(presenter_,
                          tr("%1 MP3 file(s) in the folder were left out: each is the MP3 its own conversion "
                                         "would write (converted before).")
                              .arg(count),
                          tr("Information"), TMessageKind::Information, TButtons{TAnswer::Ok});
    }, Qt::QueuedConnection);
}

QStringList TMainWindow::RunOpenDialog()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(TranslatedNameFilters(settings_.Program));
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    if (const QString last = LastAddedFolder(); !last.isEmpty() && QFileInfo(last).isDir()) dialog.setDirectory(last);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

void TMainWindow::RememberAddedFolder(const QStringList& paths)
{
    if (paths.isEmpty()) return;
    const QFileInfo last(paths.last());
    // A convenience only: a settings file that cannot be written changes nothing else.
    RecordLastAddedFolder(last.isDir() ? last.absoluteFilePath() : last.absolutePath());
}

bool TMainWindow::IsBusy() const { return Converter && Converter->Driver.IsBusy(); }

void TMainWindow::AddFiles()
{
    Converter->Sources.AddFilesFromDialogInBackground([this] {
        const QStringList chosen = ChooseFiles();
        RememberAddedFolder(chosen);
        return chosen;
    });
}

void TMainWindow::AddStartFiles(const QStringList& paths)
{
    if (!paths.isEmpty()) AddPaths(paths);
}

void TMainWindow::AddPaths(const QStringList& paths) { Converter->Sources.AddPathsInBackground(paths); }

void TMainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* dropped = event->mimeData();
    if (!dropped->hasUrls()) return;
    for (const QUrl& url : dropped->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

void TMainWindow::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    // After the drop has returned: the file manager must not wait for our messages.
    QTimer::singleShot(0, this, [this, paths] { AddDropped(paths); });
}

void TMainWindow::AddDropped(const QStringList& paths)
{
    if (!Converter->Sources.CheckNotBusy()) return;
    RememberAddedFolder(paths);
    AddPaths(paths);
}

void TMainWindow::OnAddingProgress(int done, int total)
{
    addingText_ = tr("Adding %1 of %2 files...").arg(done + 1 > total ? total : done + 1).arg(total);
    ShowCurrentFile();
}

void TMainWindow::OnAddingFinished()
{
    addingText_.clear();
    ShowCurrentFile();
    if (!goWhenAdded_) return;
    goWhenAdded_ = false;
    StartBatch();
}

void TMainWindow::RemoveSelected()
{
    if (!Converter->Sources.CheckNotBusy()) return;
    QList<int> rows;
    for (const QModelIndex& index : SourceListView->selectionModel()->selectedRows()) rows << index.row();
    Converter->Sources.RemoveRows(rows);
    // Pressing again must not remove a row the user never picked.
    SourceListView->clearSelection();
    SourceListView->setCurrentIndex(QModelIndex());
}

void TMainWindow::StartBatch()
{
    // Files still being read or probed belong to the batch the user asked for.
    if (Converter->Sources.Adding()) {
        goWhenAdded_ = true;
        return;
    }
    if (IsBusy()) {
        ShowMessageDialog(presenter_, tr("Extracting Process is already running!"), tr("Information"),
                          TMessageKind::Information, TButtons{TAnswer::Ok});
        return;
    }
    Converter->Sources.BatchStarted();
    Converter->Driver.StartBatch();
    UpdateBusyControls();
}

void TMainWindow::RequestStop()
{
    if (goWhenAdded_) {
        goWhenAdded_ = false;   // nothing has started yet
        return;
    }
    if (!IsBusy()) {
        ShowMessageDialog(presenter_, tr("NO running extracting process!"), tr("Information"),
                          TMessageKind::Information, TButtons{TAnswer::Ok});
        return;
    }
    const TMessage question{true, tr("Are you sure to stop extracting Mp3 files?"),
                            tr("Stop Extracting files?"), TMessageKind::Confirmation,
                            TButtons{TAnswer::Yes, TAnswer::No}, 1};
    openQuestion_ = &question;
    withdrawnAnswer_ = TAnswer::No;
    const TAnswer answer = presenter_.Show(question);
    openQuestion_ = nullptr;
    // The batch may have ended while the question was open.
    if (answer == TAnswer::Yes && Converter->Driver.IsBusy()) Converter->Driver.Stop();
    UpdateBusyControls();
}

void TMainWindow::StopAndQuit(int exitCode)
{
    goWhenAdded_ = false;
    if (Converter) {
        Converter->Sources.CancelPending();
        // The program ends once the killed encoders are gone and their output with them.
        quitWhenEnded_ = exitCode;
        if (Converter->Driver.Stop()) return;
        quitWhenEnded_.reset();
    }
    QCoreApplication::exit(exitCode);
}

void TMainWindow::UpdateBusyControls()
{
    const bool busy = IsBusy();
    for (TSkinButton* button : {AddButton, RemoveButton, GoButton, ClearListButton}) button->setEnabled(!busy);
}

void TMainWindow::BatchEnded(const TBatchSummary& summary)
{
    ++batchesEnded_;
    if (quitWhenEnded_) return QCoreApplication::exit(*quitWhenEnded_);
    // "Are you sure to stop...?" or the question about an MP3 no longer applies.
    if (openQuestion_) presenter_.Withdraw(*openQuestion_, withdrawnAnswer_);
    if (!summary.Stopped) {
        const quint64 batch = batchesEnded_;
        QMetaObject::invokeMethod(
            this,
            [this, summary, batch] {
                if (batch != batchesEnded_) return;
                TellEndOfBatch(summary);
                // The full bar and the last source stay on show until the message is read.
                if (!IsBusy()) ClearProgressDisplay();
            },
            Qt::QueuedConnection);
    }
    // Someone who went to another program hears of the end from the desktop.
    Notifier->BatchEnded(summary, lastOutputFolder_, !isActiveWindow());
    // The driver tells us before it has quite finished.
    QTimer::singleShot(0, this, &TMainWindow::UpdateBusyControls);
}

void TMainWindow::ClearProgressDisplay()
{
    ProgressChanged(0);
    RemainingTimeChanged(QString());
    CurrentSourceChanged(QString());
}

void TMainWindow::OpenContainingFolder()
{
    const QModelIndex current = SourceListView->currentIndex();
    if (!current.isValid()) return;
    OpenUrl(QUrl::fromLocalFile(QFileInfo(current.data(TSourceListModel::PathRole).toString()).absolutePath()));
}

void TMainWindow::OpenOutputFolder()
{
    const QModelIndex current = SourceListView->currentIndex();
    if (!current.isValid()) return;
    const QString source = current.data(TSourceListModel::PathRole).toString();
    const QString folder = TOutputPlanner(settings_.Ref()).OutputFolderFor(QFileInfo(source).absolutePath() + QLatin1Char('/'));
    OpenUrl(QUrl::fromLocalFile(QDir(folder).absolutePath()));
}

void TMainWindow::EncodeListed()
{
    if (const std::optional<TFailure> failure = Converter->Job.EncodeListed())
        for (const TMessage& message : FailureMessages(*failure)) presenter_.Show(message);
}

void TMainWindow::OverwriteAsked(const TOverwriteQuestion& question)
{
    const quint64 batch = batchesEnded_;
    QMetaObject::invokeMethod(
        this, [this, question, batch] { if (batch == batchesEnded_) AskOverwrite(question); }, Qt::QueuedConnection);
}

void TMainWindow::AskOverwrite(const TOverwriteQuestion& question)
{
    const quint64 batch = batchesEnded_;
    const auto ask = [this](const TMessage& message) {
        openQuestion_ = &message;
        withdrawnAnswer_ = TAnswer::Cancel;
        const TAnswer answer = presenter_.Show(message);
        openQuestion_ = nullptr;
        return answer;
    };
    TOverwriteAnswer answer = OverwriteAnswerFor(ask(OverwriteQuestion(question.Mp3Path)));
    // "Yes to All" replaces files the user has not seen named: once more, with No as the default.
    if (answer == TOverwriteAnswer::YesToAll && batch == batchesEnded_ &&
        ask(OverwriteAllConfirmation()) != TAnswer::Yes)
        answer = TOverwriteAnswer::No;
    Converter->Driver.AnswerOverwrite(question.Id, answer);
}

void TMainWindow::FailureReported(const TFailureNotice& notice)
{
    const quint64 batch = batchesEnded_;
    QMetaObject::invokeMethod(
        this, [this, notice, batch] { if (batch == batchesEnded_) TellFailure(notice); }, Qt::QueuedConnection);
}

void TMainWindow::TellFailure(const TFailureNotice& notice)
{
    const quint64 batch = batchesEnded_;
    for (const TMessage& message : FailureMessages(notice.Failure)) {
        if (batch != batchesEnded_) return;
        presenter_.Show(message);
    }
    Converter->Driver.AcknowledgeFailure(notice.Id);
}

void TMainWindow::TellEndOfBatch(const TBatchSummary& summary) { ::TellEndOfBatch(presenter_, summary); }

void TellEndOfBatch(IMessagePresenter& presenter, const TBatchSummary& summary)
{
    if (summary.Halted) {
        if (summary.HaltedBy)
            for (const TMessage& message : FailureMessages(*summary.HaltedBy)) presenter.Show(message);
        return;
    }
    if (summary.Failed == 0 && summary.Skipped == 0)
        ShowMessageDialog(presenter, QCoreApplication::translate("TMainWindow", "All works have been done!"), QCoreApplication::translate("TMainWindow", "Congratulation"),
                          TMessageKind::Confirmation, TButtons{TAnswer::Ok});
    else
        ShowMessageDialog(presenter, EndOfBatchText(summary), QCoreApplication::translate("TMainWindow", "Information"), TMessageKind::Information,
                          TButtons{TAnswer::Ok});
}

QString EndOfBatchText(const TBatchSummary& summary)
{
    constexpr int FailuresListed = 10;
    QString text = QCoreApplication::translate("TMainWindow", "Converted: %1\r\nFailed: %2\r\nSkipped (MP3 kept): %3")
                       .arg(summary.Converted)
                       .arg(summary.Failed)
                       .arg(summary.Skipped);
    QStringList failed;
    for (const TSourceResult& result : summary.NotConverted) {
        if (result.Outcome == TSourceResult::TOutcome::Skipped) continue;
        // As the row's status says it.
        const QString reason = FailureBrief(result);
        failed << (reason.isEmpty() ? result.SourcePath : result.SourcePath + QStringLiteral(": ") + reason);
    }
    if (failed.isEmpty()) return text;
    text += QCoreApplication::translate("TMainWindow", "\r\n\r\nFailed files:\r\n") + failed.mid(0, FailuresListed).join(QStringLiteral("\r\n"));
    if (failed.size() > FailuresListed) text += QCoreApplication::translate("TMainWindow", "\r\nand %1 more").arg(failed.size() - FailuresListed);
    return text;
}

void TMainWindow::ClearList()
{
    // Empties the list from its last row to its first, as the rows were removed one by one.
    if (!Converter->Sources.CheckNotBusy()) return;
    if (Converter->Sources.RowCount() > 0 &&
        ShowMessageBox(presenter_, tr("Remove all files from the list?"), tr("Clear List"),
                       TMessageKind::Confirmation, TButtons{TAnswer::Yes, TAnswer::No}, 1) != TAnswer::Yes)
        return;
    // The question may have been open while a batch started.
    if (!Converter->Sources.CheckNotBusy()) return;
    Converter->Sources.CancelPending();
    QList<int> rows(Converter->Sources.RowCount());
    std::iota(rows.begin(), rows.end(), 0);
    Converter->Sources.RemoveRows(rows);
}

void TMainWindow::CurrentSourceChanged(const QString& path)
{
    currentPath_ = path;
    ShowCurrentFile();
}

void TMainWindow::ShowCurrentFile()
{
    const QString text = addingText_.isEmpty() ? currentPath_ : addingText_;
    // Cut in the middle, so that the file's own name stays in view.
    const int room = CurrentFileStrip->width() - CurrentFileLabel->x() - 8;
    const QString shown = CurrentFileLabel->fontMetrics().elidedText(text, Qt::ElideMiddle, room);
    CurrentFileLabel->setText(shown);
    CurrentFileLabel->setToolTip(shown == text ? QString() : text);
    CurrentFileLabel->adjustSize();
}

void TMainWindow::ProgressChanged(int perMille)
{
    ShowProgress(perMille);
    if (IsBusy()) Notifier->ShowProgress(perMille);
    UpdateBusyControls();
}

void TMainWindow::ShowProgress(int perMille)
{
    perMille_ = perMille;
    // The fill starts a pixel in from the frame's inside, so a full one would cover the frame's right edge.
    const int room = ProgressFrame->geometry().right() - ProgressFill->x();
    ProgressFill->resize(std::min(ProgressFillWidth(ProgressFrame->width(), perMille), room), ProgressFill->height());
    ProgressFill->setText(ProgressCaption(perMille));
    ProgressFill->SetPerMille(perMille);
}

void TMainWindow::RemainingTimeChanged(const QString& text)
{
    RemainingLabel->setText(text);
    RemainingLabel->adjustSize();
    // Read as one text with its caption, also while it is empty.
    RemainingLabel->setAccessibleName(tr("Time Remaining: %1").arg(text).trimmed());
}

// A source's row stays "waiting" until its extraction begins: the question
// about its MP3 may come first.
void TMainWindow::SourceStarted(int, const QString&) { UpdateBusyControls(); }

void TMainWindow::SourceEnded(int, const TSourceResult& result)
{
    if (result.Outcome == TSourceResult::TOutcome::Converted && !result.Mp3Path.isEmpty())
        lastOutputFolder_ = QFileInfo(result.Mp3Path).absolutePath();
}


void TMainWindow::OpenHelp()
{
    // The HTML manual stands in for a help file that is not there or that
    // nothing opens: installed with the program, or beside it in a portable copy.
    const QString manual = InstalledLayout() ? HelpFileName() : ProgramFolder() + QStringLiteral("quillmere.html");
    const QString helpFile = HelpFileName();
    if (helpFile != manual && QFileInfo(helpFile).isFile() && OpenUrl(QUrl::fromLocalFile(helpFile))) return;
    if (QFileInfo(manual).isFile() && OpenUrl(QUrl::fromLocalFile(manual))) return;
    // Rather than nothing, tell where the manual is, so it can be opened by hand.
    const QString text = QFileInfo(manual).isFile()
                             ? tr("No program here opens the manual. You can read it in a web browser:\n\n%1")
                             : tr("The manual is not installed. It belongs here:\n\n%1");
    ShowMessageDialog(presenter_, text.arg(QDir::toNativeSeparators(QDir::cleanPath(manual))), tr("Help"),
                      TMessageKind::Information, TButtons{TAnswer::Ok});
}

bool OpenOnDesktop(const QUrl& url)
{
    // The desktop's opener reports success once it has started, even when it
    // then finds no program for a web page: ask first whether there is one.
    if (url.isLocalFile() && url.toLocalFile().endsWith(QLatin1String(".html"), Qt::CaseInsensitive) && !DesktopOpensHtml())
        return false;
    return QDesktopServices::openUrl(url);
}

bool DesktopOpensHtml()
{
    // A browser named for the session, or the system's, is what the opener falls back to.
    if (!qEnvironmentVariableIsEmpty("BROWSER") || !QStandardPaths::findExecutable(QStringLiteral("x-www-browser")).isEmpty())
        return true;
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    // Without the tool there is nothing to ask: trust the opener.
    if (query.isEmpty()) return true;
    QProcess mime;
    mime.setProcessChannelMode(QProcess::SeparateChannels);
    mime.start(query, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    if (!mime.waitForStarted() || !mime.waitForFinished(5000)) {
        mime.kill();
        mime.waitForFinished();
        return true;
    }
    return mime.exitStatus() == QProcess::NormalExit && mime.exitCode() == 0 && !mime.readAllStandardOutput().trimmed().isEmpty();
}

void TMainWindow::ShowOptions() { EditAndSaveOptions(this, settings_, presenter_); }


bool TMainWindow::MayClose()
{
    if (!IsBusy()) return true;
    ShowMessageDialog(presenter_, tr("Please Stop the extract process first!"), tr("Information"),
                      TMessageKind::Information, TButtons{TAnswer::Ok});
    return false;
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (auto* button = qobject_cast<TSkinButton*>(watched); button && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && button->isEnabled()) {
            button->animateClick();
            return true;
        }
    } else if (watched == SourceListView && (type == QEvent::FocusIn || type == QEvent::FocusOut) &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // The list shows its focus on its frame, as the buttons do.
        QPalette pal = ListFrame->palette();
        pal.setColor(QPalette::WindowText, type == QEvent::FocusIn ? FocusColour : ListFrameColour);
        ListFrame->setPalette(pal);
    } else if (watched == SourceListView->viewport() && type == QEvent::ToolTip) {
        if (ShowCellToolTip(static_cast<QHelpEvent*>(event))) return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TMainWindow::ShowCellToolTip(QHelpEvent* event)
{
    const QModelIndex index = SourceListView->indexAt(event->pos());
    if (!index.isValid()) return false;
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect cell = SourceListView->visualRect(index);
    const int margin = SourceListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, SourceListView) + 1;
    const QFontMetrics metrics(SourceListView->font());
    if (metrics.horizontalAdvance(text) <= cell.width() - 2 * margin) return false;
    // A cut cell shows its whole text, above the MP3's title and artist once converted.
    const QString tags = index.data(Qt::ToolTipRole).toString();
    QToolTip::showText(event->globalPos(), tags.isEmpty() ? text : text + QLatin1Char('\n') + tags,
                       SourceListView->viewport(), cell);
    return true;
}

void TMainWindow::ShowAudioTrackColumnWhenUseful()
{
    const bool useful = Converter->Sources.HasAudioTrackChoice();
    if (SourceListView->isColumnHidden(AudioTrackColumn) != useful) return;
    SourceListView->setColumnHidden(AudioTrackColumn, !useful);
    // The path gives the track its room while it shows, unless the user sized the path.
    const int folder = SourceListView->columnWidth(TSourceListModel::FolderColumn) - pathStretch_;
    if (useful && folder == WideFolderColumn)
        SourceListView->setColumnWidth(TSourceListModel::FolderColumn, NarrowFolderColumn + pathStretch_);
    if (!useful && folder == NarrowFolderColumn)
        SourceListView->setColumnWidth(TSourceListModel::FolderColumn, WideFolderColumn + pathStretch_);
}

void TMainWindow::closeEvent(QCloseEvent* event)
{
    if (!MayClose()) {
        event->ignore();
        return;
    }
    // Where the window stood, its size and whether it was maximised are how it
    // comes up next time. A convenience only.
    try {
        SaveWindowGeometry(QStringLiteral("Form"), this, QString(), !PlatformPlacesWindows());
    } catch (const Exception&) {
    }
    event->accept();
}

bool TMainWindow::InDragStrip(const QPoint& p) const
{
    const QRect header(Header->mapTo(this, QPoint(0, 0)), Header->size());
    const QRect help(HelpButton->mapTo(this, QPoint(0, 0)), HelpButton->size());
    const bool inBand = (p.y() >= 0 && p.y() < DragStripHeight && p.x() >= 0 && p.x() < width()) || header.contains(p);
    return inBand && !CloseButton->geometry().contains(p) && !MinimiseButton->geometry().contains(p) && !help.contains(p);
}

void TMainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && InDragStrip(event->position().toPoint())) {
        // The move starts once the mouse moves: a click, or a double click, stays ours.
        dragPending_ = !isMaximized();
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        pressedAt_ = event->globalPosition().toPoint();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TMainWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // As on a title bar: maximises, or gives back the size it had.
    if (event->button() == Qt::LeftButton && InDragStrip(event->position().toPoint())) {
        dragPending_ = dragging_ = false;
        if (isMaximized()) showNormal();
        else showMaximized();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->globalPosition().toPoint();
    if (dragPending_ && (event->buttons() & Qt::LeftButton) &&
        (at - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        dragPending_ = false;
        // Let the window manager move us where it can; otherwise follow the mouse ourselves.
        if (windowHandle() && windowHandle()->startSystemMove()) return;
        dragging_ = true;
    }
    if (dragging_) {
        move(at - dragOffset_);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TMainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    dragPending_ = dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}
