/*
 * Fills Globals.InputFileTypes from the InputFileTypes section of the given profile file.
 */
#include "app/MessageTables.h"

#include "settings/Profile.h"
#include "settings/globals.h"

void LoadMessageTables(const QString& fileName)
{
    Globals.InputFileTypes = TProfile(fileName).ReadSection(QStringLiteral("InputFileTypes"));
}
