// The encoder options dialog: what it shows, what it stores, and what it refuses.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <optional>

#include "settings/LameArguments.h"
#include "settings/SettingsStore.h"
#include "gui/OptionsDialog.h"
#include "support/TestSupport.h"
#include "gui/FormWidgets.h"
#include "gui/SkinControls.h"

namespace {


// Runs action on the options dialog once the main window's options command shows it.
void WhenShown(QWidget* main, std::function<void(TOptionsDialog*)> action)
{
    // The timer is parented to the main window, so it is destroyed with the window even if it
    // never finds the dialog.
    auto* timer = new QTimer(main);
    // The lambda captures by copy and cannot change a plain captured int, so the tick count lives
    // behind a shared pointer that every copy of the lambda shares.
    auto ticks = std::make_shared<int>(0);
    // The poll runs every 10 ms from the event loop, so it can only find the dialog while the
    // caller that opened the dialog keeps events flowing.
    QObject::connect(timer, &QTimer::timeout, main, [=] {
        auto* dialog = main->findChild<TOptionsDialog*>();
        if (dialog && dialog->isVisible()) {
            // Stopping the timer prevents a second timeout from running the action twice.
            // deleteLater defers the deletion until control is back in the event loop, so the
            // timer is not freed while its own slot is running.
            timer->deleteLater();
            timer->stop();
            // The action runs only once the dialog is both found and visible, so clicks and key
            // presses reach a widget that is on screen.
            action(dialog);
        } else if (++*ticks > 1000) {
            timer->deleteLater();
            timer->stop();
            // Records a failure against this file instead of polling forever when the options
            // command never shows the dialog.
            QTest::qFail("the options dialog was not shown", __FILE__, __LINE__);
        }
    });
    // The first check happens 10 ms after this call, so the caller has time to start the call that
    // opens the dialog.
    timer->start(10);
}

// Reads the literal as UTF-8, so expected texts compare equal to what the dialog shows.
QString Text(const char* text) { return QString::fromUtf8(text); }

} // namespace

// A Qt Test object whose private slots are run as tests in order. init runs before each test, and
// every slot named with _data supplies the rows for the test of the same name. settings_ is the
// one settings object that the tests hand to the dialog, and init resets it every time.
class TestLameOptions : public QObject {
    Q_OBJECT

    TSettings settings_;

private Q_SLOTS:
    void init()
    {
        // Every test starts under the C locale, so decimal points are dots. frequencyLeftByTheUser
        // changes the default locale for each of its rows, and this line undoes that before the
        // next test.
        QLocale::setDefault(QLocale::c());
        // Resets settings_ to its defaults, so the fields that one test changes do not carry over
        // into the next.
        InitSettings(settings_);
    }

    // Checks the defaults the dialog shows, the grey VBR page, and how the preview follows the
    // bitrate slider.
    void initialStateAndPreview()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        // Built without a parent and never shown. SettingsToControls alone has to fill every
        // control.
        TOptionsDialog dialog(nullptr, settings_, presenter);
        dialog.SettingsToControls();
        // The preview is awaited with RunUntil instead of being read at once, so an update that
        // arrives a little later still counts.
        QVERIFY(RunUntil([&] { return dialog.PreviewField->text() == Text(" -b 128 -m j"); }));
        QCOMPARE(dialog.BitrateLabel->text(), Text("Current bitrate: 128 kbit"));
        QCOMPARE(dialog.VbrMaxBitrateLabel->text(), Text("Current bitrate: 320 kbit"));
        QVERIFY(!dialog.VbrBox->isChecked());
        QVERIFY(dialog.VbrBox->isEnabled());  // VBR can be chosen
        // With VBR available there must be no label that explains why it is disabled.
        QVERIFY(!dialog.findChild<QLabel*>(Text("LabelVbrDisabled")));
        // While the VBR box is unticked, every control that belongs to VBR or ABR is disabled, and
        // the object name of any control still enabled is printed.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 dialog.VbrMaxBitrateSlider, dialog.VbrQualitySpin, dialog.VbrUseAbrBox,
                 dialog.VbrDisableTagBox, dialog.VbrStrictMinBox, dialog.AbrTargetSpin})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(dialog.VbrMaxBitrateGroup->CaptionGrey());
        QVERIFY(dialog.VbrQualityGroup->CaptionGrey());

        // Slider position 1 is expected to mean 8 kbit, both in the preview and in the label.
        dialog.BitrateSlider->setValue(1);
        QVERIFY(RunUntil([&] { return dialog.PreviewField->text() == Text(" -b 8 -m j"); }));
        QCOMPARE(dialog.BitrateLabel->text(), Text("Current bitrate: 8 kbit"));
        // Tags are per source: the encoder's command line stays as it is.
        QVERIFY(dialog.CopyTagsBox->isChecked());
        dialog.CopyTagsBox->setChecked(false);
        // Lets any queued preview update run, so an update caused by the tags box would show up in
        // the comparison below.
        QCoreApplication::processEvents();
        QCOMPARE(dialog.PreviewField->text(), Text(" -b 8 -m j"));
        // Editing controls changes only the dialog's own copy: the settings passed in stay equal
        // to a fresh default.
        QVERIFY(settings_.Encoder == TEncoderSettings());
    }

    // Three ways to dismiss the dialog, and every one of them must leave the settings and the file
    // untouched.
    void cancelChangesNothing_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel button") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close box") << 2;
    }

    // Opens the dialog through EditAndSaveOptions, changes several controls, dismisses it in the
    // chosen way, and checks that nothing was stored, saved or reported.
    void cancelChangesNothing()
    {
        QFETCH(int, how);
        TempProgramDir dir;
        ScriptedPresenter presenter;
        settings_.Encoder.Bitrate = 192;
        settings_.Encoder.HighpassFreq = 11.025;
        settings_.Program.Priority = 1;
        // Saves non-default values first, so the byte-for-byte comparison with the file afterwards
        // means something.
        SaveSettings(settings_);
        // Both snapshots are taken before the dialog opens: the file's bytes and the encoder
        // settings.
        const QByteArray file = ReadFile(SettingsFileName());
        const TEncoderSettings settings = settings_.Encoder;

        QWidget main;
        main.setGeometry(100, 100, 688, 458);
        main.show();
        // The action is queued before EditAndSaveOptions because that call does not return until
        // the dialog is closed.
        WhenShown(&main, [&](TOptionsDialog* d) {
            d->PriorityList->setCurrentIndex(3);
            d->BitrateSlider->setValue(1);
            d->CustomOptionsField->setText(Text("--tt x"));
            d->OnlyCustomOptionsBox->setChecked(true);
            // Waiting for the custom-only preview shows that the edits were taken in before the
            // dialog is dismissed.
            QVERIFY(RunUntil([&] { return d->PreviewField->text() == Text(" --tt x"); }));
            if (how == 0) QTest::mouseClick(d->CancelButton, Qt::LeftButton);
            if (how == 1) QTest::keyClick(d, Qt::Key_Escape);
            if (how == 2) d->close();
        });
        // A false result means nothing was accepted.
        QVERIFY(!EditAndSaveOptions(&main, settings_, presenter));
        QVERIFY(settings_.Encoder == settings);
        QCOMPARE(settings_.Program.Priority, quint8(1));
        QCOMPARE(ReadFile(SettingsFileName()), file);
        QVERIFY(presenter.Messages.isEmpty());
        // The dialog must be destroyed once dismissed, not just hidden.
        QVERIFY(!main.findChild<TOptionsDialog*>());
    }

    // Changes controls on several pages, confirms with OK, and then checks the stored values both
    // in memory and in the file reloaded from disk.
    void okStoresAndSaves()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        SaveSettings(settings_);
        QWidget main;
        main.setGeometry(100, 100, 688, 458);
        main.show();
        QPoint dialogPlace;
        WhenShown(&main, [&](TOptionsDialog* d) {
            // The position is recorded while the dialog is on screen and is compared with the
            // centred position once the call returns.
            dialogPlace = d->frameGeometry().topLeft();
            QCOMPARE(d->HeaderNote->text(), Text("For Advanced user only"));
            d->PriorityList->setCurrentIndex(2);
            d->FolderBelowRadio->setChecked(true);
            // Leading and trailing blanks are trimmed and a separator is appended, so this text is
            // stored as "/tmp/out/".
            d->OutputFolderField->setText(Text("  /tmp/out "));
            // List index 4 is stored as QLevel 3. listsRoundTrip shows index 0 being stored as -1.
            d->QLevelList->setCurrentIndex(4);
            d->CopyTagsBox->setChecked(false);
            QVERIFY(!d->NormalizeBox->isChecked());
            d->NormalizeBox->setChecked(true);
            // At its starting value the jobs spin box shows a word instead of a number.
            QCOMPARE(d->JobsSpin->text(), Text("one per core"));
            d->JobsSpin->setValue(2);
            d->QuietErrorsBox->setChecked(true);
            QVERIFY(!d->SplitChaptersBox->isChecked());
            d->SplitChaptersBox->setChecked(true);
            QTest::mouseClick(d->OkButton, Qt::LeftButton);
        });
        QVERIFY(EditAndSaveOptions(&main, settings_, presenter));
        // Centred with truncating division: 100 + (688 - 343) / 2, 100 + (458 - 389) / 2.
        QCOMPARE(dialogPlace, QPoint(272, 134));
        QCOMPARE(settings_.Program.Jobs, 2);
        QVERIFY(settings_.Encoder.QuietErrors);
        QVERIFY(presenter.Messages.isEmpty());
        QVERIFY(!main.findChild<TOptionsDialog*>());

        // Resetting and then loading from disk proves that the values were saved to the file and
        // were not merely kept in memory.
        InitSettings(settings_);
        QVERIFY(LoadSettings(settings_));
        QCOMPARE(settings_.Program.Priority, quint8(2));
        QCOMPARE(settings_.Encoder.UseInputDir, false);
        QCOMPARE(settings_.Encoder.OutDir, Text("/tmp/out/"));
        QCOMPARE(settings_.Encoder.QLevel, 3);
        QCOMPARE(settings_.Encoder.CopyTags, false);
        // Also checks the raw key in the file, not only the value read back.
        QVERIFY(ReadFile(SettingsFileName()).contains("CopyTags=0"));
        QVERIFY(settings_.Encoder.Normalize);
        QVERIFY(ReadFile(SettingsFileName()).contains("Normalize=1"));
        QCOMPARE(settings_.Program.Jobs, 2);
        QVERIFY(settings_.Encoder.QuietErrors);
        QVERIFY(settings_.Encoder.SplitChapters);
        QVERIFY(ReadFile(SettingsFileName()).contains("SplitChapters=1"));
    }

    // The user chooses VBR on its page; OK stores it, and lame gets it.
    void vbrChosenAndStored_data()
    {
        // Each row picks VBR by quality or ABR by target, and gives the expected preview string
        // and the argument list passed to lame.
        QTest::addColumn<bool>("abr");
        QTest::addColumn<int>("quality");   // arrows pressed down from the shown 4
        QTest::addColumn<QString>("typedTarget");  // the ABR target typed
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("lameArguments");
        // Two Down presses from 4 give quality 2. "-B 320" comes from the default maximum bitrate.
        QTest::newRow("VBR quality 2") << false << 2 << QString() << Text(" -b 128 -m j -V 2 -B 320")
                                       << QStringList{Text("-b"), Text("128"), Text("-m"), Text("j"), Text("-V"),
                                                      Text("2"), Text("-B"), Text("320")};
        // The ABR row leaves quality at its shown 4, so 4 is also the expected stored quality.
        QTest::newRow("ABR at 192") << true << 4 << Text("192") << Text(" -b 128 -m j --abr 192 -B 320")
                                    << QStringList{Text("-b"), Text("128"), Text("-m"), Text("j"), Text("--abr"),
                                                   Text("192"), Text("-B"), Text("320")};
    }
    // Ticks VBR on its page with the mouse, sets quality or an ABR target, confirms, and then
    // checks the file, the composed arguments and a second dialog built from what was stored.
    void vbrChosenAndStored()
    {
        QFETCH(bool, abr);
        QFETCH(int, quality);
        QFETCH(QString, typedTarget);
        QFETCH(QString, options);
        QFETCH(QStringList, lameArguments);
        TempProgramDir dir;
        ScriptedPresenter presenter;
        SaveSettings(settings_);
        QWidget main;
        main.setGeometry(100, 100, 688, 458);
        main.show();
        QString preview;
        WhenShown(&main, [&](TOptionsDialog* d) {
            d->Tabs->setCurrentWidget(d->VbrPage);
            QVERIFY(!d->VbrQualitySpin->isEnabled());
            // On the box itself, left of its caption.
            QTest::mouseClick(d->VbrBox, Qt::LeftButton, {}, QPoint(6, d->VbrBox->height() / 2));
            QVERIFY(d->VbrBox->isChecked());
            // Ticking VBR enables the quality spin box, the maximum bitrate slider and the ABR
            // box, and the group captions stop being grey.
            QVERIFY(d->VbrQualitySpin->isEnabled() && d->VbrMaxBitrateSlider->isEnabled() && d->VbrUseAbrBox->isEnabled());
            QVERIFY(!d->VbrQualityGroup->CaptionGrey() && !d->VbrMaxBitrateGroup->CaptionGrey());
            if (abr) {
                // Ticking ABR moves control from the quality spin box to the target spin box.
                QTest::mouseClick(d->VbrUseAbrBox, Qt::LeftButton, {}, QPoint(6, d->VbrUseAbrBox->height() / 2));
                QVERIFY(!d->VbrQualitySpin->isEnabled());
                QVERIFY(d->AbrTargetSpin->isEnabled());
                d->AbrTargetSpin->setFocus();
                // Selecting all first makes the typed digits replace the current target instead of
                // being added to it.
                d->AbrTargetSpin->selectAll();
                QTest::keyClicks(d->AbrTargetSpin, typedTarget);
            } else {
                d->VbrQualitySpin->setFocus();
                // Presses Down once per step from 4 to the wanted quality, for example twice for
                // quality 2.
                for (int v = 4; v > quality; --v) QTest::keyClick(d->VbrQualitySpin, Qt::Key_Down);
                QCOMPARE(d->VbrQualitySpin->value(), quality);
            }
            QVERIFY(RunUntil([&] { return d->PreviewField->text() == options; }));
            preview = d->PreviewField->text();
            QTest::mouseClick(d->OkButton, Qt::LeftButton);
        });
        // On failure, prints every message the presenter was asked to show, joined with bars.
        QVERIFY2(EditAndSaveOptions(&main, settings_, presenter), qPrintable(presenter.Texts().join(u'|')));
        QCOMPARE(preview, options);
        QVERIFY(presenter.Messages.isEmpty());

        // What the settings file holds after OK.
        InitSettings(settings_);
        QVERIFY(LoadSettings(settings_));
        QVERIFY(settings_.Encoder.VBREnabled);
        QCOMPARE(settings_.Encoder.VBRUseABR, abr);
        QCOMPARE(settings_.Encoder.VBRQuality, quality);
        if (abr) QCOMPARE(settings_.Encoder.ABRTargetBitrate, typedTarget.toInt());
        // The composed string and the argument list are checked against each other's rows, so the
        // preview and what lame is given agree.
        QCOMPARE(ComposeLameArguments(settings_.Encoder), options);
        QCOMPARE(LameArgumentList(settings_.Encoder), lameArguments);

        // Shown again as stored.
        TOptionsDialog again(nullptr, settings_, presenter);
        again.SettingsToControls();
        QVERIFY(again.VbrBox->isChecked());
        QCOMPARE(again.VbrQualitySpin->isEnabled(), !abr);
        QCOMPARE(again.AbrTargetSpin->isEnabled(), abr);
        QVERIFY(RunUntil([&] { return again.PreviewField->text() == options; }));
    }

    // Two ways the save can fail: a folder sits where the settings file belongs, or a file may not
    // grow past 100 bytes.
    void okWithUnwritableSettingsFile_data()
    {
        QTest::addColumn<bool>("folder");  // a folder where the file should be
        QTest::addColumn<int>("sizeLimit");  // bytes a file may grow to: a disk that is full; 0 for none
        QTest::newRow("a folder in its place") << true << 0;
        QTest::newRow("disk full") << false << 100;
    }

    // OK is still accepted when the settings file cannot be written. The user gets a single error
    // message, and the file and the folder's entries stay as they were.
    void okWithUnwritableSettingsFile()
    {
        QFETCH(bool, folder);
        QFETCH(int, sizeLimit);
        TempProgramDir dir;
        ScriptedPresenter presenter;
        // A directory at the settings path cannot be opened as a file for writing.
        if (folder)
            QVERIFY(QDir().mkpath(SettingsFileName()));
        else
            SaveSettings(settings_);
        // Listing the entries beforehand lets the test see whether the failed save left any stray
        // file behind.
        const QStringList entries = QDir(dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        const QByteArray before = ReadFile(SettingsFileName());
        QWidget main;
        main.show();
        WhenShown(&main, [](TOptionsDialog* d) {
            // Slider position 18 is expected to store a bitrate of 320.
            d->BitrateSlider->setValue(18);
            // Return triggers the dialog's default button, so this confirms the dialog the way OK
            // does.
            QTest::keyClick(d, Qt::Key_Return);
        });
        {
            // The limit exists only inside this block, so the reads and listings below it can work
            // normally.
            std::optional<TFileSizeLimit> full;
            if (sizeLimit > 0) full.emplace(rlim_t(sizeLimit));
            // The call still reports success, because the edits were accepted even though writing
            // the file failed.
            QVERIFY(EditAndSaveOptions(&main, settings_, presenter));
        }
        // Exactly one message, naming the settings file that could not be written.
        QCOMPARE(presenter.Texts(), QStringList{Text("Unable to write to %1").arg(SettingsFileName())});
        QCOMPARE(presenter.Messages[0].Caption, Text("Error"));
        QCOMPARE(presenter.Messages[0].Kind, TMessageKind::Error);
        QCOMPARE(settings_.Encoder.Bitrate, 320);  // already stored when the save failed
        QCOMPARE(ReadFile(SettingsFileName()), before);
        QCOMPARE(QDir(dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entries);
    }

    // Ticking "only custom options" greys every control and group that feeds lame's command line.
    // Those that do not, such as copying tags, the priority and the output folder, stay usable,
    // and unticking it restores everything.
    void onlyCustomOptionsGreysTheRest()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.SettingsToControls();
        // The controls expected to be disabled while only custom options are used.
        const QList<QWidget*> listed{
            d.CrcBox, d.CopyBox, d.CopyrightBox, d.DifferentBlockTypesBox,
            d.DisableFilteringBox, d.HighpassBox, d.HighpassWidthBox, d.IsoBox,
            d.LowpassBox, d.LowpassWidthBox, d.NoResBox, d.NoShortBox, d.VbrBox,
            d.VbrDisableTagBox, d.VbrStrictMinBox, d.VbrUseAbrBox, d.NormalizeBox, d.AthList, d.ModeList,
            d.OptimizationList, d.ResampleList, d.QLevelList, d.HighpassField, d.HighpassWidthField,
            d.LowpassField, d.LowpassWidthField, d.AbrTargetLabel, d.AthLabel, d.BitrateLabel, d.BigFileLabel,
            d.SmallFileLabel, d.GoodQualityLabel, d.PoorQualityLabel, d.VbrHelpText, d.VbrMaxBitrateLabel,
            d.QLevelLabel, d.AbrTargetSpin, d.VbrQualitySpin, d.BitrateSlider,
            d.VbrMaxBitrateSlider};
        // The groups whose captions go grey and which report themselves as disabled in that state.
        const QList<TOptionsGroup*> groups{d.BitrateGroup,  d.FlagsGroup,         d.HighpassGroup,
                                       d.LowpassGroup,  d.ModeGroup,          d.OptimizationGroup,
                                       d.OptionsGroup,  d.ResampleGroup,      d.VbrMaxBitrateGroup,
                                       d.VbrQualityGroup};
        // The preview keeps the leading blank but drops the outer blanks of the custom text,
        // giving " --preset x".
        d.CustomOptionsField->setText(Text("  --preset x "));
        d.OnlyCustomOptionsBox->setChecked(true);
        for (QWidget* w : listed) QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(d.CopyTagsBox->isEnabled());
        for (TOptionsGroup* g : groups) QVERIFY2(g->CaptionGrey() && !g->GroupEnabled(), qPrintable(g->objectName()));
        // The box is shown in bold while it is ticked, and plain again once it is unticked.
        QVERIFY(d.OnlyCustomOptionsBox->font().bold());
        for (QWidget* w : std::initializer_list<QWidget*>{d.PriorityList, d.SameFolderRadio,
                                                           d.FolderBelowRadio, d.CustomOptionsField,
                                                           d.OnlyCustomOptionsBox})
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(RunUntil([&] { return d.PreviewField->text() == Text(" --preset x"); }));

        d.OnlyCustomOptionsBox->setChecked(false);
        for (QWidget* w : listed) QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        for (TOptionsGroup* g : groups) QVERIFY2(!g->CaptionGrey() && g->GroupEnabled(), qPrintable(g->objectName()));
        QVERIFY(!d.OnlyCustomOptionsBox->font().bold());
    }

    // Each row gives the stored filter flags, the tab the dialog opens on, and the expected
    // enabled states. The highpass field and the width box follow the highpass flag, and the width
    // field follows its own flag, even when highpass is off. Under only custom options the
    // highpass box itself is disabled, and the dialog opens on the Expert tab.
    void filterStatesOnOpening_data()
    {
        QTest::addColumn<bool>("onlyCustom");
        QTest::addColumn<bool>("highpass");
        QTest::addColumn<bool>("width");
        QTest::addColumn<QString>("tab");
        // Enabled states of the highpass check box, its edit, the width check box and the width edit.
        QTest::addColumn<QList<bool>>("enabled");
        QTest::newRow("designed") << false << false << false << Text("&General") << QList<bool>{true, false, false, false};
        QTest::newRow("only custom, filters off")
            << true << false << false << Text("&Expert") << QList<bool>{false, false, false, false};
        QTest::newRow("only custom, highpass on")
            << true << true << false << Text("&Expert") << QList<bool>{false, true, true, false};
        QTest::newRow("width without highpass")
            << false << false << true << Text("&General") << QList<bool>{true, false, false, true};
        QTest::newRow("highpass with width")
            << false << true << true << Text("&General") << QList<bool>{true, true, true, true};
    }

    // Builds the dialog from the row's stored flags and compares the opening tab, the check boxes
    // and the four enabled states.
    void filterStatesOnOpening()
    {
        QFETCH(bool, onlyCustom);
        QFETCH(bool, highpass);
        QFETCH(bool, width);
        QFETCH(QString, tab);
        QFETCH(QList<bool>, enabled);
        TempProgramDir dir;
        settings_.Encoder.OnlyCustomOptions = onlyCustom;
        settings_.Encoder.HighpassEnabled = highpass;
        settings_.Encoder.HighWidthEnabled = width;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.SettingsToControls();
        QCOMPARE(d.Tabs->tabText(d.Tabs->currentIndex()), tab);
        QCOMPARE(d.HighpassBox->isChecked(), highpass);
        QCOMPARE(d.HighpassWidthBox->isChecked(), width);
        const QList<bool> actual{d.HighpassBox->isEnabled(), d.HighpassField->isEnabled(),
                                 d.HighpassWidthBox->isEnabled(), d.HighpassWidthField->isEnabled()};
        QCOMPARE(actual, enabled);
    }

    // Each row is a locale, the text left in the lowpass field, the value expected to be stored,
    // and the example the refusal message offers, written with the locale's decimal separator.
    void frequencyLeftByTheUser_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("stored");  // -1 when the text is refused
        QTest::addColumn<QString>("suggested");
        const QLocale c = QLocale::c(), german(QLocale::German);
        QTest::newRow("comma under a comma locale") << german << Text("12,5") << 12.5 << QString();
        // A comma locale accepts a point as the decimal separator too.
        QTest::newRow("point under a comma locale") << german << Text("12.5") << 12.5 << QString();
        QTest::newRow("point") << c << Text("12.5") << 12.5 << QString();
        QTest::newRow("letters") << c << Text("abc") << -1.0 << Text("22.05");
        QTest::newRow("letters under a comma locale") << german << Text("1x") << -1.0 << Text("22,05");
        QTest::newRow("empty") << c << QString() << -1.0 << Text("22.05");
        QTest::newRow("negative") << c << Text("-3") << -1.0 << Text("22.05");
        // lame refuses a ticked filter below 0.001 kHz ("freq >= 0.001 kHz") and fails every file.
        QTest::newRow("zero for a ticked filter") << c << Text("0") << -1.0 << Text("22.05");
        QTest::newRow("zero under a comma locale") << german << Text("0,0") << -1.0 << Text("22,05");
        QTest::newRow("below what lame takes") << c << Text("0.0009") << -1.0 << Text("22.05");
        // 0.001 is accepted, which places the lower bound between 0.0009 and 0.001.
        QTest::newRow("the least lame takes") << c << Text("0.001") << 0.001 << QString();
    }

    // Types into the lowpass field and leaves it with Tab. Valid text is stored as a number.
    // Invalid text gives one information box with a single OK button, and the focus goes back to
    // the field.
    void frequencyLeftByTheUser()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(double, stored);
        QFETCH(QString, suggested);
        // Applies to this test only, because init sets the C locale again before the next one.
        QLocale::setDefault(locale);
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.SettingsToControls();
        d.LowpassBox->setChecked(true);
        d.Tabs->setCurrentWidget(d.AudioPage);
        d.show();
        // The window must be active for focus changes and the Tab key to reach the field.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.LowpassField->setFocus(Qt::MouseFocusReason);
        QVERIFY(d.LowpassField->hasFocus());
        d.LowpassField->setText(text);
        QTest::keyClick(d.LowpassField, Qt::Key_Tab);
        QVERIFY(!d.LowpassField->hasFocus());
        QCoreApplication::processEvents();  // the check is queued behind the focus change

        if (stored >= 0) {
            QVERIFY(presenter.Messages.isEmpty());
            QVERIFY(!d.LowpassField->hasFocus());
            // ControlsToSettings copies the controls into the dialog's settings, and
            // EditedSettings returns that copy.
            d.ControlsToSettings();
            settings_ = d.EditedSettings();
            QCOMPARE(settings_.Encoder.LowpassFreq, stored);
            return;
        }
        QCOMPARE(presenter.Messages.size(), 1);
        const ScriptedPresenter::Shown& m = presenter.Messages[0];
        QVERIFY(m.IsBox);
        QCOMPARE(m.Caption, Text("Invalid value"));
        QCOMPARE(m.Buttons, (TButtons{TAnswer::Ok}));
        QCOMPARE(m.Kind, TMessageKind::Information);
        QCOMPARE(m.DefaultButton, 0);
        QCOMPARE(m.Text, Text("Sorry, but \"%1\" is not a valid value here!\r\n\r\nTry something like \"%2\" instead!")
                             .arg(text, suggested));
        // After the refusal the focus is put back in the field, so the user can correct the text
        // at once.
        QVERIFY(d.LowpassField->hasFocus());
    }

    // Leaves an invalid highpass text and presses OK at once. OK must refuse, go back to the Audio
    // page and put the focus in the field, and a valid value must then close the dialog without
    // another message.
    void okRefusesAFrequencyThatIsNotANumber()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.SettingsToControls();
        d.HighpassBox->setChecked(true);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.Tabs->setCurrentWidget(d.AudioPage);
        d.HighpassField->setFocus(Qt::MouseFocusReason);
        d.HighpassField->setText(Text("abc"));
        // Switching away first shows that the refusal brings back the page that holds the field.
        d.Tabs->setCurrentWidget(d.GeneralPage);
        QTest::mouseClick(d.OkButton, Qt::LeftButton);  // leaving the field and confirming at once
        QCoreApplication::processEvents();
        QCOMPARE(presenter.Messages.size(), 1);
        QCOMPARE(presenter.Messages[0].Caption, Text("Invalid value"));
        QVERIFY(d.isVisible());
        QCOMPARE(d.Tabs->currentWidget(), d.AudioPage);
        QVERIFY(d.HighpassField->hasFocus());

        d.HighpassField->setText(Text("0.5"));
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(TAnswer::Ok));
        // Still one message: the second OK added none.
        QCOMPARE(presenter.Messages.size(), 1);
    }

    // Settings lame would fail every file with: OK refuses them on their page.
    void okRefusesSettingsThatFailEveryFile_data()
    {
        // 0 is the highpass field, 1 the lowpass field, 2 the custom options field. A null text
        // leaves the field as the dialog filled it.
        QTest::addColumn<int>("setting");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("highpass ticked, its field as ticking leaves it") << 0 << QString() << Text("22.05");
        QTest::newRow("lowpass ticked at 0") << 1 << Text("0") << Text("22.05");
        QTest::newRow("only custom options, none given") << 2 << QString() << Text("--preset standard");
        QTest::newRow("only custom options, blanks") << 2 << Text("   ") << Text("--preset standard");
    }
    // OK must refuse each of these states with one message that quotes the field's current text,
    // switch to its page and focus the field. A valid value then closes the dialog with Ok.
    void okRefusesSettingsThatFailEveryFile()
    {
        QFETCH(int, setting);
        QFETCH(QString, text);
        QFETCH(QString, suggested);
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.SettingsToControls();
        QLineEdit* edit = nullptr;
        QWidget* page = nullptr;
        if (setting == 2) {
            d.OnlyCustomOptionsBox->setChecked(true);
            edit = d.CustomOptionsField;
            page = d.ExpertPage;
        } else {
            QCheckBox* box = setting == 0 ? d.HighpassBox : d.LowpassBox;
            box->setChecked(true);
            edit = setting == 0 ? d.HighpassField : d.LowpassField;
            page = d.AudioPage;
        }
        // isNull tells "leave as is" apart from the blanks row, whose text is not null.
        if (!text.isNull()) edit->setText(text);
        // The message quotes exactly what the field holds, so that text is read back instead of
        // being assumed.
        const QString shown = edit->text();
        d.Tabs->setCurrentWidget(d.GeneralPage);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY2(d.isVisible(), qPrintable(presenter.Texts().join(u'|')));
        QCOMPARE(presenter.Messages.size(), 1);
        QCOMPARE(presenter.Messages[0].Caption, Text("Invalid value"));
        QCOMPARE(presenter.Messages[0].Text,
                 Text("Sorry, but \"%1\" is not a valid value here!\r\n\r\nTry something like \"%2\" instead!").arg(shown, suggested));
        QCOMPARE(d.Tabs->currentWidget(), page);
        QVERIFY(edit->hasFocus());

        // "-V 2" gives the custom-only case something to pass, and 0.5 is above the 0.001 lower
        // bound.
        edit->setText(setting == 2 ? Text("-V 2") : Text("0.5"));
        QTest::mouseClick(d.OkButton, Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(TAnswer::Ok));
        QCOMPARE(presenter.Messages.size(), 1);
    }

    // Cancel must close the dialog without checking the invalid field, even though pressing Cancel
    // takes the focus away from that field.
    void cancelWithAFrequencyThatIsNotANumber()
    {
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.SettingsToControls();
        d.LowpassBox->setChecked(true);
        d.Tabs->setCurrentWidget(d.AudioPage);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.LowpassField->setFocus(Qt::MouseFocusReason);
        d.LowpassField->setText(Text("abc"));
        // The field's check runs between the press that takes the focus and the release.
        QTest::mousePress(d.CancelButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        QTest::mouseRelease(d.CancelButton, Qt::LeftButton);
        // No refusal message appears, and the dialog closes with Cancel.
        QVERIFY(presenter.Messages.isEmpty());
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(TAnswer::Cancel));
    }

    // Blanks are trimmed and one separator is appended. Text that is only blanks is stored as an
    // empty folder.
    void outputFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("no separator") << Text("/tmp/out") << Text("/tmp/out/");
        QTest::newRow("blanks around") << Text("  /tmp/out  ") << Text("/tmp/out/");
        QTest::newRow("separator") << Text("/tmp/out/") << Text("/tmp/out/");
        QTest::newRow("blanks only") << Text("   ") << QString();
    }

    // Uses ControlsToSettings and EditedSettings directly, without showing the dialog.
    void outputFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        TempProgramDir dir;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.SettingsToControls();
        d.OutputFolderField->setText(typed);
        d.ControlsToSettings();
        settings_ = d.EditedSettings();
        QCOMPARE(settings_.Encoder.OutDir, stored);
    }

    // Replaces the folder picker with a stub that records the folder each call starts in and
    // returns a prepared answer.
    void browseForOutputFolder()
    {
        TempProgramDir dir;
        settings_.Encoder.UseInputDir = false;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.SettingsToControls();
        QVERIFY(d.BrowseOutputFolderButton->isEnabled());
        QStringList starts;
        QString answer = Text("/media/music");
        d.BrowseForFolder = [&](QWidget*, const QString& caption, const QString& start) {
            // QCOMPARE returns from the function it sits in, and the stub has to return a QString,
            // so the check runs inside a lambda that returns nothing.
            [&] { QCOMPARE(caption, Text("Browse for folder")); }();
            starts << start;
            return answer;
        };
        // A field holding only blanks starts the picker with an empty folder, as the first
        // recorded start shows.
        d.OutputFolderField->setText(Text("   "));
        d.BrowseOutputFolderButton->click();
        // The chosen folder is written into the field with a separator appended.
        QCOMPARE(d.OutputFolderField->text(), Text("/media/music/"));
        d.OutputFolderField->setText(Text(" /srv "));
        // An empty answer stands for a cancelled picker and must leave the field's text untouched.
        answer.clear();  // cancelled
        d.BrowseOutputFolderButton->click();
        QCOMPARE(d.OutputFolderField->text(), Text(" /srv "));
        // A field with other text starts the picker with that text as it stands, blanks included.
        QCOMPARE(starts, (QStringList{QString(), Text(" /srv ")}));
    }

    // Checks how stored list values map to shown entries and back. QLevel 3 is shown as "3", and
    // the first QLevel entry is stored as -1. Resampling 7 is shown as "8 kHz", and "11.025 kHz"
    // is stored as 8.
    void listsRoundTrip()
    {
        TempProgramDir dir;
        settings_.Encoder.QLevel = 3;
        settings_.Encoder.Resampling = 7;
        settings_.Encoder.Mode = 2;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.SettingsToControls();
        QCOMPARE(d.QLevelList->currentText(), Text("3"));
        QCOMPARE(d.ResampleList->currentText(), Text("8 kHz"));
        QCOMPARE(d.ModeList->currentText(), Text("Forced Joint Stereo"));
        d.QLevelList->setCurrentIndex(0);
        d.ResampleList->setCurrentIndex(d.ResampleList->findText(Text("11.025 kHz")));
        d.ControlsToSettings();
        settings_ = d.EditedSettings();
        QCOMPARE(settings_.Encoder.QLevel, -1);
        QCOMPARE(settings_.Encoder.Resampling, quint8(8));
        QCOMPARE(settings_.Encoder.Mode, quint8(2));
    }

    // Values that no list entry matches leave the list with no selection. The stored value then
    // survives ControlsToSettings unchanged, except QLevel, which comes back as -1.
    void storedValuesWithoutAControl()
    {
        TempProgramDir dir;
        settings_.Program.Priority = 6;
        settings_.Encoder.Mode = 7;
        settings_.Encoder.Optimization = 5;
        settings_.Encoder.ATHControl = 9;
        settings_.Encoder.QLevel = 12;
        settings_.Encoder.Resampling = 14;
        settings_.Encoder.Bitrate = 100;
        settings_.Encoder.VBRMaxBitrate = 999;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.SettingsToControls();
        for (QComboBox* list : {d.PriorityList, d.ModeList, d.OptimizationList, d.AthList,
                                d.QLevelList, d.ResampleList})
            QVERIFY2(list->currentIndex() == -1, qPrintable(list->objectName()));
        // A stored bitrate of 100 is shown as 64 kbit, and a maximum of 999 is shown as 320 kbit.
        QCOMPARE(d.BitrateLabel->text(), Text("Current bitrate: 64 kbit"));
        QCOMPARE(d.VbrMaxBitrateLabel->text(), Text("Current bitrate: 320 kbit"));
        d.ControlsToSettings();
        settings_ = d.EditedSettings();
        QCOMPARE(settings_.Program.Priority, quint8(6));
        QCOMPARE(settings_.Encoder.Mode, quint8(7));
        QCOMPARE(settings_.Encoder.Optimization, quint8(5));
        QCOMPARE(settings_.Encoder.ATHControl, quint8(9));
        QCOMPARE(settings_.Encoder.Resampling, quint8(14));
        QCOMPARE(settings_.Encoder.QLevel, -1);
        // The composed command line carries only the bitrate that the slider shows.
        QCOMPARE(ComposeLameArguments(settings_.Encoder), Text(" -b 64"));
    }

    // Every tab title fits its tab, and every tab the dialog's width, in a wider interface font too.
    void tabTitlesFit_data()
    {
        QTest::addColumn<QString>("font");
        QTest::newRow("Tahoma") << QStringLiteral("Tahoma");
        QTest::newRow("DejaVu Sans") << QStringLiteral("DejaVu Sans");
    }
    // Shows the dialog in the given font and checks that the last tab ends inside the tab widget
    // and that every tab is wide enough for its title.
    void tabTitlesFit()
    {
        QFETCH(QString, font);
        // Makes the named fonts available, so the font family check below finds the requested
        // family.
        RegisterDesignFonts();
        TempProgramDir dir;
        settings_.Program.Font = font;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QTabBar* bar = d.Tabs->tabBar();
        QCOMPARE(bar->font().family(), font);
        // A tab that reaches past the widget's width would be cut off. On failure the right edge
        // is printed.
        QVERIFY2(bar->tabRect(bar->count() - 1).right() < d.Tabs->width(),
                 qPrintable(QString::number(bar->tabRect(bar->count() - 1).right())));
        for (int i = 0; i < bar->count(); ++i) {
            // TextShowMnemonic measures the title as it is drawn, with its & marker left out.
            const int text = bar->fontMetrics().size(Qt::TextShowMnemonic, bar->tabText(i)).width();
            // Each tab must leave at least 8 pixels beyond the width of its title.
            QVERIFY2(bar->tabRect(i).width() >= text + 8, qPrintable(bar->tabText(i)));
        }
    }

    // With QUILLMERE_SCREENS set to a folder, saves a picture of each tab there.
    void screenshots()
    {
        // The folder comes from the environment, and the test is skipped when the variable is not
        // set.
        const QString folder = QString::fromLocal8Bit(qgetenv("QUILLMERE_SCREENS"));
        if (folder.isEmpty()) QSKIP("QUILLMERE_SCREENS is not set");
        RegisterDesignFonts();  // as the program does at start
        TempProgramDir dir;
        // VBR and both filters are ticked so that the fields on those pages are drawn enabled.
        settings_.Encoder.VBREnabled = true;
        settings_.Encoder.HighpassEnabled = true;
        settings_.Encoder.HighpassFreq = 0.1;
        settings_.Encoder.LowpassEnabled = settings_.Encoder.LowWidthEnabled = true;
        settings_.Encoder.LowpassFreq = 15.5;
        settings_.Encoder.LowpassWidth = 1.5;
        ScriptedPresenter presenter;
        TOptionsDialog d(nullptr, settings_, presenter);
        d.SettingsToControls();
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // One picture per tab, named options-0.png, options-1.png and so on.
        for (int i = 0; i < d.Tabs->count(); ++i) {
            d.Tabs->setCurrentIndex(i);
            // The picture is taken only after the preview has been filled.
            QVERIFY(RunUntil([&] { return !d.PreviewField->text().isEmpty(); }));
            QVERIFY(d.grab().save(QStringLiteral("%1/options-%2.png").arg(folder).arg(i)));
        }
        // With only custom options ticked and no custom text, the preview is expected to hold a
        // single blank.
        d.OnlyCustomOptionsBox->setChecked(true);
        d.Tabs->setCurrentIndex(2);
        QVERIFY(RunUntil([&] { return d.PreviewField->text() == Text(" "); }));
        QVERIFY(d.grab().save(folder + QStringLiteral("/options-only-custom.png")));
    }
};

// Creates the application and runs every test slot of the class.
QTEST_MAIN(TestLameOptions)
#include "tst_options_dialog.moc"
