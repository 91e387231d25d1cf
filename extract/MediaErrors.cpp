/*
 * Turns GStreamer failures into the program's failure reasons. It first looks for the system's
 * shortage words in the debug text, then at the error's domain and code. Last, it checks whether
 * resources ran short: a plugin that failed to load since a TShortageWatch was made, no spare
 * descriptor, no startable thread, or a thread count near the process limit. The watch has to be
 * made before the pipeline runs, so that its snapshot of the counter comes before the failure.
 */
#include "extract/MediaErrors.h"

#include "extract/GstSupport.h"

#include <cerrno>
#include <cstring>
#include <QFile>
#include <fcntl.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

TFailureReason NoAudioOr(bool streamsFound)
{
    return streamsFound ? TFailureReason::NoAudioTrack : TFailureReason::UnsupportedFormat;
}

// The origin counts as coming from reading when it is one of the readers or nested inside one.
// Null readers are skipped.
bool IsFromReading(GstObject* origin, std::initializer_list<GstElement*> readers)
{
    for (GstElement* reader : readers)
        if (reader && (origin == GST_OBJECT(reader) || gst_object_has_as_ancestor(origin, GST_OBJECT(reader))))
            return true;
    return false;
}

QString SystemReasonIn(const gchar* debug)
{
    static constexpr char kMark[] = "system error: ";
    const char* at = debug ? std::strstr(debug, kMark) : nullptr;
    if (!at) return {};
    // sizeof counts the terminating null, hence the minus one. The reason runs to the end of its
    // line. Example: "...system error: Too many open files\n" gives "Too many open files".
    at += sizeof kMark - 1;
    return QString::fromUtf8(at, qsizetype(std::strcspn(at, "\r\n"))).trimmed();
}

QString DescriptorShortage()
{
    // Opening one descriptor tests whether another can be had, and it is closed at once. errno is
    // read only when the open failed.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return errno == EMFILE || errno == ENFILE ? qt_error_string(errno) : QString();
}

namespace {

// Within a couple of threads of the limit on processes, which counts threads:
// a streaming thread that could not start a moment ago may have left room
// since, for the one tried here.
bool NearThreadLimit()
{
    rlimit limit{};
    // A limit that cannot be read, or has no limit, means no shortage is claimed.
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("Threads:")) return rlim_t(line.mid(8).trimmed().toULongLong() + 2) >= limit.rlim_cur;
    return false;
}

} // namespace

std::optional<TFailure> ResourceShortage()
{
    if (const QString descriptors = DescriptorShortage(); !descriptors.isEmpty())
        return TFailure(TFailureReason::OutOfResources, {}, descriptors);
    try {
        // A thread that is joined at once shows that one can still be started.
        std::thread([] {}).join();
    } catch (const std::system_error& error) {
        return TFailure(TFailureReason::OutOfResources, {},
                        QStringLiteral("No thread could be started (%1)").arg(QString::fromLocal8Bit(error.what())));
    }
    if (NearThreadLimit())
        return TFailure(TFailureReason::OutOfResources, {}, QStringLiteral("Too few threads left to start more"));
    return std::nullopt;
}

TShortageWatch::TShortageWatch() : pluginShortagesBefore_(PluginLoadShortages()) {}

std::optional<TFailure> TShortageWatch::Shortage() const
{
    // Any change in the count since the watch was made means a plugin failed to load for want of
    // resources. ENOMEM maps to OutOfMemory, and the other codes to OutOfResources.
    if (PluginLoadShortages() != pluginShortagesBefore_) {
        const int code = LastPluginLoadShortage();
        return TFailure(code == ENOMEM ? TFailureReason::OutOfMemory : TFailureReason::OutOfResources, {},
                        qt_error_string(code));
    }
    return ResourceShortage();
}

TFailure ClassifyMediaError(const GError* error, const gchar* debug, bool streamsFound, const TShortageWatch& watch)
{
    using R = TFailureReason;
    const QString reason = SystemReasonIn(debug);
    // The system's words for a shortage, as GStreamer passes them on.
    for (const int code : {EMFILE, ENFILE, EAGAIN})
        if (!reason.isEmpty() && reason == qt_error_string(code)) return TFailure(R::OutOfResources, {}, reason);
    if (!reason.isEmpty() && reason == qt_error_string(ENOMEM)) return TFailure(R::OutOfMemory, {}, reason);
    // When the domain and code say nothing more specific, the reason is no audio track if streams
    // were found, else an unsupported format.
    R found = NoAudioOr(streamsFound);
    if (error->domain == GST_RESOURCE_ERROR) {
        // Gone or locked away since it was listed.
        found = error->code == GST_RESOURCE_ERROR_NOT_FOUND   ? R::NotFound
                : error->code == GST_RESOURCE_ERROR_OPEN_READ ? R::Unreadable
                                                              : R::UnsupportedFormat;
    } else if (error->domain == GST_STREAM_ERROR &&
               (error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND || error->code == GST_STREAM_ERROR_WRONG_TYPE ||
                error->code == GST_STREAM_ERROR_DEMUX)) {
        found = R::UnsupportedFormat;
    }
    // A missing decoder, an undecodable or unconvertible stream: unless the
    // process could not load the plugin or start its thread just now.
    if (found != R::NotFound)
        if (std::optional<TFailure> shortage = watch.Shortage()) return *shortage;
    return TFailure(found, {}, reason);
}
