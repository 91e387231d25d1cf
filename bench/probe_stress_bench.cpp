// Whether a busy machine turns good files away (figures, not a test).
//
//   probe_stress_bench [--files N] [--busy K] [CLIP]
//       Lists N names of CLIP (hard links in a temporary folder; clip.wma of the
//       fixtures by default) as a dropped folder is listed, while K child
//       processes keep every core busy (default: twice the cores), and waits for
//       the list to say it is done. Prints how long that took and every file it
//       turned away, with its reason; then how long a file that gets stuck while
//       it is read takes to be turned away, and why.
//
//   Target: no good file is turned away; a stuck file is within 10 s.
//
// Besides the readable figures it prints one "RESULT key=value ..." line, and
// exits with 1 when a good file was turned away.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include "gui/SourceListModel.h"
#include "core/MessageDialog.h"
#include "extract/MediaProbe.h"
#include "settings/SettingsStore.h"

namespace {

// Nobody answers a benchmark; what it is told is kept.
class TKeptPresenter final : public IMessagePresenter {
public:
    TAnswer Show(const TMessage& message) override
    {
        Texts << message.Text;
        return TAnswer::Ok;
    }
    QStringList Texts;
};

QString FixtureClip() { return QStringLiteral(QUILLMERE_BINARY_DIR "/tests/fixtures/media/clip.wma"); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Names to list."), QStringLiteral("N"),
                                         QStringLiteral("1000"));
    const QCommandLineOption busyOption(QStringLiteral("busy"), QStringLiteral("Busy child processes."), QStringLiteral("K"),
                                        QString::number(2 * QThread::idealThreadCount()));
    parser.addOptions({filesOption, busyOption});
    parser.addPositionalArgument(QStringLiteral("CLIP"), QStringLiteral("The good file to list."));
    parser.process(app);
    const int files = parser.value(filesOption).toInt();
    const int busy = parser.value(busyOption).toInt();
    const QString clip = parser.positionalArguments().value(0, FixtureClip());

    QTemporaryDir work;
    const QString added = work.filePath(QStringLiteral("added"));
    QDir().mkpath(added);
    for (int i = 0; i < files; ++i) {
        const QString link = added + QStringLiteral("/take %1.wma").arg(i, 5, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(clip).constData(), QFile::encodeName(link).constData()) != 0 &&
            !QFile::copy(clip, link)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(link));
            return 2;
        }
    }

    // The load: processes that only spin, ended when the figures are in.
    std::vector<std::unique_ptr<QProcess>> spinners;
    for (int i = 0; i < busy; ++i) {
        auto spinner = std::make_unique<QProcess>();
        spinner->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        spinners.push_back(std::move(spinner));
    }

    TSettings settings;
    settings.Program.InputFileTypes = {{QStringLiteral("Windows Media"), QStringLiteral("*.wma")}};
    TKeptPresenter presenter;
    TSourceList list;
    TSourceListModel model(list, settings.Program, presenter);
    QList<TAddOutcome> rejected;
    QObject::connect(&model, &TSourceListModel::Added, [&](const QList<TAddOutcome>& outcomes) {
        for (const TAddOutcome& outcome : outcomes)
            if (!outcome.Listed()) rejected << outcome;
    });
    QElapsedTimer wall;
    wall.start();
    QObject::connect(&model, &TSourceListModel::AddingFinished, &app, &QCoreApplication::quit);
    model.AddPathsInBackground({added});
    app.exec();
    const double listSeconds = wall.elapsed() / 1000.0;

    // A file that gets stuck while it is read: a RealMedia file whose properties chunk is 0 bytes long.
    double stuckSeconds = -1;
    QString stuckReason;
    QFile tone(QStringLiteral(QUILLMERE_BINARY_DIR "/tests/fixtures/media/tone5.rm"));
    if (tone.open(QIODevice::ReadOnly)) {
        QByteArray bytes = tone.readAll();
        if (const qsizetype at = bytes.indexOf("PROP"); at >= 0) bytes.replace(at + 4, 4, QByteArray(4, '\0'));
        QFile stuck(work.filePath(QStringLiteral("stuck.rm")));
        if (stuck.open(QIODevice::WriteOnly) && stuck.write(bytes) == bytes.size()) {
            stuck.close();
            wall.restart();
            const TProbeResult probed = ProbeMedia(stuck.fileName());
            stuckSeconds = wall.elapsed() / 1000.0;
            stuckReason = probed.Failure ? FailureCode(probed.Failure->Reason) : QStringLiteral("listed");
        }
    }
    for (auto& spinner : spinners) {
        spinner->kill();
        spinner->waitForFinished();
    }

    std::printf("listed %lld of %d good files in %.1f s with %d busy processes; turned away: %lld\n",
                static_cast<long long>(list.size()), files, listSeconds, busy, static_cast<long long>(rejected.size()));
    for (const TAddOutcome& outcome : rejected)
        std::printf("  %s: %s\n", qPrintable(outcome.Path), qPrintable(FailureBrief(*outcome.Failure)));
    std::printf("a stuck file: %s after %.1f s\n", qPrintable(stuckReason), stuckSeconds);
    std::printf("RESULT files=%d busy=%d listed=%lld rejected=%lld seconds=%.1f stuck_seconds=%.1f stuck_reason=%s\n", files,
                busy, static_cast<long long>(list.size()), static_cast<long long>(rejected.size()), listSeconds, stuckSeconds,
                qPrintable(stuckReason));
    return rejected.isEmpty() ? 0 : 1;
}
