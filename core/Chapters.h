#pragma once
// The chapters of a source: where each part of its sound begins and ends, and its name.

#include <QList>
#include <QString>
#include <QtGlobal>

struct TChapter {
    qint64 Start = 0;    // 100-ns units from the start of the sound
    qint64 End = 0;      // 100-ns units; 0 when the source does not say (the next one's start)
    QString Title;
    QString Performer;   // a cue sheet's PERFORMER of the track; "" when none

    bool operator==(const TChapter&) const = default;
};

using TChapterList = QList<TChapter>;

// The chapters in order of their start, each ending where it says or else
// where the next begins (the last at the sound's length, when known);
// chapters that start at or beyond that length, or repeat an earlier start, go.
// A list of one chapter divides nothing and comes back empty.
TChapterList OrderedChapters(TChapterList chapters, qint64 length);

// Every chapter moved earlier by `offset` (the sound began that late in the
// source), none before the start.
TChapterList ShiftedChapters(TChapterList chapters, qint64 offset);
