#pragma once
// Settings for one run of quillmere-batch: keys of quillmere.ini given on the
// command line (--set SECTION.KEY=VALUE, the shortcuts) or read from another
// settings file. They change the records handed to the engine and are never
// written back.

#include <QString>
#include <QStringList>

#include "settings/SettingsStore.h"

// "Section.Key" of every key the settings file holds, in file order.
QStringList RunSettingKeys();

// Sets one key ("Section.Key", either in any letter case) from its text, as
// the settings file would give it, but strictly: a number that does not read
// as one is an error. Returns what is wrong, naming the key; empty when set.
QString ApplyRunSetting(TSettingsRef settings, const QString& key, const QString& value);

// "SECTION.KEY=VALUE" as --set takes it.
QString ApplyRunSettingAssignment(TSettingsRef settings, const QString& assignment);

// Every key that the file holds, as ApplyRunSetting sets it; other lines are
// left alone, as the program's reader leaves them. Returns what is wrong,
// naming the file, the key and its line; empty when read.
QString ApplySettingsFile(TSettingsRef settings, const QString& fileName);
