// The journal of temporary files: what a killed run left is found and removed
// by the next run, and nothing else is.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "conversion/LeftoverSweep.h"
#include "core/TempFileJournal.h"
#include "encode/PartialOutput.h"
#include "extract/TemporaryWav.h"
#include "extract/WavPlacement.h"
#include "support/TestSupport.h"

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList Journals(const QString& folder)
{
    return QDir(folder).entryList({S(".quillmere-run-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TstLeftoverSweep : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedRunIsSweptAndNothingElse();
    void liveRunKeepsItsFiles();
    void oddNamesRoundTrip();
};

void TstLeftoverSweep::killedRunIsSweptAndNothingElse()
{
    QTemporaryDir dir;
    const QString journals = dir.filePath(S("state"));
    // A name with a newline and bytes that are not UTF-8 in the folder.
    const QString folder = dir.filePath(QFile::decodeName("odd\nfolder \xff"));
    QVERIFY(QDir().mkpath(folder));
    const QString wav = folder + S("/song.wav");
    const QString target = folder + S("/song.mp3");
    const QString settingsCopy = folder + S("/.quillmere.ini.k3j9x2");
    const QString usersWav = folder + S("/user.wav");   // not ours: no mark
    QVERIFY(Write(usersWav, "RIFF....WAVE"));
    // A folder anyone may write into, where someone took our folder's usual name:
    // the run's WAV goes into a folder made for it.
    const QString shared = dir.filePath(S("tmp"));
    QVERIFY(QDir().mkpath(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString planted = S("quillmere-%1").arg(::geteuid());
    QVERIFY(Write(shared + u'/' + planted, "not a folder"));

    // The killed run: it creates its files and dies without a word.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        TTempFileJournal journal(journals);
        TOwnWavFile own;
        TPartialOutput partial;
        TOwnWavFile fallback;
        const QString disc = folder + S("/clip.wma");
        const bool made = journal.IsOpen() && own.Create(wav) == TOwnWavFile::TCreateResult::Created &&
                          partial.Create(target) && Write(settingsCopy, "[Options]\n") &&
                          CreateFallbackWav(fallback, disc, WavPathFor(disc), {shared}) ==
                              TOwnWavFile::TCreateResult::Created;
        TTempFileJournal::Note(TTempKind::SettingsCopy, settingsCopy);
        TTempFileJournal::Note(TTempKind::Wav, usersWav);   // a name taken since by the user's own file
        ::_exit(made ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(Journals(journals).size(), 1);
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left.size(), 4);   // the WAV, the partial MP3, the settings copy, the user's file

    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);

    // The WAV, the partial MP3, the settings copy, the fallback WAV and its folder.
    QCOMPARE(RemoveLeftoversOfEndedRuns(journals), 5);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{S("user.wav")});
    QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{planted});
    QCOMPARE(ReadFile(usersWav), QByteArray("RIFF....WAVE"));
    QVERIFY(Journals(journals).isEmpty());
}

void TstLeftoverSweep::liveRunKeepsItsFiles()
{
    QTemporaryDir dir;
    const QString journals = dir.filePath(S("state"));
    const QString wav = dir.filePath(S("live.wav"));
    TTempFileJournal journal(journals);
    QVERIFY(journal.IsOpen());
    TOwnWavFile own;
    QCOMPARE(own.Create(wav), TOwnWavFile::TCreateResult::Created);
    QCOMPARE(RemoveLeftoversOfEndedRuns(journals), 0);
    QVERIFY(QFile::exists(wav));
    QCOMPARE(Journals(journals).size(), 1);
    own.Discard();
}

void TstLeftoverSweep::oddNamesRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QFile::decodeName("a\nb \xfe%20.wav"));
    {
        TTempFileJournal journal(dir.path());
        TTempFileJournal::Note(TTempKind::PartialMp3, path);
        const QList<TTempEntry> entries = TTempFileJournal::ReadJournal(journal.Path());
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().Kind, TTempKind::PartialMp3);
        QCOMPARE(entries.first().Path, path);
    }
    // A clean end takes its journal with it.
    QVERIFY(Journals(dir.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TstLeftoverSweep)
#include "tst_leftover_sweep.moc"
