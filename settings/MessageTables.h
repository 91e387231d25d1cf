#pragma once

#include <QString>

// Clears the input-type table and fills it from the message-table file's
// section InputFileTypes; a missing section leaves it empty.
void LoadMessageTables(const QString& fileName);

struct TProgramSettings;

// The extension (with its dot) occurs in a value of the InputFileTypes table.
bool IsInputFileType(const TProgramSettings& program, const QString& extension);
bool IsInputFileType(const QString& extension);
