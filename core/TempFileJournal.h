#pragma once
// A note of every temporary file a run creates (WAVs, partial MP3s, copies of
// the settings file being saved), so that the next start of either front end
// finds what a killed run left, wherever it lies. Each process keeps its own
// journal file, locked for as long as the process lives: the kernel drops the
// lock however the process ends, and a journal nobody holds belongs to a run
// that is over.

#include <QList>
#include <QString>

enum class TTempKind : char {
    Wav = 'W',            // a temporary WAV, marked as ours
    PartialMp3 = 'P',     // the file the encoder writes before it takes the MP3's name
    SettingsCopy = 'S',   // the new copy of a file being replaced atomically
    PrivateFolder = 'D',  // a folder of our own for WAVs, in a folder others may write into
};

struct TTempEntry {
    TTempKind Kind;
    QString Path;
};

class TTempFileJournal {
public:
    // Starts this process's journal in the folder (created private if missing)
    // and makes it the one Note writes to. When it cannot be made, notes are
    // dropped: the conversions still remove their own files, only a kill then
    // leaves them to the next conversion of the same source.
    explicit TTempFileJournal(const QString& folder);
    // A clean end: the journal goes (the files it names were removed by their owners).
    ~TTempFileJournal();
    TTempFileJournal(const TTempFileJournal&) = delete;
    TTempFileJournal& operator=(const TTempFileJournal&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    QString Path() const { return path_; }

    // Notes a file just created, in the journal of this process if it has one.
    // One write per note, so a kill never leaves half a line.
    static void Note(TTempKind kind, const QString& path);

    // The journals in the folder whose runs are over: calls remove for each
    // file they name, then deletes them. Journals of live runs stay.
    template <typename Remove>
    static void SweepEnded(const QString& folder, Remove remove)
    {
        for (const QString& journal : EndedJournals(folder)) {
            for (const TTempEntry& entry : ReadJournal(journal)) remove(entry);
            DropJournal(journal);
        }
    }

    static QList<TTempEntry> ReadJournal(const QString& journalPath);

private:
    static QStringList EndedJournals(const QString& folder);
    static void DropJournal(const QString& journalPath);

    int fd_ = -1;
    QString path_;
};
