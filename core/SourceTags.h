#pragma once
// The tags a source declares, as the MP3 takes them over.

#include <QByteArray>
#include <QString>

#include "core/Chapters.h"

// How loud a source's sound is, as ReplayGain 2.0 states it: the gain that
// brings it to -18 LUFS (EBU R128), and its true peak (1.0 = full scale).
struct TLoudness {
    bool Measured = false;
    double GainDb = 0;
    double Peak = 0;

    bool operator==(const TLoudness&) const = default;
};

struct TSourceTags {
    QString Title;
    QString Artist;
    QString Album;
    QString AlbumArtist;
    QString Date;        // "yyyy" or "yyyy-mm-dd"
    QString Genre;
    QString Comment;
    QString Composer;
    unsigned Track = 0;       // 0: none
    unsigned TrackCount = 0;
    unsigned Disc = 0;
    // The embedded front cover (or the one picture there is), as the source holds it.
    QByteArray Cover;
    QString CoverType;   // "image/jpeg" or "image/png"
    // Measured while the sound was decoded; not a tag the source declares.
    TLoudness Loudness;
    // The loudness of the album this MP3 is a track of (the whole source of a
    // chapter); not Measured when it is none.
    TLoudness AlbumLoudness;
    // Times from the start of the sound as the WAV holds it; empty when the source has none.
    TChapterList Chapters;

    // No text of any kind (a cover alone names nothing).
    bool IsEmpty() const
    {
        return Title.isEmpty() && Artist.isEmpty() && Album.isEmpty() && AlbumArtist.isEmpty() && Date.isEmpty() &&
               Genre.isEmpty() && Comment.isEmpty() && Composer.isEmpty() && Track == 0 && TrackCount == 0 &&
               Disc == 0;
    }
    // What the source's status shows: "title – artist".
    QString Summary() const
    {
        if (Artist.isEmpty()) return Title;
        if (Title.isEmpty()) return Artist;
        return Title + QStringLiteral(" \u2013 ") + Artist;
    }
};
