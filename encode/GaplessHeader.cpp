/*
 * Finds lame's header in the first MPEG layer III frame after any ID3v2 tag and reads or rewrites
 * the 12-bit delay and padding it stores 21 bytes into that header. EncoderDelayOf only reads
 * them. WidenEncoderDelay adds to both, recomputes the CRC that covers the frame up to the CRC
 * field, and writes back only the bytes from the delay through that CRC.
 */
#include "encode/GaplessHeader.h"

#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The MPEG audio frame header's fields that place the Xing/Info header.
struct TFrameHead {
    bool Mpeg1 = false;
    bool Mono = false;
};

bool ReadFrameHead(const unsigned char* b, TFrameHead* head)
{
    // Frame sync: the first 11 bits must all be set.
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    const int version = (b[1] >> 3) & 3;   // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    const int layer = (b[1] >> 1) & 3;     // 1: layer III
    // Version 1 is reserved, and only layer III frames carry lame's header.
    if (version == 1 || layer != 1) return false;
    head->Mpeg1 = version == 3;
    head->Mono = ((b[3] >> 6) & 3) == 3;
    return true;
}

// The CRC-16 lame puts over the first frame up to its own field.
quint16 LameTagCrc(const unsigned char* data, size_t size)
{
    quint16 crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Reflected CRC-16 with polynomial 0xA001, starting from zero.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

struct THeaderPlace {
    qint64 Frame = -1;    // the first frame's offset in the file
    int Lame = -1;        // the LAME extension's offset in that frame
};

// Reads the first frame (after any ID3v2 tag) into `frame` and finds lame's extension in it.
bool FindLameHeader(int fd, unsigned char (&frame)[512], THeaderPlace* place)
{
    unsigned char id3[10] = {};
    qint64 at = 0;
    // The ID3v2 size is syncsafe (7 bits per byte) and excludes the 10-byte header and, when flag
    // 0x10 is set, a 10-byte footer; size bytes 00 00 02 01 give 257, so the frame starts at 267.
    if (::pread(fd, id3, sizeof id3, 0) == 10 && std::memcmp(id3, "ID3", 3) == 0)
        at = 10 + ((id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F)) +
             ((id3[5] & 0x10) ? 10 : 0);
    if (::pread(fd, frame, sizeof frame, at) != qint64(sizeof frame)) return false;
    TFrameHead head;
    if (!ReadFrameHead(frame, &head)) return false;
    // The Xing tag follows the 4-byte frame header and the side information, whose length depends
    // on version and channel mode.
    const int xing = 4 + (head.Mpeg1 ? (head.Mono ? 17 : 32) : (head.Mono ? 9 : 17));
    if (std::memcmp(frame + xing, "Xing", 4) != 0 && std::memcmp(frame + xing, "Info", 4) != 0) return false;
    const quint32 flags = qFromBigEndian<quint32>(frame + xing + 4);
    // Each set flag bit adds an optional field (frame count, byte count, 100-byte TOC, quality)
    // before the LAME extension.
    int lame = xing + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    // The CRC ends 36 bytes into the extension, so all of it must lie within the 512 bytes read.
    if (lame + 36 > int(sizeof frame) || frame[lame] != 'L') return false;
    place->Frame = at;
    place->Lame = lame;
    return true;
}

} // namespace

bool EncoderDelayOf(const QString& mp3Path, int* delay, int* padding)
{
    const int fd = ::open(QFile::encodeName(mp3Path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char frame[512];
    THeaderPlace place;
    const bool found = FindLameHeader(fd, frame, &place);
    ::close(fd);
    if (!found) return false;
    const unsigned char* b = frame + place.Lame + 21;
    *delay = b[0] << 4 | b[1] >> 4;
    *padding = (b[1] & 0x0F) << 8 | b[2];
    return true;
}

bool WidenEncoderDelay(const QString& mp3Path, int extraDelay, int extraPadding, QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error) *error = reason;
        return false;
    };
    const int fd = ::open(QFile::encodeName(mp3Path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail(qt_error_string(errno));
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } const holder{fd};
    unsigned char frame[512];
    THeaderPlace place;
    if (!FindLameHeader(fd, frame, &place)) return fail(QStringLiteral("the encoder wrote no LAME header"));
    unsigned char* b = frame + place.Lame + 21;
    const int delay = (b[0] << 4 | b[1] >> 4) + extraDelay;
    const int padding = ((b[1] & 0x0F) << 8 | b[2]) + extraPadding;
    // 0xFFF (4095) is the largest value a 12-bit field holds.
    if (delay > 0xFFF || padding > 0xFFF) return fail(QStringLiteral("the encoder's delay does not fit its header"));
    b[0] = quint8(delay >> 4);
    b[1] = quint8((delay & 0x0F) << 4 | padding >> 8);
    b[2] = quint8(padding & 0xFF);
    // The CRC covers the bytes just changed, so it must be recomputed before writing.
    qToBigEndian<quint16>(LameTagCrc(frame, size_t(place.Lame + 34)), frame + place.Lame + 34);
    const qint64 from = place.Frame + place.Lame + 21;
    if (::pwrite(fd, frame + place.Lame + 21, 15, from) != 15) return fail(qt_error_string(errno));
    return true;
}
