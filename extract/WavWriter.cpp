#include "extract/WavWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gst/gst.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/FileQueries.h"
#include "core/TempFileJournal.h"
#include "extract/GstSupport.h"

namespace {

constexpr char kOwnChunkId[] = "qlmr";
constexpr char kOwnMagic[] = "QuillmereTempWav";   // 16 bytes
constexpr int kOwnChunkSize = 20;                  // magic + version
constexpr int kDs64Size = 28;                      // RIFF and data sizes, sample count, empty table
constexpr int kOwnChunkOffset = 12 + 8 + kDs64Size;
constexpr int kMarkEnd = kOwnChunkOffset + 8 + kOwnChunkSize;   // bytes that identify our files
constexpr int kLegacyMarkEnd = 12 + 8 + kOwnChunkSize;          // the first version's
constexpr int kFmtOffset = kMarkEnd;               // "fmt " chunk header
constexpr int kDataOffset = kFmtOffset + 8 + 16;   // "data" chunk header
static_assert(kDataOffset + 8 == kWavHeaderSize);

void PutId(char* at, const char* id) { std::memcpy(at, id, 4); }
void Put32(char* at, quint32 v) { qToLittleEndian(v, at); }
void Put16(char* at, quint16 v) { qToLittleEndian(v, at); }
void Put64(char* at, quint64 v) { qToLittleEndian(v, at); }
bool IsId(const char* at, const char* id) { return std::memcmp(at, id, 4) == 0; }

bool IsOwnChunk(const char* at)
{
    return IsId(at, kOwnChunkId) && qFromLittleEndian<quint32>(at + 4) == kOwnChunkSize &&
           std::memcmp(at + 8, kOwnMagic, 16) == 0;
}

// The layout this version writes (RIFF or RF64); with legacy also the first
// version's, which only ever was RIFF.
bool HasOwnMark(const char* head, qsizetype size, bool legacy)
{
    if (size >= kMarkEnd && (IsId(head, "RIFF") || IsId(head, "RF64")) && IsId(head + 8, "WAVE") &&
        (IsId(head + 12, "JUNK") || IsId(head + 12, "ds64")) && qFromLittleEndian<quint32>(head + 16) == kDs64Size &&
        IsOwnChunk(head + kOwnChunkOffset))
        return true;
    return legacy && size >= kLegacyMarkEnd && IsId(head, "RIFF") && IsId(head + 8, "WAVE") && IsOwnChunk(head + 12);
}

QByteArray EncodePath(const QString& path) { return QFile::encodeName(path); }

bool PwriteAll(int fd, const QByteArray& bytes, off_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

} // namespace

TRiffSizes RiffSizesFor(quint64 dataBytes)
{
    constexpr quint64 kMax = 0xFFFFFFFFu;
    TRiffSizes sizes;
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
    if (sizes.Rf64) {
        Put64(h + 20, sizes.Riff64);
        Put64(h + 28, sizes.Data64);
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
    Put32(fmt + 16, quint32(format.SampleRate * format.BlockAlign()));
    Put16(fmt + 20, quint16(format.BlockAlign()));
    Put16(fmt + 22, 16);
    PutId(h + kDataOffset, "data");
    Put32(h + kDataOffset + 4, sizes.Data);
    return header;
}

bool PathExists(const QString& path)
{
    struct stat st{};
    return ::lstat(EncodePath(path).constData(), &st) == 0 || errno != ENOENT;
}

namespace {

// The regular file at the path, opened for reading without following a
// symlink; -1 when something else stands there or the name moved meanwhile.
int OpenRegularFile(const QByteArray& name)
{
    struct stat link{};
    if (::lstat(name.constData(), &link) != 0 || !S_ISREG(link.st_mode)) return -1;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != link.st_ino ||
        opened.st_dev != link.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool DescriptorHasOwnMark(int fd)
{
    char head[kMarkEnd];
    const ssize_t read = ::pread(fd, head, kMarkEnd, 0);
    return read > 0 && HasOwnMark(head, read, true);
}

// Someone holds the lock. A file still empty has just been created and is
// about to get its mark.
bool LockedByOther(int fd)
{
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

} // namespace

bool IsOwnTemporaryWav(const QString& path)
{
    const int fd = OpenRegularFile(EncodePath(path));
    if (fd < 0) return false;
    const bool own = DescriptorHasOwnMark(fd);
    ::close(fd);
    return own;
}

bool IsTemporaryWavInUse(const QString& path)
{
    const int fd = OpenRegularFile(EncodePath(path));
    if (fd < 0) return false;
    struct stat st{};
    const bool ours = DescriptorHasOwnMark(fd) || (::fstat(fd, &st) == 0 && st.st_size == 0);
    const bool inUse = ours && LockedByOther(fd);
    ::close(fd);
    return inUse;
}

bool DeleteOwnTemporaryWav(const QString& path)
{
    const QByteArray name = EncodePath(path);
    const int fd = OpenRegularFile(name);
    if (fd < 0) return false;
    // Holding the lock while unlinking: no live run can be writing or encoding it.
    const bool deleted = DescriptorHasOwnMark(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NameLeadsTo(fd, name) &&
                         ::unlink(name.constData()) == 0;
    ::close(fd);
    return deleted;
}

bool FinalizeWavDescriptor(int fd)
{
    char head[kWavHeaderSize];
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::pread(fd, head, kWavHeaderSize, 0) != kWavHeaderSize ||
        !HasOwnMark(head, kWavHeaderSize, false))
        return false;
    TWavFormat format;
    format.Channels = qFromLittleEndian<quint16>(head + kFmtOffset + 10);
    format.SampleRate = int(qFromLittleEndian<quint32>(head + kFmtOffset + 12));
    quint64 data = quint64(std::max<off_t>(st.st_size - kWavHeaderSize, 0));
    data = format.BlockAlign() > 0 ? data - data % quint64(format.BlockAlign()) : 0;
    if (quint64(st.st_size) != kWavHeaderSize + data && ::ftruncate(fd, off_t(kWavHeaderSize + data)) != 0)
        return false;
    return PwriteAll(fd, MakeWavHeader(format, data), 0);
}

TOwnWavFile::~TOwnWavFile() { Close(); }

TOwnWavFile::TOwnWavFile(TOwnWavFile&& other) noexcept { *this = std::move(other); }

TOwnWavFile& TOwnWavFile::operator=(TOwnWavFile&& other) noexcept
{
    if (this == &other) return *this;
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    errorCode_ = std::exchange(other.errorCode_, 0);
    return *this;
}

TOwnWavFile::TCreateResult TOwnWavFile::Create(const QString& path)
{
    Close();
    path_ = path;
    error_.clear();
    errorCode_ = 0;
    const QByteArray name = EncodePath(path);
    for (int attempt = 0;; ++attempt) {
        fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        const int code = errno;
        if (code == EEXIST) {
            if (IsTemporaryWavInUse(path)) return TCreateResult::InUse;
            // A leftover of a run that ended goes; anything else stays.
            if (attempt < 3 && DeleteOwnTemporaryWav(path)) continue;
            return IsTemporaryWavInUse(path) ? TCreateResult::InUse : TCreateResult::Exists;
        }
        errorCode_ = code;
        error_ = QStringLiteral("Cannot create \"%1\".\r\n\r\n%2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return TCreateResult::Failed;
    }
    TTempFileJournal::Note(TTempKind::Wav, QFileInfo(path).absoluteFilePath());
    // Locked before the mark is written, so no other run ever sees it unlocked.
    // The file is new: only a file system without locks refuses.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 || !PwriteAll(fd_, MakeWavHeader(TWavFormat{}, 0), 0)) {
        errorCode_ = errno;
        error_ = QStringLiteral("Cannot write \"%1\".\r\n\r\n%2").arg(path, QString::fromLocal8Bit(std::strerror(errorCode_)));
        Discard();
        return TCreateResult::Failed;
    }
    return TCreateResult::Created;
}

bool TOwnWavFile::Finalize() { return fd_ >= 0 && FinalizeWavDescriptor(fd_); }

bool TOwnWavFile::FinalizeAndClose()
{
    const bool ok = Finalize();
    Close();
    return ok;
}

void TOwnWavFile::Discard()
{
    if (fd_ < 0) return;
    // Removed only while the name still leads to the file we created.
    const QByteArray name = EncodePath(path_);
    if (NameLeadsTo(fd_, name)) ::unlink(name.constData());
    Close();
}

void TOwnWavFile::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ---------------------------------------------------------------------------
// The element: 16-bit interleaved PCM in, a WAV byte stream out. It runs on the
// streaming thread only; the state change resets it.

namespace {

struct QmWavEnc {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;
    int channels;
    int rate;
    quint64 dataBytes;
    gboolean headerSent;
    gboolean segmentSent;
    // Samples not yet handed to the file writer: it writes a list in one call.
    GstBufferList* pending;
    gsize pendingBytes;
};

// About 370 ms of 44.1 kHz stereo per write instead of one write per decoded frame.
constexpr gsize kWriteChunk = 64 * 1024;

struct QmWavEncClass {
    GstElementClass parent_class;
};

GType qm_wav_enc_get_type();
G_DEFINE_TYPE(QmWavEnc, qm_wav_enc, GST_TYPE_ELEMENT)

QmWavEnc* QM_WAV_ENC(gpointer p) { return reinterpret_cast<QmWavEnc*>(p); }

#define QM_LAME_RATES "{ 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }"

GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "rate = (int) " QM_LAME_RATES ", channels = (int) [ 1, 2 ]"));
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-wav"));

GstFlowReturn PushHeader(QmWavEnc* self)
{
    const QByteArray header = MakeWavHeader(TWavFormat{self->channels, self->rate}, self->dataBytes);
    GstBuffer* buffer = gst_buffer_new_memdup(header.constData(), gsize(header.size()));
    GST_BUFFER_OFFSET(buffer) = 0;
    self->headerSent = TRUE;
    return gst_pad_push(self->srcpad, buffer);
}

GstFlowReturn PushPending(QmWavEnc* self)
{
    if (!self->pending) return GST_FLOW_OK;
    const gsize size = self->pendingBytes;
    GstBufferList* list = std::exchange(self->pending, nullptr);
    self->pendingBytes = 0;
    const GstFlowReturn ret = gst_pad_push_list(self->srcpad, list);
    if (ret == GST_FLOW_OK) self->dataBytes += size;
    return ret;
}

void DropPending(QmWavEnc* self)
{
    if (self->pending) gst_buffer_list_unref(std::exchange(self->pending, nullptr));
    self->pendingBytes = 0;
}

bool PushByteSegmentAtStart(QmWavEnc* self)
{
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_BYTES);
    return gst_pad_push_event(self->srcpad, gst_event_new_segment(&segment));
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
    QmWavEnc* self = QM_WAV_ENC(parent);
    if (self->channels == 0) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("samples before the format"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if (!self->headerSent) {
        const GstFlowReturn ret = PushHeader(self);
        if (ret != GST_FLOW_OK) {
            gst_buffer_unref(buffer);
            return ret;
        }
    }
    const gsize size = gst_buffer_get_size(buffer);
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_OFFSET(buffer) = kWavHeaderSize + self->dataBytes + self->pendingBytes;
    if (!self->pending) self->pending = gst_buffer_list_new();
    gst_buffer_list_add(self->pending, buffer);
    self->pendingBytes += size;
    return self->pendingBytes >= kWriteChunk ? PushPending(self) : GST_FLOW_OK;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
    QmWavEnc* self = QM_WAV_ENC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        int channels = 0, rate = 0;
        gst_structure_get_int(s, "channels", &channels);
        gst_structure_get_int(s, "rate", &rate);
        gst_event_unref(event);
        // The header is written once; a format change halfway cannot be described.
        if (self->headerSent && (channels != self->channels || rate != self->rate)) {
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr), ("audio format changed during the stream"));
            return FALSE;
        }
        self->channels = channels;
        self->rate = rate;
        GstCaps* wav = gst_caps_new_empty_simple("audio/x-wav");
        const gboolean ok = gst_pad_push_event(self->srcpad, gst_event_new_caps(wav));
        gst_caps_unref(wav);
        return ok;
    }
    case GST_EVENT_SEGMENT:
        // The time segment means nothing to a byte stream that starts at 0. A
        // later one (a gap, a new stream) must not send the sink back to the start.
        gst_event_unref(event);
        if (self->segmentSent) return TRUE;
        self->segmentSent = TRUE;
        return PushByteSegmentAtStart(self);
    case GST_EVENT_EOS:
        PushPending(self);
        if (self->channels > 0) {
            // Back to the start of the file with the final sizes.
            if (!self->headerSent) PushHeader(self);
            if (PushByteSegmentAtStart(self)) PushHeader(self);
        }
        return gst_pad_event_default(pad, parent, event);
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition)
{
    QmWavEnc* self = QM_WAV_ENC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        self->channels = self->rate = 0;
        self->dataBytes = 0;
        self->headerSent = FALSE;
        self->segmentSent = FALSE;
        DropPending(self);
    }
    const GstStateChangeReturn ret = GST_ELEMENT_CLASS(qm_wav_enc_parent_class)->change_state(element, transition);
    // The streaming thread has stopped: what it had not handed on goes.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) DropPending(self);
    return ret;
}

void Finalize(GObject* object)
{
    DropPending(QM_WAV_ENC(object));
    G_OBJECT_CLASS(qm_wav_enc_parent_class)->finalize(object);
}

void qm_wav_enc_class_init(QmWavEncClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "Quillmere WAV writer", "Codec/Muxer/Audio",
                                          "Writes 16-bit PCM as a WAV file marked as a Quillmere temporary file",
                                          "Quillmere");
    element->change_state = ChangeState;
}

void qm_wav_enc_init(QmWavEnc* self)
{
    self->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_chain_function(self->sinkpad, Chain);
    gst_pad_set_event_function(self->sinkpad, SinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->srcpad = gst_pad_new_from_static_template(&srcTemplate, "src");
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}

constexpr char kElementName[] = "quillmerewavdest";

} // namespace

void RegisterWavWriterElement()
{
    static const bool registered =
        gst_element_register(nullptr, kElementName, GST_RANK_NONE, qm_wav_enc_get_type());
    (void)registered;
}

GstElement* MakeWavEncoder(const char* name, QString* error)
{
    GstElement* convert = MakeElement("audioconvert", "WavConvert", error);
    GstElement* resample = convert ? MakeElement("audioresample", "WavResample", error) : nullptr;
    GstElement* writer = resample ? MakeElement(kElementName, "WavWriter", error) : nullptr;
    if (!writer) {
        for (GstElement* e : {convert, resample})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        return nullptr;
    }
    GstElement* bin = gst_bin_new(name);
    gst_bin_add_many(GST_BIN(bin), convert, resample, writer, nullptr);
    if (!gst_element_link_many(convert, resample, writer, nullptr)) {
        if (error) *error = QStringLiteral("The WAV writer's elements cannot be linked");
        gst_object_unref(gst_object_ref_sink(bin));
        return nullptr;
    }
    TGstPtr<GstPad> in(gst_element_get_static_pad(convert, "sink"));
    TGstPtr<GstPad> out(gst_element_get_static_pad(writer, "src"));
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", in.get()));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", out.get()));
    return bin;
}

bool BypassWavConversion(GstElement* wavEncoder, GstCaps* caps)
{
    if (!caps || !gst_caps_is_fixed(caps)) return false;
    GstCaps* accepted = gst_static_pad_template_get_caps(&sinkTemplate);
    const bool direct = gst_caps_can_intersect(caps, accepted);
    gst_caps_unref(accepted);
    if (!direct) return false;
    TGstPtr<GstElement> resample(gst_bin_get_by_name(GST_BIN(wavEncoder), "WavResample"));
    TGstPtr<GstElement> writer(gst_bin_get_by_name(GST_BIN(wavEncoder), "WavWriter"));
    TGstPtr<GstPad> in(gst_element_get_static_pad(wavEncoder, "sink"));
    if (!resample || !writer || !in || !GST_IS_GHOST_PAD(in.get())) return false;
    TGstPtr<GstPad> resampled(gst_element_get_static_pad(resample.get(), "src"));
    TGstPtr<GstPad> writerIn(gst_element_get_static_pad(writer.get(), "sink"));
    if (!gst_pad_unlink(resampled.get(), writerIn.get())) return false;
    if (gst_ghost_pad_set_target(GST_GHOST_PAD(in.get()), writerIn.get())) return true;
    gst_pad_link(resampled.get(), writerIn.get());   // as it was
    return false;
}
