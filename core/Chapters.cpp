/*
 * Normalises chapter lists. OrderedChapters sorts by start, drops chapters whose start is out of
 * range or repeats an earlier one, and ends each chapter at its own end, the next start or the
 * sound's length. ShiftedChapters moves all of them earlier when the sound begins late in the
 * source.
 */
#include "core/Chapters.h"

#include <algorithm>

TChapterList OrderedChapters(TChapterList chapters, qint64 length)
{
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const TChapter& a, const TChapter& b) { return a.Start < b.Start; });
    TChapterList kept;
    for (const TChapter& chapter : chapters) {
        if (chapter.Start < 0 || (length > 0 && chapter.Start >= length)) continue;
        // The sort is stable, so the first of several chapters with the same start is the one
        // kept.
        if (!kept.isEmpty() && kept.last().Start == chapter.Start) continue;
        kept << chapter;
    }
    for (qsizetype i = 0; i < kept.size(); ++i) {
        TChapter& chapter = kept[i];
        const qint64 next = i + 1 < kept.size() ? kept[i + 1].Start : length;
        // Starts at 0 s and 50 s with no ends and a length of 100 s give ends of 50 s and 100 s.
        if (chapter.End <= chapter.Start || (next > 0 && chapter.End > next)) chapter.End = next;
        if (length > 0 && chapter.End > length) chapter.End = length;
    }
    // The last one of a source whose length is unknown ends nowhere: it keeps its start as its end.
    if (!kept.isEmpty() && kept.last().End < kept.last().Start) kept.last().End = kept.last().Start;
    if (kept.size() < 2) kept.clear();
    return kept;
}

TChapterList ShiftedChapters(TChapterList chapters, qint64 offset)
{
    if (offset == 0) return chapters;
    for (TChapter& chapter : chapters) {
        chapter.Start = std::max<qint64>(chapter.Start - offset, 0);
        // An End of 0, meaning unknown, stays 0.
        if (chapter.End > 0) chapter.End = std::max<qint64>(chapter.End - offset, 0);
    }
    return chapters;
}
