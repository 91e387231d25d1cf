// Start-up in a temporary program folder and the main window's controls.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>
#include <QtTest>

#include "conversion/Converter.h"
#include "gui/MainWindow.h"
#include "settings/Profile.h"
#include "settings/globals.h"
#include "support/TestSupport.h"
#include "gui/FormWidgets.h"
#include "gui/SkinControls.h"

// Each test builds its own TempProgramDir, ScriptedPresenter and TFormMain. The presenter collects
// the messages the form would show, so tests can compare their captions, texts and icons instead
// of waiting on dialogs.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before any test, so the fonts RegisterDesignFonts provides are present when the
    // tests compare font families.
    void initTestCase() { RegisterDesignFonts(); }

    // With no settings file the form starts, writes quillmere.ini and shows no message. Tahoma
    // becomes the global font, while TntStaticText1 keeps its own Times New Roman. Exactly one
    // input file type is read.
    void startWithoutSettingsCreatesThem()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TFormMain form;
        QVERIFY(!form.Terminated());
        QVERIFY(presenter.Messages.isEmpty());
        QVERIFY(QFile::exists(dir.File(QStringLiteral("quillmere.ini"))));
        QCOMPARE(Globals.Font, QStringLiteral("Tahoma"));
        QCOMPARE(form.RealButton4->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(form.TntStaticText1->font().family(), QStringLiteral("Times New Roman"));
        QCOMPARE(Globals.InputFileTypes.size(), 1);
    }

    // As the expected message shows, this folder lacks quillmere.dat. The form warns once in a box
    // captioned Error and marks itself terminated.
    void startWithoutMessageTableWarnsAndEnds()
    {
        TempProgramDir dir(false);
        ScriptedPresenter presenter;
        TFormMain form;
        QVERIFY(form.Terminated());
        QCOMPARE(presenter.Messages.size(), 1);
        const auto& m = presenter.Messages.first();
        QVERIFY(m.IsBox);
        QCOMPARE(m.Caption, QStringLiteral("Error"));
        QCOMPARE(m.Text, QStringLiteral("Cannot find \"%1\".\r\n\r\nPlease re-install Dunmarrow and try again.")
                             .arg(dir.File(QStringLiteral("quillmere.dat"))));
        // Only the icon bits are compared, masking off the button bits, so any button choice
        // passes as long as the icon is the warning one.
        QCOMPARE(m.Buttons & MB_ICONMASK, unsigned(MB_ICONWARNING));
        // Only the settings file was written.
        QCOMPARE(QDir(dir.Path()).entryList(QDir::Files), QStringList{QStringLiteral("quillmere.ini")});
    }

    // The program file is named with other letter case ("QuillMere") in a folder whose path has a
    // space. The settings and .dat files still come out as lower-case quillmere.* in that same
    // folder.
    void programFilesKeepTheFolderAsItIs()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("My Programs/Quillmere"));
        QVERIFY(QDir().mkpath(folder));
        const QString previous = ProgramFilePath();
        SetProgramFilePath(folder + QStringLiteral("/QuillMere"));
        QCOMPARE(SettingsFileName(), folder + QStringLiteral("/quillmere.ini"));
        QCOMPARE(ProgramSiblingFile(QStringLiteral(".dat")), folder + QStringLiteral("/quillmere.dat"));
        // Puts the program path back, so later tests see the path they started with.
        SetProgramFilePath(previous);
    }

    // A folder at the settings file's name makes writing it fail. Start-up still completes, with
    // exactly one "Unable to write" message naming that path.
    void unwritableSettingsStillStart()
    {
        TempProgramDir dir;
        QVERIFY(QDir().mkdir(dir.File(QStringLiteral("quillmere.ini"))));  // a folder where the file should be
        ScriptedPresenter presenter;
        TFormMain form;
        QVERIFY(!form.Terminated());
        QCOMPARE(presenter.Texts(), QStringList{QStringLiteral("Unable to write to %1").arg(SettingsFileName())});
    }

    // The .dat is rewritten with two entries, and both are taken. Each entry is a pair whose
    // second member is the pattern, so the second pattern read is "*.aiff".
    void hiddenInputTypesApplyFromTheFile()
    {
        TempProgramDir dir;
        QFile dat(dir.File(QStringLiteral("quillmere.dat")));
        QVERIFY(dat.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dat.write("[InputFileTypes]\nA=*.wav\nB=*.aiff\n");
        dat.close();
        ScriptedPresenter presenter;
        TFormMain form;
        QCOMPARE(Globals.InputFileTypes.size(), 2);
        QCOMPARE(Globals.InputFileTypes.at(1).second, QStringLiteral("*.aiff"));
    }

    // The window is 688 by 458 and frameless. Each table row holds a control and the rectangle it
    // must occupy relative to its parent, with Panel_Process at zero width before any progress.
    void controlsStandWhereTheWindowWasDesigned()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TFormMain form;
        QCOMPARE(form.size(), QSize(688, 458));
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        const struct {
            QWidget* w;
            QRect r;
        } table[] = {
            {form.Btn_Close, {660, 8, 21, 20}},      {form.Panel4, {1, 62, 686, 395}},
            {form.RealButton2, {528, 8, 62, 25}},    {form.Panel5, {11, 76, 664, 226}},
            {form.TntListFiles, {1, 21, 662, 203}},  {form.RealButton1, {30, 314, 75, 25}},
            {form.RealButton3, {103, 314, 74, 25}},  {form.RealButton4, {175, 314, 62, 25}},
            {form.RealButton5, {235, 314, 62, 25}},  {form.RealButton7, {295, 314, 62, 25}},
            {form.Shape_Process, {32, 354, 625, 17}}, {form.Panel_Process, {34, 356, 0, 14}},
        };
        // QCOMPARE inside the loop stops at the first control out of place and names it in the
        // failure.
        for (const auto& row : table) QCOMPARE(row.w->geometry(), row.r);
        QCOMPARE(form.Panel1->height(), 40);
        QCOMPARE(form.Panel3->height(), 24);
        QCOMPARE(form.Label2->pos(), QPoint(32, 376));
        QCOMPARE(form.Label_TotalRemaining->pos(), QPoint(126, 378));
        QCOMPARE(form.RealButton3->text(), QStringLiteral("&Remove "));
        QCOMPARE(form.Panel_Process->text(), QStringLiteral("0%"));
        QCOMPARE(form.TntListFiles->columnWidth(3), 185);
        QVERIFY(form.TntListFiles->isHeaderHidden());
        QCOMPARE(form.TntListFiles->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(form.ActionAddFiles->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(form.ActionEncode->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
        QCOMPARE(form.ActionClearList->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        // The overall progress range the converter starts with.
        QCOMPARE(form.Converter->Run.TotalProcess.Max(), 1000);
        QVERIFY(form.RealButton4->font().bold());
    }

    // Adds one file through a replaced open dialog and starts encoding. Closing must then be
    // refused with one Information message. After the batch ends, the MP3 exists and the window
    // closes.
    void closingIsRefusedWhileBusy()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TFormMain form;
        const QString source = dir.File(QStringLiteral("a.avi"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        Globals.Priority = 1;  // lame at normal priority: a busy machine must not starve it
        // The open dialog is replaced by a function, so no real dialog appears and the file list
        // is fixed.
        form.OpenDialog2 = [&] { return QStringList{source}; };
        form.ActionAddFiles->trigger();
        QCOMPARE(form.TntListFiles->topLevelItemCount(), 1);
        QCOMPARE(form.TntListFiles->topLevelItem(0)->text(0), QStringLiteral("a.avi"));
        QCOMPARE(form.TntListBox1->item(0)->text(), source);
        form.show();
        // The spy is made before the click, so a batch that ends quickly still has its BatchEnded
        // signal recorded.
        QSignalSpy ended(&form.Converter->Driver, &TConversionDriver::BatchEnded);
        form.RealButton4->click();
        QVERIFY(form.IsBusy());
        QCOMPARE(form.Label_FileName->text(), source);
        // close() returns false and the window stays visible while the converter is busy.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QCOMPARE(presenter.Texts(), QStringList{QStringLiteral("Please Stop the extract process first!")});
        QCOMPARE(presenter.Messages.first().Caption, QStringLiteral("Information"));
        // Waits up to 30 seconds for the batch to end before checking its MP3.
        QVERIFY(ended.wait(30000));
        QVERIFY(QFile::exists(dir.File(QStringLiteral("a.mp3"))));
        // The encode list held the WAV while it was encoded.
        QCOMPARE(form.ListViewFiles->topLevelItemCount(), 1);
        QCOMPARE(form.ListViewFiles->topLevelItem(0)->text(0), QStringLiteral("a.wav"));
        // Once the batch has ended, close() is accepted.
        QVERIFY(form.close());
    }

    // The same file added three times gives three entries. Removing needs a current item. Removal
    // and clearing keep the tree, the list box and the converter's list the same length, and show
    // no message.
    void removeAndClearTheList()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TFormMain form;
        const QString source = dir.File(QStringLiteral("a.avi"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        form.OpenDialog2 = [&] { return QStringList{source, source, source}; };
        form.RealButton1->click();
        QCOMPARE(form.TntListFiles->topLevelItemCount(), 3);
        form.RealButton3->click();  // nothing selected: nothing happens
        QCOMPARE(form.TntListFiles->topLevelItemCount(), 3);
        // Selecting the middle entry and removing it leaves two in every list, showing the three
        // lists are changed together.
        form.TntListFiles->setCurrentItem(form.TntListFiles->topLevelItem(1));
        form.RealButton3->click();
        QCOMPARE(form.TntListFiles->topLevelItemCount(), 2);
        QCOMPARE(form.TntListBox1->count(), 2);
        QCOMPARE(form.Converter->List.size(), 2);
        form.ActionClearList->trigger();
        QCOMPARE(form.TntListFiles->topLevelItemCount(), 0);
        QCOMPARE(form.TntListBox1->count(), 0);
        QVERIFY(form.Converter->List.isEmpty());
        QVERIFY(presenter.Messages.isEmpty());
    }

    // A press at y=30 lies in the drag strip, and a move of (40, 20) moves the window by the same
    // amount. A press at y=100 is below the strip and moves nothing.
    void dragStripMovesTheWindow()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TFormMain form;
        form.move(100, 100);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QPoint start = form.pos();
        QTest::mousePress(&form, Qt::LeftButton, {}, QPoint(200, 30));
        // The move event is built by hand so it carries the held left button in its button state,
        // as a real drag would.
        QMouseEvent move(QEvent::MouseMove, QPointF(240, 50), form.mapToGlobal(QPointF(240, 50)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &move);
        QTest::mouseRelease(&form, Qt::LeftButton, {}, QPoint(240, 50));
        // The press at (200, 30) and the move to (240, 50) give an offset of (40, 20), added to
        // the starting position.
        QCOMPARE(form.pos(), start + QPoint(40, 20));
        // Below the strip nothing moves.
        QTest::mousePress(&form, Qt::LeftButton, {}, QPoint(200, 100));
        QMouseEvent move2(QEvent::MouseMove, QPointF(260, 140), form.mapToGlobal(QPointF(260, 140)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &move2);
        // The position is still the one left by the first drag.
        QCOMPARE(form.pos(), start + QPoint(40, 20));
    }
};

// QTEST_MAIN creates a full QApplication, which the widgets need.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
