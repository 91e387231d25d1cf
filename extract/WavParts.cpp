/*
 * Cuts a finished WAV of ours into part files at given start times. The whole's header gives the
 * format, each start becomes a frame, and starts past the end are counted as missing. Each part is
 * then created beside the whole and given a header sized for its frames. The frames are copied
 * with pread, optionally metered, and the size fields are finalized. A part that fails is still
 * kept in Parts, so the destructor discards it with the rest.
 */
#include "extract/WavParts.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileQueries.h"
#include "extract/LoudnessMeter.h"
#include "extract/WavHeader.h"

namespace {

constexpr qint64 kHundredNsPerSecond = 10000000;

// Rounds to the nearest frame: 5000 (0.5 ms) at 44100 gives (220,500,000 + 5,000,000) / 10^7 = 22.
qint64 FrameAt(qint64 time, int rate) { return (time * rate + kHundredNsPerSecond / 2) / kHundredNsPerSecond; }
// Truncates: frame 22 at 44100 gives 4988.
qint64 TimeOf(qint64 frame, int rate) { return frame * kHundredNsPerSecond / rate; }

} // namespace

TWavParts::~TWavParts()
{
    // A part whose Wav was moved out holds no descriptor, so Discard leaves its file alone.
    for (TWavPart& part : Parts) part.Wav.Discard();
}

QString WavPartPath(const QString& wholePath, int number)
{
    const QFileInfo whole(wholePath);
    QString base = whole.completeBaseName();
    // Always hidden: "book.wav" with number 3 becomes ".book.03.wav".
    if (!base.startsWith(QLatin1Char('.'))) base.prepend(QLatin1Char('.'));
    return whole.path() + QLatin1Char('/') + base + QStringLiteral(".%1.wav").arg(number, 2, 10, QLatin1Char('0'));
}

TWavParts CutWavParts(const TOwnWavFile& whole, const QList<qint64>& starts, bool measure, int leadIn, int leadOut)
{
    TWavParts cut;
    // Moves cut out, so each call site must return at once.
    const auto fail = [&cut](const QString& path, const QString& text, int code) {
        cut.ErrorPath = path;
        cut.Error = text;
        cut.ErrorCode = code;
        return std::move(cut);
    };
    char head[kWavHeaderSize];
    struct stat st {};
    // Only the current layout's mark is accepted, not the first version's.
    if (!whole.IsOpen() || ::fstat(whole.Descriptor(), &st) != 0 ||
        ::pread(whole.Descriptor(), head, kWavHeaderSize, 0) != kWavHeaderSize || !HasOwnMark(head, kWavHeaderSize, false))
        return fail(whole.Path(), QString::fromLocal8Bit(std::strerror(errno)), errno);
    const TWavFormat format = FormatInOwnHeader(head);
    const int block = format.BlockAlign();
    // Channels stay 0 when the whole's format was never written. That case fails with an empty
    // text and code 0.
    if (block <= 0 || format.SampleRate <= 0) return fail(whole.Path(), {}, 0);
    // A trailing partial frame is not counted.
    const qint64 total = (qint64(st.st_size) - kWavHeaderSize) / block;

    QList<qint64> firsts;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // The first part always starts at frame 0, and later starts never go back. For example, 0
        // s, 30 s and 20 s at 44100 give 0, 1323000 and 1323000, so the last part before it is
        // empty.
        const qint64 first = i == 0 ? 0 : std::max(FrameAt(starts[i], format.SampleRate), firsts.last());
        if (first >= total && i > 0) {
            ++cut.Missing;
            continue;
        }
        firsts << first;
    }
    std::vector<char> buffer(size_t(block) * 65536);
    for (qsizetype i = 0; i < firsts.size(); ++i) {
        TWavPart part;
        part.FirstFrame = firsts[i];
        // The last part runs to total, so the parts tile the whole.
        part.Frames = (i + 1 < firsts.size() ? firsts[i + 1] : total) - part.FirstFrame;
        part.Start = TimeOf(part.FirstFrame, format.SampleRate);
        // Length is taken as a difference of truncated times, so each Start + Length equals the
        // next part's Start exactly.
        part.Length = TimeOf(part.FirstFrame + part.Frames, format.SampleRate) - part.Start;
        // Exists and InUse leave ErrorCode at 0, so they are reported as EEXIST.
        if (part.Wav.Create(WavPartPath(whole.Path(), int(i + 1))) != TOwnWavFile::TCreateResult::Created)
            return fail(part.Wav.Path(), QString::fromLocal8Bit(std::strerror(part.Wav.ErrorCode() ? part.Wav.ErrorCode() : EEXIST)),
                        part.Wav.ErrorCode() ? part.Wav.ErrorCode() : EEXIST);
        const int fd = part.Wav.Descriptor();
        // The first part's FirstFrame is 0, so it never gets a lead-in; likewise the last part
        // never gets a lead-out.
        part.LeadIn = int(std::min<qint64>(leadIn, part.FirstFrame));
        part.LeadOut = int(std::min<qint64>(leadOut, total - part.FirstFrame - part.Frames));
        const qint64 frames = part.LeadIn + part.Frames + part.LeadOut;
        const QByteArray header = MakeWavHeader(format, quint64(frames) * quint64(block));
        std::optional<TLoudnessMeter> meter;
        if (measure) meter.emplace(format.Channels, format.SampleRate);
        // This replaces the empty-format header that Create wrote.
        bool written = ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, header);
        const qint64 ownFrom = kWavHeaderSize + part.FirstFrame * block;
        const qint64 ownTo = ownFrom + part.Frames * block;
        qint64 at = ownFrom - qint64(part.LeadIn) * block;
        qint64 left = frames * block;
        while (written && left > 0) {
            // Reads stop at the edges of its own sound, which alone is measured.
            qint64 chunk = std::min<qint64>(left, qint64(buffer.size()));
            // Each read is clipped to the lead-in, the part's own frames or the lead-out, so the
            // test at 553 only needs to look at where the read starts.
            if (at < ownFrom) chunk = std::min(chunk, ownFrom - at);
            else if (at < ownTo) chunk = std::min(chunk, ownTo - at);
            const ssize_t n = ::pread(whole.Descriptor(), buffer.data(), size_t(chunk), at);
            if (n < 0 && errno == EINTR) continue;
            // A read that is short or cuts a frame ends the part as failed.
            if (n <= 0 || n % block != 0) {
                written = false;
                break;
            }
            if (meter && at >= ownFrom && at < ownTo) meter->Add(reinterpret_cast<const short*>(buffer.data()), size_t(n / block));
            written = WriteAll(fd, QByteArray::fromRawData(buffer.data(), n));
            at += n;
            left -= n;
        }
        // Saved before Finalize can change errno.
        const int code = errno;
        if (!written || !part.Wav.Finalize()) {
            const QString path = part.Wav.Path();
            cut.Parts.push_back(std::move(part));
            return fail(path, QString::fromLocal8Bit(std::strerror(code)), code);
        }
        if (meter) part.Loudness = meter->Result();
        cut.Parts.push_back(std::move(part));
    }
    return cut;
}
