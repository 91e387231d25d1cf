#pragma once
// What the encoder options dialog decides without a widget: the bitrates behind
// its two sliders, the values its controls show for a set of settings and what
// they store back, the option string they give, the checks on typed values, and
// which controls are usable as the boxes that govern others are ticked.

#include <QString>
#include <array>
#include <bitset>

#include "settings/SettingsStore.h"

// Slider positions 1..18 and the bitrates (kbit/s) they stand for.
constexpr int BitratePositions = 18;
// The bitrate's text at a position; empty outside 1..18.
QString BitrateTableEntry(int position);
// 0 outside 1..18.
int BitrateAtPosition(int position);
// `fallback` for a bitrate that no position stands for.
int PositionOfBitrate(int kbit, int fallback);
// "Current bitrate: 128 kbit".
QString BitrateCaption(int position);

// The output sampling list, in list order: caption and resample code.
struct TResampleChoice {
    const char* Caption;
    quint8 Code;
};
const std::array<TResampleChoice, 10>& ResampleChoices();

// What the dialog's controls hold. A list holds its index, -1 for no selection
// (a hand-edited code that has no item); a field holds its text.
struct TOptionsControls {
    int Priority = 0;
    bool Crc = false;
    bool Copy = false;
    bool Copyright = false;
    bool CopyTags = true;
    bool Normalize = false;
    bool QuietErrors = false;
    bool SplitChapters = false;
    int Jobs = 0;
    int BitratePosition = 1;
    int Mode = 0;
    int Optimization = 0;
    bool Vbr = true;
    int VbrQuality = 4;
    int VbrMaxBitratePosition = 14;
    bool VbrDisableTag = false;
    bool VbrStrictMin = false;
    bool VbrUseAbr = false;
    int AbrTarget = 128;
    bool SameFolderAsInput = true;
    QString OutputFolder;
    int Ath = 0;
    bool DifferentBlockTypes = false;
    bool DisableFiltering = false;
    bool NoRes = false;
    bool NoShort = false;
    bool Iso = false;
    QString CustomOptions;
    bool OnlyCustomOptions = false;
    int QLevel = 0;  // item 0 is "default", item n is level n - 1
    int Resample = 0;
    bool Highpass = false;
    QString HighpassFreq;
    bool HighpassWidthOn = false;
    QString HighpassWidth;
    bool Lowpass = false;
    QString LowpassFreq;
    bool LowpassWidthOn = false;
    QString LowpassWidth;

    bool operator==(const TOptionsControls&) const = default;
};

// The ranges of the spin fields.
constexpr int VbrQualityMin = 0, VbrQualityMax = 9;
constexpr int AbrTargetMin = 4, AbrTargetMax = 310;
constexpr int JobsMin = 0, JobsMax = 64;

// The settings as the controls show them (spin values clamped into their ranges).
TOptionsControls ControlsForSettings(const TSettings& settings);
// What OK stores: the encoder settings, the priority and the number of
// simultaneous files. A list without a selection keeps the stored code.
void StoreControls(const TOptionsControls& controls, TSettings& settings);
// The encoder's options the controls would give, the settings left as they are.
QString OptionPreview(const TOptionsControls& controls, const TSettings& settings);

// A typed output folder as stored: trimmed, with a trailing separator unless empty.
QString OutputFolderToStore(const QString& typed);
// A folder chosen in the folder dialog, as the field shows it.
QString ChosenFolderText(const QString& chosen);

// A number in the user's decimal notation with no more digits than it needs.
QString FloatToLocalText(double value);
// A frequency field's text is a number of 0 or more; a ticked filter's own
// frequency must be one lame takes (0.001 kHz or more).
bool FrequencyAccepted(const QString& text, bool filterFrequency);
// "Only use custom options" needs some.
bool CustomOptionsAccepted(bool onlyCustomOptions, const QString& customOptions);
// The "Invalid value" message for a refused text, suggesting `example`.
QString InvalidValueMessage(const QString& text, const QString& example);
// What the frequency and custom-options refusals suggest.
QString FrequencyExample();
QString CustomOptionsExample();

// The controls whose enabled state the rules decide. A group's state greys its
// caption only; the controls inside keep their own.
enum class TOptionControl {
    CrcBox, CopyBox, CopyrightBox, DifferentBlockTypesBox, DisableFilteringBox, HighpassBox, HighpassWidthBox,
    IsoBox, LowpassBox, LowpassWidthBox, NoResBox, NoShortBox, VbrBox, VbrDisableTagBox, VbrStrictMinBox,
    VbrUseAbrBox, NormalizeBox,
    AthList, ModeList, OptimizationList, ResampleList, QLevelList,
    HighpassField, HighpassWidthField, LowpassField, LowpassWidthField,
    AbrTargetLabel, AthLabel, BitrateLabel, BigFileLabel, SmallFileLabel, GoodQualityLabel, PoorQualityLabel,
    VbrHelpText, VbrMaxBitrateLabel, QLevelLabel,
    AbrTargetSpin, VbrQualitySpin, BitrateSlider, VbrMaxBitrateSlider,
    BitrateGroup, FlagsGroup, HighpassGroup, LowpassGroup, ModeGroup, OptimizationGroup, OptionsGroup,
    ResampleGroup, VbrMaxBitrateGroup, VbrQualityGroup,
    OutputFolderField, BrowseOutputFolderButton,
    Count
};

// The boxes (and the radio pair) whose change runs a rule.
enum class TOptionSwitch { Vbr, UseAbr, Highpass, HighpassWidth, Lowpass, LowpassWidth, OnlyCustomOptions, SameFolderAsInput, Count };

// Which controls are usable. Each rule runs when its switch changes state, by the
// user or by showing settings, so the outcome depends on the order of changes:
// a rule may make usable again what "only custom options" greyed.
class TOptionsRules {
public:
    // The state before any settings are shown.
    TOptionsRules();

    bool IsEnabled(TOptionControl control) const { return enabled_[std::size_t(control)]; }
    bool IsChecked(TOptionSwitch which) const { return checked_[std::size_t(which)]; }
    // "Only use custom options" stands out while it greys the rest.
    bool OnlyCustomOptionsBold() const { return onlyCustomBold_; }

    // A switch takes a state; its rule runs when that is a change.
    void SetChecked(TOptionSwitch which, bool checked);
    // The switches set as the dialog shows settings, in its order.
    void ShowControls(const TOptionsControls& controls);
    // Every encoder option control usable or greyed at once.
    void SetOptionControlsEnabled(bool enabled);

private:
    void Enable(TOptionControl control, bool enabled) { enabled_[std::size_t(control)] = enabled; }
    void RunRule(TOptionSwitch which);

    std::bitset<std::size_t(TOptionControl::Count)> enabled_;
    std::bitset<std::size_t(TOptionSwitch::Count)> checked_;
    bool onlyCustomBold_ = false;
};
