/*
 * Loads the InputFileTypes table and checks extensions against its values.
 */
#include "settings/MessageTables.h"

#include "settings/Profile.h"
#include "settings/SettingsStore.h"

void LoadMessageTables(TProgramSettings& program, const QString& fileName)
{
    program.InputFileTypes = TProfile(fileName).ReadSection(QStringLiteral("InputFileTypes"));
}

bool IsInputFileType(const TProgramSettings& program, const QString& extension)
{
    // Every value contains the empty string, so without this check any extensionless file would
    // match.
    if (extension.isEmpty()) return false;
    const QString ext = extension.toLower();
    for (const auto& entry : program.InputFileTypes)
        if (entry.second.toLower().contains(ext)) return true;
    return false;
}
