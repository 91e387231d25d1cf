/*
 * Turns the encoder settings into lame's options in two forms: one text for the options dialog and
 * one argument list for the encoder. Both forms start from the same text of the program's own
 * options, so they stay alike. The custom options are trimmed and then either follow that text or,
 * with OnlyCustomOptions, stand alone. The loudness functions all go through NormalizingScale, so
 * the --scale passed to lame and the ReplayGain tag rest on the same rounded factor.
 */
#include "settings/LameArguments.h"

#include "core/CommandLine.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {


// Any code outside 0 to 3 adds no option at all.
const char* ModeOption(quint8 mode)
{
    switch (mode) {
    case 0: return " -m s";
    case 1: return " -m j";
    case 2: return " -m f";
    case 3: return " -m m";
    default: return "";
    }
}

const char* OptimizationOption(quint8 code)
{
    switch (code) {
    case 1: return " -f";
    case 2: return " -h";
    default: return "";
    }
}

const char* AthOption(quint8 code)
{
    switch (code) {
    case 1: return " --athonly";
    case 2: return " --noath";
    case 3: return " --athshort";
    default: return "";
    }
}

// The code indexes the table, and std::size is 10, so a code of 10 or more adds nothing.
const char* ResampleOption(quint8 code)
{
    static const char* const options[] = {"", " --resample 16", " --resample 22.05", " --resample 24",
                                          " --resample 32", " --resample 44.1", " --resample 48",
                                          " --resample 8", " --resample 11.025", " --resample 12"};
    return code < std::size(options) ? options[code] : "";
}

} // namespace

namespace {

// Every option but the custom ones; each preceded by one blank, none holding one within.
QString ComposeOwnOptions(const TEncoderSettings& s)
{
    QString r = QStringLiteral(" -b ") + QString::number(s.Bitrate);
    r += QLatin1String(ModeOption(s.Mode));
    r += QLatin1String(OptimizationOption(s.Optimization));
    if (s.Crc) r += QLatin1String(" -p");
    if (s.Flags & FlagCopy) r += QLatin1String(" -o");
    if (s.Flags & FlagCopyright) r += QLatin1String(" -c");
    if (s.VBREnabled) {
        // ABR sets a target bitrate and VBR a quality; -B, -F and -t apply only in one of these
        // two modes.
        r += s.VBRUseABR ? QStringLiteral(" --abr ") + QString::number(s.ABRTargetBitrate)
                         : QStringLiteral(" -V ") + QString::number(s.VBRQuality);
        r += QStringLiteral(" -B ") + QString::number(s.VBRMaxBitrate);
        if (s.VBRStrictMin) r += QLatin1String(" -F");
        if (s.VBRDisableTag) r += QLatin1String(" -t");
    }
    r += QLatin1String(ResampleOption(s.Resampling));
    if (s.HighpassEnabled) {
        r += QStringLiteral(" --highpass ") + FloatToSettingText(s.HighpassFreq);
        if (s.HighWidthEnabled) r += QStringLiteral(" --highpass-width ") + FloatToSettingText(s.HighpassWidth);
    }
    if (s.LowpassEnabled) {
        r += QStringLiteral(" --lowpass ") + FloatToSettingText(s.LowpassFreq);
        if (s.LowWidthEnabled) r += QStringLiteral(" --lowpass-width ") + FloatToSettingText(s.LowpassWidth);
    }
    // A negative QLevel means no -q option.
    if (s.QLevel >= 0) r += QStringLiteral(" -q ") + QString::number(s.QLevel);
    r += QLatin1String(AthOption(s.ATHControl));
    if (s.DifferentBlockTypes) r += QLatin1String(" -d");
    if (s.DisableFiltering) r += QLatin1String(" -k");
    if (s.NoRes) r += QLatin1String(" --nores");
    if (s.NoShort) r += QLatin1String(" --noshort");
    if (s.ISO) r += QLatin1String(" --strictly-enforce-ISO");
    return r;
}

} // namespace

QString ComposeLameArguments(const TEncoderSettings& s)
{
    // With empty custom options this result is a single blank.
    if (s.OnlyCustomOptions) return QLatin1Char(' ') + TrimControls(s.CustomOptions);
    QString r = ComposeOwnOptions(s);
    // The check uses the trimmed text, so custom options made only of blanks add nothing.
    if (!TrimControls(s.CustomOptions).isEmpty()) r += QLatin1Char(' ') + s.CustomOptions;
    return r;
}

QStringList LameArgumentList(const TEncoderSettings& s)
{
    QStringList arguments;
    // Splitting on blanks is enough here because no own option holds a blank within it.
    if (!s.OnlyCustomOptions) arguments = ComposeOwnOptions(s).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return arguments + SplitCommandLine(TrimControls(s.CustomOptions));
}

bool CustomOptionsSetTags(const TEncoderSettings& s)
{
    for (const QString& option : SplitCommandLine(TrimControls(s.CustomOptions))) {
        // --tt, --ta, --tl, --ty, --tc, --tn, --tg, --tv; --add-id3v2, --id3v1-only, --pad-id3v2...
        if (option.startsWith(QLatin1String("--t")) && option.size() == 4) return true;
        // Matching "id3" anywhere catches --add-id3v2, --id3v1-only and --pad-id3v2-size alike.
        if (option.contains(QLatin1String("id3")) || option == QLatin1String("--genre-list") ||
            option == QLatin1String("--ignore-tag-errors"))
            return true;
    }
    return false;
}

bool ReservesTagRoom(const TEncoderSettings& s, int tagRoom)
{
    return !s.OnlyCustomOptions && tagRoom > 0 && !CustomOptionsSetTags(s);
}

namespace {

// -1 dBTP: room for the overshoot of lossy coding and of a player's resampling.
const double NormalizedPeakCeiling = std::pow(10.0, -1.0 / 20.0);

QString ScaleText(double scale) { return QString::number(scale, 'g', 6); }

// Six significant digits, rounded down: a scale the peak sets keeps to its
// ceiling to the last digit.
double WrittenScale(double scale)
{
    // Example: 0.8912509381 prints as 0.891251, which is above the scale. Since floor(log10) is
    // -1, one step of 1e-6 is taken off, giving 0.891250.
    const double rounded = ScaleText(scale).toDouble();
    if (rounded <= scale) return rounded;
    return ScaleText(rounded - std::pow(10.0, std::floor(std::log10(scale)) - 5)).toDouble();
}

} // namespace

bool NormalizesSound(const TEncoderSettings& s)
{
    if (!s.Normalize || s.OnlyCustomOptions) return false;
    const QStringList options = SplitCommandLine(TrimControls(s.CustomOptions));
    // Only an argument that is exactly "--scale" counts as the user's own scale.
    return !options.contains(QLatin1String("--scale"));
}

bool MeasuresLoudness(const TEncoderSettings& s)
{
    return WritesReplayGain(s) || NormalizesSound(s);
}

double NormalizingScale(const TEncoderSettings& s, const TLoudness& measured)
{
    if (!measured.Measured || !NormalizesSound(s)) return 1.0;
    double scale = std::pow(10.0, measured.GainDb / 20.0);
    // Example: +6 dB asks for 1.995, but a peak of 0.95 caps the scale at 0.891251 / 0.95 = 0.938.
    if (measured.Peak > 0) scale = std::min(scale, NormalizedPeakCeiling / measured.Peak);
    // What lame reads back from its command line, so that the tag states what it did.
    return WrittenScale(scale);
}

TLoudness ScaledLoudness(const TLoudness& measured, double scale)
{
    TLoudness scaled = measured;
    // A scale of zero or below leaves the figures as they are, which avoids taking log10 of zero.
    if (measured.Measured && scale > 0) {
        // Halving the sound (scale 0.5) adds 6.02 dB to the gain still needed and halves the peak.
        scaled.GainDb = measured.GainDb - 20.0 * std::log10(scale);
        scaled.Peak = measured.Peak * scale;
    }
    return scaled;
}

TLoudness TaggedLoudness(const TEncoderSettings& s, const TLoudness& measured)
{
    if (!WritesReplayGain(s)) return {};
    return ScaledLoudness(measured, NormalizingScale(s, measured));
}

QStringList ProgramLameArguments(const TEncoderSettings& s, int tagRoom, const TLoudness& measured)
{
    if (s.OnlyCustomOptions) return {};
    // These come first, so any option the user repeats later overrides them.
    QStringList arguments{QStringLiteral("--noreplaygain")};
    if (const double scale = NormalizingScale(s, measured); scale != 1.0)
        arguments << QStringLiteral("--scale") << ScaleText(scale);
    if (ReservesTagRoom(s, tagRoom)) arguments << QStringLiteral("--pad-id3v2-size") << QString::number(tagRoom);
    return arguments;
}

QStringList EncoderOptionList(const TEncoderSettings& s, int tagRoom, const TLoudness& measured)
{
    return ProgramLameArguments(s, tagRoom, measured) + LameArgumentList(s);
}
