/*
 * Installs the Qt base and program translation catalogues for a locale, and keeps them owned and
 * installed for as long as the TTranslations object lives. It also puts two kinds of text in the
 * user's language. The file type names in the open dialog's filters are translated in the
 * InputFileTypes context. The English questions the engine asks are matched against known patterns
 * and translated with the path carried over.
 */
#include "gui/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "conversion/SourceList.h"
#include "settings/SettingsStore.h"

namespace {

const char* const FileTypesContext = "InputFileTypes";

// The names of the shipped message table's InputFileTypes section, and the
// filter the open dialog adds: their translations live in the context above.
[[maybe_unused]] const char* const ShippedFileTypeNames[] = {
    QT_TRANSLATE_NOOP("InputFileTypes", "All supported Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "Windows Media Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "AVI Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "Real Video or Audio"),
    QT_TRANSLATE_NOOP("InputFileTypes", "Mpeg Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "MP4, M4A, M4V, MOV and 3GP Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "Matroska and WebM Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "Flash Video Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "Ogg and Opus Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "FLAC Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "MP3 Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "AAC Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "AC-3 Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "ASF Files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "MPEG Transport Streams"),
    QT_TRANSLATE_NOOP("InputFileTypes", "DVD Video Objects"),
    QT_TRANSLATE_NOOP("InputFileTypes", "Wave files"),
    QT_TRANSLATE_NOOP("InputFileTypes", "All files"),
};

// What the engine asks in English, a path in place of "%1"; translated in this context.
const char* const EngineContext = "TEngineMessages";
// The patterns are marked with QT_TRANSLATE_NOOP so that translation tools collect them, and
// EngineTextInUsersLanguage matches incoming text against them at run time.
const char* const EngineTexts[] = {
    QT_TRANSLATE_NOOP("TEngineMessages", "File \"%1\" already exists.\r\n\r\nAre you sure you want to overwrite it?"),
    QT_TRANSLATE_NOOP("TEngineMessages", "Overwrite file?"),
    QT_TRANSLATE_NOOP("TEngineMessages", "Are you sure to overwrite all existing files?"),
    QT_TRANSLATE_NOOP("TEngineMessages", "Overwrite files?"),
};

QString TranslatedTypeName(const QString& name)
{
    // The English type name is itself the source text looked up in the file types context. A name
    // with no translation comes back unchanged.
    return QCoreApplication::translate(FileTypesContext, name.toUtf8().constData());
}

} // namespace

// The catalogues are looked for in a translations folder beside the message table file.
QString TranslationsFolder() { return QFileInfo(MessageTableFileName()).absolutePath() + QStringLiteral("/translations"); }

TTranslations::TTranslations(const QLocale& locale)
{
    const std::pair<QString, QString> catalogues[] = {
        {QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)},
        {QStringLiteral("quillmere"), TranslationsFolder()},
    };
    for (const auto& [name, folder] : catalogues) {
        // A language without a catalogue (English, the source) keeps the source texts.
        auto translator = std::make_unique<QTranslator>();
        // QTranslator::load tries the locale's UI languages in turn. When none of them has a
        // catalogue file, this catalogue is skipped.
        if (!translator->load(locale, name, QStringLiteral("_"), folder)) continue;
        // installTranslator does not take ownership, so translators_ keeps each translator alive
        // until the destructor removes it.
        QCoreApplication::installTranslator(translator.get());
        translators_.push_back(std::move(translator));
    }
}

TTranslations::~TTranslations()
{
    for (const auto& translator : translators_) QCoreApplication::removeTranslator(translator.get());
}

QStringList TTranslations::Loaded() const
{
    QStringList names;
    // The catalogue name is the file's base name before the first underscore, so a file named
    // qtbase_fr.qm gives "qtbase".
    for (const auto& translator : translators_) names << QFileInfo(translator->filePath()).completeBaseName().section(u'_', 0, 0);
    return names;
}

QStringList TranslatedNameFilters(const TProgramSettings& program)
{
    // The names are translated in a copy, so the caller's settings keep their English names.
    TProgramSettings shown = program;
    for (auto& [name, patterns] : shown.InputFileTypes) name = TranslatedTypeName(name);
    QStringList filters = OpenDialogNameFilters(shown);
    // The catch-all filter the list adds after the table's.
    const QString allFiles = QStringLiteral("All files");
    // The trailing catch-all filter keeps its pattern and has only its name replaced: "All files
    // (*)" becomes the translated name followed by " (*)".
    if (!filters.isEmpty() && filters.last().startsWith(allFiles + QStringLiteral(" (")))
        filters.last().replace(0, allFiles.size(), TranslatedTypeName(allFiles));
    return filters;
}

QString EngineTextInUsersLanguage(const QString& text)
{
    for (const char* pattern : EngineTexts) {
        const QString english = QString::fromUtf8(pattern);
        const qsizetype at = english.indexOf(QLatin1String("%1"));
        // A pattern without a placeholder must match the whole text.
        if (at < 0) {
            if (text == english) return QCoreApplication::translate(EngineContext, pattern);
            continue;
        }
        const QStringView before = QStringView(english).left(at), after = QStringView(english).mid(at + 2);
        // The text must start with the part before %1 and end with the part after it, and the size
        // check keeps those two parts from overlapping. Whatever lies between them, such as a
        // quoted path, goes into the translated pattern's %1.
        if (text.size() >= before.size() + after.size() && text.startsWith(before) && text.endsWith(after))
            return QCoreApplication::translate(EngineContext, pattern)
                .arg(text.mid(before.size(), text.size() - before.size() - after.size()));
    }
    // Text that matches no pattern is returned in English, unchanged.
    return text;
}
