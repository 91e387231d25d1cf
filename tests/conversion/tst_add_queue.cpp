// The add queue on its own, as the command line or any front end could hold it:
// a folder's files in name order with each one's typed outcome, and the
// earlier runs' MP3s left out as the settings stood when the add was asked for.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

#include "conversion/AddQueue.h"
#include "settings/MessageTables.h"
#include "settings/SettingsStore.h"

using namespace Qt::Literals::StringLiterals;

class AddQueueTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folderGivesOutcomesInOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TProgramSettings program;
        LoadMessageTables(program, qEnvironmentVariable("QUILLMERE_SOURCE_DIR") + u"/data/quillmere.dat"_s);
        QVERIFY(QDir(dir.path()).mkpath(u"folder"_s));
        for (const QString& name : {u"c.avi"_s, u"a.avi"_s, u"b.avi"_s, u"b.mp3"_s}) {
            QFile file(dir.filePath(u"folder/"_s + name));
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        }

        TAddQueue queue(program);
        queue.SetProbe([](const QString& path) {
            TProbeResult probed;
            if (path.endsWith(u"c.avi"_s)) probed.Failure = TFailure(TFailureReason::UnsupportedFormat, path);
            return probed;
        });
        bool mp3sAreOwnOutputs = true;
        queue.SetOwnOutputCheck([&] {
            return [leaveOut = mp3sAreOwnOutputs](const QString& file) { return leaveOut && file.endsWith(u".mp3"_s); };
        });
        QSignalSpy leftOut(&queue, &TAddQueue::OwnOutputsLeftOut);
        TAddBatch taken;
        connect(&queue, &TAddQueue::Ready, this, [&] {
            TAddBatch batch = queue.TakeReady();
            taken.Listed << batch.Listed;
            taken.Outcomes << batch.Outcomes;
        });

        queue.AddPaths({dir.filePath(u"folder"_s)});
        // Read on a worker with the settings of when it was asked for.
        mp3sAreOwnOutputs = false;
        QTRY_VERIFY_WITH_TIMEOUT(!queue.Adding(), 60000);

        QCOMPARE(leftOut.count(), 1);
        QCOMPARE(leftOut[0][0].toInt(), 1);
        QStringList paths;
        for (const TAddOutcome& outcome : taken.Outcomes) paths << QFileInfo(outcome.Path).fileName();
        QCOMPARE(paths, (QStringList{u"a.avi"_s, u"b.avi"_s, u"c.avi"_s}));
        QVERIFY(taken.Outcomes[0].Listed() && taken.Outcomes[1].Listed());
        QVERIFY(taken.Outcomes[2].Failure);
        QCOMPARE(taken.Outcomes[2].Failure->Reason, TFailureReason::UnsupportedFormat);
        QCOMPARE(taken.Listed.size(), 2);
        QCOMPARE(taken.Listed[1].Entry->SourcePath, taken.Outcomes[1].Path);
        QVERIFY(!taken.Listed[0].Type.isEmpty());
        QCOMPARE(queue.Total(), 3);
        QCOMPARE(queue.Done(), 3);
    }

    // Files chosen in a dialog are sorted out off the owner's thread too: a
    // ".wav" ends the selection, and each file that is its own conversion's MP3 is left out.
    void chosenFilesAreTakenOnAWorker()
    {
        TProgramSettings program;
        TAddQueue queue(program);
        queue.SetProbe([](const QString&) { return TProbeResult{}; });
        std::atomic<bool> checkedHere{false};
        QThread* const owner = QThread::currentThread();
        queue.SetOwnOutputCheck([&] {
            return [&checkedHere, owner](const QString& file) {
                if (QThread::currentThread() == owner) checkedHere = true;
                return file.endsWith(u".mp3"_s);
            };
        });
        QSignalSpy leftOut(&queue, &TAddQueue::OwnOutputsLeftOut);
        QStringList taken;
        connect(&queue, &TAddQueue::Ready, this, [&] {
            for (const TAddOutcome& outcome : queue.TakeReady().Outcomes) taken << outcome.Path;
        });

        queue.AddFiles({u"/music/a.avi"_s, u"/music/a.mp3"_s, u"/music/b.avi"_s, u"/music/x.wav"_s, u"/music/c.avi"_s});
        // Nothing is counted before the worker has sorted them out.
        QCOMPARE(queue.Total(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!queue.Adding(), 60000);

        QVERIFY(!checkedHere);
        QCOMPARE(taken, (QStringList{u"/music/a.avi"_s, u"/music/b.avi"_s}));
        QCOMPARE(leftOut.count(), 1);
        QCOMPARE(leftOut[0][0].toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(AddQueueTest)
#include "tst_add_queue.moc"
