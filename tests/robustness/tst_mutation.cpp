// Damaged media through quillmere-batch: small valid files of each container,
// mutated in a reproducible way (bytes inserted, duplicated, deleted or zeroed;
// one seed makes one mutant). Each run must end (a generous time limit catches
// a hang), must not crash, must leave the user's files as they were, and a
// source it reports as converted must hold at least 90% of the audio that
// ffmpeg decodes from the same file.
//
// QUILLMERE_MUTANTS (default 48) and QUILLMERE_MUTATION_SEED (default 1) choose
// the mutants: seeds SEED .. SEED+COUNT-1; QUILLMERE_MUTATION_KEEP names a folder
// that receives a copy of each mutant that fails. scripts/mutate.sh runs more.
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "support/TestSupport.h"

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

const QStringList Fixtures{S("tone5.avi"), S("tone5.wmv"), S("tone5.wma"), S("tone5.mpg"), S("tone5.rm"), S("tone5.ra")};
constexpr int RunLimitMs = 60000;   // a hang detector, not a speed check
constexpr double MinShare = 0.9;    // of what ffmpeg decodes



// Every entry below the folder, a file by the hash of its content.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> shot;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        shot.insert(QDir(folder).relativeFilePath(path),
                    it.fileInfo().isFile() ? QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha1).toHex()
                                           : QByteArray("not a file"));
    }
    return shot;
}

// One mutant: the fixture by the seed, then one to three edits drawn from it.
struct TMutant {
    quint32 Seed = 0;
    QString Fixture;
    QByteArray Bytes;
    QStringList Edits;
};

TMutant Mutate(quint32 seed)
{
    TMutant m;
    m.Seed = seed;
    m.Fixture = Fixtures.at(int(seed % quint32(Fixtures.size())));
    m.Bytes = ReadFile(FixturePath(m.Fixture));
    if (m.Bytes.isEmpty()) qFatal("missing fixture %s", qPrintable(m.Fixture));
    QRandomGenerator random(seed);
    const int edits = 1 + int(random.bounded(3));
    for (int i = 0; i < edits; ++i) {
        const qsizetype size = m.Bytes.size();
        // Mostly short runs, now and then several KiB.
        const qsizetype length = 1 + qsizetype(random.bounded(quint32(1) << random.bounded(14)));
        const qsizetype at = qsizetype(random.bounded(quint32(size)));
        const qsizetype span = qMin(length, size - at);
        switch (random.bounded(4)) {
        case 0: {
            QByteArray noise(length, '\0');
            for (char& c : noise) c = char(random.bounded(256));
            m.Bytes.insert(at, noise);
            m.Edits << QStringLiteral("inserted %1 bytes at %2").arg(length).arg(at);
            break;
        }
        case 1:
            m.Bytes.insert(at, m.Bytes.mid(at, span));
            m.Edits << QStringLiteral("duplicated %1 bytes at %2").arg(span).arg(at);
            break;
        case 2:
            if (span >= size) break;   // something must stay
            m.Bytes.remove(at, span);
            m.Edits << QStringLiteral("deleted %1 bytes at %2").arg(span).arg(at);
            break;
        default:
            std::fill_n(m.Bytes.begin() + at, span, '\0');
            m.Edits << QStringLiteral("zeroed %1 bytes at %2").arg(span).arg(at);
            break;
        }
    }
    return m;
}

// Seconds of audio ffmpeg decodes from the file's first audio stream; 0 when none.
double DecodedSeconds(const QString& path)
{
    QProcess ff;
    ff.start(S("ffmpeg"), {S("-nostdin"), S("-v"), S("quiet"), S("-i"), path, S("-map"), S("0:a:0"), S("-ac"), S("1"),
                           S("-ar"), S("8000"), S("-f"), S("s16le"), S("-")});
    if (!ff.waitForFinished(RunLimitMs)) {
        ff.kill();
        ff.waitForFinished();
        return -1;
    }
    return double(ff.readAllStandardOutput().size()) / (2 * 8000);
}

// What one run of quillmere-batch did, and what was wrong with it.
struct TRun {
    TMutant Mutant;
    QString Folder, Source, Mp3;
    QMap<QString, QByteArray> Before;
    std::unique_ptr<QProcess> Batch;
    QDeadlineTimer Deadline;
    bool Hung = false;

    QString Outcome;     // converted, damaged, refused, failed
    QString Figures;
    QString Fault;       // empty when the run was right

    QString Name() const
    {
        return QStringLiteral("seed %1 (%2: %3)").arg(Mutant.Seed).arg(Mutant.Fixture, Mutant.Edits.join(S(", ")));
    }
};

} // namespace

class TestMutation : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString program_;

    void Start(TRun& run)
    {
        run.Batch = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(S("GST_REGISTRY_UPDATE"), S("no"));
        // The decoded, probed and declared lengths, for the figures.
        env.insert(S("QUILLMERE_DEBUG"), S("1"));
        env.insert(S("QT_LOGGING_RULES"), S("quillmere.completeness.debug=true"));
        run.Batch->setProcessEnvironment(env);
        run.Batch->start(program_, {S("--overwrite"), S("no"), run.Source});
        run.Deadline = QDeadlineTimer(RunLimitMs);
    }

    // Ends a run that is past its time: as an interrupt would, then for good.
    static void Stop(TRun& run)
    {
        run.Hung = true;
        run.Batch->terminate();
        if (!run.Batch->waitForFinished(10000)) {
            run.Batch->kill();
            run.Batch->waitForFinished();
        }
    }

    static void Judge(TRun& run)
    {
        QProcess& batch = *run.Batch;
        const QString out = QString::fromUtf8(batch.readAllStandardOutput()).trimmed();
        const QString err = QString::fromUtf8(batch.readAllStandardError());
        const QString said = QStringLiteral("exit %1%2, said: %3 | %4")
                                 .arg(batch.exitCode())
                                 .arg(batch.exitStatus() == QProcess::CrashExit ? S(" (crashed)") : QString())
                                 .arg(out, err.trimmed().replace(QLatin1Char('\n'), S(" / ")).left(2000));
        static const QRegularExpression lengths(S("decoded [0-9.]+ s of [0-9.]+ s probed, [0-9.]+ s declared"));
        const QRegularExpressionMatch m = lengths.match(err);
        const QString gst = m.hasMatch() ? m.captured(0) : S("not extracted");

        QMap<QString, QByteArray> after = Snapshot(run.Folder);
        const bool mp3Written = after.remove(QFileInfo(run.Mp3).fileName()) == 1;
        const double ffmpeg = DecodedSeconds(run.Source);
        const double mp3 = mp3Written ? DecodedSeconds(run.Mp3) : 0;
        run.Figures = QStringLiteral("%1; ffmpeg %2 s, mp3 %3 s; %4")
                          .arg(gst)
                          .arg(ffmpeg, 0, 'f', 3)
                          .arg(mp3, 0, 'f', 3)
                          .arg(QString(out + err).section(QLatin1Char('\n'), 0, 0).section(S(": "), 1).left(120));

        const auto fault = [&](const QString& what) {
            if (run.Fault.isEmpty()) run.Fault = what + S("; ") + said;
        };
        if (run.Hung) fault(QStringLiteral("no end within %1 s").arg(RunLimitMs / 1000));
        if (batch.exitStatus() != QProcess::NormalExit || (batch.exitCode() != 0 && batch.exitCode() != 1))
            fault(S("crashed"));
        if (after != run.Before) fault(S("the user's files changed or something was left behind"));

        // The failure's line stands among the engine's debugging lines on standard error.
        const QStringList failures = err.split(QLatin1Char('\n')).filter(QRegularExpression(
            S("^") + QRegularExpression::escape(run.Source) + S(": failed: ")));
        if (batch.exitCode() == 0 && out == run.Source + S(" -> ") + run.Mp3) {
            run.Outcome = S("converted");
            if (!mp3Written) fault(S("reported as converted without an MP3"));
            else if (mp3 < MinShare * ffmpeg)
                fault(QStringLiteral("reported as converted with %1 s of the %2 s ffmpeg decodes").arg(mp3).arg(ffmpeg));
        } else if (batch.exitCode() == 1 && out.isEmpty() && failures.size() == 1) {
            const QString& failure = failures.first();
            run.Outcome = failure.contains(S("the source may be damaged")) ? S("damaged")
                          : failure.contains(S("unsupported by your system")) ? S("refused")
                                                                               : S("failed");
        } else {
            if (run.Outcome.isEmpty()) run.Outcome = S("odd");
            fault(S("neither converted nor failed"));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        for (const QString& f : Fixtures) QVERIFY2(QFile::exists(FixturePath(f)), qPrintable(f));
        if (QStandardPaths::findExecutable(S("ffmpeg")).isEmpty()) QSKIP("ffmpeg, the oracle, is not installed");
        // The program with its own files in a folder of its own.
        QVERIFY(QDir(dir_.path()).mkpath(S("bin")));
        program_ = dir_.filePath(S("bin/quillmere-batch"));
        QVERIFY(QFile::copy(BinDir() + S("/quillmere-batch"), program_));
        QFile::setPermissions(program_, QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(QFile::copy(SourceDir() + S("/data/quillmere.dat"), dir_.filePath(S("bin/quillmere.dat"))));
        WriteFile(dir_.filePath(S("bin/quillmere.ini")),
                  S("[System]\nEncoder=%1\nPriority=1\n").arg(QStandardPaths::findExecutable(S("lame"))).toUtf8());
    }

    void mutants()
    {
        const int count = qEnvironmentVariableIsSet("QUILLMERE_MUTANTS") ? qEnvironmentVariableIntValue("QUILLMERE_MUTANTS") : 48;
        const quint32 first = qEnvironmentVariableIsSet("QUILLMERE_MUTATION_SEED")
                                  ? quint32(qEnvironmentVariableIntValue("QUILLMERE_MUTATION_SEED"))
                                  : 1;
        // Runs are independent (a folder each), so two at a time stay certain.
        const int parallel = 2;

        // Where the mutants that went wrong are kept for a closer look.
        const QString keep = qEnvironmentVariable("QUILLMERE_MUTATION_KEEP");
        std::vector<std::unique_ptr<TRun>> runs;
        std::vector<TRun*> running;
        while (int(runs.size()) < count || !running.empty()) {
            while (int(runs.size()) < count && int(running.size()) < parallel) {
                auto run = std::make_unique<TRun>();
                run->Mutant = Mutate(first + quint32(runs.size()));
                run->Folder = dir_.filePath(QStringLiteral("m%1").arg(run->Mutant.Seed));
                QVERIFY(QDir().mkpath(run->Folder));
                const QString extension = run->Mutant.Fixture.mid(run->Mutant.Fixture.lastIndexOf(QLatin1Char('.')));
                run->Source = run->Folder + S("/mutant") + extension;
                run->Mp3 = run->Folder + S("/mutant.mp3");
                WriteFile(run->Source, run->Mutant.Bytes);
                run->Mutant.Bytes.clear();
                run->Before = Snapshot(run->Folder);
                Start(*run);
                running.push_back(run.get());
                runs.push_back(std::move(run));
            }
            RunUntil([&] {
                for (TRun* r : running)
                    if (r->Batch->state() == QProcess::NotRunning || r->Deadline.hasExpired()) return true;
                return false;
            }, RunLimitMs);
            for (auto it = running.begin(); it != running.end();) {
                TRun& r = **it;
                if (r.Batch->state() != QProcess::NotRunning && !r.Deadline.hasExpired()) {
                    ++it;
                    continue;
                }
                if (r.Batch->state() != QProcess::NotRunning) Stop(r);
                Judge(r);
                qInfo("%s: %s; %s", qPrintable(r.Name()), qPrintable(r.Outcome), qPrintable(r.Figures));
                if (!r.Fault.isEmpty() && !keep.isEmpty())
                    QFile::copy(r.Source, keep + QStringLiteral("/seed-%1").arg(r.Mutant.Seed) +
                                              r.Source.mid(r.Source.lastIndexOf(QLatin1Char('.'))));
                r.Batch.reset();
                QDir(r.Folder).removeRecursively();
                it = running.erase(it);
            }
        }

        QMap<QString, int> outcomes;
        QStringList faults;
        for (const auto& run : runs) {
            ++outcomes[run->Outcome];
            if (!run->Fault.isEmpty()) faults << run->Name() + S(": ") + run->Fault;
        }
        QStringList summary;
        for (auto it = outcomes.begin(); it != outcomes.end(); ++it) summary << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        qInfo("%d mutants from seed %u: %s; %lld faults", count, first, qPrintable(summary.join(S(", "))),
              qlonglong(faults.size()));
        // One line each: a long failure text would be cut.
        for (const QString& fault : std::as_const(faults)) qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 of %2 mutants went wrong (above)").arg(faults.size()).arg(count)));
    }
};

QTEST_GUILESS_MAIN(TestMutation)
#include "tst_mutation.moc"
