#pragma once
// The encoder settings record, the program-wide preferences and their settings file.

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include "core/Exception.h"

// Flags bits.
enum : quint8 { FlagCopy = 0x01, FlagCopyright = 0x02 };

struct TEncoderSettings {
    QString Description = QStringLiteral("No Description");
    qint32 Bitrate = 128;
    quint8 Mode = 1;          // 0 stereo, 1 joint, 2 forced joint, 3 mono, 4 encoder's default
    quint8 Optimization = 0;  // 0 none, 1 speed, 2 quality
    bool VBREnabled = false;
    qint32 VBRQuality = 4;
    qint32 VBRMaxBitrate = 320;
    bool VBRDisableTag = false;
    bool VBRStrictMin = false;
    bool VBRUseABR = false;
    qint32 ABRTargetBitrate = 128;
    quint8 Resampling = 0;
    double HighpassFreq = 0.0;
    bool HighpassEnabled = false;
    double HighpassWidth = 0.0;
    bool HighWidthEnabled = false;
    double LowpassFreq = 0.0;
    bool LowpassEnabled = false;
    double LowpassWidth = 0.0;
    bool LowWidthEnabled = false;
    bool Crc = false;
    quint8 Flags = 0;
    quint8 ATHControl = 0;
    bool DifferentBlockTypes = false;
    bool DisableFiltering = false;
    bool NoRes = false;
    bool NoShort = false;
    bool ISO = false;
    QString CustomOptions;
    bool OnlyCustomOptions = false;
    QString OutDir;
    bool DeleteSource = true;
    bool CopyTags = true;   // the source's tags go into its MP3
    bool QuietErrors = false;   // a failed source is only marked in the list; the batch goes on
    QString AudioLanguages;     // preferred audio languages in order, "jpn,eng"; empty: the default track
    // "tags": the source's measured loudness goes into its MP3's tag as
    // ReplayGain 2.0 figures; "off": it is not measured.
    QString ReplayGain = QStringLiteral("tags");
    // The encoder scales each source's sound to -18 LUFS, its true peak kept at
    // or below -1 dBTP, for players that do not read ReplayGain tags.
    bool Normalize = false;
    // A source with chapters becomes one MP3 per chapter, in a folder named after it.
    bool SplitChapters = false;
    bool UseInputDir = true;
    qint32 QLevel = -1;

    bool operator==(const TEncoderSettings&) const = default;
};

// The loudness is measured and written into each MP3's tag.
inline bool WritesReplayGain(const TEncoderSettings& s)
{
    return s.ReplayGain.trimmed().compare(QLatin1String("off"), Qt::CaseInsensitive) != 0;
}

struct TProgramSettings {
    QString EncoderPath;  // set by InitSettings: see DefaultEncoderPath
    quint8 Priority = 0;
    quint8 ShutdownFlag = 1;
    QString Font = QStringLiteral("Tahoma");
    bool XPMenu = true;
    qint32 LRColor = 8112111;
    qint32 MSColor = 15005438;
    QString LastOpenDir;
    qint32 Jobs = 0;   // sources converted at once; 0: one per processor core
    // Not persisted: a batch writes its records (the list file, LastOpenDir);
    // a scripted run may do without them.
    bool KeepRecords = true;

    // Not persisted: the message-table file's InputFileTypes entries, in file order.
    QList<QPair<QString, QString>> InputFileTypes;

    bool operator==(const TProgramSettings&) const = default;
};

// The settings the engine works with, handed to it by its front end.
struct TSettingsRef {
    TEncoderSettings& Encoder;
    TProgramSettings& Program;
};

// A front end's own records: its main() owns them, loads, edits and saves them,
// and lends the engine a view.
struct TSettings {
    TEncoderSettings Encoder;
    TProgramSettings Program;

    TSettingsRef Ref() { return {Encoder, Program}; }
    bool operator==(const TSettings&) const = default;
};

// The program's own path. Defaults to the running executable; a front end that
// shares another program's files (or a test) points it elsewhere.
QString ProgramFilePath();
QString ProgramFolder();  // with a trailing '/'
void SetProgramFilePath(const QString& path);

// The program's path with the file name lower-cased and its extension replaced.
QString ProgramSiblingFile(const QString& extension);

// Where the program's own files live. A program whose message table stands beside
// it runs portable and keeps every file there. An installed one (no table beside
// it, but one in ../share/quillmere/) reads that table and keeps its settings and
// list file in the user's configuration folder, $XDG_CONFIG_HOME/quillmere/.
bool InstalledLayout();
QString MessageTableFileName();
QString SettingsFileName();
QString ListFileName();
QString HelpFileName();
// Where each run keeps the journal of its temporary files: beside the settings
// when portable, else $XDG_STATE_HOME/quillmere.
QString JournalFolder();

// The program's folder followed by "lame" if that exists, else "lame" found on PATH,
// else the program's folder followed by "lame".
QString DefaultEncoderPath();

// Gives both records their initial values (start-up, before LoadSettings);
// the input types read from the message table stay.
void InitSettings(TSettings& settings);

// True when the file existed and was read; false when it was created from the current values.
// Throws Exception when a new file cannot be written, or after reading every key when
// a float key does not convert (that key keeps its value; the text names it and its line).
bool LoadSettings(TSettings& settings);
void SaveSettings(const TSettings& settings);
void ReadEncoderSettings(TSettings& settings, const QString& fileName);
void WriteEncoderSettings(const TSettings& settings, const QString& fileName);
void WriteIniString(const QString& section, const QString& key, const QString& value);

QString FloatToSettingText(double value);
double SettingTextToFloat(const QString& text);  // throws Exception
double TextToFloatDef(const QString& text, double def);
