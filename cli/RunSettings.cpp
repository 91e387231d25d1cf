/*
 * Lets a run change keys of the settings file without writing the file. A static table pairs each
 * section and key with a setter closure that parses the text and writes one field of the encoder
 * or program record reached through TSettingsRef. Lookup ignores letter case in both parts. The
 * --set form splits at the first '=' and hands both halves to that lookup. A whole file is applied
 * by walking the table in its order and asking the profile for each key the file holds. Each
 * setter leaves its field unchanged and returns a message when the text does not read.
 */
#include "cli/RunSettings.h"

#include <QFileInfo>
#include <functional>
#include <vector>

#include "settings/Profile.h"

namespace {

// Sets the field from the text; what is wrong with the text, or empty.
using TSetter = std::function<QString(TSettingsRef, const QString&)>;

// One table row: the key's spelling as messages and listings show it, and how its text is applied.
struct TKey {
    QString Section;
    QString Key;
    TSetter Set;
};

// Tag dispatch: the type of the null pointer selects which record of the settings a template
// setter writes.
TEncoderSettings& Record(TSettingsRef s, TEncoderSettings*) { return s.Encoder; }
TProgramSettings& Record(TSettingsRef s, TProgramSettings*) { return s.Program; }

// Lets the templates below name only the record type R and reach s.Encoder or s.Program at compile
// time.
template <class R>
R& RecordOf(TSettingsRef s) { return Record(s, static_cast<R*>(nullptr)); }

QString ReadInteger(const QString& text, qint32 low, qint32 high, qint32* value)
{
    // The parsed value lands in *value before the range check, so the message can quote it: "300"
    // for a byte gives "300 is not between 0 and 255".
    if (!ParseProfileInteger(text, value)) return QStringLiteral("\"%1\" is not a whole number").arg(text);
    if (*value < low || *value > high) return QStringLiteral("%1 is not between %2 and %3").arg(*value).arg(low).arg(high);
    return {};
}

template <class R>
TKey Text(const char* section, const char* key, QString R::*field)
{
    return {QLatin1String(section), QLatin1String(key), [field](TSettingsRef s, const QString& text) -> QString {
                // A line of the file cannot hold a line break.
                if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
                    return QStringLiteral("a value cannot hold a line break");
                // Trimmed, so blanks around the value on the command line or after the '=' in the
                // file do not end up in the setting.
                RecordOf<R>(s).*field = text.trimmed();
                return {};
            }};
}

// One of a few words, in any letter case.
template <class R>
TKey Choice(const char* section, const char* key, QString R::*field, QStringList words)
{
    return {QLatin1String(section), QLatin1String(key), [field, words](TSettingsRef s, const QString& text) -> QString {
                for (const QString& word : words) {
                    if (text.trimmed().compare(word, Qt::CaseInsensitive) != 0) continue;
                    // The list's own spelling is stored, so "OFF" is saved as "off".
                    RecordOf<R>(s).*field = word;
                    return {};
                }
                return QStringLiteral("\"%1\" is not one of: %2").arg(text, words.join(QStringLiteral(", ")));
            }};
}

template <class R>
TKey Integer(const char* section, const char* key, qint32 R::*field)
{
    return {QLatin1String(section), QLatin1String(key), [field](TSettingsRef s, const QString& text) {
                qint32 v = 0;
                // No range beyond what qint32 holds is checked here.
                QString wrong = ReadInteger(text, INT32_MIN, INT32_MAX, &v);
                if (wrong.isEmpty()) RecordOf<R>(s).*field = v;
                return wrong;
            }};
}

template <class R>
TKey Byte(const char* section, const char* key, quint8 R::*field)
{
    return {QLatin1String(section), QLatin1String(key), [field](TSettingsRef s, const QString& text) {
                qint32 v = 0;
                QString wrong = ReadInteger(text, 0, 255, &v);
                // Only 0 to 255 gets this far, so the narrowing cast cannot wrap.
                if (wrong.isEmpty()) RecordOf<R>(s).*field = quint8(v);
                return wrong;
            }};
}

// As the file reads a switch: a number, 0 off, anything else on.
QString ReadSwitch(const QString& text, bool* on)
{
    qint32 v = 0;
    // Any whole number reads: "2" is on, while "yes" is an error.
    if (!ParseProfileInteger(text, &v)) return QStringLiteral("\"%1\" is not 0 or 1").arg(text);
    *on = v != 0;
    return {};
}

template <class R>
TKey Switch(const char* section, const char* key, bool R::*field)
{
    return {QLatin1String(section), QLatin1String(key), [field](TSettingsRef s, const QString& text) {
                bool on = false;
                QString wrong = ReadSwitch(text, &on);
                if (wrong.isEmpty()) RecordOf<R>(s).*field = on;
                return wrong;
            }};
}

TKey FlagBit(const char* key, quint8 bit)
{
    return {QStringLiteral("Flags"), QLatin1String(key), [bit](TSettingsRef s, const QString& text) {
                bool on = false;
                QString wrong = ReadSwitch(text, &on);
                // Only this one bit changes: with one bit already set in Flags, turning another on
                // keeps both, and 0 clears only this bit.
                if (wrong.isEmpty()) s.Encoder.Flags = on ? quint8(s.Encoder.Flags | bit) : quint8(s.Encoder.Flags & ~bit);
                return wrong;
            }};
}

TKey Float(const char* section, const char* key, double TEncoderSettings::*field)
{
    return {QLatin1String(section), QLatin1String(key), [field](TSettingsRef s, const QString& text) -> QString {
                try {
                    // SettingTextToFloat reports bad text by throwing Exception; its message
                    // becomes the returned error, and the field stays untouched because the
                    // assignment never happens.
                    s.Encoder.*field = SettingTextToFloat(text);
                } catch (const Exception& e) {
                    return e.Message();
                }
                return {};
            }};
}

// The keys of the settings file, as the program's reader and writer list them.
const std::vector<TKey>& Keys()
{
    using E = TEncoderSettings;
    using P = TProgramSettings;
    // Built once, at the first call. Its order sets the order RunSettingKeys lists and the order
    // ApplySettingsFile applies, so a file's first error is found in table order, not line order.
    static const std::vector<TKey> keys{
        Text("System", "Encoder", &P::EncoderPath),
        Byte("System", "Priority", &P::Priority),
        Byte("System", "ShutdownFlag", &P::ShutdownFlag),
        Text("System", "Font", &P::Font),
        Switch("System", "XPMenu", &P::XPMenu),
        Integer("System", "LRColor", &P::LRColor),
        Integer("System", "MSColor", &P::MSColor),
        Integer("System", "Jobs", &P::Jobs),
        Text("General", "Description", &E::Description),
        Integer("General", "Bitrate", &E::Bitrate),
        Text("General", "OutDir", &E::OutDir),
        Switch("General", "UseInputDir", &E::UseInputDir),
        Byte("Options", "Mode", &E::Mode),
        Byte("Options", "Optimization", &E::Optimization),
        Switch("Options", "Crc", &E::Crc),
        Switch("Options", "Delete", &E::DeleteSource),
        Switch("Options", "CopyTags", &E::CopyTags),
        Switch("Options", "QuietErrors", &E::QuietErrors),
        Text("Options", "AudioLanguages", &E::AudioLanguages),
        Choice("Options", "ReplayGain", &E::ReplayGain, {QStringLiteral("tags"), QStringLiteral("off")}),
        Switch("Options", "Normalize", &E::Normalize),
        Switch("Options", "SplitChapters", &E::SplitChapters),
        FlagBit("Copy", FlagCopy),
        FlagBit("Copyright", FlagCopyright),
        Text("System", "LastOpenDir", &P::LastOpenDir),
        Switch("VBR", "Enabled", &E::VBREnabled),
        Integer("VBR", "Quality", &E::VBRQuality),
        Integer("VBR", "MaxBitrate", &E::VBRMaxBitrate),
        Switch("VBR", "DisableTag", &E::VBRDisableTag),
        Switch("VBR", "StrictMin", &E::VBRStrictMin),
        Switch("VBR", "UseABR", &E::VBRUseABR),
        Integer("VBR", "ABRTargetBitrate", &E::ABRTargetBitrate),
        Byte("Expert", "ATHControl", &E::ATHControl),
        Switch("Expert", "DifferentBlockTypes", &E::DifferentBlockTypes),
        Switch("Expert", "DisableFiltering", &E::DisableFiltering),
        Switch("Expert", "NoRes", &E::NoRes),
        Switch("Expert", "NoShort", &E::NoShort),
        Switch("Expert", "ISO", &E::ISO),
        Text("Expert", "CustomOptions", &E::CustomOptions),
        Switch("Expert", "OnlyCustomOptions", &E::OnlyCustomOptions),
        Integer("Expert", "qLevel", &E::QLevel),
        Byte("Audio", "Resampling", &E::Resampling),
        Switch("Audio", "HighpassEnabled", &E::HighpassEnabled),
        Float("Audio", "HighpassFreq", &E::HighpassFreq),
        Switch("Audio", "HighWidthEnabled", &E::HighWidthEnabled),
        Float("Audio", "HighpassWidth", &E::HighpassWidth),
        Switch("Audio", "LowpassEnabled", &E::LowpassEnabled),
        Float("Audio", "LowpassFreq", &E::LowpassFreq),
        Switch("Audio", "LowWidthEnabled", &E::LowWidthEnabled),
        Float("Audio", "LowpassWidth", &E::LowpassWidth),
    };
    return keys;
}

const TKey* FindKey(const QString& section, const QString& key)
{
    // Linear search; the first row whose section and key both match, ignoring case, wins.
    for (const TKey& k : Keys())
        if (k.Section.compare(section, Qt::CaseInsensitive) == 0 && k.Key.compare(key, Qt::CaseInsensitive) == 0) return &k;
    return nullptr;
}

} // namespace

QStringList RunSettingKeys()
{
    QStringList names;
    // Each entry reads like "General.Bitrate".
    for (const TKey& k : Keys()) names << k.Section + QLatin1Char('.') + k.Key;
    return names;
}

QString ApplyRunSetting(TSettingsRef settings, const QString& key, const QString& value)
{
    // The section is everything before the last dot: a key name has none.
    const qsizetype dot = key.lastIndexOf(QLatin1Char('.'));
    // dot > 0 rejects a key without a dot and one that starts with a dot. "VBR.Quality" splits
    // into "VBR" and "Quality", and a trailing dot leaves an empty key that matches no row.
    const TKey* found = dot > 0 ? FindKey(key.left(dot), key.mid(dot + 1)) : nullptr;
    if (!found) return QStringLiteral("%1: no such key in quillmere.ini (SECTION.KEY, for example General.Bitrate)").arg(key);
    // The setter writes straight into settings, so success needs no further step.
    const QString wrong = found->Set(settings, value);
    // The message names the key in the table's spelling, not as typed: "general.bitrate" is
    // reported as "General.Bitrate".
    return wrong.isEmpty() ? QString() : QStringLiteral("%1.%2: %3").arg(found->Section, found->Key, wrong);
}

QString ApplyRunSettingAssignment(TSettingsRef settings, const QString& assignment)
{
    // The first '=' splits, so a value may itself hold '=' characters; only the key side is
    // trimmed, and blanks in the value go to the setter.
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    if (equals < 0) return QStringLiteral("%1: not SECTION.KEY=VALUE").arg(assignment);
    return ApplyRunSetting(settings, assignment.left(equals).trimmed(), assignment.mid(equals + 1));
}

QString ApplySettingsFile(TSettingsRef settings, const QString& fileName)
{
    const QFileInfo info(fileName);
    // Checked first, so a missing or unreadable file is an error instead of a file with no keys.
    if (!info.isFile() || !info.isReadable()) return QStringLiteral("Cannot read the settings file \"%1\".").arg(fileName);
    const TProfile profile(fileName);
    for (const TKey& k : Keys()) {
        // Keys absent from the file keep whatever the settings already held.
        if (!profile.HasKey(k.Section, k.Key)) continue;
        // Each key is read as text and given to the same setter --set uses, so the file is read as
        // strictly as the command line.
        const QString wrong = k.Set(settings, profile.ReadString(k.Section, k.Key, QString()));
        // The first bad key stops the read; keys applied before it stay applied.
        if (!wrong.isEmpty())
            return QStringLiteral("%1, line %2: %3.%4: %5")
                .arg(fileName)
                .arg(profile.LineNumber(k.Section, k.Key))
                .arg(k.Section, k.Key, wrong);
    }
    return {};
}
