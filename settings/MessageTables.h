#pragma once

#include <QString>

struct TProgramSettings;

// Clears the input-type table and fills it from the message-table file's
// section InputFileTypes; a missing section leaves it empty.
void LoadMessageTables(TProgramSettings& program, const QString& fileName);

// The extension (with its dot) occurs in a value of the InputFileTypes table.
bool IsInputFileType(const TProgramSettings& program, const QString& extension);
