// Any bytes as a settings file: reading never crashes, and what is written
// reads back to the same values (after the first save has normalised floats).
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "settings/Profile.h"
#include "settings/SettingsStore.h"

namespace {

QTemporaryDir* Dir()
{
    static QTemporaryDir dir;
    return &dir;
}

bool LoadQuietly()
{
    try {
        LoadSettings();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

QByteArray Saved()
{
    SaveSettings();
    QFile f(SettingsFileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetProgramFilePath(Dir()->filePath(QStringLiteral("quillmere")));
    {
        QFile f(SettingsFileName());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
        f.write(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    // The profile layer on its own: every section reads whole and erases cleanly.
    {
        TProfile p(SettingsFileName());
        for (const char* section : {"System", "General", "Files", "Audio"}) {
            const auto entries = p.ReadSection(QLatin1String(section));
            for (const auto& [key, value] : entries)
                if (!p.HasKey(QLatin1String(section), key)) abort();
            p.EraseSection(QLatin1String(section));
            if (!p.ReadSection(QLatin1String(section)).isEmpty()) abort();
        }
    }
    InitSettings();
    LoadQuietly();
    const QByteArray first = Saved();

    // A frequency with more than 15 significant digits is written rounded to
    // 15: the values are compared from here on, once the file has been written.
    InitSettings();
    if (!LoadQuietly()) abort();  // what we wrote must read without error
    const TEncoderSettings settings = Settings;
    const TProgramSettings globals = Globals;
    const QByteArray second = Saved();
    if (first != second) abort();

    InitSettings();
    if (!LoadQuietly()) abort();
    if (!(Settings == settings)) abort();
    if (Globals.EncoderPath != globals.EncoderPath || Globals.Font != globals.Font ||
        Globals.LastOpenDir != globals.LastOpenDir || Globals.Priority != globals.Priority)
        abort();
    return 0;
}
