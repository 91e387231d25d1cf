/*
 * Builds short chaptered test media with ffmpeg and holds the chapters the tests expect to read
 * back. Make first writes an FFMETADATA chapter file into the folder. It then routes the same
 * three chapters into the requested kind: as ffmpeg container chapters (mkv, mp4, m4b), as
 * CHAPTERxxx comment tags (ogg, opus, flac), as an embedded CUESHEET tag, or as a separate .cue
 * beside plain audio. For m4b, it then hides one of ffmpeg's two chapter boxes.
 */
#pragma once
// Small sources with three chapters, made with ffmpeg, in each form a source
// carries chapters: 0-1.2 s "Opening", 1.2-2.8 s "Middle Ünïcode", 2.8-4 s "Close"
// (times a cue sheet's 1/75 s can state).

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace chaptered {

using namespace Qt::StringLiterals;

// kTitles and kStartsMs are the expected chapters; kLengthMs matches the 4 s sine source that
// every file is made from.
inline const QStringList kTitles{u"Opening"_s, u"Middle Ünïcode"_s, u"Close"_s};
inline const QList<qint64> kStartsMs{0, 1200, 2800};
constexpr qint64 kLengthMs = 4000;

// ffmpeg's account when it fails; empty when it made the file.
inline QByteArray Ffmpeg(const QStringList& args)
{
    QProcess ffmpeg;
    // Input 0 is a generated 4 s tone, and the caller's args are appended after it. -y overwrites
    // earlier files, -nostdin keeps ffmpeg from reading the terminal, and -loglevel error leaves
    // only errors on stderr for the returned message.
    ffmpeg.start(u"ffmpeg"_s, QStringList{u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s,
                                          u"-i"_s, u"sine=frequency=440:sample_rate=44100:duration=4"_s} +
                                  args);
    // waitForFinished also returns false when ffmpeg could not be started, so a missing ffmpeg
    // gives this message too.
    if (!ffmpeg.waitForFinished(120000)) return "ffmpeg did not end";
    return ffmpeg.exitCode() == 0 ? QByteArray() : "ffmpeg: " + ffmpeg.readAllStandardError();
}

inline bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure, as does a failed open.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The first box of this type after `after` takes another type, so readers pass it by.
inline bool RenameBox(const QString& path, const QByteArray& type, const QByteArray& after, const QByteArray& as)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    // Finds the first type bytes at or after the first after bytes, searching raw bytes rather
    // than parsing boxes.
    const qsizetype at = bytes.indexOf(type, bytes.indexOf(after));
    if (at < 0) return false;
    bytes.replace(at, type.size(), as);
    // Every call passes four-byte names, so the length is unchanged and rewriting from offset 0
    // needs no truncation.
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// Cue times are mm:ss:frames at 75 frames a second. For example, INDEX 01 00:01:15 is 1 s + 15/75
// s = 1.2 s, and 00:02:60 is 2.8 s. Track 2's INDEX 00 at 1.0 s marks a pregap before that start.
inline QByteArray CueSheet(const QString& audioName)
{
    return u"PERFORMER \"A Band\"\r\nTITLE \"A Disc\"\r\nFILE \"%1\" WAVE\r\n"
           "  TRACK 01 AUDIO\r\n    TITLE \"Opening\"\r\n    INDEX 01 00:00:00\r\n"
           "  TRACK 02 AUDIO\r\n    TITLE \"Middle Ünïcode\"\r\n    PERFORMER \"Guest\"\r\n    INDEX 00 00:01:00\r\n    INDEX 01 00:01:15\r\n"
           "  TRACK 03 AUDIO\r\n    TITLE \"Close\"\r\n    INDEX 01 00:02:60\r\n"_s.arg(audioName)
        .toUtf8();
}

inline QStringList ChapterComments()
{
    // Only starts and names are given, with no ends, and the third start has a single fractional
    // digit.
    return {u"-metadata"_s, u"CHAPTER001=00:00:00.000"_s, u"-metadata"_s, u"CHAPTER001NAME=Opening"_s,
            u"-metadata"_s, u"CHAPTER002=00:00:01.200"_s, u"-metadata"_s, u"CHAPTER002NAME=Middle Ünïcode"_s,
            u"-metadata"_s, u"CHAPTER003=00:00:02.8"_s,   u"-metadata"_s, u"CHAPTER003NAME=Close"_s};
}

// Makes `folder`/`name` of the kind (mkv, mp4, m4b-track, m4b-nero, ogg,
// opus, flac, flac-cue, wav-cue, flac-cuesheet); empty when done, else why not.
inline QByteArray Make(const QString& folder, const QString& kind, QString* path)
{
    // With TIMEBASE=1/1000, START and END are milliseconds. Each end is the next start, so chapter
    // 2 is START=1200, END=2800.
    const QString meta = folder + u"/chapters.txt"_s;
    QByteArray text = ";FFMETADATA1\ntitle=Chaptered\n";
    const QList<qint64> ends{1200, 2800, kLengthMs};
    for (int i = 0; i < 3; ++i)
        text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + QByteArray::number(kStartsMs[i]) + "\nEND=" +
                QByteArray::number(ends[i]) + "\ntitle=" + kTitles[i].toUtf8() + "\n";
    if (!Write(meta, text)) return "cannot write " + meta.toUtf8();
    // Input 1 is the metadata file. -map 0 keeps only the tone, while the title and chapters come
    // from input 1.
    const QStringList withChapters{u"-i"_s, meta, u"-map"_s, u"0"_s, u"-map_metadata"_s, u"1"_s, u"-map_chapters"_s, u"1"_s};
    // Sets *path as a side effect, so path must be non-null, and *path is set even when ffmpeg
    // then fails.
    const auto at = [&](const QString& name) { return *path = folder + u'/' + name; };
    QByteArray failed;
    if (kind == u"mkv"_s) return Ffmpeg(withChapters + QStringList{u"-c:a"_s, u"libvorbis"_s, at(u"film.mkv"_s)});
    if (kind == u"mp4"_s) return Ffmpeg(withChapters + QStringList{u"-c:a"_s, u"aac"_s, at(u"clip.mp4"_s)});
    if (kind.startsWith(u"m4b"_s)) {
        // -f ipod forces the MP4 muxer for the .m4b name.
        failed = Ffmpeg(withChapters + QStringList{u"-c:a"_s, u"aac"_s, u"-f"_s, u"ipod"_s, at(kind + u".m4b"_s)});
        if (!failed.isEmpty()) return failed;
        // ffmpeg writes both forms: each row keeps one.
        const bool kept = kind == u"m4b-track"_s ? RenameBox(*path, "chpl", "udta", "free")
                                                 : RenameBox(*path, "chap", "tref", "xref");
        // m4b-track hides the chpl list as free, leaving the chap track reference. m4b-nero hides
        // chap as xref, leaving chpl.
        return kept ? QByteArray() : "no chapter box in " + path->toUtf8();
    }
    if (kind == u"ogg"_s) return Ffmpeg(ChapterComments() + QStringList{u"-c:a"_s, u"libvorbis"_s, at(u"talk.ogg"_s)});
    if (kind == u"opus"_s) return Ffmpeg(ChapterComments() + QStringList{u"-c:a"_s, u"libopus"_s, at(u"talk.opus"_s)});
    if (kind == u"flac"_s) return Ffmpeg(ChapterComments() + QStringList{at(u"tagged.flac"_s)});
    // The embedded sheet's FILE line names CDImage.wav, not image.flac.
    if (kind == u"flac-cuesheet"_s)
        return Ffmpeg({u"-metadata"_s, u"CUESHEET="_s + QString::fromUtf8(CueSheet(u"CDImage.wav"_s)), at(u"image.flac"_s)});
    // *path points at the audio, and disc.cue beside it names that file.
    if (kind == u"flac-cue"_s || kind == u"wav-cue"_s) {
        const QString name = kind == u"flac-cue"_s ? u"disc.flac"_s : u"disc.wav"_s;
        failed = Ffmpeg({at(name)});
        if (!failed.isEmpty()) return failed;
        return Write(folder + u"/disc.cue"_s, CueSheet(name)) ? QByteArray() : "cannot write the cue sheet";
    }
    // By here chapters.txt is already written, but *path is left unchanged.
    return "no such kind: " + kind.toUtf8();
}

} // namespace chaptered
