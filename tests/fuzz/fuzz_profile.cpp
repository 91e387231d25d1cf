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

bool LoadQuietly(TSettings& loaded)
{
    try {
        LoadSettings(loaded);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

QByteArray Saved(const TSettings& saved)
{
    SaveSettings(saved);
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
    TSettings current;
    InitSettings(current);
    LoadQuietly(current);
    const QByteArray first = Saved(current);

    // A frequency with more than 15 significant digits is written rounded to
    // 15: the values are compared from here on, once the file has been written.
    InitSettings(current);
    if (!LoadQuietly(current)) abort();  // what we wrote must read without error
    const TEncoderSettings settings = current.Encoder;
    const TProgramSettings globals = current.Program;
    const QByteArray second = Saved(current);
    if (first != second) abort();

    InitSettings(current);
    if (!LoadQuietly(current)) abort();
    if (!(current.Encoder == settings)) abort();
    if (current.Program.EncoderPath != globals.EncoderPath || current.Program.Font != globals.Font ||
        current.Program.LastOpenDir != globals.LastOpenDir || current.Program.Priority != globals.Priority)
        abort();
    return 0;
}
