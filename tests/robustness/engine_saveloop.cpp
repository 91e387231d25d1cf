// Saves the settings file over and over, for the tests that kill it meanwhile.
// Usage: engine_saveloop FOLDER
// The program's files are FOLDER/quillmere.*. It first leaves the two versions it
// alternates between as FOLDER/old.ini and FOLDER/new.ini, writes "ready" and
// then saves until it is killed. Each version is large, so a save that is not
// atomic would be caught half-way.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>

#include "core/TempFileJournal.h"
#include "settings/SettingsStore.h"

namespace {

void UseVersion(TSettings& settings, bool newer)
{
    InitSettings(settings);
    settings.Encoder.Description = newer ? QStringLiteral("new") : QStringLiteral("old");
    settings.Encoder.CustomOptions = QString(256 * 1024, newer ? QLatin1Char('n') : QLatin1Char('o'));
    settings.Encoder.Bitrate = newer ? 192 : 128;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const QString folder = QFile::decodeName(argv[1]);
    SetProgramFilePath(folder + QStringLiteral("/quillmere"));
    // As a front end keeps one: a kill leaves the copy being written noted in it.
    const TTempFileJournal journal(JournalFolder());
    const QString ini = SettingsFileName();
    TSettings settings;
    for (const bool newer : {false, true}) {
        UseVersion(settings, newer);
        SaveSettings(settings);
        const QString copy = folder + (newer ? QStringLiteral("/new.ini") : QStringLiteral("/old.ini"));
        QFile::remove(copy);
        if (!QFile::copy(ini, copy)) return 3;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (bool newer = false;; newer = !newer) {
        UseVersion(settings, newer);
        SaveSettings(settings);
    }
}
