// The loudness analysis alone: our meter run over WAV files the extraction
// wrote, fed as the WAV writer feeds it (interleaved 16-bit frames, one
// decoded frame's worth at a time). Its CPU time is the yardstick for what the
// analysis adds to a conversion.
//   loudness_bench WAV...
// Prints one line per file (gain, peak) and a "RESULT files=N minutes=M" line.

#include <QFile>
#include <QTextStream>
#include <vector>

#include "extract/LoudnessMeter.h"
#include "extract/WavHeader.h"

namespace {

// What an MP3 or MP2 decoder hands on per buffer; other decoders give 1024 to 2048.
constexpr qint64 kFramesPerAdd = 1152;

} // namespace

int main(int argc, char** argv)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setRealNumberPrecision(12);
    if (argc < 2) {
        err << "usage: loudness_bench WAV...\n";
        return 2;
    }
    double seconds = 0;
    std::vector<short> samples;
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            err << argv[i] << ": " << file.errorString() << "\n";
            return 1;
        }
        const QByteArray head = file.read(kWavHeaderSize);
        if (head.size() != kWavHeaderSize || !HasOwnMark(head.constData(), head.size(), false)) {
            err << argv[i] << ": not a WAV file of ours\n";
            return 1;
        }
        const TWavFormat format = FormatInOwnHeader(head.constData());
        if (format.Channels <= 0 || format.SampleRate <= 0) {
            err << argv[i] << ": no format in its header\n";
            return 1;
        }
        TLoudnessMeter meter(format.Channels, format.SampleRate);
        samples.resize(std::size_t(kFramesPerAdd * format.Channels));
        const qint64 chunkBytes = kFramesPerAdd * format.BlockAlign();
        qint64 frames = 0;
        for (;;) {
            const qint64 got = file.read(reinterpret_cast<char*>(samples.data()), chunkBytes);
            if (got <= 0) break;
            const qint64 whole = got / format.BlockAlign();
            meter.Add(samples.data(), std::size_t(whole));
            frames += whole;
        }
        seconds += double(frames) / format.SampleRate;
        const TLoudness loudness = meter.Result();
        out << argv[i] << ": gain " << loudness.GainDb << " dB, peak " << loudness.Peak << "\n";
    }
    out << "RESULT files=" << argc - 1 << " minutes=" << seconds / 60 << "\n";
    return 0;
}
