// Message dialogs, window geometry, fonts, scaling and file queries.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "settings/MessageTables.h"
#include "settings/Profile.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "core/Clock.h"
#include "core/FileQueries.h"
#include "gui/FormWidgets.h"
#include "conversion/OutputPlanner.h"
#include "gui/QtMessagePresenter.h"
#include "gui/MainWindow.h"
#include "support/StartedWindow.h"
#include "gui/SkinControls.h"

// Lets TButtons be a test-data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TButtons)

class TestUiHelpers : public QObject {
    Q_OBJECT

    TSettings settings_;
private Q_SLOTS:
    // Runs once, before any form or fill below is created.
    void initTestCase() { RegisterDesignFonts(); }

    // For each set of buttons: the answer for Enter, for Escape and for closing the window. The
    // close box gives Cancel in every row, even where no Cancel button exists; Escape gives Cancel
    // when there is one, otherwise No or the lone Ok.
    void dialogKeys_data()
    {
        QTest::addColumn<TButtons>("buttons");
        QTest::addColumn<int>("enter");
        QTest::addColumn<int>("escape");
        QTest::addColumn<int>("closeBox");
        // Empty buttons: the overwrite question as the batch asks it.
        QTest::newRow("Yes No") << TButtons{TAnswer::Yes, TAnswer::No} << int(TAnswer::Yes) << int(TAnswer::No) << int(TAnswer::Cancel);
        QTest::newRow("OK alone") << TButtons{TAnswer::Ok} << int(TAnswer::Ok) << int(TAnswer::Ok) << int(TAnswer::Cancel);
        QTest::newRow("Retry Cancel") << TButtons{TAnswer::Retry, TAnswer::Cancel} << int(TAnswer::Retry) << int(TAnswer::Cancel) << int(TAnswer::Cancel);
        // Escape picks Cancel although Yes to All is the last button.
        QTest::newRow("Yes No Cancel Yes to All") << TButtons{TAnswer::Yes, TAnswer::No, TAnswer::Cancel, TAnswer::YesToAll} << int(TAnswer::Yes) << int(TAnswer::Cancel)
                                            << int(TAnswer::Cancel);
        // Enter never replaces a file.
        QTest::newRow("overwrite question") << TButtons{} << int(TAnswer::No) << int(TAnswer::Cancel) << int(TAnswer::Cancel);
    }

    void dialogKeys()
    {
        QFETCH(TButtons, buttons);
        QFETCH(int, enter);
        QFETCH(int, escape);
        QFETCH(int, closeBox);
        // Each press gets a new form, so results never carry over; -100 marks a form that never
        // became visible and fails the comparison.
        auto answer = [&](auto press) -> int {
            // An empty button set selects the batch's overwrite question instead of the generic
            // dialog.
            std::unique_ptr<TMessageForm> form(CreateMessageForm(
                buttons.IsEmpty() ? OverwriteQuestion(QStringLiteral("/m/a.mp3"))
                                  : DialogMessage(QStringLiteral("text"), QStringLiteral("Caption"), TMessageKind::Confirmation, buttons)));
            form->show();
            if (!QTest::qWaitForWindowExposed(form.get())) return -100;
            press(form.get());
            return form->result();
        };
        // Return goes to the focused control, normally a button, falling back to the form itself.
        QCOMPARE(answer([](QWidget* w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return); }), enter);
        QCOMPARE(answer([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }), escape);
        QCOMPARE(answer([](QWidget* w) { w->close(); }), closeBox);
    }

    // findChildren returns the buttons in child order, so index 3 is "N&o to All" and index 4 is
    // "Yes to &All".
    void dialogButtonsInOrder()
    {
        std::unique_ptr<TMessageForm> form(CreateMessageForm(OverwriteQuestion(QStringLiteral("x"))));
        QStringList captions;
        for (QPushButton* b : form->findChildren<QPushButton*>()) captions << b->text();
        QCOMPARE(captions, (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No"), QStringLiteral("Cancel"),
                                        QStringLiteral("N&o to All"), QStringLiteral("Yes to &All")}));
        QCOMPARE(form->windowTitle(), QStringLiteral("Overwrite file?"));
        // The text is found through the label's object name; the file name is shown in double
        // quotes.
        QCOMPARE(form->findChild<QLabel*>(QStringLiteral("Message"))->text(),
                 QStringLiteral("File \"x\" already exists.\n\nAre you sure you want to overwrite it?"));
        form->findChildren<QPushButton*>().at(3)->click();
        QCOMPARE(form->result(), int(TAnswer::NoToAll));
        form->findChildren<QPushButton*>().at(4)->click();
        QCOMPARE(form->result(), int(TAnswer::YesToAll));
    }

    void messageBoxDefaults()
    {
        // The last field is a button index: 1 picks the second button, No; the default of 0 picks
        // the lone Ok.
        const auto box = [](TButtons buttons, int defaultButton = 0) {
            return TMessage{true, QString(), QString(), TMessageKind::Confirmation, buttons, defaultButton};
        };
        QCOMPARE(DefaultAnswer(box({TAnswer::Yes, TAnswer::No}, 1)), TAnswer::No);
        QCOMPARE(DefaultAnswer(box({TAnswer::Yes, TAnswer::No, TAnswer::Cancel}, 1)), TAnswer::No);
        QCOMPARE(DefaultAnswer(box({TAnswer::Ok})), TAnswer::Ok);
        QCOMPARE(EscapeAnswer(box({TAnswer::Yes, TAnswer::No, TAnswer::Cancel})), TAnswer::Cancel);
        QCOMPARE(EscapeAnswer(box({TAnswer::Ok})), TAnswer::Ok);
        // A Yes/No box without Cancel closes as No.
        QCOMPARE(CloseAnswer(box({TAnswer::Yes, TAnswer::No})), TAnswer::No);
    }

    void geometryIsClampedToTheScreen_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("placed");
        // The screen size the rows are worked out for; the test passes the same size to
        // ClampToScreen.
        const QSize screen(1280, 800);
        Q_UNUSED(screen);
        QTest::newRow("fits") << QRect(100, 50, 688, 458) << QRect(100, 50, 688, 458);
        QTest::newRow("wider than the screen") << QRect(200, 0, 2000, 458) << QRect(0, 0, 1280, 458);
        QTest::newRow("negative x") << QRect(-50, 10, 688, 458) << QRect(0, 10, 688, 458);
        // Pushed back to fit: x = 1280 - 688 = 592, y = 800 - 458 = 342, size unchanged.
        QTest::newRow("off the bottom right") << QRect(1000, 700, 688, 458) << QRect(592, 342, 688, 458);
    }

    void geometryIsClampedToTheScreen()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, placed);
        QCOMPARE(ClampToScreen(stored, QSize(1280, 800)), placed);
    }

    void restoreWindowGeometryReadsTheSection()
    {
        TempProgramDir dir;
        QFile ini(SettingsFileName());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // x = -50 is clamped to 0; width 300 is read; height "abc" is not a number, so the widget
        // keeps its height of 150.
        ini.write("[Form]\nx=-50\ny=20\nwidth=300\nheight=abc\n");
        ini.close();
        QWidget w;
        w.setGeometry(10, 10, 200, 150);
        QVERIFY(RestoreWindowGeometry(QStringLiteral("Form"), &w, QString()));
        QCOMPARE(w.geometry(), QRect(0, 20, 300, 150));
        QVERIFY(!(w.windowState() & Qt::WindowMaximized));
    }

    // Where the platform keeps windows' places to itself (Wayland), only the
    // size and the state are written and read; a place stored earlier stays.
    void geometryWithoutThePlace()
    {
        TempProgramDir dir;
        // A place stored by an earlier run.
        WriteFile(SettingsFileName(), "[Form]\nx=300\ny=200\n");
        QWidget w;
        w.setGeometry(10, 20, 400, 300);
        // With false, x stays 300 rather than becoming 10; width, height and maximized = 0 are
        // still written.
        SaveWindowGeometry(QStringLiteral("Form"), &w, QString(), false);
        const TProfile saved(SettingsFileName());
        QCOMPARE(saved.ReadInteger(QStringLiteral("Form"), QStringLiteral("x"), -1), 300);
        QCOMPARE(saved.ReadInteger(QStringLiteral("Form"), QStringLiteral("width"), -1), 400);
        QCOMPARE(saved.ReadInteger(QStringLiteral("Form"), QStringLiteral("height"), -1), 300);
        QCOMPARE(saved.ReadInteger(QStringLiteral("Form"), QStringLiteral("maximized"), -1), 0);
        QWidget next;
        next.setGeometry(50, 60, 200, 100);
        // With false only the size is applied: the place 50,60 stays; without that argument the
        // stored place 300,200 is applied as well.
        QVERIFY(RestoreWindowGeometry(QStringLiteral("Form"), &next, QString(), false));
        QCOMPARE(next.geometry(), QRect(50, 60, 400, 300));
        QVERIFY(RestoreWindowGeometry(QStringLiteral("Form"), &next, QString()));
        QCOMPARE(next.geometry(), QRect(300, 200, 400, 300));
    }

    void scalingToTheScreen()
    {
        QWidget form;
        form.resize(343, 367);
        auto* free = new QPushButton(&form);
        free->setObjectName(QStringLiteral("free"));
        free->setGeometry(8, 20, 137, 25);
        auto* right = new QPushButton(&form);
        right->setObjectName(QStringLiteral("right"));
        right->setGeometry(250, 300, 75, 25);
        SetAnchors(right, AnchorRight | AnchorBottom);
        auto* label = new QLabel(QStringLiteral("Current bitrate"), &form);
        label->setObjectName(QStringLiteral("label"));
        label->setGeometry(8, 60, 90, 13);
        SetSizedToText(label, true);
        const int labelWidth = label->width();
        auto* edit = new QLineEdit(&form);
        edit->setObjectName(QStringLiteral("edit"));
        edit->setGeometry(8, 80, 100, 21);
        auto* memo = new QPlainTextEdit(&form);
        memo->setObjectName(QStringLiteral("memo"));
        memo->setGeometry(8, 110, 100, 40);

        // Equal resolutions change nothing.
        ScaleWindowToScreen(&form, 96, 96);
        QCOMPARE(free->geometry(), QRect(8, 20, 137, 25));

        // 120/96 = 1.25: the form's 343 x 367 becomes 428.75 x 458.75, shown as 429 x 459, and the
        // free button 8,20,137,25 becomes 10,25,171,31.
        ScaleWindowToScreen(&form, 96, 120);
        QCOMPARE(form.size(), QSize(429, 459));
        QCOMPARE(free->geometry(), QRect(10, 25, 171, 31));
        // Anchored right and bottom: keeps its distance to those edges, scaled.
        QCOMPARE(right->width(), 94);
        // The right and bottom gaps (18 and 42 px) are scaled and measured back from the new
        // edges, with the width 75 -> 94 and height 25 -> 31.
        QCOMPARE(right->x(), (429 - 94) - ScaleValue(343 - 75 - 250, 120, 96));
        QCOMPARE(right->y(), (459 - 31) - ScaleValue(367 - 25 - 300, 120, 96));
        // A label sized to its text keeps its width, and the single-line edit keeps its height of
        // 21 while its width 100 becomes 125; the memo's 40 becomes 50.
        QCOMPARE(label->width(), labelWidth);
        QCOMPARE(edit->height(), 21);
        QCOMPARE(edit->width(), 125);
        QCOMPARE(memo->height(), 50);
    }

    void replaceFontNameTouchesOnlyTheOldName()
    {
        QWidget form;
        QFont design(QStringLiteral("MS Sans Serif"));
        form.setFont(design);
        auto* inherits = new QLabel(QStringLiteral("a"), &form);
        auto* own = new QLabel(QStringLiteral("b"), &form);
        own->setFont(QFont(QStringLiteral("Times New Roman")));
        // A family not installed is not applied: the inheriting label keeps the old family.
        ReplaceFontFamily(&form, QStringLiteral("MS Sans Serif"), QStringLiteral("NoSuchFontAnywhere"));
        QCOMPARE(inherits->font().family(), QStringLiteral("MS Sans Serif"));
        ReplaceFontFamily(&form, QStringLiteral("MS Sans Serif"), QStringLiteral("Tahoma"));
        QCOMPARE(inherits->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(own->font().family(), QStringLiteral("Times New Roman"));
        QCOMPARE(form.font().family(), QStringLiteral("MS Sans Serif"));  // the control's own font stays
    }

    // The fill's caption is drawn whole or not at all: a narrow fill shows no glyph fragment.
    void progressCaptionWholeOrNot_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("width");
        // Widths from too narrow for any glyph up to wider than either caption, for the shortest
        // and longest captions.
        for (int width : {3, 6, 9, 14, 20, 40, 622}) {
            QTest::addRow("1%% in %d", width) << QStringLiteral("1%") << width;
            QTest::addRow("100%% in %d", width) << QStringLiteral("100%") << width;
        }
    }
    void progressCaptionWholeOrNot()
    {
        QFETCH(QString, caption);
        QFETCH(int, width);
        // Bounding box of all pixels darker than grey 150, i.e. the caption's ink.
        auto ink = [](const QImage& img) {
            QRect box;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qGray(img.pixel(x, y)) < 150) box |= QRect(x, y, 1, 1);
            return box;
        };
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(11);
        TSkinProgressFill fill(caption);
        fill.setFont(font);
        fill.setAlignment(Qt::AlignCenter);
        fill.resize(200, 14);
        // At 200 px wide the whole caption fits, giving the reference ink width.
        const QRect whole = ink(fill.grab().toImage());
        QVERIFY(!whole.isEmpty());
        fill.resize(width, 14);
        const QRect shown = ink(fill.grab().toImage());
        QVERIFY2(shown.isEmpty() || shown.width() == whole.width(),
                 qPrintable(QStringLiteral("%1 px of a %2 px caption").arg(shown.width()).arg(whole.width())));
        // A fill with room for it shows it.
        if (width >= whole.width() + 4) QCOMPARE(shown.width(), whole.width());
    }

    void fullProgressStaysInsideItsFrame()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        // After ProgressChanged at each per-mille value, the fill must be empty or lie inside the
        // frame's 1-px border.
        for (int perMille : {0, 10, 500, 999, 1000}) {
            form.ProgressChanged(perMille);
            const QRect frame = form.ProgressFrame->geometry(), fill = form.ProgressFill->geometry();
            QVERIFY2(fill.isEmpty() || frame.adjusted(1, 1, -1, -1).contains(fill),
                     qPrintable(QStringLiteral("at %1 per mille the fill spans x %2..%3, the frame's inside %4..%5")
                                    .arg(perMille).arg(fill.left()).arg(fill.right()).arg(frame.left() + 1).arg(frame.right() - 1)));
        }
        // At 1000 the fill's right edge is x + width - 1 = frame.right() - 1, the last column
        // inside the border.
        QCOMPARE(form.ProgressFill->width(), form.ProgressFrame->geometry().right() - form.ProgressFill->x());
    }

    void inputFileTypes_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("listed") << QStringLiteral(".avi") << true;
        QTest::newRow("upper case") << QStringLiteral(".AVI") << true;
        QTest::newRow("substring") << QStringLiteral(".av") << true;
        QTest::newRow("not listed") << QStringLiteral(".wav") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void inputFileTypes()
    {
        QFETCH(QString, extension);
        QFETCH(bool, admitted);
        // Matched case-insensitively against the filter "Video (*.AVI;*.wmv)": ".AVI" and ".avi"
        // match, ".av" matches as part of ".AVI", ".wav" does not, and an empty extension never
        // does.
        settings_.Program.InputFileTypes = {{QStringLiteral("1"), QStringLiteral("Video (*.AVI;*.wmv)")}};
        QCOMPARE(IsInputFileType(settings_.Program, extension), admitted);
        // With no file types listed, nothing is admitted.
        settings_.Program.InputFileTypes.clear();
        QVERIFY(!IsInputFileType(settings_.Program, QStringLiteral(".avi")));
    }

    void fileQueries()
    {
        TempProgramDir dir;
        const QString path = dir.File(QStringLiteral("f.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1234567, 'x'));
        f.close();
        QCOMPARE(GetFileSize64(path), qint64(1234567));
        QCOMPARE(GetFileSize64(dir.File(QStringLiteral("missing"))), qint64(-1));
        // A link shows its target's size; a dangling one is still something at that path.
        QVERIFY(QFile::link(path, dir.File(QStringLiteral("link.bin"))));
        QCOMPARE(GetFileSize64(dir.File(QStringLiteral("link.bin"))), qint64(1234567));
        QVERIFY(QFile::link(dir.File(QStringLiteral("gone")), dir.File(QStringLiteral("dangling"))));
        // The dangling link's size is the link's own size, not -1.
        QVERIFY(GetFileSize64(dir.File(QStringLiteral("dangling"))) > 0);
        QCOMPARE(FormatFileSize(1234567), QLocale().toString(1234567.0, 'f', 0));
        // Captures the default locale so it can be put back after the two fixed locales are tried.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(FormatFileSize(1234567), QStringLiteral("1,234,567"));
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(FormatFileSize(1234567), QStringLiteral("1.234.567"));
        QLocale::setDefault(previous);
        // The modification time is shown in local time, to the minute.
        const QDateTime modified = GetFileDateTime(path);
        QCOMPARE(modified.timeSpec(), Qt::LocalTime);
        // The file was just written, so its time is within a minute of now.
        QVERIFY(qAbs(modified.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(FormatFileDate(modified), QLocale().toString(modified.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                                               QLocale().toString(modified.time(), QLocale::ShortFormat));
    }

    void timeTexts()
    {
        using namespace std::chrono;
        // Hours are not zero-padded; minutes and seconds always have two digits.
        QCOMPARE(FormatTimeSpan(seconds(90)), QStringLiteral("0:01:30"));
        // A remaining time of a day or more keeps all its hours.
        QCOMPARE(FormatTimeSpan(hours(24) - seconds(1)), QStringLiteral("23:59:59"));
        QCOMPARE(FormatTimeSpan(hours(25)), QStringLiteral("25:00:00"));
        QCOMPARE(FormatTimeSpan(hours(100) + minutes(2)), QStringLiteral("100:02:00"));
        // 59999 ms shows as 59 seconds: the part below a second is dropped, not rounded.
        QCOMPARE(FormatTimeSpan(milliseconds(59999)), QStringLiteral("0:00:59"));
        // Halves go to the even neighbour: 2.5 -> 2, 3.5 -> 4, -0.5 -> 0.
        QCOMPARE(RoundHalfEven(2.5), 2LL);
        QCOMPARE(RoundHalfEven(3.5), 4LL);
        QCOMPARE(RoundHalfEven(-0.5), 0LL);
    }
};

QTEST_MAIN(TestUiHelpers)
#include "tst_gui_helpers.moc"
