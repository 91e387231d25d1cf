#pragma once
// The program's INI files (settings, message table). Users edit them by hand and
// earlier versions wrote them, so names match without regard to case, values
// lose surrounding blanks, and a save changes only the keys it writes (a new key
// at the end of its section, a new section at the end of the file): comments,
// unknown keys and line ends stay. Saving replaces the file atomically, so a
// crash never leaves half a file. Text is UTF-8.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

class TProfile {
public:
    // Reads the file if it exists; a missing or unreadable file reads as empty.
    explicit TProfile(QString fileName);

    const QString& FileName() const { return fileName_; }
    bool Existed() const { return existed_; }

    bool HasKey(const QString& section, const QString& key) const;
    bool HasSection(const QString& section) const { return FindSection(section) >= 0; }
    // The value, one pair of enclosing double or single quotes removed.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // The key's line in the file, counted from 1; 0 when it is not there.
    int LineNumber(const QString& section, const QString& key) const;
    // Decimal, or hexadecimal after "0x"; anything else gives the default.
    qint32 ReadInteger(const QString& section, const QString& key, qint32 def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // name=value pairs of a section, in file order; a line without '=' is skipped.
    QList<QPair<QString, QString>> ReadSection(const QString& section) const;

    // Throws Exception("Unable to write to <file>") for a text with a line break, which a line cannot hold.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, qint32 value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void EraseSection(const QString& section);

private:
    friend class TProfileChange;
    // Writes the whole file through a temporary file that replaces it.
    // Throws Exception("Unable to write to <file>") when that is refused.
    void Save() const;

    qsizetype FindSection(const QString& section) const;   // index of the header line, or -1
    qsizetype SectionEnd(qsizetype header) const;          // index after the last line of the section
    qsizetype FindKey(const QString& section, const QString& key) const;

    void SetLine(qsizetype i, const QString& line);
    void InsertLine(qsizetype i, const QString& line);

    QString fileName_;
    QStringList lines_;
    // Per line: the bytes as read when they are not UTF-8, so that saving gives
    // them back unchanged; null for every other line.
    QList<QByteArray> raw_;
    bool existed_ = false;
    bool crlf_ = false;  // keeps the line ends of a file written elsewhere
};

// Integer text as the profile reads it: optional blanks and sign, decimal digits,
// or "0x" and hexadecimal digits; false when it is none of these or out of range.
bool ParseProfileInteger(const QString& text, qint32* value);

// A profile file read, changed and replaced whole, with every other such change
// in this process held off until it is destroyed. The record writer's thread and
// the window both change the settings file; without this one lock each could
// replace the file with its own older reading of it, and one change would be lost.
// The file is read on first use, so a change that turns out needless costs no read.
class TProfileChange {
public:
    explicit TProfileChange(QString fileName);
    TProfileChange(const TProfileChange&) = delete;
    TProfileChange& operator=(const TProfileChange&) = delete;

    TProfile& Profile();
    TProfile* operator->() { return &Profile(); }
    // Throws Exception("Unable to write to <file>") when that is refused.
    void Save() { Profile().Save(); }

private:
    std::unique_lock<std::mutex> lock_;
    QString fileName_;
    std::optional<TProfile> profile_;
};
