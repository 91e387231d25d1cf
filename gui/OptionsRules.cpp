/*
 * Converts stored encoder settings to and from the values the options dialog's controls hold, and
 * decides which controls are usable. ControlsForSettings turns settings into list indexes, slider
 * positions and texts in the user's notation. StoreControls writes them back, and OptionPreview
 * runs it on a copy to compose the encoder's arguments. TOptionsRules keeps one bitset of usable
 * controls and one of ticked switches. SetChecked runs a switch's rule only on a change, so the
 * result depends on the order in which ShowControls and the user set switches.
 */
#include "gui/OptionsRules.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <initializer_list>

#include "settings/LameArguments.h"

namespace {

// Position p (1..18) stands for BitrateTable[p - 1]: position 12 is 128, position 18 is 320.
constexpr std::array<int, BitratePositions> BitrateTable{8,   16,  24,  32,  40,  48,  56,  64,  80,
                                                         96,  112, 128, 144, 160, 192, 224, 256, 320};

// Item counts of the priority, mode, optimization and ATH lists; a stored code at or above its
// count has no item and shows as -1.
constexpr int PriorityItems = 4, ModeItems = 5, OptimizationItems = 3, AthItems = 4;

// A stored code as a list index: -1 when the list has no item for it.
int ListIndex(int code, int items) { return code >= 0 && code < items ? code : -1; }

// A list without a selection keeps the stored code.
void KeepUnlessUnselected(int index, quint8& field)
{
    // With a negative index the field is left alone. For example, a mode code of 7 shows as -1
    // (ModeItems is 5) and is stored back as 7.
    if (index >= 0) field = quint8(index);
}

} // namespace

QString BitrateTableEntry(int position)
{
    const int kbit = BitrateAtPosition(position);
    // A position outside 1..18, such as 0 or 19, gives 0 and so an empty text.
    return kbit > 0 ? QString::number(kbit) : QString();
}

int BitrateAtPosition(int position)
{
    // Position 1 reads index 0 (8 kbit); 0 or 19 gives 0.
    return position >= 1 && position <= BitratePositions ? BitrateTable[std::size_t(position - 1)] : 0;
}

int PositionOfBitrate(int kbit, int fallback)
{
    const auto found = std::find(BitrateTable.begin(), BitrateTable.end(), kbit);
    // Positions are 1-based: 128 sits at index 11 and gives 12; 130 is not in the table and gives
    // `fallback`.
    return found == BitrateTable.end() ? fallback : int(found - BitrateTable.begin()) + 1;
}

QString BitrateCaption(int position)
{
    // An out-of-range position fills %1 with an empty text.
    return QCoreApplication::translate("TOptionsDialog", "Current bitrate: %1 kbit").arg(BitrateTableEntry(position));
}

const std::array<TResampleChoice, 10>& ResampleChoices()
{
    // List order differs from code order: item 1 "8 kHz" stores code 7, while item 4 "16 kHz"
    // stores code 1. The dialog's list index picks an entry; Code is what gets stored.
    static const std::array<TResampleChoice, 10> choices{{
        {"default", 0}, {"8 kHz", 7},  {"11.025 kHz", 8}, {"12 kHz", 9},   {"16 kHz", 1},
        {"22.05 kHz", 2}, {"24 kHz", 3}, {"32 kHz", 4},     {"44.1 kHz", 5}, {"48 kHz", 6},
    }};
    return choices;
}

TOptionsControls ControlsForSettings(const TSettings& settings)
{
    const TEncoderSettings& s = settings.Encoder;
    TOptionsControls c;
    c.Priority = ListIndex(settings.Program.Priority, PriorityItems);
    c.Crc = s.Crc;
    c.Copy = s.Flags & FlagCopy;
    c.Copyright = s.Flags & FlagCopyright;
    c.CopyTags = s.CopyTags;
    c.Normalize = s.Normalize;
    c.QuietErrors = s.QuietErrors;
    c.SplitChapters = s.SplitChapters;
    // A stored 100 shows as 64; StoreControls clamps again on the way back.
    c.Jobs = std::clamp(settings.Program.Jobs, JobsMin, JobsMax);
    // A bitrate no position stands for shows as 64, a maximum as 320.
    c.BitratePosition = PositionOfBitrate(s.Bitrate, 8);
    c.Mode = ListIndex(s.Mode, ModeItems);
    c.Optimization = ListIndex(s.Optimization, OptimizationItems);
    c.Vbr = s.VBREnabled;
    c.VbrQuality = std::clamp(s.VBRQuality, VbrQualityMin, VbrQualityMax);
    // A maximum no position stands for falls back to position 18 (320).
    c.VbrMaxBitratePosition = PositionOfBitrate(s.VBRMaxBitrate, BitratePositions);
    c.VbrDisableTag = s.VBRDisableTag;
    c.VbrStrictMin = s.VBRStrictMin;
    c.VbrUseAbr = s.VBRUseABR;
    c.AbrTarget = std::clamp(s.ABRTargetBitrate, AbrTargetMin, AbrTargetMax);
    c.SameFolderAsInput = s.UseInputDir;
    c.OutputFolder = s.OutDir;
    c.Ath = ListIndex(s.ATHControl, AthItems);
    c.DifferentBlockTypes = s.DifferentBlockTypes;
    c.DisableFiltering = s.DisableFiltering;
    c.NoRes = s.NoRes;
    c.NoShort = s.NoShort;
    c.Iso = s.ISO;
    c.CustomOptions = s.CustomOptions;
    c.OnlyCustomOptions = s.OnlyCustomOptions;
    // Levels -1..9 map to items 0..10, so level 2 is item 3; any other level shows no selection.
    c.QLevel = s.QLevel >= -1 && s.QLevel <= 9 ? s.QLevel + 1 : -1;
    const auto& choices = ResampleChoices();
    const auto choice = std::find_if(choices.begin(), choices.end(),
                                     [&](const TResampleChoice& r) { return r.Code == s.Resampling; });
    // The list index in list order, or -1 when the stored code is none of the ten.
    c.Resample = choice == choices.end() ? -1 : int(choice - choices.begin());
    c.Highpass = s.HighpassEnabled;
    // In a locale that uses a comma, 22.05 shows as "22,05".
    c.HighpassFreq = FloatToLocalText(s.HighpassFreq);
    c.HighpassWidthOn = s.HighWidthEnabled;
    c.HighpassWidth = FloatToLocalText(s.HighpassWidth);
    c.Lowpass = s.LowpassEnabled;
    c.LowpassFreq = FloatToLocalText(s.LowpassFreq);
    c.LowpassWidthOn = s.LowWidthEnabled;
    c.LowpassWidth = FloatToLocalText(s.LowpassWidth);
    return c;
}

void StoreControls(const TOptionsControls& c, TSettings& settings)
{
    TEncoderSettings& s = settings.Encoder;
    // The builder adds nothing for a code that has no item, and the encode job runs
    // priorities above 3 idle: such a code can stay.
    KeepUnlessUnselected(c.Priority, settings.Program.Priority);
    // The priority, like the three lists after it, keeps its code when unselected; the other
    // fields are always overwritten.
    settings.Program.Jobs = std::clamp(c.Jobs, JobsMin, JobsMax);
    s.Crc = c.Crc;
    s.CopyTags = c.CopyTags;
    s.Normalize = c.Normalize;
    s.QuietErrors = c.QuietErrors;
    s.SplitChapters = c.SplitChapters;
    // Flags is rebuilt from the two boxes alone, so any other bit it held is not carried over.
    s.Flags = (c.Copy ? FlagCopy : 0) | (c.Copyright ? FlagCopyright : 0);
    s.OutDir = OutputFolderToStore(c.OutputFolder);
    s.UseInputDir = c.SameFolderAsInput;
    // Slider positions are 1..18 here; any other position would store 0.
    s.Bitrate = BitrateAtPosition(c.BitratePosition);
    KeepUnlessUnselected(c.Mode, s.Mode);
    KeepUnlessUnselected(c.Optimization, s.Optimization);
    s.VBREnabled = c.Vbr;
    s.VBRQuality = std::clamp(c.VbrQuality, VbrQualityMin, VbrQualityMax);
    s.VBRMaxBitrate = BitrateAtPosition(c.VbrMaxBitratePosition);
    s.VBRDisableTag = c.VbrDisableTag;
    s.VBRStrictMin = c.VbrStrictMin;
    s.VBRUseABR = c.VbrUseAbr;
    s.ABRTargetBitrate = std::clamp(c.AbrTarget, AbrTargetMin, AbrTargetMax);
    KeepUnlessUnselected(c.Ath, s.ATHControl);
    s.DifferentBlockTypes = c.DifferentBlockTypes;
    s.DisableFiltering = c.DisableFiltering;
    s.NoRes = c.NoRes;
    s.NoShort = c.NoShort;
    s.ISO = c.Iso;
    s.CustomOptions = c.CustomOptions;
    s.OnlyCustomOptions = c.OnlyCustomOptions;
    // A q level without an item would still reach the command line; it becomes "default".
    s.QLevel = c.QLevel >= 0 ? c.QLevel - 1 : -1;
    // A resample index outside the ten keeps the stored code.
    if (c.Resample >= 0 && c.Resample < int(ResampleChoices().size()))
        s.Resampling = ResampleChoices()[std::size_t(c.Resample)].Code;
    s.HighpassEnabled = c.Highpass;
    // Each frequency and width text becomes a number through TextToFloatDef, with 0.0 as the
    // fallback.
    s.HighpassFreq = TextToFloatDef(c.HighpassFreq, 0.0);
    s.HighWidthEnabled = c.HighpassWidthOn;
    s.HighpassWidth = TextToFloatDef(c.HighpassWidth, 0.0);
    s.LowpassEnabled = c.Lowpass;
    s.LowpassFreq = TextToFloatDef(c.LowpassFreq, 0.0);
    s.LowWidthEnabled = c.LowpassWidthOn;
    s.LowpassWidth = TextToFloatDef(c.LowpassWidth, 0.0);
}

QString OptionPreview(const TOptionsControls& controls, const TSettings& settings)
{
    // Works on a copy so previewing never changes the dialog's edited settings; fields
    // StoreControls does not write come from `settings`.
    TSettings preview = settings;
    StoreControls(controls, preview);
    return ComposeLameArguments(preview.Encoder);
}

QString OutputFolderToStore(const QString& typed)
{
    const QString dir = typed.trimmed();
    // " C:/out " becomes "C:/out/"; "out/" stays; blank text stays empty.
    return dir.isEmpty() || dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

QString ChosenFolderText(const QString& chosen)
{
    // Unlike a typed folder, the chosen text is not trimmed.
    return chosen.isEmpty() || chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/');
}

QString FloatToLocalText(double value)
{
    // The stored text has no more digits than the value needs, so it reads back as it was.
    QString text = FloatToSettingText(value);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // Only the first '.' is replaced: "22.05" becomes "22,05" where the decimal point is a comma.
    if (point >= 0) text.replace(point, 1, QLocale().decimalPoint());
    return text;
}

bool FrequencyAccepted(const QString& text, bool filterFrequency)
{
    // lame refuses a filter frequency below 0.001 kHz, and every file would fail.
    return TextToFloatDef(text, -1.0) >= (filterFrequency ? 0.001 : 0.0);
}

bool CustomOptionsAccepted(bool onlyCustomOptions, const QString& customOptions)
{
    // Nothing but custom options, and none given: lame would be run without any.
    return !onlyCustomOptions || !customOptions.trimmed().isEmpty();
}

QString InvalidValueMessage(const QString& text, const QString& example)
{
    // %1 is the refused text, %2 the suggestion.
    return QCoreApplication::translate("TOptionsDialog", "Sorry, but \"%1\" is not a valid value here!\r\n\r\nTry something like \"%2\" instead!")
        .arg(text, example);
}

QString FrequencyExample() { return FloatToLocalText(22.05); }
QString CustomOptionsExample() { return QStringLiteral("--preset standard"); }

// ---------------------------------------------------------------------------

TOptionsRules::TOptionsRules()
{
    using C = TOptionControl;
    // Everything starts usable; the filter fields and width boxes are then greyed because both
    // filters start unticked.
    enabled_.set();
    // VBR can be chosen: the box is usable, and the page's controls follow it.
    for (C c : {C::HighpassWidthBox, C::LowpassWidthBox, C::HighpassField, C::HighpassWidthField, C::LowpassField,
                C::LowpassWidthField})
        Enable(c, false);
    // These two start ticked, like the TOptionsControls defaults, so showing default controls runs
    // neither rule.
    checked_[std::size_t(TOptionSwitch::Vbr)] = true;
    checked_[std::size_t(TOptionSwitch::SameFolderAsInput)] = true;
}

void TOptionsRules::SetChecked(TOptionSwitch which, bool checked)
{
    // An unchanged state runs no rule, which is why ShowControls sets the ABR target and output
    // folder controls itself.
    if (IsChecked(which) == checked) return;
    checked_[std::size_t(which)] = checked;
    RunRule(which);
}

void TOptionsRules::ShowControls(const TOptionsControls& c)
{
    using C = TOptionControl;
    using S = TOptionSwitch;
    // Vbr goes first, so its rule reads UseAbr's old state; UseAbr's own rule ignores Vbr, so the
    // next two lines settle the ABR target on both switches.
    SetChecked(S::Vbr, c.Vbr);
    SetChecked(S::UseAbr, c.VbrUseAbr);
    Enable(C::AbrTargetLabel, c.VbrUseAbr && c.Vbr);
    Enable(C::AbrTargetSpin, c.VbrUseAbr && c.Vbr);
    SetChecked(S::SameFolderAsInput, c.SameFolderAsInput);
    Enable(C::OutputFolderField, !c.SameFolderAsInput);
    Enable(C::BrowseOutputFolderButton, !c.SameFolderAsInput);
    // The filters follow, so a filter rule that runs afterwards can make usable again a field this
    // switch greyed.
    SetChecked(S::OnlyCustomOptions, c.OnlyCustomOptions);
    SetChecked(S::Highpass, c.Highpass);
    SetChecked(S::HighpassWidth, c.HighpassWidthOn);
    SetChecked(S::Lowpass, c.Lowpass);
    SetChecked(S::LowpassWidth, c.LowpassWidthOn);
}

void TOptionsRules::SetOptionControlsEnabled(bool enabled)
{
    // Everything up to the output folder's controls, which stay as they are.
    for (std::size_t c = 0; c < std::size_t(TOptionControl::OutputFolderField); ++c) enabled_[c] = enabled;
    // Bold exactly while the option controls are greyed.
    onlyCustomBold_ = !enabled;
}

void TOptionsRules::RunRule(TOptionSwitch which)
{
    using C = TOptionControl;
    using S = TOptionSwitch;
    const bool on = IsChecked(which);
    switch (which) {
    case S::Vbr: {
        // Turning VBR on enables either the ABR target or the VBR quality, depending on UseAbr,
        // never both.
        const bool abr = IsChecked(S::UseAbr);
        for (C c : {C::VbrMaxBitrateGroup, C::VbrHelpText, C::VbrMaxBitrateLabel, C::VbrMaxBitrateSlider,
                    C::VbrDisableTagBox, C::VbrStrictMinBox, C::VbrUseAbrBox})
            Enable(c, on);
        Enable(C::AbrTargetLabel, on && abr);
        Enable(C::AbrTargetSpin, on && abr);
        Enable(C::VbrQualityGroup, on && !abr);
        Enable(C::VbrQualitySpin, on && !abr);
        break;
    }
    case S::UseAbr:
        Enable(C::AbrTargetLabel, on);
        Enable(C::AbrTargetSpin, on);
        Enable(C::VbrQualityGroup, !on);
        Enable(C::VbrQualitySpin, !on);
        break;
    case S::SameFolderAsInput:
        Enable(C::OutputFolderField, !on);
        Enable(C::BrowseOutputFolderButton, !on);
        break;
    case S::Highpass:
        Enable(C::HighpassField, on);
        Enable(C::HighpassWidthBox, on);
        // The width field needs both boxes: a ticked filter with an unticked width leaves it
        // greyed.
        Enable(C::HighpassWidthField, on && IsChecked(S::HighpassWidth));
        break;
    case S::HighpassWidth:
        Enable(C::HighpassWidthField, on);
        break;
    case S::Lowpass:
        Enable(C::LowpassField, on);
        Enable(C::LowpassWidthBox, on);
        Enable(C::LowpassWidthField, on && IsChecked(S::LowpassWidth));
        break;
    case S::LowpassWidth:
        Enable(C::LowpassWidthField, on);
        break;
    case S::OnlyCustomOptions:
        // Unticking makes every option control usable, whatever the VBR, ABR and filter switches
        // say.
        SetOptionControlsEnabled(!on);
        break;
    case S::Count:
        break;
    }
}
