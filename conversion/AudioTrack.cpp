/*
 * Chooses which audio stream of a source gets converted and names streams for display.
 * PreferredAudioLanguages turns the setting into an ordered list, ChosenAudioStream keeps the
 * entry's own choice while it is in range and otherwise defers to AutomaticAudioStream, which asks
 * FindAudioStream for each language in turn. The label functions build text from whatever stream
 * fields are known.
 */
#include "conversion/AudioTrack.h"

#include <QRegularExpression>

#include "extract/MediaProbe.h"
#include "settings/SettingsStore.h"

QStringList PreferredAudioLanguages(const TEncoderSettings& settings)
{
    // Runs of commas, semicolons or blanks are one separator, and empty pieces are dropped, so
    // "jpn, eng;" gives ["jpn", "eng"].
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    return settings.AudioLanguages.split(separators, Qt::SkipEmptyParts);
}

int AutomaticAudioStream(const QList<TAudioStream>& streams, const QStringList& preferredLanguages)
{
    if (streams.isEmpty()) return 0;
    for (const QString& language : preferredLanguages)
        if (const int number = FindAudioStream(streams, language); number > 0) return number;
    for (const TAudioStream& stream : streams)
        if (stream.Default) return stream.Number;
    return streams.first().Number;
}

int ChosenAudioStream(const TSourceEntry& entry, const QStringList& preferredLanguages)
{
    // A choice past the count falls back: AudioChoice 3 with two streams goes automatic.
    if (entry.AudioChoice > 0 && entry.AudioChoice <= entry.AudioStreams.size()) return entry.AudioChoice;
    return AutomaticAudioStream(entry.AudioStreams, preferredLanguages);
}

int FindAudioStream(const QList<TAudioStream>& streams, const QString& wanted)
{
    bool isNumber = false;
    const int number = wanted.trimmed().toInt(&isNumber);
    // Any number is taken as a number: "0" or "5" of three streams gives 0 and is never tried as a
    // language.
    if (isNumber) return number >= 1 && number <= streams.size() ? number : 0;
    const QString key = LanguageKey(wanted);
    for (const TAudioStream& stream : streams)
        if (!key.isEmpty() && LanguageKey(stream.Language) == key) return stream.Number;
    return 0;
}

QString AudioStreamLabel(const TAudioStream& stream)
{
    QStringList parts;
    if (!stream.Language.isEmpty()) parts << stream.Language;
    if (!stream.Codec.isEmpty()) parts << stream.Codec;
    switch (stream.Channels) {
    case 0: break;
    case 1: parts << QStringLiteral("mono"); break;
    case 2: parts << QStringLiteral("stereo"); break;
    case 6: parts << QStringLiteral("5.1"); break;
    case 8: parts << QStringLiteral("7.1"); break;
    // Counts without a name, such as 4, read "4 ch"; 0 adds nothing.
    default: parts << QStringLiteral("%1 ch").arg(stream.Channels); break;
    }
    return QString::number(stream.Number) + QStringLiteral(": ") + parts.join(QLatin1Char(' '));
}

QString AudioStreamMenuText(const TAudioStream& stream)
{
    const QString label = AudioStreamLabel(stream);
    return stream.Title.isEmpty() ? label : label + QStringLiteral(" (") + stream.Title + QLatin1Char(')');
}
