// What it costs to flush an MP3 before it takes its name, and its folder after:
// the partial-file commit against a plain rename of the same file, per source,
// beside the time lame takes for one minute of sound. Figures, not a test.
//   durability_bench [FOLDER] [ROUNDS]   (FOLDER: where the MP3s go; default the current one)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "encode/PartialOutput.h"

namespace {

// A one-minute MP3 at 128 kbit/s.
constexpr qint64 kMp3Bytes = 60 * 128000 / 8;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// As the encoder does: through the file's name.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString where = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 20;
    QTemporaryDir dir(where + QStringLiteral("/durability-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(where));
        return 1;
    }
    QByteArray mp3(kMp3Bytes, '\0');
    for (qint64 i = 0; i < kMp3Bytes; ++i) mp3[i] = char((i * 2654435761u) >> 24);

    std::vector<double> committed, renamed;
    for (int round = 0; round < rounds; ++round) {
        // Interleaved, so that a busy moment weighs on both alike.
        const QString target = dir.filePath(QStringLiteral("song-%1.mp3").arg(round));
        TPartialOutput partial;
        if (!partial.Create(target) || !WriteBytes(partial.Path(), mp3)) return 1;
        QElapsedTimer timer;
        timer.start();
        if (!partial.Commit(target, false)) return 1;
        committed.push_back(double(timer.nsecsElapsed()) / 1e6);

        const QString plain = dir.filePath(QStringLiteral("plain-%1.mp3").arg(round));
        const QString temporary = plain + QStringLiteral(".part");
        {
            QFile file(temporary);
            if (!file.open(QIODevice::WriteOnly) || file.write(mp3) != mp3.size()) return 1;
        }
        timer.restart();
        if (!QFile::rename(temporary, plain)) return 1;
        renamed.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    // lame's own time for one minute of sound, for scale.
    double lameSeconds = 0;
    const QString wav = dir.filePath(QStringLiteral("minute.wav"));
    QProcess make;
    make.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("anoisesrc=d=60:c=pink"), QStringLiteral("-ac"),
                                          QStringLiteral("2"), wav});
    if (make.waitForFinished(-1) && make.exitCode() == 0) {
        QProcess lame;
        QElapsedTimer timer;
        timer.start();
        lame.start(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), wav,
                                           dir.filePath(QStringLiteral("minute.mp3"))});
        if (lame.waitForFinished(-1) && lame.exitCode() == 0) lameSeconds = double(timer.nsecsElapsed()) / 1e9;
    }

    const double cost = Median(committed) - Median(renamed);
    std::printf("durability, %d rounds of a %lld-byte MP3 in %s\n", rounds, static_cast<long long>(kMp3Bytes),
                qPrintable(where));
    std::printf("  commit (flush, rename, flush folder): median %.2f ms, max %.2f ms\n", Median(committed),
                *std::max_element(committed.begin(), committed.end()));
    std::printf("  plain rename:                         median %.2f ms\n", Median(renamed));
    if (lameSeconds > 0)
        std::printf("  cost per source: %.2f ms = %.2f %% of lame's %.2f s for one minute of sound\n", cost,
                    100 * cost / (lameSeconds * 1000), lameSeconds);
    return 0;
}
