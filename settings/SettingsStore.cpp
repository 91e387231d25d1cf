/*
 * Finds the program's files from where its executable lies, and moves both settings records to and
 * from INI text. One key list is walked by either Reader, which keeps a field's value when its key
 * is malformed and collects a text per such key, or Writer, which sets each key through a
 * TProfile. Writes go through a TProfileChange that is saved once at the end. Floats are written
 * with a point whatever the locale, and read back through the locale's separator by ParseFloat.
 */
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QStringList>
#include <cmath>

#include "settings/Profile.h"

namespace {

// Cached after the first lookup; SetProgramFilePath replaces it, and an empty value is looked up
// again on the next call.
QString programFilePath;

// Reads or writes every encoder key, in the order they are read. One list, so
// each key and its section is written once.
template <class IO>
void VisitEncoderKeys(IO& io, TEncoderSettings& s, TProgramSettings& g)
{
    io.String("General", "Description", s.Description);
    io.Integer("General", "Bitrate", s.Bitrate);
    io.String("General", "OutDir", s.OutDir);
    io.Bool("General", "UseInputDir", s.UseInputDir);
    io.Byte("Options", "Mode", s.Mode);
    io.Byte("Options", "Optimization", s.Optimization);
    // In a file without these keys each new key goes to the end of its section in the order
    // written here, so a fresh file lists Crc before Delete.
    if constexpr (IO::Writing) {
        io.Bool("Options", "Crc", s.Crc);
        io.Bool("Options", "Delete", s.DeleteSource);
    } else {
        io.Bool("Options", "Delete", s.DeleteSource);
        io.Bool("Options", "Crc", s.Crc);
    }
    io.Bool("Options", "CopyTags", s.CopyTags);
    io.Bool("Options", "QuietErrors", s.QuietErrors);
    io.StringOrEmpty("Options", "AudioLanguages", s.AudioLanguages);
    io.String("Options", "ReplayGain", s.ReplayGain);
    io.Bool("Options", "Normalize", s.Normalize);
    io.Bool("Options", "SplitChapters", s.SplitChapters);
    io.Flags("Flags", s.Flags);
    // Being in the encoder list, LastOpenDir goes into every file WriteEncoderSettings writes;
    // when read, a missing key empties it rather than keeping the current folder.
    io.StringOrEmpty("System", "LastOpenDir", g.LastOpenDir);
    io.Bool("VBR", "Enabled", s.VBREnabled);
    io.Integer("VBR", "Quality", s.VBRQuality);
    io.Integer("VBR", "MaxBitrate", s.VBRMaxBitrate);
    io.Bool("VBR", "DisableTag", s.VBRDisableTag);
    io.Bool("VBR", "StrictMin", s.VBRStrictMin);
    io.Bool("VBR", "UseABR", s.VBRUseABR);
    io.Integer("VBR", "ABRTargetBitrate", s.ABRTargetBitrate);
    io.Byte("Expert", "ATHControl", s.ATHControl);
    io.Bool("Expert", "DifferentBlockTypes", s.DifferentBlockTypes);
    io.Bool("Expert", "DisableFiltering", s.DisableFiltering);
    io.Bool("Expert", "NoRes", s.NoRes);
    io.Bool("Expert", "NoShort", s.NoShort);
    io.Bool("Expert", "ISO", s.ISO);
    io.String("Expert", "CustomOptions", s.CustomOptions);
    io.Bool("Expert", "OnlyCustomOptions", s.OnlyCustomOptions);
    io.Integer("Expert", "qLevel", s.QLevel);
    io.Byte("Audio", "Resampling", s.Resampling);
    io.Bool("Audio", "HighpassEnabled", s.HighpassEnabled);
    io.Float("Audio", "HighpassFreq", s.HighpassFreq);
    io.Bool("Audio", "HighWidthEnabled", s.HighWidthEnabled);
    io.Float("Audio", "HighpassWidth", s.HighpassWidth);
    io.Bool("Audio", "LowpassEnabled", s.LowpassEnabled);
    io.Float("Audio", "LowpassFreq", s.LowpassFreq);
    io.Bool("Audio", "LowWidthEnabled", s.LowWidthEnabled);
    io.Float("Audio", "LowpassWidth", s.LowpassWidth);
}

template <class IO>
void VisitSystemKeys(IO& io, TProgramSettings& g)
{
    io.String("System", "Encoder", g.EncoderPath);
    io.Byte("System", "Priority", g.Priority);
    io.Byte("System", "ShutdownFlag", g.ShutdownFlag);
    io.Font("System", "Font", g.Font);
    io.Bool("System", "XPMenu", g.XPMenu);
    io.Integer("System", "LRColor", g.LRColor);
    io.Integer("System", "MSColor", g.MSColor);
    io.Integer("System", "Jobs", g.Jobs);
}

QString L(const char* s) { return QString::fromLatin1(s); }

struct Reader {
    static constexpr bool Writing = false;
    const TProfile& p;
    QStringList problems;   // the keys that kept their value, each named with its line

    void String(const char* sec, const char* key, QString& v) { v = p.ReadString(L(sec), L(key), v); }
    void StringOrEmpty(const char* sec, const char* key, QString& v) { v = p.ReadString(L(sec), L(key), QString()); }
    void Font(const char* sec, const char* key, QString& v)
    {
        // A missing key gives "MS Sans Serif", not the field's own default of Tahoma.
        v = p.ReadString(L(sec), L(key), QStringLiteral("MS Sans Serif"));
    }
    void Integer(const char* sec, const char* key, qint32& v) { v = ReadWhole(sec, key, v); }
    // Only the low byte is kept: 300 reads as 44, and -1 as 255.
    void Byte(const char* sec, const char* key, quint8& v) { v = quint8(ReadWhole(sec, key, v) & 0xFF); }
    // A malformed integer keeps the value, and is named like a malformed float.
    qint32 ReadWhole(const char* sec, const char* key, qint32 v)
    {
        const QString text = p.ReadString(L(sec), L(key), QString());
        qint32 read = 0;
        // An empty value, from a missing key or a blank one, keeps the current value and names no
        // problem.
        if (text.isEmpty()) return v;
        if (ParseProfileInteger(text, &read)) return read;
        problems << QStringLiteral("'%1' is not a valid integer value (%2 in [%3], line %4 of %5)")
                        .arg(text, L(key), L(sec))
                        .arg(p.LineNumber(L(sec), L(key)))
                        .arg(p.FileName());
        return v;
    }
    void Bool(const char* sec, const char* key, bool& v) { v = p.ReadBool(L(sec), L(key), v); }
    void Float(const char* sec, const char* key, double& v)
    {
        // A malformed value leaves this key as it was; the keys after it are still read.
        try {
            // The current value as text is the default, so a missing key converts back to what the
            // field held.
            v = SettingTextToFloat(p.ReadString(L(sec), L(key), FloatToSettingText(v)));
        } catch (const Exception& e) {
            problems << QStringLiteral("%1 (%2 in [%3], line %4 of %5)")
                            .arg(e.Message(), L(key), L(sec))
                            .arg(p.LineNumber(L(sec), L(key)))
                            .arg(p.FileName());
        }
    }
    void Flags(const char* sec, quint8& v)
    {
        // Cleared first: each bit comes only from its own key, and a missing key clears it.
        v = 0;
        if (p.ReadBool(L(sec), QStringLiteral("Copy"), false)) v |= FlagCopy;
        if (p.ReadBool(L(sec), QStringLiteral("Copyright"), false)) v |= FlagCopyright;
    }
};

struct Writer {
    static constexpr bool Writing = true;
    TProfile& p;

    void String(const char* sec, const char* key, const QString& v) { p.WriteString(L(sec), L(key), v); }
    void StringOrEmpty(const char* sec, const char* key, const QString& v) { String(sec, key, v); }
    void Font(const char* sec, const char* key, const QString& v) { String(sec, key, v); }
    void Integer(const char* sec, const char* key, qint32 v) { p.WriteInteger(L(sec), L(key), v); }
    // Stored as a plain decimal, which ReadWhole masks back to the same byte.
    void Byte(const char* sec, const char* key, quint8 v) { p.WriteInteger(L(sec), L(key), v); }
    void Bool(const char* sec, const char* key, bool v) { p.WriteBool(L(sec), L(key), v); }
    void Float(const char* sec, const char* key, double v) { p.WriteString(L(sec), L(key), FloatToSettingText(v)); }
    void Flags(const char* sec, quint8 v)
    {
        p.WriteBool(L(sec), QStringLiteral("Copy"), v & FlagCopy);
        p.WriteBool(L(sec), QStringLiteral("Copyright"), v & FlagCopyright);
    }
};

QChar DecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

// Reads a whole text as sign, digits, optional fraction after `point`, optional exponent.
bool ParseFloat(const QString& text, QChar point, double* value)
{
    QByteArray ascii;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digits = [&] {
        qsizetype start = i;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) ascii += char(text[i++].unicode());
        return i - start;
    };
    // Sign and digits are copied into ASCII with '.' for the point, so the C locale converts them:
    // with point ',', "-1,5e3" becomes "-1.5e3" and reads as -1500.
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ascii += char(text[i++].unicode());
    qsizetype mantissa = digits();
    if (i < n && text[i] == point) {
        ++i;
        ascii += '.';
        mantissa += digits();
    }
    // At least one digit is needed before or after the point: with point '.', "5." and ".5" pass,
    // while a lone "." does not.
    if (mantissa == 0) return false;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ascii += 'e';
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ascii += char(text[i++].unicode());
        // An 'e' needs digits after it, so "1e" and "1e+" fail.
        if (digits() == 0) return false;
    }
    // Anything left over fails the whole text, trailing blanks included.
    if (i != n) return false;
    bool ok = false;
    *value = QLocale::c().toDouble(QString::fromLatin1(ascii), &ok);
    return ok && std::isfinite(*value);
}

} // namespace

QString ProgramFilePath()
{
    if (programFilePath.isEmpty()) {
        // Without an application object, the path comes from resolving the link /proc/self/exe.
        programFilePath = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                       : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    }
    return programFilePath;
}

void SetProgramFilePath(const QString& path) { programFilePath = path; }

QString ProgramFolder()
{
    QString folder = QFileInfo(ProgramFilePath()).absolutePath();
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

QString ProgramSiblingFile(const QString& extension)
{
    // Only the file name is lower-cased: the folder must stay as it is on a
    // case-sensitive file system.
    const QFileInfo info(ProgramFilePath());
    QString name = info.fileName().toLower();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension is cut, and a leading dot is kept: "Quillmere.bin" gives
    // "quillmere", while ".quill" stays whole.
    if (dot > 0) name.truncate(dot);
    return ProgramFolder() + name + extension;
}

namespace {

QString InstalledDataFolder() { return ProgramFolder() + QStringLiteral(QUILLMERE_DATA_FROM_BIN "/"); }

// Made on first use, so the first save of settings or list has a folder to go to.
QString UserConfigFolder()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/quillmere/");
    // mkpath runs on every call, and its result is not checked.
    QDir().mkpath(folder);
    return folder;
}

} // namespace

bool InstalledLayout()
{
    // A table beside the program wins: the layout counts as installed only when none is there and
    // the installed table exists. Each call asks the file system again.
    return !QFileInfo::exists(ProgramSiblingFile(QStringLiteral(".dat"))) &&
           QFileInfo::exists(InstalledDataFolder() + QStringLiteral("quillmere.dat"));
}

QString MessageTableFileName()
{
    // Neither layout found: the missing-table message names the file beside the program.
    return InstalledLayout() ? QDir::cleanPath(InstalledDataFolder() + QStringLiteral("quillmere.dat"))
                             : ProgramSiblingFile(QStringLiteral(".dat"));
}

QString SettingsFileName()
{
    return InstalledLayout() ? UserConfigFolder() + QStringLiteral("quillmere.ini")
                             : ProgramSiblingFile(QStringLiteral(".ini"));
}

QString ListFileName()
{
    return InstalledLayout() ? UserConfigFolder() + QStringLiteral("quillmere.lst")
                             : ProgramSiblingFile(QStringLiteral(".lst"));
}

QString JournalFolder()
{
    if (!InstalledLayout()) return ProgramFolder();
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative or empty XDG_STATE_HOME is ignored, as the XDG base directory rules ask; the
    // folder is not created here.
    if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/quillmere/");
}

QString HelpFileName()
{
    // Installed, the manual stands with the program's data: an administrator may remove documentation folders.
    return InstalledLayout() ? QDir::cleanPath(InstalledDataFolder() + QStringLiteral("quillmere.html"))
                             : ProgramFolder() + QStringLiteral("Quillmere.chm");
}

QString DefaultEncoderPath()
{
    const QString beside = ProgramFolder() + QStringLiteral("lame");
    if (QFileInfo::exists(beside)) return beside;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("lame"));
    return onPath.isEmpty() ? beside : onPath;
}

void InitSettings(TSettings& settings)
{
    const auto inputTypes = settings.Program.InputFileTypes;
    settings = TSettings();
    // The input types are kept across the reset to defaults.
    settings.Program.InputFileTypes = inputTypes;
    settings.Program.EncoderPath = DefaultEncoderPath();
}

bool LoadSettings(TSettings& settings)
{
    // A missing settings file, or a path that is not a regular file, is written from the current
    // values and not read; SaveSettings may throw here.
    if (!QFileInfo(SettingsFileName()).isFile()) {
        SaveSettings(settings);
        return false;
    }
    TProfile profile(SettingsFileName());
    Reader reader{profile, {}};
    // Problems in the system keys are not reported, so a malformed integer there just keeps its
    // value; ReadEncoderSettings then reads the file again and throws for bad encoder keys.
    VisitSystemKeys(reader, settings.Program);
    ReadEncoderSettings(settings, SettingsFileName());
    return true;
}

void SaveSettings(const TSettings& settings)
{
    TSettings copy = settings;   // the visitor both reads and writes, so it takes records it may change
    // The change lock is held until return, across both visits and the save.
    TProfileChange change(SettingsFileName());
    Writer writer{change.Profile()};
    VisitSystemKeys(writer, copy.Program);
    VisitEncoderKeys(writer, copy.Encoder, copy.Program);
    change.Save();
}

void ReadEncoderSettings(TSettings& settings, const QString& fileName)
{
    TProfile profile(fileName);
    Reader reader{profile, {}};
    VisitEncoderKeys(reader, settings.Encoder, settings.Program);
    // Thrown only after every key was read, so the fields that read fine keep their new values;
    // one line per bad key.
    if (!reader.problems.isEmpty()) throw Exception(reader.problems.join(QStringLiteral("\r\n")));
}

void WriteEncoderSettings(const TSettings& settings, const QString& fileName)
{
    TSettings copy = settings;
    TProfileChange change(fileName);
    Writer writer{change.Profile()};
    VisitEncoderKeys(writer, copy.Encoder, copy.Program);
    change.Save();
}

void WriteIniString(const QString& section, const QString& key, const QString& value)
{
    TProfileChange change(SettingsFileName());
    change->WriteString(section, key, value);
    change.Save();
}

QString FloatToSettingText(double value)
{
    // Zero, negative zero included, is written as "0".
    if (value == 0.0) return QStringLiteral("0");
    if (!std::isfinite(value)) return QLocale::c().toString(value);
    // 15 significant digits: d.dddddddddddddde±x. QString::number always writes a
    // point; printf would follow LC_NUMERIC, which Qt sets from the user's locale.
    QString s = QString::number(value, 'e', 14);
    const bool negative = s.startsWith(QLatin1Char('-'));
    if (negative) s.remove(0, 1);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    const int exponent = s.mid(e + 1).toInt();
    // The mantissa's digits without the point, trailing zeros dropped: 1234.5 gives
    // "1.23450000000000e+03", hence digits "12345" and exponent 3.
    QString digits = s.left(e).remove(QLatin1Char('.'));
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0'))) digits.chop(1);

    QString out;
    // Exponents below -5 or from 15 up keep the scientific form with 'E': 1.5e-7 gives "1.5E-7",
    // and 1e20 gives "1E20".
    if (exponent < -5 || exponent >= 15) {
        out = digits.left(1);
        if (digits.size() > 1) out += QLatin1Char('.') + digits.mid(1);
        out += QLatin1Char('E') + QString::number(exponent);
    } else if (exponent < 0) {
        // For 0.001 the exponent is -3, so two zeros follow "0." and then "1".
        out = QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else if (digits.size() <= exponent + 1) {
        // All the digits stand before the point, padded with zeros: 100 has digits "1" and
        // exponent 2, giving "100".
        out = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    } else {
        // The point falls after exponent + 1 digits: "12345" with exponent 3 gives "1234.5".
        out = digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
    }
    return negative ? QLatin1Char('-') + out : out;
}

double SettingTextToFloat(const QString& text)
{
    const QChar point = DecimalSeparator();
    QString t = text;
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    // Only the first '.' becomes the locale's separator, so text written with a point reads under
    // any locale, and text already using the locale's separator passes unchanged.
    if (dot >= 0) t[dot] = point;
    double v = 0;
    // Blanks around the value are trimmed; the message quotes the text before trimming.
    if (!ParseFloat(t.trimmed(), point, &v))
        throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(t));
    return v;
}

double TextToFloatDef(const QString& text, double def)
{
    QString t = text;
    // The reverse of SettingTextToFloat: the locale's separator becomes '.', and only leading
    // spaces are skipped, so a trailing blank gives the default.
    const qsizetype sep = t.indexOf(DecimalSeparator());
    if (sep >= 0) t[sep] = QLatin1Char('.');
    qsizetype start = 0;
    while (start < t.size() && t[start] == QLatin1Char(' ')) ++start;
    double v = 0;
    return ParseFloat(t.mid(start), QLatin1Char('.'), &v) ? v : def;
}
