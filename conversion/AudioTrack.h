#pragma once
// Which audio stream of a source is converted, and how a track is named to the user.

#include <QList>
#include <QString>
#include <QStringList>

#include "core/SourceEntry.h"

struct TEncoderSettings;

// The languages the user prefers, in order: [Options] AudioLanguages split at
// commas and blanks ("jpn,eng"); empty when none is set.
QStringList PreferredAudioLanguages(const TEncoderSettings& settings);

// The automatic choice, 1-based: for each preferred language in turn the first
// stream in it, else the stream flagged default, else the first; 0 when the
// source lists no stream.
int AutomaticAudioStream(const QList<TAudioStream>& streams, const QStringList& preferredLanguages);
// The user's choice for the entry when made, else the automatic one.
int ChosenAudioStream(const TSourceEntry& entry, const QStringList& preferredLanguages);
// A track as the user names it: its number (1-based) or a language code in
// any of its ISO 639 forms. 0 when the source has no such stream.
int FindAudioStream(const QList<TAudioStream>& streams, const QString& wanted);

// "2: fra AC-3 5.1": number, language, codec and channel layout, as known.
QString AudioStreamLabel(const TAudioStream& stream);
// The same with the title where the container names one: "2: fra AC-3 5.1 (Commentary)".
QString AudioStreamMenuText(const TAudioStream& stream);
