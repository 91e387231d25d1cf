// The window in the user's language: with a German locale the main window, the
// options dialog, the end of a batch, the message buttons and Qt's own dialogs
// speak German; with English or the C locale every text is the program's English source.
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

#include "core/MessageDialog.h"
#include "gui/FormWidgets.h"
#include "gui/MainWindow.h"
#include "support/StartedWindow.h"
#include "gui/OptionsDialog.h"
#include "gui/SkinControls.h"
#include "gui/Translations.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

class TestTranslations : public QObject {
    Q_OBJECT

    TSettings settings_;

private Q_SLOTS:
    void initTestCase() { RegisterDesignFonts(); }
    void init() { InitSettings(settings_); }

    void textsInTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        // The main window's buttons; the options dialog's title, first page, OK and Cancel; the end of a
        // batch without failures (text, caption) and the first line of one with a failure; a message's
        // Yes; the column title of the list; Qt's own file dialog.
        QTest::addColumn<QStringList>("expected");
        const QStringList english{S("&Add Files"), S("&Remove "), S("&Go"), S("&Stop"), S("&Options"),
                                  S("Mp3 Encoder Options"), S("&General"), S("OK"), S("Cancel"),
                                  S("All works have been done!"), S("Congratulation"), S("Converted: 1"),
                                  S("&Yes"), S("File Name"), S("Look in:")};
        QTest::newRow("German") << S("de_DE") << QStringList{
            S("&Hinzufügen"), S("&Entfernen"), S("&Los"), S("&Stopp"), S("&Optionen"),
            S("MP3-Encoder-Optionen"), S("&Allgemein"), S("OK"), S("Abbrechen"),
            S("Alle Arbeiten sind erledigt!"), S("Glückwunsch"), S("Umgewandelt: 1"),
            S("&Ja"), S("Dateiname"), S("Suchen in:")};
        QTest::newRow("English") << S("en_US") << english;
        QTest::newRow("C") << S("C") << english;
    }
    void textsInTheUsersLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, expected);
        // The catalogues come from the build's program folder, before a test folder stands in for it.
        const TTranslations translations{QLocale(locale)};
        if (locale.startsWith(S("de")))
            QCOMPARE(translations.Loaded(), (QStringList{S("qtbase"), S("quillmere")}));

        TempProgramDir dir;
        ScriptedPresenter presenter;
        TStartedWindow form(settings_, presenter);
        QVERIFY(form.Started);
        TOptionsDialog options(nullptr, settings_, presenter);
        TBatchSummary allDone;
        allDone.Converted = 2;
        TellEndOfBatch(presenter, allDone);
        QCOMPARE(presenter.Messages.size(), 1);
        TBatchSummary oneFailed;
        oneFailed.Converted = 1;
        oneFailed.Failed = 1;

        const QStringList shown{form.AddButton->text(), form.RemoveButton->text(), form.GoButton->text(),
                                form.StopButton->text(), form.OptionsButton->text(), options.windowTitle(),
                                options.Tabs->tabText(0), options.OkButton->text(), options.CancelButton->text(),
                                presenter.Messages.first().Text, presenter.Messages.first().Caption,
                                EndOfBatchText(oneFailed).section(QLatin1String("\r\n"), 0, 0),
                                ButtonCaption(TAnswer::Yes),
                                form.SourceListView->model()->headerData(0, Qt::Horizontal).toString(),
                                QCoreApplication::translate("QFileDialog", "Look in:")};
        QCOMPARE(shown, expected);
    }

private:
    static QString S(const char* text) { return QString::fromUtf8(text); }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
