// Start-up in a temporary program folder and the main window's controls.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleTableInterface>
#include <QHeaderView>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSemaphore>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/WindowConverter.h"
#include "extract/MediaProbe.h"
#include "gui/MainWindow.h"
#include "support/ChapteredMedia.h"
#include "support/StartedWindow.h"
#include "settings/Profile.h"
#include "settings/Records.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "gui/FormWidgets.h"
#include "gui/SkinControls.h"
#include "gui/QtMessagePresenter.h"

namespace {

// The refusal each add or remove meets while a batch runs; busyWindowRefusesAdding expects it
// three times, for the drop, the Add Files action and the Remove action.
const QString kSorry = QStringLiteral("Can't add or delete file during extracting process!");

// Folders are read and files probed in the background: waits until the last one is listed or reported.
bool WaitUntilAdded(TMainWindow& form, int timeoutMs = 60000)
{
    // Adding() turns false once the last queued folder or file is through; callers wrap the result
    // in QVERIFY, so a run that never ends fails the test instead of hanging it.
    return RunUntil([&] { return !form.Converter->Sources.Adding(); }, timeoutMs);
}

// What the list shows: the rows, a cell's text and tooltip.
int ShownRows(const TMainWindow& form) { return form.SourceListView->model()->rowCount(); }
// Reads through the view's own model, the one the list draws, so it sees what the user sees;
// ToolTipRole gives the text a cut cell or a finished row shows on hover.
QString Cell(const TMainWindow& form, int row, int column, int role = Qt::DisplayRole)
{
    return form.SourceListView->model()->index(row, column).data(role).toString();
}
// Adds the whole row to the selection and leaves the current index alone; repeated calls add up,
// as deleteRemovesEverySelectedRow does with rows 0, 2 and 3.
void Select(TMainWindow& form, int row)
{
    form.SourceListView->selectionModel()->select(form.SourceListView->model()->index(row, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
}
// Moves the current index, which in the list's extended selection mode also selects that row;
// Remove and the folder actions act on it.
void MakeCurrent(TMainWindow& form, int row)
{
    form.SourceListView->setCurrentIndex(form.SourceListView->model()->index(row, 0));
}

// What a file manager's drop hands the window: a uri-list of local files.
void Drop(TMainWindow& form, const QStringList& paths)
{
    // The mime data lives on this frame for both events, which only point at it.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // The events go to the window itself, not the list: (30, 30) inside the list, mapped into
    // window coordinates, is where the drop lands.
    const QPoint at = form.SourceListView->mapTo(&form, QPoint(30, 30));
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    // Unaccepted, the enter would end a real drag here and no drop would follow. A failed QVERIFY
    // returns from Drop only; the test goes on with its failure recorded.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    // Accepted only says the window took the drop; what it lists, refuses or reports comes on
    // later turns of the event loop.
    QVERIFY(drop.isAccepted());
}

// Every file under the folder, by its path there, with its hash.
QMap<QString, QByteArray> Snapshot(const QString& root)
{
    // Keyed by the path below the root, leading slash kept: under root /tmp/u, /tmp/u/album/a.wma
    // is "/album/a.wma".
    QMap<QString, QByteArray> files;
    // Hidden files count, so a hidden part file left beside the sources changes the snapshot;
    // folders are not recorded, only the files in them.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Equal snapshots before and after mean no file was added, removed or changed anywhere
        // below the root.
        files.insert(path.mid(root.size()), FileHash(path));
    }
    return files;
}

// Calls back for each message window the program shows, as it comes up.
class TMessageFormWatcher : public QObject {
public:
    // Filters every object of the application from construction on; Qt drops the filter when the
    // watcher is destroyed, so its scope bounds what it sees.
    explicit TMessageFormWatcher(std::function<void(TMessageForm*)> shown) : shown_(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Show comes before the dialog's own event loop runs: callbacks that close it queue the
        // close, as the tests below do.
        if (event->type() == QEvent::Show)
            if (auto* form = qobject_cast<TMessageForm*>(watched)) shown_(form);
        // The Show event goes on to the dialog untouched.
        return false;
    }

private:
    std::function<void(TMessageForm*)> shown_;
};

// The darkest grey level of an image: where a caption's ink is.
int Darkest(const QImage& image)
{
    // Starts at white, 255, which an empty image also returns; qGray folds each pixel to 0..255
    // and the minimum is kept.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

} // namespace

// One settings object for every test: each window is built over it, and tests that change its
// fields after start change it for the window they run.
class TestMainWindow : public QObject {
    Q_OBJECT

    TSettings settings_;
private Q_SLOTS:
    // Runs once before the first test function, so every window below is built after the fonts are
    // in.
    void initTestCase() { RegisterDesignFonts(); }

    // A fresh program folder with no quillmere.ini: start-up must write one and start without a
    // message.
    void startWithoutSettingsCreatesThem()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QVERIFY(form.Started);
        QVERIFY(presenter.Messages.isEmpty());
        // The settings file was written by the start itself.
        QVERIFY(QFile::exists(dir.File(QStringLiteral("quillmere.ini"))));
        // The font named in the new settings and the one the buttons use agree; the title keeps a
        // face of its own.
        QCOMPARE(settings_.Program.Font, QStringLiteral("Tahoma"));
        QCOMPARE(form.GoButton->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(form.Title->font().family(), QStringLiteral("Times New Roman"));
        // The shipped table, the types it offers first.
        QVERIFY(settings_.Program.InputFileTypes.size() > 1);
        QCOMPARE(settings_.Program.InputFileTypes.first().first, QStringLiteral("All supported Files"));
    }

    void startWithoutMessageTableWarnsAndEnds()
    {
        // With false the folder lacks quillmere.dat, as the expected message shows.
        TempProgramDir dir(false);
        ScriptedPresenter presenter;
        // Start-up ends the program: main builds no window.
        QVERIFY(!StartProgram(settings_, presenter));
        QCOMPARE(presenter.Messages.size(), 1);
        const auto& m = presenter.Messages.first();
        QVERIFY(m.IsBox);
        QCOMPARE(m.Caption, QStringLiteral("Error"));
        // The text keeps its CRLF pairs and names the full path where the table was looked for.
        QCOMPARE(m.Text, QStringLiteral("Cannot find \"%1\".\r\n\r\nPlease re-install Quillmere and try again.")
                             .arg(dir.File(QStringLiteral("quillmere.dat"))));
        QCOMPARE(m.Kind, TMessageKind::Warning);
        // Only the settings file was written.
        QCOMPARE(QDir(dir.Path()).entryList(QDir::Files), QStringList{QStringLiteral("quillmere.ini")});
    }

    void programFilesKeepTheFolderAsItIs()
    {
        QTemporaryDir root;
        // A folder name with a blank and a program named in mixed case: the files beside it take
        // their lower-case names in that same folder.
        const QString folder = root.filePath(QStringLiteral("My Programs/Quillmere"));
        QVERIFY(QDir().mkpath(folder));
        const QString previous = ProgramFilePath();
        // E.g. ".../My Programs/Quillmere/QuillMere" gives ".../My
        // Programs/Quillmere/quillmere.ini" and ".../My Programs/Quillmere/quillmere.dat".
        SetProgramFilePath(folder + QStringLiteral("/QuillMere"));
        QCOMPARE(SettingsFileName(), folder + QStringLiteral("/quillmere.ini"));
        QCOMPARE(ProgramSiblingFile(QStringLiteral(".dat")), folder + QStringLiteral("/quillmere.dat"));
        // Put back so later tests find their own program folder.
        SetProgramFilePath(previous);
    }

    void installedCopyKeepsItsFilesInTheConfigFolder()
    {
        // bin/ without a table beside the program, share/quillmere/ with one.
        QTemporaryDir prefix, config;
        // The shape of an installed copy: the program in bin/, the table only in share/quillmere/.
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("share/quillmere")));
        const QString table = prefix.filePath(QStringLiteral("share/quillmere/quillmere.dat"));
        QVERIFY(QFile::copy(SourceDir() + QStringLiteral("/data/quillmere.dat"), table));
        // qgetenv gives a null array when the variable is unset, which the restore below tells
        // apart from one set empty.
        const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString previous = ProgramFilePath();
        // No quillmere.dat beside bin/quillmere, so the installed layout applies.
        SetProgramFilePath(prefix.filePath(QStringLiteral("bin/quillmere")));
        {
            ScriptedPresenter presenter;
            TStartedWindow form(settings_, presenter);
            QVERIFY2(form.Started, qPrintable(presenter.Texts().join(u'\n')));
            QVERIFY(presenter.Messages.isEmpty());
            QVERIFY(InstalledLayout());
            QCOMPARE(MessageTableFileName(), table);
            // Settings and list go under XDG_CONFIG_HOME/quillmere, not beside the program.
            QCOMPARE(SettingsFileName(), config.filePath(QStringLiteral("quillmere/quillmere.ini")));
            QCOMPARE(ListFileName(), config.filePath(QStringLiteral("quillmere/quillmere.lst")));
            // The manual stands with the table, not in a documentation folder an administrator may remove.
            QCOMPARE(HelpFileName(), prefix.filePath(QStringLiteral("share/quillmere/quillmere.html")));
            QVERIFY(QFile::exists(SettingsFileName()));
            // Start-up wrote nothing into bin/: an installed program's folder stays as it was.
            QCOMPARE(QDir(prefix.filePath(QStringLiteral("bin"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList());
            // A table beside the program makes it portable again, whatever is installed.
            QVERIFY(QFile::copy(table, prefix.filePath(QStringLiteral("bin/quillmere.dat"))));
            // The layout is judged at each call: the table now beside the program makes the same
            // run portable, and the settings move to bin/.
            QVERIFY(!InstalledLayout());
            QCOMPARE(SettingsFileName(), prefix.filePath(QStringLiteral("bin/quillmere.ini")));
        }
        SetProgramFilePath(previous);
        // Unset if it was unset, so later starts see the environment the test runner gave.
        if (previousConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", previousConfig);
    }

    void filesNamedAtStartAreListed()
    {
        TempProgramDir dir;
        // A name with a blank, given relative below, and a second one given in full.
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), dir.File(QStringLiteral("one film.avi"))));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wmv")), dir.File(QStringLiteral("two.wmv"))));
        const QString cwd = QDir::currentPath();
        // The relative name is resolved against this folder.
        QVERIFY(QDir::setCurrent(dir.Path()));
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        form.AddStartFiles({QStringLiteral("one film.avi"), dir.File(QStringLiteral("two.wmv"))});
        // Put back at once, before the background add ends: the relative name must have been made
        // absolute when it was handed over.
        QDir::setCurrent(cwd);
        QVERIFY(WaitUntilAdded(form));
        QVERIFY2(presenter.Messages.isEmpty(), qPrintable(presenter.Texts().join(u'\n')));
        QCOMPARE(ShownRows(form), 2);
        // Both listed in the order given, each by its absolute path.
        QCOMPARE(form.Converter->Sources.RowPaths(),
                 (QStringList{dir.File(QStringLiteral("one film.avi")), dir.File(QStringLiteral("two.wmv"))}));
    }

    void unwritableSettingsStillStart()
    {
        TempProgramDir dir;
        // A folder where the settings file should be: writing fails, start-up goes on and says so
        // once.
        QVERIFY(QDir().mkdir(dir.File(QStringLiteral("quillmere.ini"))));  // a folder where the file should be
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QVERIFY(form.Started);
        QCOMPARE(presenter.Texts(), QStringList{QStringLiteral("Unable to write to %1").arg(SettingsFileName())});
    }

    void hiddenInputTypesApplyFromTheFile()
    {
        TempProgramDir dir;
        QFile dat(dir.File(QStringLiteral("quillmere.dat")));
        QVERIFY(dat.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A table with only the input types section, two entries in the order written.
        dat.write("[InputFileTypes]\nA=*.wav\nB=*.aiff\n");
        dat.close();
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        // Two types, exactly the file's: the table in the program folder replaces the shipped one
        // rather than adding to it.
        QCOMPARE(settings_.Program.InputFileTypes.size(), 2);
        QCOMPARE(settings_.Program.InputFileTypes.at(1).second, QStringLiteral("*.aiff"));
    }

    void controlsStandWhereTheWindowWasDesigned()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        // The designed size, with no window manager frame: the window draws its own title strip.
        QCOMPARE(form.size(), QSize(688, 458));
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        // Each rectangle is in the parent's coordinates: the list at (1, 1) inside its frame, the
        // empty progress fill 0 wide at 0%.
        const struct {
            QWidget* w;
            QRect r;
        } table[] = {
            {form.CloseButton, {660, 8, 21, 20}},      {form.Body, {1, 62, 686, 395}},
            {form.HelpButton, {528, 8, 62, 25}},    {form.ListFrame, {11, 76, 664, 226}},
            {form.SourceListView, {1, 1, 662, 223}},  {form.AddButton, {30, 314, 75, 25}},
            {form.RemoveButton, {103, 314, 74, 25}},  {form.GoButton, {175, 314, 62, 25}},
            {form.StopButton, {235, 314, 62, 25}},  {form.OptionsButton, {295, 314, 62, 25}},
            {form.ProgressFrame, {32, 354, 625, 17}}, {form.ProgressFill, {34, 356, 0, 14}},
        };
        for (const auto& row : table) QCOMPARE(row.w->geometry(), row.r);
        QCOMPARE(form.Header->height(), 40);
        QCOMPARE(form.CurrentFileStrip->height(), 24);
        QCOMPARE(form.RemainingCaption->pos(), QPoint(32, 376));
        QCOMPARE(form.RemainingLabel->pos(), QPoint(126, 378));
        // The caption keeps its trailing blank as designed.
        QCOMPARE(form.RemoveButton->text(), QStringLiteral("&Remove "));
        QCOMPARE(form.ProgressFill->text(), QStringLiteral("0%"));
        // The status column after "Modified Date", the audio track after it.
        QCOMPARE(form.SourceListView->model()->columnCount(), 6);
        QCOMPARE(form.SourceListView->columnWidth(3), 115);
        QCOMPARE(form.SourceListView->columnWidth(TMainWindow::StatusColumn), 130);
        // No source with tracks to choose from: no track column.
        QVERIFY(form.SourceListView->isColumnHidden(TMainWindow::AudioTrackColumn));
        // The list's own header is the frame's title row: rows start where they were drawn.
        const QHeaderView* header = form.SourceListView->header();
        QVERIFY(!form.SourceListView->isHeaderHidden());
        QCOMPARE(header->height(), 20);
        // The list's rows begin at (1, 21) in its frame: a 1 pixel border and the 20 pixel header
        // above them.
        QCOMPARE(form.SourceListView->viewport()->mapTo(form.ListFrame, QPoint(0, 0)), QPoint(1, 21));
        QVERIFY(header->font().bold());
        QCOMPARE(form.SourceListView->selectionMode(), QAbstractItemView::ExtendedSelection);
        // The menu shortcuts are fixed keys, the same on every layout.
        QCOMPARE(form.AddFilesAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(form.EncodeAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
        QCOMPARE(form.ClearListAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        QVERIFY(form.GoButton->font().bold());
    }

    // Each column carries its title in the list's header, however far the list
    // is scrolled and whether or not the audio track column shows.
    void everyColumnIsTitled()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QTemporaryDir sources;
        // A source with two audio tracks, added later to bring the sixth column in.
        const QString tracks = sources.filePath(QStringLiteral("two.mkv"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("two-tracks.mkv")), tracks));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QHeaderView* header = form.SourceListView->header();
        const QStringList titles{QStringLiteral("File Name"), QStringLiteral("File path"), QStringLiteral("Size"),
                                 QStringLiteral("Modified Date"), QStringLiteral("Status"), QStringLiteral("Audio Track")};
        // A title counts as shown only if its section is neither hidden nor squeezed to no width.
        const auto shownTitles = [&] {
            QStringList shown;
            for (int column = 0; column < header->count(); ++column)
                if (!header->isSectionHidden(column) && header->sectionSize(column) > 0)
                    shown << header->model()->headerData(column, Qt::Horizontal).toString();
            return shown;
        };
        QVERIFY(header->isVisible());
        // Before any source, the five titles up to "Status".
        QCOMPARE(shownTitles(), titles.mid(0, 5));
        form.AddStartFiles({tracks});
        QVERIFY(WaitUntilAdded(form));
        // Adding the two-track source shows the sixth title too.
        QCOMPARE(shownTitles(), titles);
        // Scrolled to its far end, the titles scroll with their columns.
        QScrollBar* across = form.SourceListView->horizontalScrollBar();
        // Scrolled to its right end, the header's offset follows the scroll bar, so each title
        // stays over its column.
        across->setValue(across->maximum());
        QCOMPARE(header->offset(), across->value());
        const int last = TMainWindow::AudioTrackColumn;
        QCOMPARE(header->sectionViewportPosition(last), form.SourceListView->columnViewportPosition(last));
        // The last title starts inside the visible header, not past its right end.
        QVERIFY(header->sectionViewportPosition(last) < header->viewport()->width());
    }

    // What a screen reader finds: every control named and of its kind, the list
    // with its column titles, the progress as a bar with its value, the time left as text.
    void controlsAreNamedForAssistiveTechnology()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const struct {
            QWidget* w;
            QAccessible::Role role;
            const char* name;
        } table[] = {
            {form.CloseButton, QAccessible::PushButton, "Close"},   {form.MinimiseButton, QAccessible::PushButton, "Minimise"},
            {form.HelpButton, QAccessible::PushButton, "Help"},     {form.AddButton, QAccessible::PushButton, "Add Files"},
            {form.RemoveButton, QAccessible::PushButton, "Remove"}, {form.GoButton, QAccessible::PushButton, "Go"},
            {form.StopButton, QAccessible::PushButton, "Stop"},     {form.OptionsButton, QAccessible::PushButton, "Options"},
            {form.SourceListView, QAccessible::Tree, "Source files"}, {form.ProgressFill, QAccessible::ProgressBar, "Progress"},
            {form.RemainingLabel, QAccessible::StaticText, "Time Remaining:"},
        };
        for (const auto& row : table) {
            // Each control is asked as a screen reader would ask it.
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(row.w);
            QVERIFY2(control, row.name);
            QCOMPARE(control->role(), row.role);
            // Names carry no mnemonic sign and no trailing blank: "Remove" for the caption
            // "&Remove ".
            QCOMPARE(control->text(QAccessible::Name), QLatin1String(row.name));
        }
        // The caption itself keeps its blank.
        QCOMPARE(form.RemoveButton->text(), QStringLiteral("&Remove "));

        QAccessibleTableInterface* list = QAccessible::queryAccessibleInterface(form.SourceListView)->tableInterface();
        QVERIFY(list);
        const QStringList titles{QStringLiteral("File Name"), QStringLiteral("File path"), QStringLiteral("Size"),
                                 QStringLiteral("Modified Date"), QStringLiteral("Status")};
        QStringList described;
        // The table interface gives each column's description; the five shown titles are expected.
        for (int column = 0; column < titles.size(); ++column) described << list->columnDescription(column);
        QCOMPARE(described, titles);

        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(form.ProgressFill);
        QAccessibleValueInterface* value = bar->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toDouble(), 0.0);
        QCOMPARE(value->maximumValue().toDouble(), 100.0);
        // Progress comes in tenths of a percent: 425 reads as 42.5, between 0 and 100.
        form.ProgressChanged(425);
        QCOMPARE(value->currentValue().toDouble(), 42.5);
        // The bar's value text is the percentage the fill draws.
        QCOMPARE(bar->text(QAccessible::Value), form.ProgressFill->text());
        // The bar is as wide as its frame, not as its fill.
        QCOMPARE(bar->rect().size(), form.ProgressFrame->size());

        // The label's accessible name joins its caption and its value: "Time Remaining: 0:01:02".
        form.RemainingTimeChanged(QStringLiteral("0:01:02"));
        QCOMPARE(QAccessible::queryAccessibleInterface(form.RemainingLabel)->text(QAccessible::Name),
                 QStringLiteral("Time Remaining: 0:01:02"));
    }

    // A message opens centred over the main window, as its transient, also
    // while the program is not the active one (as Wayland may never say it is).
    void messagesOpenOverTheMainWindow()
    {
        TempProgramDir dir;
        ScriptedPresenter scripted;
        TStartedWindow form(settings_, scripted);
        // A place of its own, so the message's centre can be checked against it.
        form.move(40, 30);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The real presenter, so a real message window is shown.
        TQtMessagePresenter presenter;
        // Once with the window active, once with no active window at all.
        for (const bool active : {true, false}) {
            if (active) {
                form.activateWindow();
                QTRY_COMPARE(QApplication::activeWindow(), &form);
            } else {
                QApplication::setActiveWindow(nullptr);
                QCOMPARE(QApplication::activeWindow(), nullptr);
            }
            // Without an active window the owner is still the main window.
            QCOMPARE(DialogOwner(), &form);
            QWidget* owner = nullptr;
            QRect shown;
            // A new watcher each round, gone at the end of it, so the first round's one never sees
            // the second message.
            TMessageFormWatcher watcher([&](TMessageForm* message) {
                // Deferred to the message's own event loop, so done() ends a running dialog; tied
                // to the message, the call is dropped if it goes first.
                QTimer::singleShot(0, message, [&, message] {
                    owner = message->parentWidget();
                    shown = message->frameGeometry();
                    message->done(int(TAnswer::Ok));
                });
            });
            // Returns once the message has been answered through the queued call above.
            ShowMessageDialog(presenter, QStringLiteral("Where am I?"), QStringLiteral("Information"),
                              TMessageKind::Information, TButtons{TAnswer::Ok});
            QCOMPARE(owner, &form);
            // Centres may differ by rounding; up to 2 pixels either way is allowed.
            const QPoint off = shown.center() - form.frameGeometry().center();
            QVERIFY2(std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2,
                     qPrintable(QStringLiteral("active %1: the message stands %2,%3 off the window's centre")
                                    .arg(active).arg(off.x()).arg(off.y())));
        }
    }

    void closingIsRefusedWhileBusy()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        const QString source = dir.File(QStringLiteral("a.avi"));
        // A real source, converted by the encoder the settings name.
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        settings_.Program.Priority = 1;  // lame at normal priority: a busy machine must not starve it
        // The hook stands in for the open dialog; the Add Files action takes these paths.
        form.ChooseFiles = [&] { return QStringList{source}; };
        form.AddFilesAction->trigger();
        QVERIFY(WaitUntilAdded(form));
        QCOMPARE(ShownRows(form), 1);
        QCOMPARE(Cell(form, 0, 0), QStringLiteral("a.avi"));
        QCOMPARE(form.Converter->Sources.RowPaths(), QStringList{source});
        form.show();
        // The spy comes before Go, so no end of the batch is missed.
        QSignalSpy ended(&form.Converter->Driver, &TConversionDriver::BatchEnded);
        form.GoButton->click();
        // Busy right after the click: the batch started synchronously.
        QVERIFY(form.IsBusy());
        QCOMPARE(form.CurrentFileLabel->text(), source);
        // close() returns false while busy and the window stays shown, with one message.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QCOMPARE(presenter.Texts(), QStringList{QStringLiteral("Please Stop the extract process first!")});
        QCOMPARE(presenter.Messages.first().Caption, QStringLiteral("Information"));
        // Up to 30 seconds for the real conversion to end.
        QVERIFY(ended.wait(30000));
        QVERIFY(QFile::exists(dir.File(QStringLiteral("a.mp3"))));
        // A source without tags: its MP3 is titled after it.
        QCOMPARE(Cell(form, 0, 0, Qt::ToolTipRole), QStringLiteral("a"));
        // The list file names the WAV that was encoded.
        QCOMPARE(ReadFile(dir.File(QStringLiteral("quillmere.lst"))), dir.File(QStringLiteral("a.wav")).toUtf8() + "\r\n");
        // Idle again, the window closes.
        QVERIFY(form.close());
    }

    // While a batch runs (an encoder that works until stopped), nothing is added
    // or removed: the buttons are disabled, the shortcuts and a drop say why.
    void busyWindowRefusesAdding()
    {
        TempProgramDir dir;
        const QString hang = dir.File(QStringLiteral("lame-hang"));
        // The fake child as encoder: it starts its output and hangs until killed.
        QVERIFY(QFile::link(BinDir() + QStringLiteral("/quillmere_fakechild"), hang));
        // Written before start-up, so the window reads this encoder when it starts.
        WriteFile(dir.File(QStringLiteral("quillmere.ini")), QStringLiteral("[System]\nEncoder=%1\nPriority=1\n").arg(hang).toUtf8());
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QTemporaryDir user;
        const QString source = user.filePath(QStringLiteral("a.avi")), other = user.filePath(QStringLiteral("other.avi"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), other));
        // The user's folder as it was, for the comparison after the batch stops.
        const auto before = Snapshot(user.path());
        // Added directly, without the dialog or a drop.
        form.Converter->Sources.AddFiles({source});
        form.show();
        form.GoButton->click();
        // The batch is encoding once the driver has an encoder process.
        QVERIFY2(RunUntil([&] { return !form.Converter->Driver.EncoderProcessIds().isEmpty(); }, 30000),
                 qPrintable(presenter.Texts().join(u'\n')));
        // Add, Remove and Go are off; Stop is the one way on.
        for (QPushButton* b : {(QPushButton*)form.AddButton, (QPushButton*)form.RemoveButton, (QPushButton*)form.GoButton})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        QVERIFY(form.StopButton->isEnabled());
        Drop(form, {other});
        // The drop's refusal comes on a later turn, so it is waited for; the two actions after it
        // answer at once.
        QVERIFY2(RunUntil([&] { return presenter.Messages.size() == 1; }), qPrintable(presenter.Texts().join(u'\n')));
        form.AddFilesAction->trigger();
        Select(form, 0);
        form.RemoveAction->trigger();
        // Three refusals, one each for the drop, Add Files and Remove.
        QCOMPARE(presenter.Texts(), (QStringList{kSorry, kSorry, kSorry}));
        QCOMPARE(presenter.Messages.first().Caption, QStringLiteral("Sorry"));
        QCOMPARE(form.Converter->Sources.RowPaths(), QStringList{source});
        // The dropped file was not queued for later either.
        QCOMPARE(form.Converter->Sources.PendingCount(), 0);
        QVERIFY(form.IsBusy());

        // Scripted Yes for the stop question.
        presenter.Answer(TAnswer::Yes);
        form.StopButton->click();
        // Stopped: no longer busy, and the buttons come back.
        QVERIFY2(RunUntil([&] { return !form.IsBusy() && form.AddButton->isEnabled() && form.GoButton->isEnabled(); }, 30000),
                 qPrintable(presenter.Texts().join(u'\n')));
        // Neither source nor anything beside them changed: the stopped run left no WAV or MP3 in
        // the user's folder.
        QCOMPARE(Snapshot(user.path()), before);
    }

    // "&Stop" and "&Go" are refused, and "&Stop" asked, by the window; the
    // driver only stops once the user has said Yes, and then ends the batch
    // when its killed encoder is gone.
    void stopIsAskedAndGoRefusedByTheWindow()
    {
        TempProgramDir dir;
        const QString hang = dir.File(QStringLiteral("lame-hang"));
        QVERIFY(QFile::link(BinDir() + QStringLiteral("/quillmere_fakechild"), hang));
        WriteFile(dir.File(QStringLiteral("quillmere.ini")), QStringLiteral("[System]\nEncoder=%1\nPriority=1\n").arg(hang).toUtf8());
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        // Stop with no batch says so, as information.
        form.StopButton->click();
        QCOMPARE(presenter.Texts(), QStringList{QStringLiteral("NO running extracting process!")});
        QCOMPARE(presenter.Messages.first().Caption, QStringLiteral("Information"));
        // Cleared, so each check below sees only the messages that follow.
        presenter.Messages.clear();

        const QString source = dir.File(QStringLiteral("a.avi"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        form.Converter->Sources.AddFiles({source});
        QSignalSpy ended(&form.Converter->Driver, &TConversionDriver::BatchEnded);
        form.GoButton->click();
        QVERIFY2(RunUntil([&] { return !form.Converter->Driver.EncoderProcessIds().isEmpty(); }, 30000),
                 qPrintable(presenter.Texts().join(u'\n')));
        // The encoder's pid, to check later that it lives and then that it is gone.
        const pid_t encoder = pid_t(form.Converter->Driver.EncoderProcessIds().first());
        // Go's button is off while busy; this is the path its shortcut takes.
        form.StartBatch();   // the shortcut's way in: the button is disabled
        QCOMPARE(presenter.Texts(), QStringList{QStringLiteral("Extracting Process is already running!")});
        QCOMPARE(presenter.Messages.first().Caption, QStringLiteral("Information"));
        presenter.Messages.clear();

        // No: the question is asked and the batch goes on.
        presenter.Answer(TAnswer::No);
        form.StopButton->click();
        QCOMPARE(presenter.Messages.size(), 1);
        const TMessage& asked = presenter.Messages.first();
        QCOMPARE(asked.Text, QStringLiteral("Are you sure to stop extracting Mp3 files?"));
        QCOMPARE(asked.Caption, QStringLiteral("Stop Extracting files?"));
        QCOMPARE(asked.Buttons, (TButtons{TAnswer::Yes, TAnswer::No}));
        QCOMPARE(asked.Kind, TMessageKind::Confirmation);
        // Default button 1 is the second of Yes and No: Enter answers No.
        QCOMPARE(asked.DefaultButton, 1);
        QVERIFY(form.IsBusy());
        // Signal 0 only checks that the process exists: the encoder still runs after No.
        QVERIFY(::kill(encoder, 0) == 0);

        presenter.Answer(TAnswer::Yes);
        form.StopButton->click();
        // The end may already have been signalled during the click; wait() would then wait for a
        // second one.
        QVERIFY(ended.count() > 0 || ended.wait(30000));
        // The signal's first argument is true for a stopped batch.
        QVERIFY(ended.first().first().toBool());
        // A zombie still answers signal 0, so a failed check means the encoder was also reaped.
        QVERIFY(::kill(encoder, 0) != 0);   // gone and reaped
        QVERIFY(!form.IsBusy());
        // No part file, WAV or MP3 is left, hidden ones included.
        QCOMPARE(QDir(dir.Path()).entryList({QStringLiteral("*.quillmere-part"), QStringLiteral("*.wav"), QStringLiteral("*.mp3")},
                                            QDir::Files | QDir::Hidden),
                 QStringList());
        // A stopped batch has no end message.
        QCOMPARE(presenter.Messages.size(), 2);
    }

    // Each source's row tells how it went, through a real batch; its tooltip has the full text.
    void statusColumnThroughABatch_data()
    {
        QTest::addColumn<QStringList>("sources");   // "fixture>name", copied into the program folder
        QTest::addColumn<bool>("userMp3");          // "a.mp3" of the user's stands there, and is kept
        QTest::addColumn<bool>("stop");             // "&Stop" as soon as the batch runs
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("tips");      // what each row's tooltip starts with
        // Turns a list of literals into a QStringList.
        const auto l = [](std::initializer_list<const char*> texts) {
            QStringList list;
            for (const char* t : texts) list << QString::fromUtf8(t);
            return list;
        };
        // The same source twice: the second MP3 finds "a.mp3" taken and is written as "a (2).mp3".
        QTest::newRow("converted, the second under a name of its own")
            << l({"clip.avi>a.avi", "clip.avi>a.avi"}) << false << false << l({"converted", "converted as a (2).mp3"})
            << l({"a", "a"});
        // A source without audio fails, and the next one in the batch is still converted.
        QTest::newRow("failed, and the batch went on")
            << l({"video-only.avi>v.avi", "clip.avi>a.avi"}) << false << false << l({"failed: no audio track", "converted"})
            << l({"File doesn't have audio or audio format unsupported\n", "a"});
        // A user's "a.mp3" stands there and the question is answered No; the tooltip expected is
        // filled in by the test.
        QTest::newRow("skipped") << l({"clip.avi>a.avi"}) << true << false << l({"skipped (MP3 kept)"})
                                 << QStringList{QString()};
        // Stopped at once with one job at a time: the second row keeps an empty status.
        QTest::newRow("stopped, the next never reached") << l({"clip.avi>a.avi", "clip.wma>b.wma"}) << false << true
                                                         << l({"stopped", ""}) << l({"stopped", ""});
    }
    void statusColumnThroughABatch()
    {
        QFETCH(QStringList, sources);
        QFETCH(bool, userMp3);
        QFETCH(bool, stop);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, tips);
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        settings_.Program.Priority = 1;  // lame at normal priority: a busy machine must not starve it
        settings_.Program.Jobs = 1;      // one at a time: the rows after the first wait
        QStringList paths;
        for (const QString& source : sources) {
            // The part after '>' names the copy in the program folder.
            paths << dir.File(source.section(QLatin1Char('>'), 1));
            // A name that appears twice is copied only once.
            if (!QFile::exists(paths.last())) QVERIFY(QFile::copy(FixturePath(source.section(QLatin1Char('>'), 0, 0)), paths.last()));
        }
        const QString mine = dir.File(QStringLiteral("a.mp3"));
        if (userMp3) {
            WriteFile(mine, "the user's own");
            // The skipped row's tooltip is expected to start with the kept MP3's path.
            tips[0] = mine;
            presenter.Answer(TAnswer::No);   // "already exists": keep it
        }
        // Hashed before, to prove the user's file is untouched after.
        const QByteArray mineBefore = userMp3 ? FileHash(mine) : QByteArray();
        form.ChooseFiles = [&] { return paths; };
        form.AddFilesAction->trigger();
        QVERIFY(WaitUntilAdded(form));
        QCOMPARE(ShownRows(form), paths.size());
        // No status before Go.
        QCOMPARE(Cell(form, 0, TMainWindow::StatusColumn), QString());
        QSignalSpy ended(&form.Converter->Driver, &TConversionDriver::BatchEnded);
        form.GoButton->click();
        // What was said at Go, kept for the failure report.
        const QString said = presenter.Texts().join(QLatin1Char('|'));
        QVERIFY2(form.IsBusy(), qPrintable(said));
        // With one job, the second row waits while the first runs.
        if (paths.size() > 1) QCOMPARE(Cell(form, 1, TMainWindow::StatusColumn), QStringLiteral("waiting"));
        if (stop) {
            // The first row is extracting when Stop is pressed.
            QVERIFY(Cell(form, 0, TMainWindow::StatusColumn).startsWith(QStringLiteral("extracting")));
            presenter.Answer(TAnswer::Yes);   // "Are you sure to stop extracting Mp3 files?"
            form.StopButton->click();
        }
        QVERIFY2(ended.count() > 0 || ended.wait(60000), qPrintable(presenter.Texts().join(QLatin1Char('|'))));
        QStringList shown, tipShown;
        for (int row = 0; row < ShownRows(form); ++row) {
            shown << Cell(form, row, TMainWindow::StatusColumn);
            tipShown << Cell(form, row, 0, Qt::ToolTipRole);
        }
        const QString report = QStringLiteral("statuses: %1\ntooltips: %2\nsaid: %3")
                                   .arg(shown.join(QLatin1Char('|')), tipShown.join(QLatin1Char('|')),
                                        presenter.Texts().join(QLatin1Char('|')));
        QVERIFY2(shown == statuses, qPrintable(report));
        // An empty expected tip means no tooltip; any other must start the shown one.
        for (int row = 0; row < tips.size(); ++row)
            QVERIFY2(tips[row].isEmpty() ? tipShown[row].isEmpty() : tipShown[row].startsWith(tips[row]),
                     qPrintable(report + QStringLiteral("\nrow %1 expected: %2").arg(row).arg(tips[row])));
        // The user's MP3 is as it was, and no WAV file is left behind.
        if (userMp3) QCOMPARE(FileHash(mine), mineBefore);
        // No WAV is left in the program folder, whichever way the rows ended.
        QVERIFY2(QDir(dir.Path()).entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden).isEmpty(), qPrintable(report));
    }

    // One MP3 per chapter from the window: a folder named after the source,
    // one status for the source and a line per chapter in its tooltip.
    void chaptersSplitInTheWindow()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        settings_.Program.Priority = 1;
        settings_.Encoder.SplitChapters = true;
        QString source;
        // Builds a source with three chapters and returns the error text, empty on success.
        const QByteArray failed = chaptered::Make(dir.Path(), QStringLiteral("mkv"), &source);
        QVERIFY2(failed.isEmpty(), failed.constData());
        form.ChooseFiles = [&] { return QStringList{source}; };
        form.AddFilesAction->trigger();
        QVERIFY(WaitUntilAdded(form));
        QSignalSpy ended(&form.Converter->Driver, &TConversionDriver::BatchEnded);
        form.GoButton->click();
        QVERIFY2(ended.count() > 0 || ended.wait(60000), qPrintable(presenter.Texts().join(QLatin1Char('|'))));
        const QString tip = Cell(form, 0, 0, Qt::ToolTipRole);
        const QString report = Cell(form, 0, TMainWindow::StatusColumn) + QStringLiteral("\n") + tip +
                               QStringLiteral("\nsaid: ") + presenter.Texts().join(QLatin1Char('|'));
        QVERIFY2(Cell(form, 0, TMainWindow::StatusColumn) == QStringLiteral("converted: 3 chapters"), qPrintable(report));
        // The chapters go into a folder named after the source's base name.
        const QString folder = dir.File(QFileInfo(source).completeBaseName());
        for (int i = 0; i < 3; ++i) {
            // Each file is numbered two digits: chapter 1 is "01 " and its title.
            const QString mp3 = QStringLiteral("%1/%2 %3.mp3").arg(folder).arg(i + 1, 2, 10, QLatin1Char('0')).arg(chaptered::kTitles[i]);
            QVERIFY2(QFile::exists(mp3), qPrintable(mp3 + QStringLiteral("\n") + report));
            // The tooltip has a numbered line per chapter: "1. ", "2. ", "3. ".
            QVERIFY2(tip.contains(QStringLiteral("%1. ").arg(i + 1)), qPrintable(report));
        }
        QVERIFY2(QDir(dir.Path()).entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden).isEmpty(), qPrintable(report));
    }

    // The full bar and the last source stay on show while the end is told; then the display clears.
    void endMessageShowsTheFullBar()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        settings_.Program.Priority = 1;
        const QString source = dir.File(QStringLiteral("a.avi"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        form.ChooseFiles = [&] { return QStringList{source}; };
        form.AddFilesAction->trigger();
        QVERIFY(WaitUntilAdded(form));
        QString barWhileTold, fileWhileTold;
        // Runs as the end message is presented, so it reads the bar and label while the message is
        // up.
        presenter.OnNextMessage([&] {
            barWhileTold = form.ProgressFill->text();
            fileWhileTold = form.CurrentFileLabel->text();
        });
        form.GoButton->click();
        QTRY_VERIFY2_WITH_TIMEOUT(!presenter.Messages.isEmpty(), "no message at the end of the batch", 60000);
        const QString said = presenter.Texts().join(QLatin1Char('|'));
        QVERIFY2(said.contains(QStringLiteral("All works have been done!")), qPrintable(said));
        // The bar was full while the end was told.
        QCOMPARE(barWhileTold, QStringLiteral("100%"));
        QVERIFY2(fileWhileTold.contains(QStringLiteral("a.avi")), qPrintable(fileWhileTold));
        // Once the message is answered, the bar, current file and time left clear.
        QTRY_COMPARE(form.ProgressFill->text(), QStringLiteral("0%"));
        QCOMPARE(form.CurrentFileLabel->text(), QString());
        QCOMPARE(form.RemainingLabel->text(), QString());
    }

    // A mixed batch as the window shows it, for a look (QUILLMERE_SCREENS=folder).
    void screenshots()
    {
        const QString folder = QString::fromLocal8Bit(qgetenv("QUILLMERE_SCREENS"));
        // Only when asked for: the pictures go to the named folder.
        if (folder.isEmpty()) QSKIP("QUILLMERE_SCREENS is not set");
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        settings_.Program.Priority = 1;
        // The kept MP3 first: the scripted answer goes to the first message.
        const QStringList sources{QStringLiteral("clip.wma>kept.wma"), QStringLiteral("clip.avi>converted.avi"),
                                  QStringLiteral("video-only.avi>video only.avi"), QStringLiteral("clip.wmv>占用中 音楽.wmv"),
                                  QStringLiteral("two-tracks.mkv>two tracks.mkv")};
        QStringList paths;
        for (const QString& source : sources) {
            paths << dir.File(source.section(QLatin1Char('>'), 1));
            QVERIFY(QFile::copy(FixturePath(source.section(QLatin1Char('>'), 0, 0)), paths.last()));
        }
        // A user's MP3 beside the first source: "already exists" is asked, and the scripted No
        // keeps it.
        WriteFile(dir.File(QStringLiteral("kept.mp3")), "the user's own");
        presenter.Answer(TAnswer::No);
        form.ChooseFiles = [&] { return paths; };
        form.AddFilesAction->trigger();
        QVERIFY(WaitUntilAdded(form));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy ended(&form.Converter->Driver, &TConversionDriver::BatchEnded);
        form.GoButton->click();
        // The window as it looks right after Go.
        QVERIFY(form.grab().save(folder + QStringLiteral("/main-running.png")));
        QVERIFY2(ended.count() > 0 || ended.wait(60000), qPrintable(presenter.Texts().join(QLatin1Char('|'))));
        // The video-only row made current in the picture of the ended batch.
        MakeCurrent(form, 2);
        QVERIFY(form.grab().save(folder + QStringLiteral("/main-mixed-batch.png")));
    }

    void removeAndClearTheList()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        const QString source = dir.File(QStringLiteral("a.avi"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        // The same path three times: three rows, duplicates allowed.
        form.ChooseFiles = [&] { return QStringList{source, source, source}; };
        form.AddButton->click();
        QVERIFY(WaitUntilAdded(form));
        QCOMPARE(ShownRows(form), 3);
        // Remove with no row current or selected does nothing and says nothing.
        form.RemoveButton->click();  // nothing selected: nothing happens
        QCOMPARE(ShownRows(form), 3);
        // Entries compared by identity: all three name the same file, so only identity shows which
        // one left.
        const auto first = form.Converter->List.at(0), third = form.Converter->List.at(2);
        MakeCurrent(form, 1);
        form.RemoveButton->click();
        QCOMPARE(ShownRows(form), 2);
        QCOMPARE(form.Converter->Sources.RowPaths().size(), 2);
        QCOMPARE(form.Converter->List.size(), 2);
        // The entry at that row went, and no row is picked for the next press.
        QVERIFY(form.Converter->List.at(0) == first && form.Converter->List.at(1) == third);
        // No row is selected after a remove, so the next press removes nothing.
        QVERIFY(!form.SourceListView->selectionModel()->hasSelection());
        form.RemoveButton->click();
        QCOMPARE(ShownRows(form), 2);
        QVERIFY(presenter.Messages.isEmpty());
        // Ctrl+Del asks first; No keeps the list.
        presenter.Answer(TAnswer::No);
        form.ClearListAction->trigger();
        QCOMPARE(ShownRows(form), 2);
        presenter.Answer(TAnswer::Yes);
        form.ClearListAction->trigger();
        QCOMPARE(ShownRows(form), 0);
        QCOMPARE(form.Converter->Sources.RowPaths().size(), 0);
        QVERIFY(form.Converter->List.isEmpty());
        // The question was asked twice, for the No and the Yes.
        QCOMPARE(presenter.Texts(), (QStringList{QStringLiteral("Remove all files from the list?"),
                                                 QStringLiteral("Remove all files from the list?")}));
        QCOMPARE(presenter.Messages.first().Kind, TMessageKind::Confirmation);
        // An empty list is cleared without a question.
        form.ClearListAction->trigger();
        QCOMPARE(presenter.Messages.size(), 2);
    }

    // A folder converted before: the MP3s its sources made lie where this run
    // writes them, so they are left out, told once; an MP3 dropped on its own is listed.
    void dropFolderConvertedBefore()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QTemporaryDir user;
        const QString folder = user.filePath(QStringLiteral("album"));
        QVERIFY(QDir().mkpath(folder));
        // a.mp3 beside a.wma is what a.wma's own conversion would write there.
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wma")), folder + QStringLiteral("/a.wma")));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("in-mp3.mp3")), folder + QStringLiteral("/a.mp3")));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("in-mp3.mp3")), user.filePath(QStringLiteral("single.mp3"))));
        // The folder and, beside it, an MP3 dropped on its own.
        Drop(form, {folder, user.filePath(QStringLiteral("single.mp3"))});
        QVERIFY(WaitUntilAdded(form));
        // One message for the left-out MP3, on a later turn.
        QVERIFY2(RunUntil([&] { return presenter.Messages.size() == 1; }), qPrintable(presenter.Texts().join(u'\n')));
        // Waited out again after the message, so the rows below are read when the add is through.
        QVERIFY(WaitUntilAdded(form));
        QCOMPARE(form.Converter->Sources.RowPaths(),
                 (QStringList{folder + QStringLiteral("/a.wma"), user.filePath(QStringLiteral("single.mp3"))}));
        QVERIFY2(presenter.Texts().first().startsWith(QStringLiteral("1 MP3 file(s) in the folder were left out")),
                 qPrintable(presenter.Texts().join(u'\n')));
    }

    // Files chosen in the dialog go the dropped files' way: what is its own
    // conversion's MP3 is left out, told once, and a file that does not play is
    // reported by name once the add is through.
    void chosenFilesLeaveOutOwnMp3sAndReportRejected()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        const QString good = dir.File(QStringLiteral("good.avi")), bad = dir.File(QStringLiteral("bad.avi")),
                      mp3 = dir.File(QStringLiteral("done.mp3"));
        // Copies each fixture to its name: a playable film, a broken one and an MP3.
        for (const auto& [fixture, path] : {std::pair{"clip.avi", good}, {"not-media.avi", bad}, {"in-mp3.mp3", mp3}})
            QVERIFY(QFile::copy(FixturePath(QLatin1String(fixture)), path));
        form.ChooseFiles = [&] { return QStringList{good, bad, mp3}; };
        form.AddFilesAction->trigger();
        QVERIFY(WaitUntilAdded(form));
        // Two messages: one for the left-out MP3, one for the file that does not play.
        QVERIFY2(RunUntil([&] { return presenter.Messages.size() == 2; }), qPrintable(presenter.Texts().join(u'\n')));
        QCOMPARE(form.Converter->Sources.RowPaths(), QStringList{good});
        QStringList said = presenter.Texts();
        // Sorted, as the test leaves their order open: "1 MP3..." comes before "The File...".
        said.sort();
        QCOMPARE(said, (QStringList{QStringLiteral("1 MP3 file(s) in the folder were left out: each is the MP3 its own "
                                                   "conversion would write (converted before)."),
                                    QStringLiteral("The File format is unsupported by your system!\r\n Please make sure you can play it "
                                                   "back.\r\n\r\n") + bad}));
        // The unsupported file's message is an error, under its own caption.
        QVERIFY(std::any_of(presenter.Messages.begin(), presenter.Messages.end(), [](const auto& m) {
            return m.Caption == QStringLiteral("Unsupported Media Type") && m.Kind == TMessageKind::Error;
        }));
    }

    void dropFolderTree()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QTemporaryDir user;
        const QString root = user.filePath(QStringLiteral("drop"));
        // An empty folder and a hidden one in the dropped tree, and a folder beside it.
        for (const char* folder : {"drop/a", "drop/empty", "drop/.hidden", "other"})
            QVERIFY(QDir(user.path()).mkpath(QLatin1String(folder)));
        const struct {
            const char* fixture;
            const char* name;
        } files[] = {
            {"clip.avi", "drop/B clip.avi"},     {"clip.wmv", "drop/a/clip10.wmv"}, {"clip.wmv", "drop/a/clip2.wmv"},
            {"not-media.avi", "drop/a/broken.avi"}, {"clip.mpg", "drop/z.MPG"},        {"clip.avi", "drop/.hidden/h.avi"},
            {"clip.wma", "other/c.wma"},
        };
        for (const auto& f : files)
            QVERIFY(QFile::copy(FixturePath(QLatin1String(f.fixture)), user.filePath(QLatin1String(f.name))));
        // A text file and a fake WAV: neither is listed nor named in the message below.
        WriteFile(user.filePath(QStringLiteral("drop/a/notes.txt")), "not a film\n");
        WriteFile(user.filePath(QStringLiteral("drop/sound.wav")), "RIFF of someone else's\n");
        const auto before = Snapshot(user.path());

        // The tree, a file that is not there, and a single file beside the tree.
        Drop(form, {root, user.filePath(QStringLiteral("other/gone.avi")), user.filePath(QStringLiteral("other/c.wma"))});
        QVERIFY(WaitUntilAdded(form));
        QVERIFY2(RunUntil([&] { return presenter.Messages.size() == 1; }), qPrintable(presenter.Texts().join(u'\n')));
        QVERIFY(WaitUntilAdded(form));
        // Folders in name order, files that the open dialog offers; what does not play is reported.
        QCOMPARE(form.Converter->Sources.RowPaths(),
                 (QStringList{root + QStringLiteral("/a/clip2.wmv"), root + QStringLiteral("/a/clip10.wmv"),
                              root + QStringLiteral("/B clip.avi"), root + QStringLiteral("/z.MPG"),
                              user.filePath(QStringLiteral("other/c.wma"))}));
        QCOMPARE(ShownRows(form), 5);
        // One message for the drop, naming the files that were not listed: the gone one as not found.
        QCOMPARE(presenter.Texts(),
                 QStringList{QStringLiteral("The File format is unsupported by your system!\r\n"
                                            " Please make sure you can play it back.\r\n\r\n") +
                             root + QStringLiteral("/a/broken.avi\r\n\r\nThis file could not be added:\r\n\r\n") +
                             user.filePath(QStringLiteral("other/gone.avi")) + QStringLiteral(": not found")});
        // No "Adding" text stays in the strip after the add.
        QVERIFY(form.CurrentFileLabel->text().isEmpty());
        // The files are as they were and nothing was left beside them.
        QCOMPARE(Snapshot(user.path()), before);
        // The open dialog starts where the last of them came from; LastOpenDir is the batch's.
        const TProfile ini(SettingsFileName());
        QCOMPARE(ini.ReadString(QStringLiteral("System"), QStringLiteral("LastAddedDir"), QString()),
                 user.filePath(QStringLiteral("other")));
        QCOMPARE(ini.ReadString(QStringLiteral("System"), QStringLiteral("LastOpenDir"), QString()), QString());
    }

    void dropThousandFiles()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        form.show();
        QTemporaryDir user;
        const QString root = user.filePath(QStringLiteral("many"));
        QVERIFY(QDir().mkpath(root));
        // Hard links save copying a thousand files; a plain copy where linking fails.
        const QByteArray clip = QFile::encodeName(FixturePath(QStringLiteral("clip.wma")));
        QStringList expected;
        for (int i = 0; i < 1000; ++i) {
            // Named "take 0" to "take 999", in the order expected back.
            const QString name = root + QStringLiteral("/take %1.wma").arg(i);
            expected << name;
            if (::link(clip.constData(), QFile::encodeName(name).constData()) != 0)
                QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wma")), name));
        }
        Drop(form, {root});
        // Rows come while the rest are still being probed, and the strip counts them.
        QVERIFY(RunUntil([&] { return form.Converter->Sources.PendingCount() > 0; }));
        QVERIFY(RunUntil([&] { return ShownRows(form) > 0; }, 60000));
        // The strip counts as it goes: "Adding N of 1000 files...".
        QVERIFY2(form.CurrentFileLabel->text().startsWith(QStringLiteral("Adding ")) &&
                     form.CurrentFileLabel->text().endsWith(QStringLiteral(" of 1000 files...")),
                 qPrintable(form.CurrentFileLabel->text()));
        // Up to ten minutes for the thousand probes.
        QVERIFY(WaitUntilAdded(form, 600000));
        QVERIFY2(presenter.Messages.isEmpty(), qPrintable(presenter.Texts().join(u'\n')));
        // Creation order back: "take 2" before "take 10", so numbers in names compare by value.
        QCOMPARE(form.Converter->Sources.RowPaths(), expected);
        QCOMPARE(ShownRows(form), 1000);
        QVERIFY(form.CurrentFileLabel->text().isEmpty());
    }

    void goWaitsForFilesStillBeingAdded()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        settings_.Program.Priority = 1;
        const QString source = dir.File(QStringLiteral("late.wma"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wma")), source));
        // Holds the probe until released, so the add is still running when Go is pressed.
        QSemaphore probeMayEnd;
        form.Converter->Sources.SetProbe([&probeMayEnd](const QString& path) {
            // The bounded wait fails the probe with an unknown failure rather than hanging it.
            if (!probeMayEnd.tryAcquire(1, 60000)) return TProbeResult{{}, {}, {}, TFailure(TFailureReason::Unknown, path)};
            return ProbeMedia(path);
        });
        form.AddStartFiles({source});
        // The probe is held, so the file is still being added.
        QVERIFY(form.Converter->Sources.Adding());
        form.GoButton->click();
        // Go is remembered rather than refused: not busy and nothing said.
        QVERIFY(form.GoWhenAdded());
        QVERIFY(!form.IsBusy());
        QVERIFY(presenter.Messages.isEmpty());
        // The spy comes before the release, so the batch's end is not missed.
        QSignalSpy ended(&form.Converter->Driver, &TConversionDriver::BatchEnded);
        probeMayEnd.release();
        QVERIFY2(ended.wait(60000), qPrintable(presenter.Texts().join(u'\n')));
        // The remembered Go is spent once the batch has run.
        QVERIFY(!form.GoWhenAdded());
        QVERIFY2(QFile::exists(dir.File(QStringLiteral("late.mp3"))), qPrintable(presenter.Texts().join(u'\n')));
    }

    void deleteRemovesEverySelectedRow()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QList<QUrl> opened;
        // The hook records every URL the window opens and reports success.
        form.OpenUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        QStringList paths;
        for (const char* name : {"a.avi", "b.avi", "c.avi", "d.avi", "e.avi"}) {
            paths << dir.File(QLatin1String(name));
            QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), paths.last()));
        }
        form.ChooseFiles = [&] { return paths; };
        form.AddButton->click();
        QVERIFY(WaitUntilAdded(form));
        QCOMPARE(form.Converter->Sources.RowPaths(), paths);
        // The open dialog will start in the folder these came from.
        QCOMPARE(LastAddedFolder(), dir.Path());
        form.show();
        form.activateWindow();
        // Active, so the key presses reach the list.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.SourceListView->setFocus();
        // Rows a, c and d selected; Delete leaves b and e.
        for (int row : {0, 2, 3}) Select(form, row);
        QTest::keyClick(form.SourceListView, Qt::Key_Delete);
        QCOMPARE(form.Converter->Sources.RowPaths(), (QStringList{paths[1], paths[4]}));
        QCOMPARE(form.Converter->List.size(), 2);
        // The entry left second is e's, so the list and the rows stay in step.
        QCOMPARE(form.Converter->List.at(1)->SourcePath, paths[4]);
        QCOMPARE(ShownRows(form), 2);
        // Enter on a focused button presses it.
        form.SourceListView->clearSelection();
        MakeCurrent(form, 1);
        form.RemoveButton->setFocus();
        QTest::keyClick(form.RemoveButton, Qt::Key_Return);
        // Return on the focused Remove button removes the current row, e's.
        QVERIFY(RunUntil([&] { return form.Converter->Sources.RowCount() == 1; }));
        QCOMPARE(form.Converter->Sources.RowPaths(), QStringList{paths[1]});
        // The list's menu opens the folder that holds a file.
        MakeCurrent(form, 0);
        // Opens the folder that holds b: the program folder.
        form.OpenFolderAction->trigger();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir.Path())});
        QVERIFY2(presenter.Messages.isEmpty(), qPrintable(presenter.Texts().join(u'\n')));
    }

    void longNamesStayReadable()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // A path of eight repeated folders, far wider than the strip.
        const QString deep = QStringLiteral("/media/archive/") + QString(QStringLiteral("very long folder name/")).repeated(8) +
                             QStringLiteral("the film itself.avi");
        form.CurrentSourceChanged(deep);
        const QString shown = form.CurrentFileLabel->text();
        // Cut in the middle: the start and the file's name stay readable.
        QVERIFY2(shown != deep && shown.startsWith(QStringLiteral("/media/")) &&
                     shown.endsWith(QStringLiteral("the film itself.avi")),
                 qPrintable(shown));
        QVERIFY(form.CurrentFileLabel->geometry().right() < form.CurrentFileStrip->width());
        // The full path on hover.
        QCOMPARE(form.CurrentFileLabel->toolTip(), deep);

        // A cut cell shows its whole text as a tooltip.
        const QString folder = dir.File(QString(QStringLiteral("a rather long folder name ")).repeated(4));
        QVERIFY(QDir().mkpath(folder));
        const QString source = folder + QStringLiteral("/clip.avi");
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        form.AddStartFiles({source});
        QVERIFY(WaitUntilAdded(form));
        QCOMPARE(ShownRows(form), 1);
        const QModelIndex cell = form.SourceListView->model()->index(0, 1);
        const QPoint at = form.SourceListView->visualRect(cell).center();
        // A tooltip request at the cell's centre, sent to the list's viewport.
        QHelpEvent help(QEvent::ToolTip, at, form.SourceListView->viewport()->mapToGlobal(at));
        QApplication::sendEvent(form.SourceListView->viewport(), &help);
        // The path column shows the folder with a trailing slash, whole in its tooltip.
        QCOMPARE(QToolTip::text(), folder + QLatin1Char('/'));
        QToolTip::hideText();

        // Dragging the gap after a title widens its column; the titles follow.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QHeaderView* header = form.SourceListView->header();
        // The last pixel of the first title, where the drag takes hold.
        const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
        const int folderTitle = header->sectionViewportPosition(1);
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, 10));
        QMouseEvent move(QEvent::MouseMove, QPointF(edge + 60, 10), header->viewport()->mapToGlobal(QPointF(edge + 60, 10)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &move);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 60, 10));
        // The 60 pixel drag widens the first column from 150 to 210.
        QCOMPARE(form.SourceListView->columnWidth(0), 210);
        // The next title moves right by the same 60.
        QCOMPARE(header->sectionViewportPosition(1), folderTitle + 60);
    }

    void helpOpensTheManualWithoutAHelpFile()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QList<QUrl> opened;
        // What the hook reports; set false below to act out a desktop that opens nothing.
        bool opens = true;
        form.OpenUrl = [&](const QUrl& url) {
            opened << url;
            return opens;
        };
        const QString manual = dir.File(QStringLiteral("quillmere.html")), helpFile = dir.File(QStringLiteral("Quillmere.chm"));
        // Neither is there: the message says where the manual belongs.
        form.HelpButton->click();
        QVERIFY(opened.isEmpty());
        QVERIFY2(presenter.Messages.size() == 1, qPrintable(presenter.Texts().join(u'|')));
        QVERIFY2(presenter.Texts().constLast().contains(manual), qPrintable(presenter.Texts().join(u'|')));
        QVERIFY(QFile::copy(SourceDir() + QStringLiteral("/dist/quillmere.html"), manual));
        // With the manual there, it is opened.
        form.HelpButton->click();
        WriteFile(helpFile, "help");
        // With both, the help file comes first: two URLs, no new message.
        form.HelpButton->click();
        QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(manual), QUrl::fromLocalFile(helpFile)}));
        QCOMPARE(presenter.Messages.size(), 1);
        // Nothing opens either: the manual is tried after the help file, then its place is told.
        opened.clear();
        opens = false;
        // Nothing opens: the help file is tried, then the manual, then one message names where the
        // manual is.
        form.HelpButton->click();
        QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(helpFile), QUrl::fromLocalFile(manual)}));
        QCOMPARE(presenter.Messages.size(), 2);
        QVERIFY2(presenter.Texts().constLast().contains(manual), qPrintable(presenter.Texts().join(u'|')));
    }

    // Whether the desktop would show the manual: its default for web pages, or a
    // browser named for the session. Without one, opening it fails, and the
    // window tells where the manual is (above).
    void htmlProgramIsAskedOfTheDesktop()
    {
        QTemporaryDir bin;
        const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
        // Puts both variables back as they were, unset or set, whatever way the test ends.
        auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            if (browser.isNull()) qunsetenv("BROWSER");
            else qputenv("BROWSER", browser);
        });
        qunsetenv("BROWSER");
        // Only the temporary folder is searched, so the stub below is the xdg-mime found.
        qputenv("PATH", QFile::encodeName(bin.path()));
        const QString mime = bin.filePath(QStringLiteral("xdg-mime"));
        // The stub answers only the query for the text/html default, with a desktop entry: a
        // browser is known.
        WriteFile(mime, "#!/bin/sh\n[ \"$*\" = \"query default text/html\" ] || exit 2\necho firefox-esr.desktop\n", true);
        QVERIFY(DesktopOpensHtml());
        // An answer with no entry: no browser.
        WriteFile(mime, "#!/bin/sh\nexit 0\n", true);
        QVERIFY(!DesktopOpensHtml());
        // Opening then fails, as the window's help path expects.
        QVERIFY(!OpenOnDesktop(QUrl::fromLocalFile(bin.filePath(QStringLiteral("manual.html")))));
        // A browser named for the session is enough whatever xdg-mime says.
        qputenv("BROWSER", "w3m");
        QVERIFY(DesktopOpensHtml());
    }

    // A larger window gives its room to the list and its path column; the
    // controls below keep their distance to the bottom, those at the right to
    // the right edge; back at the least size, all stand as designed.
    void windowResizesAroundTheList()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The designed size is also the least size.
        QCOMPARE(form.minimumSize(), QSize(688, 458));
        QVERIFY(form.maximumWidth() > 688 && form.maximumHeight() > 458);
        QWidget* const controls[] = {form.CloseButton, form.MinimiseButton, form.Body, form.Header, form.HelpButton,
                                     form.CurrentFileStrip, form.ListFrame, form.SourceListView, form.AddButton,
                                     form.RemoveButton, form.GoButton, form.StopButton, form.OptionsButton,
                                     form.ProgressFrame, form.ProgressFill, form.RemainingCaption, form.RemainingLabel};
        // 500 tenths: the fill stands at half its frame.
        form.ProgressChanged(500);
        const int halfFill = form.ProgressFill->width();
        QList<QRect> designed;
        for (QWidget* w : controls) designed << w->geometry();
        const int folder = form.SourceListView->columnWidth(TSourceListModel::FolderColumn);

        // 1000 by 700: 312 wider and 242 taller than designed.
        const int wider = 312, taller = 242;
        form.resize(688 + wider, 458 + taller);
        // Waited for, as the new layout may come on a later turn.
        QTRY_COMPARE(form.ListFrame->size(), QSize(664 + wider, 226 + taller));
        QCOMPARE(form.SourceListView->size(), QSize(662 + wider, 223 + taller));
        // All the extra width goes to the path column.
        QCOMPARE(form.SourceListView->columnWidth(TSourceListModel::FolderColumn), folder + wider);
        QCOMPARE(form.CloseButton->pos(), QPoint(660 + wider, 8));
        QCOMPARE(form.HelpButton->pos(), QPoint(528 + wider, 8));
        QCOMPARE(form.Header->width(), 684 + wider);
        // Go keeps its x and keeps 144 pixels to the bottom: 314 + 242.
        QCOMPARE(form.GoButton->pos(), QPoint(175, 314 + taller));
        QCOMPARE(form.ProgressFrame->geometry(), QRect(32, 354 + taller, 625 + wider, 17));
        // Still half, of a wider frame.
        QVERIFY(form.ProgressFill->width() > halfFill);
        QCOMPARE(form.RemainingLabel->pos(), QPoint(126, 378 + taller));

        form.resize(688, 458);
        QTRY_COMPARE(form.ListFrame->size(), QSize(664, 226));
        // Back at the least size, every control stands as designed.
        for (size_t i = 0; i < std::size(controls); ++i)
            QVERIFY2(controls[i]->geometry() == designed[int(i)], qPrintable(controls[i]->objectName()));
        QCOMPARE(form.SourceListView->columnWidth(TSourceListModel::FolderColumn), folder);

        // Without a window manager that resizes, the lower right corner follows the mouse;
        // it does not go below the least size.
        auto* corner = form.findChildren<TResizeGrip*>().value(0);
        for (TResizeGrip* grip : form.findChildren<TResizeGrip*>())
            if (grip->Edges() == (Qt::RightEdge | Qt::BottomEdge)) corner = grip;
        QVERIFY(corner && corner->isVisible());
        // The corner's bottom right is the window's.
        QCOMPARE(corner->mapTo(&form, QPoint(corner->width(), corner->height())), QPoint(688, 458));
        const QPoint start(corner->width() / 2, corner->height() / 2);
        const auto drag = [&](QPoint by) {
            QTest::mousePress(corner, Qt::LeftButton, {}, start);
            QMouseEvent move(QEvent::MouseMove, QPointF(start + by), corner->mapToGlobal(QPointF(start + by)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(corner, &move);
            QTest::mouseRelease(corner, Qt::LeftButton, {}, start + by);
        };
        // Dragged 100 right and 40 down: 788 by 498.
        drag(QPoint(100, 40));
        QTRY_COMPARE(form.size(), QSize(788, 498));
        // Dragged far up and left: it stops at the least size.
        drag(QPoint(-400, -400));
        QTRY_COMPARE(form.size(), QSize(688, 458));

        // A double click on the drag strip maximises, as on a title bar, and gives the size back.
        QTest::mouseDClick(&form, Qt::LeftButton, {}, QPoint(200, 30));
        QTRY_VERIFY(form.isMaximized());
        // No corner grip while maximised.
        QVERIFY(!corner->isVisible());
        QTest::mouseDClick(&form, Qt::LeftButton, {}, QPoint(200, 30));
        QTRY_VERIFY(!form.isMaximized());
        QTRY_COMPARE(form.size(), QSize(688, 458));
    }

    // Size, place and the maximised state go to [Form] on closing and come back at the next start.
    void sizeAndPlaceOutliveTheWindow()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        {
            TStartedWindow form(settings_, presenter);
            // A size and place of its own.
            form.setGeometry(40, 30, 720, 520);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QVERIFY(form.close());
        }
        const TProfile saved(SettingsFileName());
        const auto key = [&](const char* name) { return saved.ReadString(QStringLiteral("Form"), QLatin1String(name), QString()); };
        // Saved as text, "0" for not maximised.
        QCOMPARE((QStringList{key("x"), key("y"), key("width"), key("height"), key("maximized")}),
                 (QStringList{QStringLiteral("40"), QStringLiteral("30"), QStringLiteral("720"), QStringLiteral("520"), QStringLiteral("0")}));
        {
            TStartedWindow form(settings_, presenter);
            QCOMPARE(form.geometry(), QRect(40, 30, 720, 520));
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // The list widens with the window: 662 + 32 = 694.
            QTRY_COMPARE(form.SourceListView->width(), 662 + 720 - 688);
            form.showMaximized();
            QTRY_VERIFY(form.isMaximized());
            QVERIFY(form.close());
        }
        const TProfile maximised(SettingsFileName());
        QCOMPARE(maximised.ReadString(QStringLiteral("Form"), QStringLiteral("maximized"), QString()), QStringLiteral("1"));
        // The size it goes back to, not the screen's.
        QCOMPARE(maximised.ReadInteger(QStringLiteral("Form"), QStringLiteral("width"), 0), 720);
        {
            TStartedWindow form(settings_, presenter);
            form.show();
            QTRY_VERIFY(form.isMaximized());
            // Un-maximised, the saved 720 by 520 comes back.
            form.showNormal();
            QTRY_COMPARE(form.size(), QSize(720, 520));
        }
        QVERIFY(presenter.Messages.isEmpty());
    }

    void dragStripMovesTheWindow()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        form.move(100, 100);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QPoint start = form.pos();
        // Pressed on the strip, dragged from (200, 30) to (240, 50): the window moves by (40, 20).
        QTest::mousePress(&form, Qt::LeftButton, {}, QPoint(200, 30));
        QMouseEvent move(QEvent::MouseMove, QPointF(240, 50), form.mapToGlobal(QPointF(240, 50)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &move);
        QTest::mouseRelease(&form, Qt::LeftButton, {}, QPoint(240, 50));
        QCOMPARE(form.pos(), start + QPoint(40, 20));
        // The title in the header below the strip drags too.
        const QPoint title = form.Title->mapTo(&form, form.Title->rect().center());
        QTest::mousePress(form.Title, Qt::LeftButton, {}, form.Title->rect().center());
        // From the title, a move of (-20, 10): (40, 20) becomes (20, 30) from the start.
        QMouseEvent onTitle(QEvent::MouseMove, QPointF(title + QPoint(-20, 10)),
                            form.mapToGlobal(QPointF(title + QPoint(-20, 10))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &onTitle);
        QTest::mouseRelease(&form, Qt::LeftButton, {}, title + QPoint(-20, 10));
        QCOMPARE(form.pos(), start + QPoint(20, 30));
        // Below the header, and on the header's Help button, nothing moves.
        for (const QPoint at : {QPoint(200, 140), form.HelpButton->mapTo(&form, QPoint(5, 5))}) {
            QTest::mousePress(&form, Qt::LeftButton, {}, at);
            QMouseEvent move2(QEvent::MouseMove, QPointF(at + QPoint(60, 40)), form.mapToGlobal(QPointF(at + QPoint(60, 40))),
                              Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&form, &move2);
            QTest::mouseRelease(&form, Qt::LeftButton, {}, at + QPoint(60, 40));
            QCOMPARE(form.pos(), start + QPoint(20, 30));
        }
        // The minimise button beside the close button, skinned alike, minimises.
        QCOMPARE(form.MinimiseButton->size(), form.CloseButton->size());
        QCOMPARE(form.MinimiseButton->y(), form.CloseButton->y());
        QVERIFY(form.MinimiseButton->geometry().right() < form.CloseButton->x());
        form.MinimiseButton->click();
        // The window is minimised.
        QVERIFY(form.windowState() & Qt::WindowMinimized);
    }

    // Where the window stood when it closed is where the next start puts it,
    // unless no screen shows that place any more.
    void positionIsSavedAndRestored_data()
    {
        QTest::addColumn<QPoint>("closedAt");
        QTest::addColumn<bool>("onScreen");
        QTest::newRow("on the screen") << QPoint(37, 21) << true;
        // A place no screen shows: the next start ignores it.
        QTest::newRow("off every screen") << QPoint(-5000, 4000) << false;
    }
    void positionIsSavedAndRestored()
    {
        QFETCH(QPoint, closedAt);
        QFETCH(bool, onScreen);
        TempProgramDir dir;
        ScriptedPresenter presenter;
        QPoint centre;
        {
            TStartedWindow form(settings_, presenter);
            // Where a fresh window stands, the fallback when the saved place is off every screen.
            centre = form.pos();
            form.move(closedAt);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QVERIFY(form.close());
        }
        const TProfile ini(SettingsFileName());
        // 9999 as default, so a missing key cannot pass.
        QCOMPARE(QPoint(ini.ReadInteger(QStringLiteral("Form"), QStringLiteral("x"), 9999),
                        ini.ReadInteger(QStringLiteral("Form"), QStringLiteral("y"), 9999)),
                 closedAt);
        TStartedWindow again(settings_, presenter);
        // The saved place if on a screen, else the fresh window's.
        QCOMPARE(again.pos(), onScreen ? closedAt : centre);
        QCOMPARE(again.size(), QSize(688, 458));
        QVERIFY(presenter.Messages.isEmpty());
    }

    // Disabled buttons look it; each names its keys; the list has the focus at
    // start, not Help; F1 is Help.
    void buttonsShowTheirStateAndKeys()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QList<QUrl> opened;
        form.OpenUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The list has the focus at start.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.SourceListView));

        for (TSkinButton* button : {form.AddButton, form.RemoveButton, form.GoButton, form.HelpButton}) {
            // Each button drawn enabled, then disabled, then enabled again.
            const QImage enabled = button->grab().toImage();
            button->setEnabled(false);
            const QImage disabled = button->grab().toImage();
            button->setEnabled(true);
            QVERIFY2(enabled != disabled, qPrintable(button->text()));
            // The caption is greyed: its darkest ink is far lighter than the enabled caption's.
            QVERIFY2(Darkest(disabled) > Darkest(enabled) + 60,
                     qPrintable(QStringLiteral("%1: darkest %2 enabled, %3 disabled")
                                    .arg(button->text()).arg(Darkest(enabled)).arg(Darkest(disabled))));
            // So is the frame: grey, no longer the skin's blue.
            const QRgb edge = disabled.pixel(disabled.width() / 2, 0);
            // Equal red, green and blue: grey.
            QVERIFY2(qRed(edge) == qGreen(edge) && qGreen(edge) == qBlue(edge), qPrintable(button->text()));
        }

        const struct {
            TSkinButton* button;
            QStringList keys;
        } tips[] = {{form.AddButton, {QStringLiteral("Ctrl+O"), QStringLiteral("Alt+A")}},
                    {form.RemoveButton, {QStringLiteral("Del"), QStringLiteral("Alt+R")}},
                    {form.GoButton, {QStringLiteral("Alt+G")}},
                    {form.StopButton, {QStringLiteral("Alt+S")}},
                    {form.OptionsButton, {QStringLiteral("Alt+O")}},
                    {form.ClearListButton, {QStringLiteral("Ctrl+Del")}},
                    {form.HelpButton, {QStringLiteral("F1")}}};
        for (const auto& tip : tips)
            for (const QString& key : tip.keys)
                QVERIFY2(tip.button->toolTip().contains(key), qPrintable(tip.button->toolTip()));

        QVERIFY(QFile::copy(SourceDir() + QStringLiteral("/dist/quillmere.html"), dir.File(QStringLiteral("quillmere.html"))));
        // F1 with the list focused opens the manual.
        QTest::keyClick(form.SourceListView, Qt::Key_F1);
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir.File(QStringLiteral("quillmere.html")))});
        QVERIFY(presenter.Messages.isEmpty());
    }

    // The list's menu opens the folder a row's MP3 goes to: the source's own, or the output folder.
    void openOutputFolder()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QList<QUrl> opened;
        form.OpenUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        QTemporaryDir sources, output;
        const QString source = sources.filePath(QStringLiteral("a.avi"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        form.AddStartFiles({source});
        QVERIFY(WaitUntilAdded(form));
        QVERIFY(form.ListMenu->actions().contains(form.OpenOutputFolderAction));
        form.SourceListView->setCurrentIndex(form.Converter->Sources.index(0, 0));
        // With output beside the source, the source's folder opens.
        form.OpenOutputFolderAction->trigger();
        // Changed after start: the next trigger reads the output folder from these settings.
        settings_.Encoder.UseInputDir = false;
        settings_.Encoder.OutDir = output.path() + QLatin1Char('/');
        form.OpenOutputFolderAction->trigger();
        // The output folder opens without its trailing slash.
        QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(sources.path()), QUrl::fromLocalFile(output.path())}));
    }

    // The row's menu offers its audio tracks, the one converted checked; an action chooses through the model.
    void audioTrackMenuChoosesTheTrack()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QTemporaryDir sources;
        const QString source = sources.filePath(QStringLiteral("two.mkv")), single = sources.filePath(QStringLiteral("one.ogg"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("two-tracks.mkv")), source));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("in-vorbis.ogg")), single));
        form.AddStartFiles({source, single});
        QVERIFY(WaitUntilAdded(form));
        TSourceListModel& model = form.Converter->Sources;
        const QModelIndex cell = model.index(0, TMainWindow::AudioTrackColumn);
        // Before any choice the cell shows track 2.
        QCOMPARE(cell.data().toString(), QStringLiteral("2: fra Vorbis stereo"));
        // A source with tracks to choose from brings the column, the path giving it room.
        QVERIFY(!form.SourceListView->isColumnHidden(TMainWindow::AudioTrackColumn));
        // With the track column shown, the path column narrows to 80.
        QCOMPARE(form.SourceListView->columnWidth(TSourceListModel::FolderColumn), 80);
        QVERIFY(!form.SourceListView->header()->isSectionHidden(TMainWindow::AudioTrackColumn));
        QVERIFY(form.ListMenu->actions().contains(form.AudioTrackMenu->menuAction()));
        // The menu is filled for row 0, the two-track source.
        form.FillAudioTrackMenu(form.AudioTrackMenu, 0);
        const QList<QAction*> actions = form.AudioTrackMenu->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QStringLiteral("1: eng Vorbis stereo"));
        // The menu adds the track's title, "(Doublage)"; the cell does not.
        QCOMPARE(actions[1]->text(), QStringLiteral("2: fra Vorbis stereo (Doublage)"));
        // The converted track is checked.
        QVERIFY(!actions[0]->isChecked() && actions[1]->isChecked());
        actions[0]->trigger();
        QCOMPARE(cell.data().toString(), QStringLiteral("1: eng Vorbis stereo"));
        // The choice is stored as the track's number, 1.
        QCOMPARE(model.Row(0).Entry->AudioChoice, 1);
        // The language setting is read as the row is shown; the user's choice stays.
        settings_.Encoder.AudioLanguages = QStringLiteral("fra");
        QCOMPARE(cell.data().toString(), QStringLiteral("1: eng Vorbis stereo"));
        // Choice 0 on row 0: the cell shows the fra track the setting asks for.
        QVERIFY(model.ChooseAudioTrack(0, 0));
        QCOMPARE(cell.data().toString(), QStringLiteral("2: fra Vorbis stereo"));
        // Emptied, so later tests start without a language preference.
        settings_.Encoder.AudioLanguages.clear();
        // One track: nothing to choose.
        form.FillAudioTrackMenu(form.AudioTrackMenu, 1);
        // One track: the menu stays empty and the cell blank.
        QVERIFY(form.AudioTrackMenu->isEmpty());
        QCOMPARE(model.index(1, TMainWindow::AudioTrackColumn).data().toString(), QString());
        // Without it the column goes and the path has its width back.
        model.RemoveRow(0);
        QVERIFY(form.SourceListView->isColumnHidden(TMainWindow::AudioTrackColumn));
        QVERIFY(form.SourceListView->header()->isSectionHidden(TMainWindow::AudioTrackColumn));
        QCOMPARE(form.SourceListView->columnWidth(TSourceListModel::FolderColumn), 190);
    }

    // The batch ends while "Are you sure...?" is open: the question closes, as
    // answered No, before the end message comes up; the batch was not stopped.
    void stopQuestionClosesWhenTheBatchEnds()
    {
        TempProgramDir dir;
        const QString encoder = dir.File(QStringLiteral("lame-copy"));
        QVERIFY(QFile::link(BinDir() + QStringLiteral("/quillmere_fakechild"), encoder));
        const QString gate = dir.File(QStringLiteral("gate"));
        // A FIFO the fake encoder is handed through ENGINE_FAKE_GATE.
        QCOMPARE(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        // Set in this process before Go, so the encoder it starts inherits it.
        qputenv("ENGINE_FAKE_GATE", QFile::encodeName(gate));
        int gateFd = -1;
        // Unsets the gate and closes the FIFO however the test ends.
        auto restore = qScopeGuard([&] {
            qunsetenv("ENGINE_FAKE_GATE");
            if (gateFd >= 0) ::close(gateFd);
        });
        WriteFile(dir.File(QStringLiteral("quillmere.ini")),
                  QStringLiteral("[System]\nEncoder=%1\nPriority=1\n").arg(encoder).toUtf8());
        // Real message windows, so the question runs its own event loop while the batch goes on.
        TQtMessagePresenter dialogs;
        TStartedWindow form(settings_, dialogs);
        const QString source = dir.File(QStringLiteral("a.avi"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        form.Converter->Sources.AddFiles({source});
        form.show();
        QSignalSpy ended(&form.Converter->Driver, &TConversionDriver::BatchEnded);
        form.GoButton->click();
        QVERIFY(RunUntil([&] { return !form.Converter->Driver.EncoderProcessIds().isEmpty(); }, 30000));

        QStringList titles;
        QPointer<TMessageForm> question;
        bool questionOpenUnderTheEnd = false;
        // Watches both messages: the question, then the end message.
        TMessageFormWatcher watcher([&](TMessageForm* shown) {
            titles << shown->windowTitle();
            if (shown->windowTitle() == QStringLiteral("Stop Extracting files?")) {
                question = shown;
                // The encoder goes on, and the batch ends, while the question is open.
                gateFd = ::open(QFile::encodeName(gate).constData(), O_RDWR | O_CLOEXEC);
                return;
            }
            // Set when the end message shows: was the question still up under it?
            questionOpenUnderTheEnd = question && question->isVisible();
            // Never leave the test waiting on a question that stayed open.
            QMetaObject::invokeMethod(
                shown,
                [shown, question] {
                    shown->done(int(TAnswer::Ok));
                    // A question still open then is closed as No.
                    if (question && question->isVisible()) question->done(int(TAnswer::No));
                },
                Qt::QueuedConnection);
        });
        // The click returns once the question has been closed.
        form.StopButton->click();   // returns once the question has been closed
        QVERIFY2(ended.count() > 0 || ended.wait(30000), qPrintable(titles.join(u'|')));
        // The end of the batch is told from a turn of the window's own.
        QTRY_COMPARE(titles.size(), 2);
        QCOMPARE(titles.first(), QStringLiteral("Stop Extracting files?"));
        // The end message's caption, whichever of the two the batch gave.
        QVERIFY2(titles.last() == QStringLiteral("Congratulation") || titles.last() == QStringLiteral("Information"),
                 qPrintable(titles.join(u'|')));
        // The question was closed before the end message showed.
        QVERIFY(!questionOpenUnderTheEnd);
        // Not stopped: the question closed as No.
        QCOMPARE(ended.first().first().toBool(), false);   // not stopped: the answer was No
        QVERIFY(!form.IsBusy());
    }
};

// QTEST_MAIN makes a QApplication, which these widget tests need.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
