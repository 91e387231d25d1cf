#pragma once
// What a list of sources is made of: the file types offered, the files under
// a folder, and what became of each file an add asked for.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>

#include "conversion/ConversionObserver.h"
#include "core/Failure.h"
#include "core/SourceEntry.h"
#include "extract/MediaProbe.h"

// One line of the open dialog's file-type list.
struct TProgramSettings;

struct TFileFilter {
    QString Title;
    QString Patterns;    // "*.wmv;*.wma"
};
// The input-type table's entries in file order (the name is the title, the
// "*.ext" patterns in the value the types), then "All files".
QList<TFileFilter> OpenDialogFilters(const TProgramSettings& program);
// The same list in QFileDialog's form: "Title (*.wmv *.wma)".
QStringList OpenDialogNameFilters(const TProgramSettings& program);
// The extensions the open dialog offers, lower case with their dot.
QSet<QString> OfferedExtensions(const TProgramSettings& program);
// The file's extension is one of the open dialog's patterns, in any letter case.
bool IsOpenDialogType(const TProgramSettings& program, const QString& path);
bool IsOfferedType(const QString& path, const QSet<QString>& extensions);
// Files stay as they are; a folder gives every file under it, recursively, that
// the open dialog offers, in name order (hidden files and folders left out,
// linked folders not followed). Paths come back absolute. A set stop flag ends
// the reading early, with what was found so far.
QStringList ExpandFolders(const QStringList& paths, const QSet<QString>& extensions,
                          const std::atomic<bool>* stop = nullptr);

// Why it failed, in a few words; empty for a result without a failure.
QString FailureBrief(const TSourceResult& result);

// What became of one file an add asked for: listed, or rejected and why.
struct TAddOutcome {
    QString Path;
    std::optional<TFailure> Failure;   // none: listed

    bool Listed() const { return !Failure; }
};

// This system cannot play it: its format, its audio or a part for it is missing.
bool IsUnsupportedHere(TFailureReason reason);

// Probes the file and, when it can be converted, appends its entry to the list
// (its MP3 going below an output folder by outputSubfolder). Our own ".wav"
// temporary files are never sources. For a front end without a list model.
TAddOutcome AddSource(TSourceList& list, const QString& path, const QString& outputSubfolder = {});

