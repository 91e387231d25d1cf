#pragma once
// The records the program keeps of its work, which it never reads back: the
// list file names the files last handed to the encoder, and the settings file
// keeps the folder they came from (System, LastOpenDir) and loses its old list
// section (Files). Written in this one place, and a file only when it changes.

#include <QString>
#include <QStringList>

struct TProgramSettings;

// Writes both records; what could not be written, one text per file.
QStringList RecordFilesHandedToEncoder(TProgramSettings& program, const QStringList& paths, const QString& folder);

// The list file alone, replaced whole. Throws Exception naming the file.
void WriteEncodeListFile(const QStringList& paths);
// The settings file's old list section erased, when it has one. Throws Exception naming the file.
void EraseListSection();
// The settings file's part: LastOpenDir set, the Files section erased.
// Throws Exception naming the file.
void RecordLastOpenDir(TProgramSettings& program, const QString& folder);

// The folder the open dialog starts in: the one the user last added files from
// (System, LastAddedDir), apart from LastOpenDir. Empty when none is kept.
QString LastAddedFolder();
// Written only when it changed; false when the settings file could not be written.
bool RecordLastAddedFolder(const QString& folder);
