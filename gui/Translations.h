#pragma once
// The window in the user's language: Qt's own translations (its dialogs) and
// the program's, chosen by the locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
// The program's English texts are the translations' source strings.

#include <QLocale>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <vector>

struct TProgramSettings;

// Where the program's compiled translations (quillmere_<language>.qm) are: beside
// the message table, in translations/ (share/quillmere/translations when installed).
QString TranslationsFolder();

// The translators for a language, installed in the application while this lives.
class TTranslations {
public:
    explicit TTranslations(const QLocale& locale = QLocale());
    ~TTranslations();
    TTranslations(const TTranslations&) = delete;
    TTranslations& operator=(const TTranslations&) = delete;

    // The catalogues found: "qtbase", "quillmere"; none for English, the source language.
    QStringList Loaded() const;

private:
    std::vector<std::unique_ptr<QTranslator>> translators_;
};

// The open dialog's filters. The names come from the message table, which users
// may edit: a name of the shipped table is shown in the user's language, any
// other name as written.
QStringList TranslatedNameFilters(const TProgramSettings& program);

// A text the engine words (the overwrite questions), in the user's language;
// any other text as it is.
QString EngineTextInUsersLanguage(const QString& text);
