/*
 * Builds and recognises the 108-byte header of this program's WAV files. MakeWavHeader writes
 * RIFF/WAVE, a 28-byte JUNK or ds64 chunk, the private chunk, "fmt " and the data header at fixed
 * offsets, taking the size fields from RiffSizesFor. HasOwnMark checks the same offsets when a
 * file is read back, and FormatInOwnHeader reads the format from them. The static_asserts tie
 * these offsets to the sizes the header file declares.
 */
#include "extract/WavHeader.h"

#include <QtEndian>
#include <cstring>

namespace {

constexpr char kOwnChunkId[] = "qlmr";
constexpr char kOwnMagic[] = "QuillmereTempWav";   // 16 bytes
constexpr int kOwnChunkSize = 20;                  // magic + version
constexpr int kDs64Size = 28;                      // RIFF and data sizes, sample count, empty table
// 12 + 8 + 28 = 48: after RIFF/WAVE and the JUNK/ds64 chunk with its own 8-byte header.
constexpr int kOwnChunkOffset = 12 + 8 + kDs64Size;
// 48 + 8 + 20 = 76, which must equal kOwnMarkBytes.
constexpr int kMarkEnd = kOwnChunkOffset + 8 + kOwnChunkSize;
// 40: the first version put the private chunk straight after RIFF/WAVE at offset 12.
constexpr int kFirstVersionMarkEnd = 12 + 8 + kOwnChunkSize;
constexpr int kFmtOffset = kMarkEnd;               // "fmt " chunk header
constexpr int kDataOffset = kFmtOffset + 8 + 16;   // "data" chunk header
static_assert(kDataOffset + 8 == kWavHeaderSize);
static_assert(kMarkEnd == kOwnMarkBytes);

void PutId(char* at, const char* id) { std::memcpy(at, id, 4); }
void Put32(char* at, quint32 v) { qToLittleEndian(v, at); }
void Put16(char* at, quint16 v) { qToLittleEndian(v, at); }
void Put64(char* at, quint64 v) { qToLittleEndian(v, at); }
bool IsId(const char* at, const char* id) { return std::memcmp(at, id, 4) == 0; }

bool IsOwnChunk(const char* at)
{
    // The version word at +24 is not compared, so layouts are told apart only by where the chunk
    // sits.
    return IsId(at, kOwnChunkId) && qFromLittleEndian<quint32>(at + 4) == kOwnChunkSize &&
           std::memcmp(at + 8, kOwnMagic, 16) == 0;
}

} // namespace

bool HasOwnMark(const char* head, qsizetype size, bool firstVersionToo)
{
    // RF64 is accepted too because a file over 4 GB gets that id in place, and the room chunk must
    // keep its size of 28 either way.
    if (size >= kMarkEnd && (IsId(head, "RIFF") || IsId(head, "RF64")) && IsId(head + 8, "WAVE") &&
        (IsId(head + 12, "JUNK") || IsId(head + 12, "ds64")) && qFromLittleEndian<quint32>(head + 16) == kDs64Size &&
        IsOwnChunk(head + kOwnChunkOffset))
        return true;
    // The first version's layout is only ever RIFF, with the chunk at offset 12.
    return firstVersionToo && size >= kFirstVersionMarkEnd && IsId(head, "RIFF") && IsId(head + 8, "WAVE") &&
           IsOwnChunk(head + 12);
}

TWavFormat FormatInOwnHeader(const char* head)
{
    TWavFormat format;
    // Block alignment is not read; BlockAlign derives it from the channels.
    format.Channels = qFromLittleEndian<quint16>(head + kFmtOffset + 10);
    format.SampleRate = int(qFromLittleEndian<quint32>(head + kFmtOffset + 12));
    return format;
}

TRiffSizes RiffSizesFor(quint64 dataBytes)
{
    constexpr quint64 kMax = 0xFFFFFFFFu;
    TRiffSizes sizes;
    // For example, 1001 data bytes pad to 1002, giving Riff64 = 100 + 1002 = 1102; Data64 keeps
    // the unpadded 1001.
    const quint64 padded = dataBytes + (dataBytes & 1);   // chunks are word aligned
    sizes.Riff64 = quint64(kWavHeaderSize - 8) + padded;
    sizes.Data64 = dataBytes;
    sizes.Rf64 = sizes.Riff64 > kMax;
    sizes.Riff = sizes.Rf64 ? quint32(kMax) : quint32(sizes.Riff64);
    sizes.Data = sizes.Rf64 ? quint32(kMax) : quint32(sizes.Data64);
    return sizes;
}

QByteArray MakeWavHeader(const TWavFormat& format, quint64 dataBytes)
{
    QByteArray header(kWavHeaderSize, '\0');
    char* h = header.data();
    const TRiffSizes sizes = RiffSizesFor(dataBytes);
    PutId(h, sizes.Rf64 ? "RF64" : "RIFF");
    Put32(h + 4, sizes.Riff);
    PutId(h + 8, "WAVE");
    PutId(h + 12, sizes.Rf64 ? "ds64" : "JUNK");
    Put32(h + 16, kDs64Size);
    // In a RIFF file the 28 bytes after the JUNK header stay zero.
    if (sizes.Rf64) {
        Put64(h + 20, sizes.Riff64);
        Put64(h + 28, sizes.Data64);
        // The sample count is in frames: 4000 bytes of stereo (block 4) gives 1000.
        Put64(h + 36, format.BlockAlign() > 0 ? dataBytes / quint64(format.BlockAlign()) : 0);
        Put32(h + 44, 0);   // no table of other chunk sizes
    }
    char* own = h + kOwnChunkOffset;
    PutId(own, kOwnChunkId);
    Put32(own + 4, kOwnChunkSize);
    std::memcpy(own + 8, kOwnMagic, 16);
    Put32(own + 24, kOwnWavVersion);
    char* fmt = h + kFmtOffset;
    PutId(fmt, "fmt ");
    Put32(fmt + 4, 16);
    Put16(fmt + 8, 1);   // PCM
    Put16(fmt + 10, quint16(format.Channels));
    Put32(fmt + 12, quint32(format.SampleRate));
    // Byte rate is rate times block: 44100 × 4 = 176400. It is 0 while Channels is still 0.
    Put32(fmt + 16, quint32(format.SampleRate * format.BlockAlign()));
    Put16(fmt + 20, quint16(format.BlockAlign()));
    Put16(fmt + 22, 16);
    PutId(h + kDataOffset, "data");
    Put32(h + kDataOffset + 4, sizes.Data);
    return header;
}
