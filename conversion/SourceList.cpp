/*
 * Builds the source list. OpenDialogFilters turns the program's input-type table into the open
 * dialog's filters, and OpenDialogNameFilters, OfferedExtensions and IsOpenDialogType all derive
 * from it, so a pattern it drops (".wav") is neither offered nor accepted by extension.
 * ExpandFolders turns folders into the offered files under them, sorted in file-manager name order
 * by CompareNames, and checks a stop flag between files. AddSource probes one path and appends its
 * entry to a list.
 */
#include "conversion/SourceList.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "extract/MediaProbe.h"
#include "core/Exception.h"
#include "core/FileQueries.h"
#include "settings/SettingsStore.h"

QList<TFileFilter> OpenDialogFilters(const TProgramSettings& program)
{
    // ".wav" is admitted for the encoder's input, but never offered: those are
    // our own temporary files, and a selection stops at the first one.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.[^*;\\s()]+"));
    QList<TFileFilter> filters;
    for (const auto& [title, value] : program.InputFileTypes) {
        QStringList patterns;
        for (auto it = pattern.globalMatch(value); it.hasNext();) {
            const QString p = it.next().captured();
            // The comparison ignores case, so "*.WAV" is dropped as well.
            if (p.compare(QLatin1String("*.wav"), Qt::CaseInsensitive) != 0) patterns << p;
        }
        // A type whose only pattern was "*.wav" leaves no row at all.
        if (!patterns.isEmpty()) filters.push_back({title, patterns.join(QLatin1Char(';'))});
    }
    // "All files" is always last; its bare "*" has no "*." prefix, so OfferedExtensions leaves it
    // out.
    filters.push_back({QStringLiteral("All files"), QStringLiteral("*")});
    return filters;
}

QStringList OpenDialogNameFilters(const TProgramSettings& program)
{
    QStringList result;
    for (const TFileFilter& f : OpenDialogFilters(program)) {
        QString patterns = f.Patterns;
        // patterns is a copy, so replacing its separators leaves the filter untouched.
        result << f.Title + QStringLiteral(" (") + patterns.replace(QLatin1Char(';'), QLatin1Char(' ')) +
                      QLatin1Char(')');
    }
    return result;
}

QSet<QString> OfferedExtensions(const TProgramSettings& program)
{
    QSet<QString> extensions;
    // "*.WMV" gives ".wmv": the star is cut and the case lowered, the form IsOfferedType looks up.
    for (const TFileFilter& f : OpenDialogFilters(program))
        for (const QString& p : f.Patterns.split(QLatin1Char(';')))
            if (p.startsWith(QLatin1String("*."))) extensions.insert(p.mid(1).toLower());
    return extensions;
}

bool IsOpenDialogType(const TProgramSettings& program, const QString& path)
{
    // The extension set is rebuilt on every call; a caller checking many paths can build it once
    // with OfferedExtensions and call IsOfferedType.
    return IsOfferedType(path, OfferedExtensions(program));
}

bool IsOfferedType(const QString& path, const QSet<QString>& extensions)
{
    const QString ext = ExtractFileExt(path);
    // The set's entries carry their dot, and a size below two leaves no room for a dot and a
    // letter.
    return ext.size() >= 2 && extensions.contains(ext.toLower());
}

namespace {

// Names as a file manager orders them: letters without regard to case, runs of
// digits by their value ("take 2" before "take 10"). The same in any locale.
int CompareNames(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Digit runs compare by value: "007" and "7" both strip to "7" and are equal here, while
        // "2" against "10" is decided by the shorter run.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
            while (da.size() > 1 && da.front() == QLatin1Char('0')) da = da.mid(1);
            while (db.size() > 1 && db.front() == QLatin1Char('0')) db = db.mid(1);
            // Once leading zeros are gone, a longer run is the larger number; only runs of equal
            // length are compared digit by digit, so no run is ever converted to an integer and
            // none can overflow.
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0) return c;
            i = ei;
            j = ej;
            continue;
        }
        if (const int c = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive); c != 0) return c;
        ++i;
        ++j;
    }
    // One name ran out first, as "take" against "take 2": the shorter sorts first.
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    // Names that are equal up to here, like "Take 07" and "take 7", still get a fixed order from
    // the exact comparison, so the sort sees a strict ordering.
    return a.compare(b);
}

} // namespace

QStringList ExpandFolders(const QStringList& paths, const QSet<QString>& extensions, const std::atomic<bool>* stop)
{
    QStringList result;
    for (const QString& path : paths) {
        if (stop && *stop) break;
        const QFileInfo info(path);
        // A path that is not a folder is passed on as given, made absolute but not checked for its
        // type or existence.
        if (!info.isDir()) {
            result << info.absoluteFilePath();
            continue;
        }
        const QString root = info.absoluteFilePath();
        // Relative paths split into their parts, so that a folder's files and
        // its subfolders sort as a file manager lists them.
        QList<QStringList> found;
        // Without QDir::Hidden or a symlink-following flag, hidden entries are skipped and linked
        // folders are not entered.
        QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext() && !(stop && *stop)) {
            const QString file = it.next();
            // The part after root and its slash, split into its folder names and its file name.
            if (IsOfferedType(file, extensions)) found << file.mid(root.size() + 1).split(QLatin1Char('/'));
        }
        // Parts compare one level at a time, so "Disc 2/01.mp3" precedes "Disc 10/01.mp3", and all
        // of a folder's files stay together under that folder's name.
        std::sort(found.begin(), found.end(), [](const QStringList& a, const QStringList& b) {
            for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
                if (const int c = CompareNames(a[i], b[i]); c != 0) return c < 0;
            return a.size() < b.size();
        });
        // After a stop, the files found so far are still sorted and returned; the check at the top
        // of the loop then ends it before the next path.
        for (const QStringList& parts : found) result << root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    }
    return result;
}

// Unknown counts too: a failure that no other reason explains is treated as one this system cannot
// play.
bool IsUnsupportedHere(TFailureReason reason)
{
    switch (reason) {
    case TFailureReason::UnsupportedFormat:
    case TFailureReason::NoAudioTrack:
    case TFailureReason::DamagedHeader:
    case TFailureReason::ElementMissing:
    case TFailureReason::Unknown: return true;
    default: return false;
    }
}

QString FailureBrief(const TSourceResult& result)
{
    return result.Failure ? FailureBrief(*result.Failure) : QString();
}

TAddOutcome AddSource(TSourceList& list, const QString& path, const QString& outputSubfolder)
{
    // The check comes before probing, so a WAV path is never probed and never listed.
    if (ExtractFileExt(path) == QLatin1String(".wav")) return {path, TFailure(TFailureReason::WavIsNoSource, path)};
    const TProbeResult probed = ProbeMedia(path);
    // A probe failure returns at once, and the list is left untouched.
    if (probed.Failure) return {path, probed.Failure};
    auto entry = std::make_shared<TSourceEntry>();
    entry->SourcePath = path;
    entry->OutputSubfolder = outputSubfolder;
    TakeProbe(*entry, probed);
    list << entry;
    return {path, std::nullopt};
}
