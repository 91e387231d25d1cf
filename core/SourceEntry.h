#pragma once
// One queued source, and the display data of a listed file.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/Chapters.h"
#include "core/FileQueries.h"

// One audio stream of a source, as the probe found it.
struct TAudioStream {
    int Number = 0;        // 1-based, among the source's audio streams in container order
    QString Language;      // ISO 639-2 code where GStreamer knows it, else as the container gives it; "" when none
    QString Codec;         // a short name: "AC-3", "AAC", "Opus"...
    int Channels = 0;      // 0 when unknown
    QString Title;         // the container's name for it, if any
    bool Default = false;  // the container flags it as the one to play
    QString Id = {};       // GStreamer's stream id: the extraction picks the stream by it, as the probe saw it

    bool operator==(const TAudioStream&) const = default;
};

struct TSourceEntry {
    // Where its WAV goes is decided when the WAV is made (CreateSourceWav), and
    // the extraction's result carries it.
    QString SourcePath;
    qint64 Duration = 0; // 100-ns units
    // Where its MP3 goes below an output folder: "" or a relative path ending
    // in '/'. Beside the source the MP3 goes to the source's own folder.
    QString OutputSubfolder = {};
    // What the probe found, kept for the extraction while the file keeps its stamp.
    TFileStamp ProbedStamp = {};
    QList<TAudioStream> AudioStreams = {};
    // The audio stream to convert, 1-based among AudioStreams; 0: the automatic
    // choice (the extraction graph then takes the first).
    int AudioChoice = 0;
    // The chapters the probe found, for the list to show.
    TChapterList Chapters = {};
};

// The file still has the stamp its probe saw, so what the probe found holds.
bool IsAsProbed(const TSourceEntry& entry);

struct TFileItem {
    QString Name;
    QString Folder;      // ends with '/'
    qint64 Size = -1;
    QDateTime Date;      // last modified, local

    // Throws Exception when the file's date cannot be read (the file vanished).
    static TFileItem FromPath(const QString& path);
};

using TSourceList = QList<std::shared_ptr<TSourceEntry>>;

// The extension with its dot, as the path spells it ("" when there is none).
QString ExtractFileExt(const QString& path);
// The path with its extension replaced by ".wav", or ".wav" appended; a path
// whose extension is ".wav" in any letter case names itself.
QString WavPathFor(const QString& sourcePath);
