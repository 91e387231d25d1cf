// The source list model: rows and queued entries in step, the ".wav" selection
// rule, the busy guard, folders read in the background, the status column and
// the open dialog's filters.

#include <QDir>
#include <QFile>
#include <QAbstractItemModelTester>
#include <QLocale>
#include <QMimeDatabase>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include "gui/SourceListModel.h"
#include "settings/MessageTables.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The warning every refused add or removal produces while the busy check answers true; each
// refused call adds one copy, so three refused calls give three identical texts.
const QString kSorry = QStringLiteral("Can't add or delete file during extracting process!");
// Its "\r\n" breaks are part of the expected text, so any message built from it has to keep
// Windows-style line ends to compare equal.
const QString kUnsupported =
    QStringLiteral("The File format is unsupported by your system!\r\n Please make sure you can play it back.");

// The message about one file that does not play here names it.
QString UnsupportedFile(const QString& path) { return kUnsupported + QStringLiteral("\r\n\r\n") + path; }

// A probe's answers, for tests that do without GStreamer.
TProbeResult Playable(qint64 duration = 0)
{
    // Only the duration is set and no failure, which the model takes as a file it may list; the
    // number is passed through untouched.
    TProbeResult probed;
    probed.Duration = duration;
    return probed;
}
// The failure carries the path, so the model's message can name the file as UnsupportedFile(path)
// expects.
TProbeResult Unsupported(const QString& path)
{
    TProbeResult probed;
    probed.Failure = TFailure(TFailureReason::UnsupportedFormat, path);
    return probed;
}

} // namespace

// All functions share one temporary folder, one scripted presenter and one set of program
// settings; init() empties the presenter's messages before each function and each data row, while
// files made by Touch stay in the folder for later functions.
class SourceListTest : public QObject {
    Q_OBJECT

private:
    // Files from earlier functions stay here, so names such as "bad.avi" are reused and truncated
    // again by Touch.
    QTemporaryDir dir_;
    // Records each message the model would show (text, caption, kind) and can run a callback on
    // the next one, so tests check message order against row insertions.
    ScriptedPresenter presenter_;
    // Filled once in initTestCase from the shipped data file; its file types decide what is
    // offered, listed and filtered.
    TProgramSettings program_;

    // Creates the file, or truncates an existing one, then resizes it to the requested size, e.g.
    // 12345678 bytes in rowTexts; the content is never read by the stub probes.
    QString Touch(const QString& name, qint64 size = 0)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        // A file that cannot be made leaves nothing to test, so the whole run stops rather than
        // one check failing.
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot create %s", qPrintable(path));
        file.resize(size);
        return path;
    }

    // Entries and rows describe the same files in the same order, as a view reads them.
    static void VerifyInStep(const TSourceListModel& model, const TSourceList& list)
    {
        // Compares both the item model's rowCount() and the model's own RowCount() against the
        // list, so neither count can drift from the entries.
        QCOMPARE(model.rowCount(), int(list.size()));
        QCOMPARE(model.RowPaths().size(), list.size());
        for (int i = 0; i < model.RowCount(); ++i) {
            // Compares pointers, not paths: two entries for the same file must each stay at their
            // own row.
            QVERIFY(model.Row(i).Entry == list.at(i));
            QCOMPARE(model.index(i, 0).data(TSourceListModel::PathRole).toString(), list.at(i)->SourcePath);
            // The folder column ends with a slash, so folder plus name rebuilds the path, e.g.
            // "/tmp/x/" + "a.avi" = "/tmp/x/a.avi".
            QCOMPARE(model.index(i, TSourceListModel::FolderColumn).data().toString() + model.index(i, 0).data().toString(),
                     list.at(i)->SourcePath);
        }
    }


private Q_SLOTS:
    // initTestCase reads the data file under QUILLMERE_SOURCE_DIR; if that variable does not lead
    // to the file, the non-empty check on InputFileTypes stops every later function from running
    // on empty settings.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The types the program ships with.
        LoadMessageTables(program_, qEnvironmentVariable("QUILLMERE_SOURCE_DIR") + u"/data/quillmere.dat"_s);
        QVERIFY(!program_.InputFileTypes.isEmpty());
    }
    // Clearing here is what lets every function count messages from zero.
    void init() { presenter_.Messages.clear(); }

    // Every column is titled for the header and screen readers, also while no file is listed.
    void everyColumnTitled()
    {
        // An empty list still has to report all six column titles.
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        QStringList titles;
        for (int column = 0; column < model.columnCount(); ++column)
            titles << model.headerData(column, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{u"File Name"_s, u"File path"_s, u"Size"_s, u"Modified Date"_s, u"Status"_s,
                                      u"Audio Track"_s}));
    }

    // No probe is set, so the fixture is really opened; its measured duration must fall within
    // 1500000 of 25000000.
    void sameFileTwiceThenRemoveOne()
    {
        const QString source = dir_.filePath(QStringLiteral("twice.avi"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), source));
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);   // the real probe
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        // The same path twice is not merged: two distinct entries are created and inserted
        // together.
        model.AddFiles({source, source});
        // Both rows in one insertion.
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries (parent, first, last); dropping the parent leaves {0, 1}, rows 0
        // through 1 in one signal.
        QCOMPARE(inserted.first().mid(1), (QList<QVariant>{0, 1}));
        VerifyInStep(model, list);
        QCOMPARE(list.size(), 2);
        QVERIFY(list[0] != list[1]);
        for (const auto& entry : list) {
            QCOMPARE(entry->SourcePath, source);
            QVERIFY(qAbs(entry->Duration - 25000000) <= 1500000);
        }
        QCOMPARE(model.Row(0).File.Name, QStringLiteral("twice.avi"));
        // The folder keeps its trailing slash, which VerifyInStep relies on when joining folder
        // and name.
        QCOMPARE(model.Row(0).File.Folder, dir_.path() + QLatin1Char('/'));
        QCOMPARE(model.Row(0).File.Size, QFileInfo(source).size());
        // The type text is the shared MIME database's description for AVI, so it follows that
        // database and its language.
        QCOMPARE(model.Row(0).Type, QMimeDatabase().mimeTypeForName(u"video/x-msvideo"_s).comment());

        // The entry at that row goes, not the first with its path.
        const auto first = list[0];
        // Removal is by row, so the entry at row 1 goes even though row 0 has the same path; row 0
        // keeps its original pointer.
        model.RemoveRow(1);
        QCOMPARE(removed.count(), 1);
        QVERIFY(list[0] == first);
        // {1, 1} means only row 1 was removed, in one signal.
        QCOMPARE(removed.first().mid(1), (QList<QVariant>{1, 1}));
        VerifyInStep(model, list);
        QCOMPARE(list.size(), 1);
        QVERIFY(presenter_.Messages.isEmpty());

        // Indices outside the rows are ignored: no entry is lost and no further rowsRemoved is
        // sent.
        model.RemoveRow(-1);   // nothing selected
        model.RemoveRow(5);
        QCOMPARE(list.size(), 1);
        QCOMPARE(removed.count(), 1);
    }

    // "chosen" is the order of files given, "listed" what ends up in the list, "probed" what the
    // probe was asked about; a lower-case ".wav" stops the add at that file, so nothing from it
    // onward is probed or listed, while ".WAV" or ".Wav" counts as an ordinary file.
    void wavSelectionRule_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("probed");
        QTest::newRow("second of three is .wav") << QStringList{u"a.avi"_s, u"b.wav"_s, u"c.avi"_s} << QStringList{u"a.avi"_s}
                                                 << QStringList{u"a.avi"_s};
        QTest::newRow("first is .wav") << QStringList{u"b.wav"_s, u"a.avi"_s} << QStringList{} << QStringList{};
        QTest::newRow("upper case is like any file") << QStringList{u"A.WAV"_s, u"c.avi"_s} << QStringList{u"A.WAV"_s, u"c.avi"_s}
                                                     << QStringList{u"A.WAV"_s, u"c.avi"_s};
        QTest::newRow("mixed case too") << QStringList{u"m.Wav"_s} << QStringList{u"m.Wav"_s} << QStringList{u"m.Wav"_s};
        QTest::newRow("unplayable skipped, rest examined")
            << QStringList{u"bad.avi"_s, u"a.avi"_s} << QStringList{u"a.avi"_s} << QStringList{u"bad.avi"_s, u"a.avi"_s};
    }

    void wavSelectionRule()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, probed);
        QStringList paths, seen;
        for (const QString& name : chosen) paths << Touch(name);
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        // The stub records every call in order, so the "probed" column proves that files after a
        // ".wav" were never examined.
        model.SetProbe([&](const QString& path) {
            seen << QFileInfo(path).fileName();
            return path.endsWith(QLatin1String("bad.avi")) ? Unsupported(path) : Playable(42);
        });
        model.AddFiles(paths);

        QCOMPARE(seen, probed);
        QStringList names;
        for (const auto& e : list) names << QFileInfo(e->SourcePath).fileName();
        QCOMPARE(names, listed);
        VerifyInStep(model, list);
        // Only the "bad.avi" row produces a message; the other rows must stay silent.
        const bool bad = chosen.contains(QStringLiteral("bad.avi"));
        QCOMPARE(presenter_.Messages.size(), bad ? 1 : 0);
        if (bad) {
            QCOMPARE(presenter_.Messages[0].Text, UnsupportedFile(dir_.filePath(QStringLiteral("bad.avi"))));
            QCOMPARE(presenter_.Messages[0].Caption, QStringLiteral("Unsupported Media Type"));
            QCOMPARE(presenter_.Messages[0].Kind, TMessageKind::Error);
        }
    }

    // Ten damaged files give one message that names them, not ten that name
    // none; a file that is not there is said to be gone, not unsupported.
    void unplayableFilesOfOneAddAreReportedTogether()
    {
        // No probe is set, so the copied sound fixture, the non-media fixture and the missing path
        // all go through the real checks.
        const QString good = dir_.filePath(QStringLiteral("good.wma"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wma")), good));
        const QString damaged = FixturePath(QStringLiteral("not-media.avi")), gone = dir_.filePath(QStringLiteral("vanished.avi"));
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        QSignalSpy added(&model, &TSourceListModel::Added);
        const QList<TAddOutcome> outcomes = model.AddFiles({damaged, gone, good});
        // One message for the whole add: the unsupported file's text first, then the file that
        // could not be looked at, with its reason after a colon.
        QCOMPARE(presenter_.Texts(), QStringList{UnsupportedFile(damaged) + QStringLiteral("\r\n\r\nThis file could not be added:\r\n\r\n") +
                                                 gone + QStringLiteral(": not found")});
        QCOMPARE(presenter_.Messages[0].Caption, QStringLiteral("Unsupported Media Type"));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0]->SourcePath, good);
        // Each file's outcome, typed, as the add delivers it.
        QCOMPARE(outcomes.size(), 3);
        // Outcomes follow the order of the paths given, one per path, including those never
        // listed.
        QCOMPARE(outcomes[0].Failure->Reason, TFailureReason::UnsupportedFormat);
        QCOMPARE(outcomes[1].Failure->Reason, TFailureReason::NotFound);
        QVERIFY(outcomes[2].Listed());
        // Added is emitted once per add and carries every outcome, not one signal per file.
        QCOMPARE(added.count(), 1);
        QCOMPARE(added[0][0].value<QList<TAddOutcome>>().size(), 3);

        // Only files that could not be looked at: no word of an unsupported format.
        presenter_.Messages.clear();
        // A directory with a media extension is still refused as not a regular file, which checks
        // the type of entry and not just its name.
        const QString folder = dir_.filePath(QStringLiteral("folder.avi"));
        QVERIFY(QDir().mkpath(folder));
        model.AddFiles({gone, folder});
        // With two unreadable files the wording turns plural and counts them; with no unsupported
        // format among them the caption becomes "Error".
        QCOMPARE(presenter_.Texts(), QStringList{QStringLiteral("These 2 files could not be added:\r\n\r\n") + gone +
                                                 QStringLiteral(": not found\r\n") + folder + QStringLiteral(": not a regular file")});
        QCOMPARE(presenter_.Messages[0].Caption, QStringLiteral("Error"));
        presenter_.Messages.clear();
        // This message stays as the first in the presenter, so the background add below must bring
        // exactly one more.
        model.AddFiles({damaged});

        // A folder's worth still fits on the screen: the first twenty, and how many more.
        QStringList many;
        // Names get two-digit numbers, damaged00 to damaged24, so their text order matches
        // creation order for the comparison below.
        for (int i = 0; i < 25; ++i) many << Touch(u"damaged%1.avi"_s.arg(i, 2, 10, QLatin1Char('0')));
        model.SetProbe([](const QString& path) { return Unsupported(path); });
        // The spy is made after the call; this still works because AddingFinished only arrives
        // once the event loop runs inside wait().
        model.AddFilesInBackground(many);
        QSignalSpy finished(&model, &TSourceListModel::AddingFinished);
        QVERIFY(finished.wait(60000));
        QCOMPARE(presenter_.Messages.size(), 2);
        QCOMPARE(presenter_.Messages[0].Text, UnsupportedFile(damaged));
        const QStringList lines = presenter_.Messages[1].Text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.first(), u"The File format of these 25 files is unsupported by your system!"_s);
        // The first three lines are the heading and its spacing; then come the first 20 names and
        // one line for the remaining 25 - 20 = 5.
        QCOMPARE(lines.mid(3), many.mid(0, 20) + QStringList{u"... and 5 more"_s});
        // Only the sound file from the first add is still listed; none of the 25 was accepted.
        QCOMPARE(list.size(), 1);
    }

    // While the busy check says yes, the dialog, the direct add and the removal are each refused
    // with one warning and the list stays unchanged.
    void busyListStaysAsItIs()
    {
        const QString a = Touch(QStringLiteral("busy.avi"));
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        model.SetProbe([](const QString&) { return Playable(); });
        model.AddFiles({a});
        bool busy = true;
        model.SetBusyCheck([&] { return busy; });
        bool dialogShown = false;

        // The busy check comes before the chooser, so the chooser never runs while busy.
        model.AddFilesFromDialog([&] {
            dialogShown = true;
            return QStringList{a};
        });
        model.AddFiles({a});
        model.RemoveRow(0);
        QVERIFY(!dialogShown);
        QCOMPARE(list.size(), 1);
        QCOMPARE(presenter_.Texts(), (QStringList{kSorry, kSorry, kSorry}));
        QCOMPARE(presenter_.Messages[0].Caption, QStringLiteral("Sorry"));
        QCOMPARE(presenter_.Messages[0].Kind, TMessageKind::Warning);

        busy = false;
        // An empty choice, as from a cancelled dialog, adds nothing and shows no message.
        model.AddFilesFromDialog([] { return QStringList(); });   // cancelled
        QCOMPARE(list.size(), 1);
        model.AddFilesFromDialog([&] { return QStringList{a}; });
        // The same file is accepted again once not busy, giving a second entry.
        QCOMPARE(list.size(), 2);
        VerifyInStep(model, list);
    }

    // The first file's probe ends after all the others: its row still comes first,
    // and each file is listed or reported in the order chosen.
    void backgroundProbesKeepTheChosenOrder()
    {
        // "slow.avi" comes first but its probe waits until the three others have been probed, so
        // it finishes last.
        const QStringList names{u"slow.avi"_s, u"bad.avi"_s, u"third.avi"_s, u"fourth.avi"_s};
        QStringList paths;
        for (const QString& name : names) paths << Touch(name);
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        QSemaphore othersProbed;
        std::atomic<bool> slowWaited{false};
        model.SetProbe([&](const QString& path) {
            // The wait is bounded; if probes ran one after another this would time out and
            // slowWaited would stay false, which the check below rejects.
            if (path.endsWith(QLatin1String("slow.avi"))) slowWaited = othersProbed.tryAcquire(3, 60000);
            else othersProbed.release();
            return path.endsWith(QLatin1String("bad.avi")) ? Unsupported(path) : Playable(42);
        });
        QStringList happened;
        // Records row insertions by name, to compare their order with the message below.
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row) happened << QFileInfo(model.RowPaths().at(row)).fileName();
        });
        // Marks when the presenter shows its message, relative to the rows.
        presenter_.OnNextMessage([&] { happened << u"message"_s; });
        QSignalSpy progress(&model, &TSourceListModel::AddingProgress);
        QSignalSpy finished(&model, &TSourceListModel::AddingFinished);

        model.AddFilesInBackground(paths);
        // Nothing is listed, nor counted, before the event loop hears of the workers.
        QCOMPARE(model.RowCount(), 0);
        QVERIFY(model.Adding());
        QVERIFY(finished.wait(60000));
        QVERIFY(slowWaited);
        // The rejected file is reported once the add is through, with its name.
        QCOMPARE(happened, (QStringList{u"slow.avi"_s, u"third.avi"_s, u"fourth.avi"_s, u"message"_s}));
        QCOMPARE(presenter_.Texts(), QStringList{UnsupportedFile(paths[1])});
        VerifyInStep(model, list);
        QCOMPARE(model.PendingCount(), 0);
        QCOMPARE(finished.count(), 1);
        // Progress counts finished files out of all four, the rejected one included: first {0, 4},
        // last {4, 4}.
        QCOMPARE(progress.first(), (QList<QVariant>{0, 4}));
        QCOMPARE(progress.last(), (QList<QVariant>{4, 4}));
    }

    // The probe for "queued.avi" blocks on the gate; if it is never released within the timeout
    // the stub reports it as unsupported.
    void backgroundAddingRefusedWhileBusyAndCancelled()
    {
        const QString a = Touch(u"queued.avi"_s), wav = Touch(u"ends.wav"_s), c = Touch(u"after.avi"_s),
                      d = Touch(u"later.avi"_s);
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        QSemaphore gate;
        model.SetProbe([&](const QString& path) { return path != a || gate.tryAcquire(1, 60000) ? Playable() : Unsupported(path); });
        bool busy = true;
        model.SetBusyCheck([&] { return busy; });
        bool dialogShown = false;
        // Both the background dialog add and the background file add are refused while busy, the
        // dialog unopened and nothing queued.
        model.AddFilesFromDialogInBackground([&] {
            dialogShown = true;
            return QStringList{a};
        });
        model.AddFilesInBackground({a});
        QVERIFY(!dialogShown);
        QCOMPARE(model.PendingCount(), 0);
        QCOMPARE(presenter_.Texts(), (QStringList{kSorry, kSorry}));

        busy = false;
        // A ".wav" ends the selection here as well.
        QSignalSpy counted(&model, &TSourceListModel::AddingProgress);
        // "ends.wav" ends the selection, so only "queued.avi" is counted: the first progress is
        // {0, 1}, and it stays pending while its probe waits on the gate.
        model.AddFilesInBackground({a, wav, c});
        QVERIFY(counted.wait(60000));
        QCOMPARE(counted.first(), (QList<QVariant>{0, 1}));
        QCOMPARE(model.PendingCount(), 1);
        QSignalSpy finished(&model, &TSourceListModel::AddingFinished);
        // Cancelling ends the adding at once: AddingFinished is emitted before this call returns
        // and nothing stays pending.
        model.CancelPending();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(model.PendingCount(), 0);
        // Releasing the gate lets the cancelled probe return; its result must not be listed, so
        // only "later.avi" appears.
        gate.release();
        model.AddFilesInBackground({d});
        QVERIFY(finished.wait(60000));
        QCOMPARE(model.RowPaths(), QStringList{d});
        VerifyInStep(model, list);
        // The only two messages are the warnings from the refused calls; the cancelled file
        // produced none.
        QCOMPARE(presenter_.Messages.size(), 2);
    }

    // Rows come in one insertion; the files that do not play are reported after them.
    void rowsArriveInBatches()
    {
        QStringList paths;
        // Five files with the third unplayable: four rows are expected.
        for (const QString& name : {u"r1.avi"_s, u"r2.avi"_s, u"bad.avi"_s, u"r3.avi"_s, u"r4.avi"_s}) paths << Touch(name);
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.SetProbe([](const QString& path) { return path.endsWith(QLatin1String("bad.avi")) ? Unsupported(path) : Playable(); });
        QStringList happened;
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex&, int first, int last) { happened << u"+%1-%2"_s.arg(first).arg(last); });
        presenter_.OnNextMessage([&] { happened << u"message"_s; });
        model.AddFiles(paths);
        // "+0-3" is one insertion for all four rows, followed by the single message.
        QCOMPARE(happened, (QStringList{u"+0-3"_s, u"message"_s}));
        VerifyInStep(model, list);

        // Several selected rows go in one removal per run of neighbours, and their entries with them.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // Rows 0, 2 and 3 form two runs, {0} and {2, 3}, hence two rowsRemoved signals whatever
        // order the rows are given in; only r2 remains.
        model.RemoveRows({3, 0, 2});
        QCOMPARE(removed.count(), 2);
        QCOMPARE(model.RowPaths(), QStringList{paths[1]});
        VerifyInStep(model, list);
        bool busy = true;
        model.SetBusyCheck([&] { return busy; });
        // The busy check also guards multi-row removal: the row stays and a warning follows the
        // earlier message.
        model.RemoveRows({0});
        QCOMPARE(model.RowCount(), 1);
        QCOMPARE(presenter_.Texts(), (QStringList{UnsupportedFile(paths[2]), kSorry}));
    }

    // A folder is read off the caller's thread; its files are listed after those
    // of adds asked for before, and before those asked for after.
    void foldersAreReadInTheBackground()
    {
        // "notes.txt" is not an offered type and "empty" has no files, so neither contributes
        // rows.
        QTemporaryDir tree;
        QVERIFY(QDir(tree.path()).mkpath(u"f/sub"_s));
        QVERIFY(QDir(tree.path()).mkpath(u"empty"_s));
        for (const char* name : {"f/b.avi", "f/a.avi", "f/sub/c.avi", "f/notes.txt", "loose.wmv", "after.mpg"})
            WriteFile(tree.filePath(QLatin1String(name)), "x");
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.SetProbe([](const QString&) { return Playable(); });
        QSignalSpy finished(&model, &TSourceListModel::AddingFinished);

        // Two background adds in a row: the second waits behind the first, and one AddingFinished
        // covers both.
        model.AddPathsInBackground({tree.filePath(u"f"_s), tree.filePath(u"loose.wmv"_s)});
        model.AddFilesInBackground({tree.filePath(u"after.mpg"_s)});
        QVERIFY(model.Adding());
        QCOMPARE(model.RowCount(), 0);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!model.Adding());
        // The folder's files come sorted by name, subfolder files included, then the loose file
        // from the same add, then the later add's file.
        QCOMPARE(model.RowPaths(), (QStringList{tree.filePath(u"f/a.avi"_s), tree.filePath(u"f/b.avi"_s),
                                                tree.filePath(u"f/sub/c.avi"_s), tree.filePath(u"loose.wmv"_s),
                                                tree.filePath(u"after.mpg"_s)}));
        VerifyInStep(model, list);

        // A folder without a file to offer still ends the adding.
        model.AddPathsInBackground({tree.filePath(u"empty"_s)});
        // An empty folder may finish before wait() starts, so a count already at 2 is accepted.
        QVERIFY(finished.count() == 2 || finished.wait(60000));
        QCOMPARE(model.RowCount(), 5);

        // Cancelled while its folder is read: nothing of it is listed.
        model.AddPathsInBackground({tree.filePath(u"f"_s)});
        // Cancelling while the folder is read drops it and emits AddingFinished at once.
        model.CancelPending();
        QVERIFY(!model.Adding());
        QCOMPARE(finished.count(), 3);
        model.AddFilesInBackground({tree.filePath(u"loose.wmv"_s)});
        QVERIFY(finished.wait(60000));
        // "loose.wmv" is listed a second time; paths already listed are added again.
        QCOMPARE(model.RowCount(), 6);
        QCOMPARE(model.RowPaths().last(), tree.filePath(u"loose.wmv"_s));

        bool busy = true;
        model.SetBusyCheck([&] { return busy; });
        // The busy check refuses a folder before reading it: no adding starts and one warning is
        // shown.
        model.AddPathsInBackground({tree.filePath(u"f"_s)});
        QVERIFY(!model.Adding());
        QCOMPARE(presenter_.Texts(), QStringList{kSorry});
    }

    // Hidden folders and hidden files are skipped, extensions match regardless of case, and
    // ".wav", ".txt" and ".jpg" files inside folders are left out.
    void foldersGiveTheOpenDialogsFiles()
    {
        QTemporaryDir tree;
        for (const char* folder : {"x/sub 2", "x/sub 10", "x/.hidden"}) QVERIFY(QDir(tree.path()).mkpath(QLatin1String(folder)));
        for (const char* name : {"x/b.AVI", "x/a.dat", "x/notes.txt", "x/song.wav", "x/sub 10/c.rmvb", "x/sub 2/d.ra",
                                 "x/.hidden/e.avi", "x/.f.mpg", "loose.txt", "x/film.mp4", "x/film.MKV", "x/song.flac",
                                 "x/talk.opus", "x/show.m2ts", "x/cover.jpg"})
            WriteFile(tree.filePath(QLatin1String(name)), "x");
        // The expected list shows the order: case ignored, so "film.MKV" comes before "film.mp4",
        // and numbers compared by value, so "sub 2" comes before "sub 10".
        const QString x = tree.filePath(u"x"_s);
        // A file named on its own stays, whatever its type; folders give only the offered types.
        QCOMPARE(ExpandFolders({tree.filePath(u"loose.txt"_s), x}, OfferedExtensions(program_)),
                 (QStringList{tree.filePath(u"loose.txt"_s), x + u"/a.dat"_s, x + u"/b.AVI"_s, x + u"/film.MKV"_s,
                              x + u"/film.mp4"_s, x + u"/show.m2ts"_s, x + u"/song.flac"_s, x + u"/sub 2/d.ra"_s,
                              x + u"/sub 10/c.rmvb"_s, x + u"/talk.opus"_s}));
        // Upper-case extensions are accepted, ".wav" is refused, and a dot in a folder name does
        // not count as an extension.
        QVERIFY(IsOpenDialogType(program_, u"/m/clip.MPEG"_s));
        QVERIFY(!IsOpenDialogType(program_, u"/m/clip.wav"_s));
        QVERIFY(!IsOpenDialogType(program_, u"/m.avi/clip"_s));
    }

    void rowTexts()
    {
        // The default locale is saved and restored before any comparison, since a failing check
        // returns early and would otherwise leave US English set for later functions.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString path = Touch(QStringLiteral("big file.avi"), 12345678);
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        model.SetProbe([](const QString&) { return Playable(); });
        model.AddFiles({path});
        QStringList texts;
        // Reads the columns before the status column: name, folder, size and date, four in all.
        for (int column = 0; column < TSourceListModel::StatusColumn; ++column) texts << model.index(0, column).data().toString();
        QLocale::setDefault(previous);
        QCOMPARE(texts.size(), 4);
        QCOMPARE(texts[0], QStringLiteral("big file.avi"));
        QCOMPARE(texts[1], dir_.path() + QLatin1Char('/'));
        // 12345678 bytes shown with US grouping separators.
        QCOMPARE(texts[2], QStringLiteral("12,345,678"));
        // The date depends on when the file was made, so only its presence is checked.
        QVERIFY(!texts[3].isEmpty());
    }

    // reason -1 stands for a result with no failure attached.
    void statusTexts_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("mp3");
        QTest::addColumn<int>("reason");   // -1: none
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("status");
        using O = TSourceResult::TOutcome;
        using R = TFailureReason;
        QTest::newRow("converted") << int(O::Converted) << u"/out/clip.mp3"_s << -1 << QString() << u"converted"_s;
        // The status names the MP3 only when its file name differs from the source's base name;
        // "/out/clip.mp3" in another folder still reads just "converted".
        QTest::newRow("converted under a numbered name")
            << int(O::Converted) << u"/m/clip (2).mp3"_s << -1 << QString() << u"converted as clip (2).mp3"_s;
        QTest::newRow("failed") << int(O::Failed) << QString() << int(R::NoAudioTrack) << QString()
                                << u"failed: no audio track"_s;
        // The failure's detail follows its reason after a colon.
        QTest::newRow("failed with the encoder's words")
            << int(O::Failed) << QString() << int(R::EncoderFailed) << u"lame: unrecognized option --x"_s
            << u"failed: encoder failed: lame: unrecognized option --x"_s;
        QTest::newRow("failed without a reason") << int(O::Failed) << QString() << -1 << QString() << u"failed"_s;
        // A halted source reads as failed, with the reason of the halt.
        QTest::newRow("halted") << int(O::Halted) << QString() << int(R::EncoderMissing) << QString()
                                << u"failed: encoder not found"_s;
        QTest::newRow("skipped") << int(O::Skipped) << u"/m/clip.mp3"_s << -1 << QString() << u"skipped (MP3 kept)"_s;
        QTest::newRow("stopped") << int(O::Stopped) << QString() << -1 << QString() << u"stopped"_s;
    }
    void statusTexts()
    {
        QFETCH(int, outcome);
        QFETCH(QString, mp3);
        QFETCH(int, reason);
        QFETCH(QString, detail);
        QFETCH(QString, status);
        TSourceResult result;
        result.Outcome = TSourceResult::TOutcome(outcome);
        result.SourcePath = u"/m/clip.avi"_s;
        result.Mp3Path = mp3;
        // The failure gets an empty path and the row's detail.
        if (reason >= 0) result.Failure = TFailure(TFailureReason(reason), {}, detail);
        QCOMPARE(SourceStatusText(result), status);
    }

    // A source split by its chapters: converted when all are, with their count; else why not.
    void splitSourceStatus()
    {
        // A split source's MP3 path is a folder, and each chapter carries its number and the
        // total.
        TSourceResult result;
        result.Outcome = TOutcome::Converted;
        result.SourcePath = u"/m/film.mkv"_s;
        result.Mp3Path = u"/m/film/"_s;
        for (int n = 1; n <= 3; ++n) {
            TChapterResult chapter;
            chapter.Number = n;
            chapter.Count = 3;
            chapter.Outcome = TOutcome::Converted;
            result.Chapters << chapter;
        }
        // All three chapters converted, so the status gives their count.
        QCOMPARE(SourceStatusText(result), u"converted: 3 chapters"_s);
        result.Outcome = TOutcome::Failed;
        result.Failure = TFailure(TFailureReason::ChaptersMissing, u"/m/film.mkv"_s, u"2, 3"_s);
        // A ChaptersMissing failure shows its detail, the missing chapter numbers, after the
        // reason.
        QCOMPARE(SourceStatusText(result), u"failed: cut short; missing chapters: 2, 3"_s);
    }

    // The status column follows a batch by index, and stays with its row when another goes.
    void statusFollowsTheBatch()
    {
        const QString a = Touch(QStringLiteral("sa.avi")), b = Touch(QStringLiteral("sb.avi")), c = Touch(QStringLiteral("sc.avi"));
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        model.SetProbe([](const QString&) { return Playable(); });
        model.AddFiles({a, b, c});
        // The tester is attached after the rows exist, so it checks only status changes and the
        // removal.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const auto statuses = [&] {
            QStringList texts;
            for (int row = 0; row < model.RowCount(); ++row) texts << model.StatusText(row);
            return texts;
        };
        QCOMPARE(statuses(), (QStringList{QString(), QString(), QString()}));
        // Every row turns "waiting" in a single dataChanged signal.
        model.BatchStarted();
        QCOMPARE(statuses(), (QStringList{u"waiting"_s, u"waiting"_s, u"waiting"_s}));
        // What a view shows: the status column, and the tooltip on every cell of the row.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.index(2, TSourceListModel::StatusColumn).data().toString(), u"waiting"_s);
        QCOMPARE(model.index(2, TSourceListModel::NameColumn).data(Qt::ToolTipRole).toString(), u"waiting"_s);
        // Progress reports a stage and a percentage, shown as "extracting 40%".
        model.SourceProgressChanged(0, TSourceStage::Extracting, 40);
        QCOMPARE(model.StatusText(0), u"extracting 40%"_s);
        model.SourceProgressChanged(0, TSourceStage::Encoding, 100);
        QCOMPARE(model.StatusText(0), u"encoding 100%"_s);
        const int before = changed.count();
        // Repeating the same stage and percentage emits nothing.
        model.SourceProgressChanged(0, TSourceStage::Encoding, 100);   // nothing new to draw
        QCOMPARE(changed.count(), before);
        TSourceResult failed;
        failed.Outcome = TSourceResult::TOutcome::Failed;
        failed.SourcePath = a;
        failed.Failure = TFailure(TFailureReason::NoAudioTrack);
        model.SourceEnded(0, failed);
        QCOMPARE(model.StatusText(0), u"failed: no audio track"_s);
        // The list words the failure as the message the user was shown, its line breaks as one.
        QStringList told;
        // The tooltip is the failure's messages joined by single newlines, each "\r\n" inside them
        // turned into "\n" too.
        for (const TMessage& message : FailureMessages(*failed.Failure)) told << message.Text;
        QCOMPARE(model.StatusToolTip(0), told.join(u'\n').replace(u"\r\n"_s, u"\n"_s));
        // Every cell of the row carries the same tooltip, the size column included.
        QCOMPARE(model.index(0, TSourceListModel::SizeColumn).data(Qt::ToolTipRole).toString(), model.StatusToolTip(0));
        TSourceResult stopped;
        stopped.Outcome = TSourceResult::TOutcome::Stopped;
        model.SourceEnded(1, stopped);
        // Ending the batch clears "waiting" from row 2, which was never reached, while finished
        // rows keep their result.
        model.BatchEnded(TBatchSummary{});
        // The source never reached is no longer waiting.
        QCOMPARE(statuses(), (QStringList{u"failed: no audio track"_s, u"stopped"_s, QString()}));
        // Statuses are stored with their rows: after row 0 goes, "stopped" moves up to row 0.
        model.RemoveRow(0);
        QCOMPARE(statuses(), (QStringList{u"stopped"_s, QString()}));
        // An end reported for a row that does not exist changes nothing.
        model.SourceEnded(7, stopped);   // no such row
        QCOMPARE(model.RowCount(), 2);
    }

    // A source's chapters are counted in its row's tooltip, beside its status.
    void chapterCountInTooltip()
    {
        // The stub gives three chapters as (start, end, title, …) covering 0 to 40000000.
        const QString path = Touch(QStringLiteral("chaptered.mkv"));
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        model.SetProbe([](const QString&) {
            TProbeResult probed = Playable(40000000);
            probed.Chapters = {{0, 10000000, u"a"_s, {}}, {10000000, 30000000, u"b"_s, {}}, {30000000, 40000000, u"c"_s, {}}};
            return probed;
        });
        model.AddFiles({path});
        // Before a batch the tooltip holds only the chapter count.
        QCOMPARE(model.index(0, TSourceListModel::NameColumn).data(Qt::ToolTipRole).toString(), u"3 chapters"_s);
        model.BatchStarted();
        // During a batch the status comes first, then the chapter count on the next line.
        QCOMPARE(model.index(0, TSourceListModel::StatusColumn).data(Qt::ToolTipRole).toString(), u"waiting\n3 chapters"_s);
    }

    // Only the last extension is replaced; a dot in a folder name is not one; a trailing dot is
    // dropped before ".wav" is added.
    void wavPaths_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("wav");
        QTest::newRow("replaced") << u"/m/clip.avi"_s << u"/m/clip.wav"_s;
        QTest::newRow("last extension only") << u"/m/clip.tar.rm"_s << u"/m/clip.tar.wav"_s;
        QTest::newRow("no extension") << u"/m.d/clip"_s << u"/m.d/clip.wav"_s;
        QTest::newRow("trailing dot") << u"/m/clip."_s << u"/m/clip.wav"_s;
        // A file already ending in ".WAV" maps to itself.
        QTest::newRow("upper-case WAV names itself") << u"/m/Song.WAV"_s << u"/m/Song.WAV"_s;
        QTest::newRow("blanks and non-ASCII") << u"/m/a b/Grüße 音.mpg"_s << u"/m/a b/Grüße 音.wav"_s;
    }

    void wavPaths()
    {
        QFETCH(QString, source);
        QFETCH(QString, wav);
        QCOMPARE(WavPathFor(source), wav);
    }

    // Seventeen filters in fixed order: a combined one first, "All files" last.
    void openDialogFilters()
    {
        const QList<TFileFilter> filters = OpenDialogFilters(program_);
        QStringList titles;
        for (const TFileFilter& f : filters) titles << f.Title;
        QCOMPARE(titles, (QStringList{u"All supported Files"_s, u"Windows Media Files"_s, u"AVI Files"_s,
                                      u"Real Video or Audio"_s, u"Mpeg Files"_s, u"MP4, M4A, M4V, MOV and 3GP Files"_s,
                                      u"Matroska and WebM Files"_s, u"Flash Video Files"_s, u"Ogg and Opus Files"_s,
                                      u"FLAC Files"_s, u"MP3 Files"_s, u"AAC Files"_s, u"AC-3 Files"_s, u"ASF Files"_s,
                                      u"MPEG Transport Streams"_s, u"DVD Video Objects"_s, u"All files"_s}));
        // The specified groups as they were; the first takes every type the others offer.
        QCOMPARE(OpenDialogNameFilters(program_).mid(1, 4),
                 (QStringList{u"Windows Media Files (*.wmv *.wma)"_s, u"AVI Files (*.avi)"_s,
                              u"Real Video or Audio (*.rm *.rmvb *.ra)"_s, u"Mpeg Files (*.mpeg *.mpg *.dat)"_s}));
        // The combined filter begins with the specified groups' patterns in their order.
        QVERIFY(filters[0].Patterns.startsWith(u"*.avi;*.wmv;*.wma;*.rm;*.rmvb;*.ra;*.mpg;*.mpeg;"_s));
        QSet<QString> inGroups;
        // The loop skips index 0 and the final "All files" entry, collecting only the groups'
        // patterns.
        for (qsizetype i = 1; i + 1 < filters.size(); ++i)
            for (const QString& p : filters[i].Patterns.split(u';')) inGroups.insert(p);
        const QStringList first = filters[0].Patterns.split(u';');
        // As sets, the combined filter equals the union of the groups, so no group's type is
        // missing from it and it adds none of its own.
        QCOMPARE(QSet<QString>(first.begin(), first.end()), inGroups);
        QCOMPARE(OpenDialogNameFilters(program_).last(), u"All files (*)"_s);
        // Our own temporary ".wav" files stay admitted for the encoder, and are never offered.
        QVERIFY(IsInputFileType(program_, u".wav"_s));
        QVERIFY(!OfferedExtensions(program_).contains(u".wav"_s));
        for (const char* ext : {".mp4", ".m4a", ".m4v", ".mov", ".3gp", ".mkv", ".mka", ".webm", ".flv", ".ogg", ".oga",
                                ".opus", ".flac", ".mp3", ".aac", ".ac3", ".asf", ".ts", ".mts", ".m2ts", ".vob"})
            QVERIFY2(OfferedExtensions(program_).contains(QLatin1String(ext)), ext);
    }

    // A file manager offers the program for every type the open dialog offers.
    void desktopEntryNamesTheOfferedTypes()
    {
        // The desktop entry is read from the source tree, so QUILLMERE_SOURCE_DIR must point at
        // it.
        QFile entry(qEnvironmentVariable("QUILLMERE_SOURCE_DIR") + u"/dist/org.quillmere.Quillmere.desktop"_s);
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList listed;
        for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n'))
            if (line.startsWith(u"MimeType="_s)) listed = line.mid(9).split(u';', Qt::SkipEmptyParts);
        const QMimeDatabase types;
        for (const QString& ext : OfferedExtensions(program_)) {
            if (ext == u".dat"_s) continue;   // no type of its own: a video CD's files are opened by folder
            bool named = false;
            // An extension passes if any MIME type the database gives for a file with that
            // extension is listed.
            for (const QMimeType& type : types.mimeTypesForFileName(u"x"_s + ext)) named = named || listed.contains(type.name());
            QVERIFY2(named, qPrintable(ext));
        }
    }

    // The probe lists each audio track; the column shows the one converted,
    // blank where there is no choice; the user's choice beats the languages
    // preferred, which beat the track flagged default.
    void audioTrackColumn()
    {
        // No probe is set: the two fixtures are really examined for their audio tracks.
        TSourceList list;
        TSourceListModel model(list, program_, presenter_);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList preferred;
        // The languages are asked for each time a cell is read, so changing "preferred" later
        // changes the shown track without adding again.
        model.SetPreferredLanguages([&preferred] { return preferred; });
        model.AddFiles({FixturePath(u"two-tracks.mkv"_s), FixturePath(u"in-vorbis.ogg"_s)});
        QCOMPARE(model.RowCount(), 2);
        const QList<TAudioStream> tracks = model.AudioTracks(0);
        QCOMPARE(tracks.size(), 2);
        // Each with the id the extraction picks it by.
        QVERIFY(!tracks[0].Id.isEmpty() && tracks[0].Id != tracks[1].Id);
        // Tracks are numbered from 1 and keep their language, codec, channels, title, default flag
        // and id.
        QCOMPARE(tracks[0], (TAudioStream{1, u"eng"_s, u"Vorbis"_s, 2, QString(), false, tracks[0].Id}));
        QCOMPARE(tracks[1], (TAudioStream{2, u"fra"_s, u"Vorbis"_s, 2, u"Doublage"_s, true, tracks[1].Id}));
        const auto cell = [&](int row) { return model.index(row, TSourceListModel::AudioTrackColumn).data().toString(); };
        // With no preference the track flagged default, number 2, is shown.
        QCOMPARE(cell(0), u"2: fra Vorbis stereo"_s);
        QCOMPARE(model.AudioTracks(1).size(), 1);
        // One track means no choice, so the cell stays blank.
        QCOMPARE(cell(1), QString());
        // "jpn" matches nothing; the two-letter "en" is enough to pick the track tagged "eng" over
        // the default.
        preferred = {u"jpn"_s, u"en"_s};
        QCOMPARE(cell(0), u"1: eng Vorbis stereo"_s);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // A valid choice is stored on the entry and redraws only that row's audio-track cell.
        QVERIFY(model.ChooseAudioTrack(0, 2));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex(), model.index(0, TSourceListModel::AudioTrackColumn));
        QCOMPARE(cell(0), u"2: fra Vorbis stereo"_s);
        QCOMPARE(list.at(0)->AudioChoice, 2);
        // Track 3 does not exist, and row 1 has a single track, so both choices are refused.
        QVERIFY(!model.ChooseAudioTrack(0, 3));
        QVERIFY(!model.ChooseAudioTrack(1, 2));
        // 0 returns to the automatic choice, which again follows the preferred languages.
        QVERIFY(model.ChooseAudioTrack(0, 0));   // back to the automatic choice
        QCOMPARE(cell(0), u"1: eng Vorbis stereo"_s);
    }
};

// The application object runs without a GUI, yet its event loop is what delivers the background
// adds' results during QSignalSpy::wait.
QTEST_GUILESS_MAIN(SourceListTest)
#include "tst_sourcelist.moc"
