#include "settings/Profile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "core/Exception.h"
#include "settings/AtomicFile.h"

namespace {

QString SectionNameOf(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('['))) return {};
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0) return {};
    return t.mid(1, close - 1).trimmed();
}

bool IsSectionHeader(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'));
}

// Splits "name=value"; false for lines without '=' (comments, blanks).
bool SplitEntry(const QString& line, QString* name, QString* value)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return false;
    *name = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return true;
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

bool ParseProfileInteger(const QString& text, qint32* value)
{
    const QString t = text.trimmed();
    bool ok = false;
    qlonglong v = 0;
    if (t.size() > 2 && t[0] == QLatin1Char('0') && (t[1] == QLatin1Char('x') || t[1] == QLatin1Char('X'))) {
        const QString digits = t.mid(2);
        // toLongLong would accept a sign or blanks after the prefix; the profile does not.
        for (QChar c : digits)
            if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c)) return false;
        const qulonglong u = digits.toULongLong(&ok, 16);
        if (!ok || u > 0xFFFFFFFFull) return false;
        v = qlonglong(qint32(quint32(u)));  // 0xFFFFFFFF reads as -1, as a 32-bit integer would
    } else {
        qsizetype i = 0;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ++i;
        if (i == t.size()) return false;
        for (qsizetype j = i; j < t.size(); ++j)
            if (!t[j].isDigit() || t[j].unicode() > '9') return false;
        v = t.toLongLong(&ok, 10);
        if (!ok || v < INT32_MIN || v > INT32_MAX) return false;
    }
    *value = qint32(v);
    return true;
}

TProfile::TProfile(QString fileName) : fileName_(std::move(fileName))
{
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly)) return;
    existed_ = true;
    QByteArray data = file.readAll();
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    crlf_ = data.contains("\r\n");
    // Lines end with LF, a CR before it dropped; text after the last LF ends its
    // lines with CR alone (a file from a system that writes them so). No line
    // keeps a CR at its end, which would turn into CR LF on saving.
    for (qsizetype pos = 0; pos < data.size();) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0) end = data.indexOf('\r', pos);
        if (end < 0) end = data.size();
        QByteArray line = data.mid(pos, end - pos);
        while (line.endsWith('\r')) line.chop(1);
        // Each line on its own; a U+FEFF at its start is text, not a mark to skip.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        lines_.push_back(utf8(line));
        raw_.push_back(utf8.hasError() ? line : QByteArray());
        pos = end + 1;
    }
}

void TProfile::SetLine(qsizetype i, const QString& line)
{
    lines_[i] = line;
    raw_[i] = QByteArray();
}

void TProfile::InsertLine(qsizetype i, const QString& line)
{
    lines_.insert(i, line);
    raw_.insert(i, QByteArray());
}

qsizetype TProfile::FindSection(const QString& section) const
{
    for (qsizetype i = 0; i < lines_.size(); ++i)
        if (IsSectionHeader(lines_[i]) && SameName(SectionNameOf(lines_[i]), section)) return i;
    return -1;
}

qsizetype TProfile::SectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < lines_.size() && !IsSectionHeader(lines_[i])) ++i;
    return i;
}

qsizetype TProfile::FindKey(const QString& section, const QString& key) const
{
    const qsizetype header = FindSection(section);
    if (header < 0) return -1;
    const qsizetype end = SectionEnd(header);
    QString name, value;
    for (qsizetype i = header + 1; i < end; ++i)
        if (SplitEntry(lines_[i], &name, &value) && SameName(name, key)) return i;
    return -1;
}

bool TProfile::HasKey(const QString& section, const QString& key) const { return FindKey(section, key) >= 0; }

QString TProfile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const qsizetype i = FindKey(section, key);
    if (i < 0) return def;
    QString name, value;
    SplitEntry(lines_[i], &name, &value);
    // One pair of enclosing quotes goes, as the Windows profile functions read them.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

int TProfile::LineNumber(const QString& section, const QString& key) const
{
    return int(FindKey(section, key) + 1);
}

qint32 TProfile::ReadInteger(const QString& section, const QString& key, qint32 def) const
{
    qint32 v = 0;
    return ParseProfileInteger(ReadString(section, key, QString()), &v) ? v : def;
}

bool TProfile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QList<QPair<QString, QString>> TProfile::ReadSection(const QString& section) const
{
    QList<QPair<QString, QString>> entries;
    const qsizetype header = FindSection(section);
    if (header < 0) return entries;
    const qsizetype end = SectionEnd(header);
    QString name, value;
    for (qsizetype i = header + 1; i < end; ++i)
        if (SplitEntry(lines_[i], &name, &value) && !name.startsWith(QLatin1Char(';'))) entries.push_back({name, value});
    return entries;
}

void TProfile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // A line break would end the line early and put the rest into the file as
    // lines of their own (a folder name could add keys of its choosing).
    const QChar lf = QLatin1Char('\n');
    if (section.contains(lf) || key.contains(lf) || value.contains(lf))
        throw Exception(QStringLiteral("Unable to write to %1").arg(fileName_));
    const QString line = key + QLatin1Char('=') + value;
    const qsizetype existing = FindKey(section, key);
    if (existing >= 0) {
        SetLine(existing, line);
        return;
    }
    const qsizetype header = FindSection(section);
    if (header < 0) {
        // A blank line before a new section keeps hand-edited files readable.
        if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty()) InsertLine(lines_.size(), QString());
        InsertLine(lines_.size(), QLatin1Char('[') + section + QLatin1Char(']'));
        InsertLine(lines_.size(), line);
        return;
    }
    // After the section's last entry, before blank lines that separate it from the next.
    qsizetype at = SectionEnd(header);
    while (at > header + 1 && lines_[at - 1].trimmed().isEmpty()) --at;
    InsertLine(at, line);
}

void TProfile::WriteInteger(const QString& section, const QString& key, qint32 value)
{
    WriteString(section, key, QString::number(value));
}

void TProfile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TProfile::EraseSection(const QString& section)
{
    qsizetype header;
    while ((header = FindSection(section)) >= 0) {
        const qsizetype count = SectionEnd(header) - header;
        lines_.remove(header, count);
        raw_.remove(header, count);
    }
}

void TProfile::Save() const
{
    const QFileInfo info(fileName_);
    // A file marked read-only stays as it is, also for a user whom the system would let write.
    if (info.exists() && !(info.permissions() & QFile::WriteOwner))
        throw Exception(QStringLiteral("Unable to write to %1").arg(fileName_));
    QByteArray data;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        data += raw_[i].isNull() ? lines_[i].toUtf8() : raw_[i];
        data += crlf_ ? "\r\n" : "\n";
    }
    // Reading drops one byte-order mark; a first line that starts with one of
    // its own keeps it only behind a mark for the file.
    if (data.startsWith("\xEF\xBB\xBF")) data.prepend("\xEF\xBB\xBF");
    // The whole old or the whole new file, whatever fails or whenever the program dies.
    if (!WriteFileAtomically(fileName_, data))
        throw Exception(QStringLiteral("Unable to write to %1").arg(fileName_));
}

namespace {
std::mutex& ProfileChangeMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

TProfileChange::TProfileChange(QString fileName) : lock_(ProfileChangeMutex()), fileName_(std::move(fileName)) {}

TProfile& TProfileChange::Profile()
{
    if (!profile_) profile_.emplace(fileName_);
    return *profile_;
}
