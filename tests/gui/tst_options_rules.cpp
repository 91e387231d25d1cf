// The options dialog's rules without a window: the bitrate table, settings to
// controls and back, the option string, the checks on typed values, and which
// controls are usable after a sequence of ticks.

#include <QLocale>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "gui/OptionsRules.h"
#include "settings/LameArguments.h"
#include "settings/SettingsStore.h"

using TSettingsEdit = std::function<void(TSettings&)>;
using TControlsEdit = std::function<void(TOptionsControls&)>;
// Switches ticked in order: switch, checked.
using TTicks = QList<QPair<int, bool>>;
// Registering the std::function aliases lets QTest::addColumn and QFETCH carry edit callbacks as
// row data; without it the data columns below do not compile.
Q_DECLARE_METATYPE(TSettingsEdit)
Q_DECLARE_METATYPE(TControlsEdit)

namespace {

using C = TOptionControl;
using S = TOptionSwitch;

// Builds a QString from a UTF-8 literal, so expected texts with non-ASCII characters compare
// correctly.
QString Text(const char* text) { return QString::fromUtf8(text); }

// Every data row starts from these default settings and applies its own edit on top, so rows never
// depend on each other's changes.
TSettings Initial()
{
    TSettings s;
    InitSettings(s);
    return s;
}

// The controls among `watched` that are enabled.
QList<int> EnabledAmong(const TOptionsRules& rules, std::initializer_list<C> watched)
{
    // The result keeps the order of `watched`. A comparison against an Ids list therefore only
    // passes when both lists name the controls in the same order.
    QList<int> enabled;
    for (C c : watched)
        if (rules.IsEnabled(c)) enabled << int(c);
    return enabled;
}

// The controls' values as "name=value" lines, so that a difference shows by name.
QStringList Fields(const TOptionsControls& c)
{
    QStringList f;
    // Each value goes through QVariant::toString, so a failed QCOMPARE of two lists shows the
    // differing line by field name. Strings, numbers and bools all print that way.
    auto add = [&](const char* name, const QVariant& v) { f << QString::fromLatin1(name) + u'=' + v.toString(); };
    add("Priority", c.Priority);
    add("Crc", c.Crc);
    add("Copy", c.Copy);
    add("Copyright", c.Copyright);
    add("CopyTags", c.CopyTags);
    add("Normalize", c.Normalize);
    add("QuietErrors", c.QuietErrors);
    add("SplitChapters", c.SplitChapters);
    add("Jobs", c.Jobs);
    add("BitratePosition", c.BitratePosition);
    add("Mode", c.Mode);
    add("Optimization", c.Optimization);
    add("Vbr", c.Vbr);
    add("VbrQuality", c.VbrQuality);
    add("VbrMaxBitratePosition", c.VbrMaxBitratePosition);
    add("VbrDisableTag", c.VbrDisableTag);
    add("VbrStrictMin", c.VbrStrictMin);
    add("VbrUseAbr", c.VbrUseAbr);
    add("AbrTarget", c.AbrTarget);
    add("SameFolderAsInput", c.SameFolderAsInput);
    add("OutputFolder", c.OutputFolder);
    add("Ath", c.Ath);
    add("DifferentBlockTypes", c.DifferentBlockTypes);
    add("DisableFiltering", c.DisableFiltering);
    add("NoRes", c.NoRes);
    add("NoShort", c.NoShort);
    add("Iso", c.Iso);
    add("CustomOptions", c.CustomOptions);
    add("OnlyCustomOptions", c.OnlyCustomOptions);
    add("QLevel", c.QLevel);
    add("Resample", c.Resample);
    add("Highpass", c.Highpass);
    add("HighpassFreq", c.HighpassFreq);
    add("HighpassWidthOn", c.HighpassWidthOn);
    add("HighpassWidth", c.HighpassWidth);
    add("Lowpass", c.Lowpass);
    add("LowpassFreq", c.LowpassFreq);
    add("LowpassWidthOn", c.LowpassWidthOn);
    add("LowpassWidth", c.LowpassWidth);
    return f;
}

// Controls are stored as ints because the data columns hold QList<int>, not lists of the enum.
QList<int> Ids(std::initializer_list<C> controls)
{
    QList<int> ids;
    for (C c : controls) ids << int(c);
    return ids;
}

} // namespace

class TestOptionsRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row. Some rows switch the default locale to
    // German, and this puts it back to C so the switch cannot reach the next row.
    void init() { QLocale::setDefault(QLocale::c()); }

    void bitrateTable_data()
    {
        QTest::addColumn<int>("kbit");
        // The second argument of PositionOfBitrate (8 here) is the position used for a bitrate
        // that has no table entry, so the rows for 100 and 0 both expect it.
        QTest::addColumn<int>("position");  // where the slider shows it: 8 (64) when not in the table
        QTest::newRow("least") << 8 << 1;
        QTest::newRow("64") << 64 << 8;
        QTest::newRow("128") << 128 << 12;
        QTest::newRow("most") << 320 << 18;
        QTest::newRow("not in the table") << 100 << 8;
        QTest::newRow("zero") << 0 << 8;
    }
    void bitrateTable()
    {
        QFETCH(int, kbit);
        QFETCH(int, position);
        QCOMPARE(PositionOfBitrate(kbit, 8), position);
        // The caption is checked only when the position maps back to the same kbit. For 100 and 0,
        // position 8 holds 64, so that check is skipped.
        if (BitrateAtPosition(position) == kbit) QCOMPARE(BitrateCaption(position), Text("Current bitrate: %1 kbit").arg(kbit));
        // Positions run from 1 to BitratePositions. Position 0 and the one past the end both read
        // as 0.
        QCOMPARE(BitrateAtPosition(0), 0);
        QCOMPARE(BitrateAtPosition(BitratePositions + 1), 0);
        QCOMPARE(BitrateTableEntry(BitratePositions), Text("320"));
    }

    // A setting shown in the controls, changed there, stored back and built into lame's options.
    void settingsThroughControls_data()
    {
        QTest::addColumn<TSettingsEdit>("stored");
        QTest::addColumn<TControlsEdit>("expectShown");  // the controls for `stored`, from the initial ones
        QTest::addColumn<TControlsEdit>("user");         // what the user then changes
        QTest::addColumn<QString>("options");            // the option string OK gives
        // A no-op edit, used where a row expects the initial controls unchanged or the user
        // changes nothing.
        const TControlsEdit none = [](TOptionsControls&) {};
        // With the default settings the string starts with a space and carries only the bitrate
        // and the joint-stereo mode.
        QTest::newRow("initial") << TSettingsEdit([](TSettings&) {}) << none << none << Text(" -b 128 -m j");
        QTest::newRow("bitrate to the left end")
            << TSettingsEdit([](TSettings&) {}) << none << TControlsEdit([](TOptionsControls& c) { c.BitratePosition = 1; })
            << Text(" -b 8 -m j");
        // 100 is not in the table, so it is shown at fallback position 8. That position holds 64,
        // and 64 is what gets stored and passed to lame.
        QTest::newRow("bitrate not in the table shows and stores 64")
            << TSettingsEdit([](TSettings& s) { s.Encoder.Bitrate = 100; })
            << TControlsEdit([](TOptionsControls& c) { c.BitratePosition = 8; }) << none << Text(" -b 64 -m j");
        // The initial maximum-bitrate slider comes out as -B 320 once VBR is ticked.
        QTest::newRow("VBR chosen, quality 2")
            << TSettingsEdit([](TSettings&) {}) << none
            << TControlsEdit([](TOptionsControls& c) {
                   c.Vbr = true;
                   c.VbrQuality = 2;
               })
            << Text(" -b 128 -m j -V 2 -B 320");
        // A stored maximum of 256 shows at slider position 17. Strict minimum adds -F and
        // disabling the tag adds -t, in that order after -B.
        QTest::newRow("VBR stored, maximum 256, strict, no tag")
            << TSettingsEdit([](TSettings& s) {
                   s.Encoder.VBREnabled = s.Encoder.VBRStrictMin = s.Encoder.VBRDisableTag = true;
                   s.Encoder.VBRMaxBitrate = 256;
                   s.Encoder.VBRQuality = 0;
               })
            << TControlsEdit([](TOptionsControls& c) {
                   c.Vbr = c.VbrStrictMin = c.VbrDisableTag = true;
                   c.VbrMaxBitratePosition = 17;
                   c.VbrQuality = 0;
               })
            << none << Text(" -b 128 -m j -V 0 -B 256 -F -t");
        // The typed target of 400 is past AbrTargetMax, so --abr 310 shows the value being clamped
        // on the way out. VBR stays ticked, so -B 320 still follows.
        QTest::newRow("ABR instead, target typed past the range")
            << TSettingsEdit([](TSettings& s) { s.Encoder.VBREnabled = true; }) << TControlsEdit([](TOptionsControls& c) { c.Vbr = true; })
            << TControlsEdit([](TOptionsControls& c) {
                   c.VbrUseAbr = true;
                   c.AbrTarget = 400;
               })
            << Text(" -b 128 -m j --abr 310 -B 320");
        // Out-of-range stored values are pulled into the spin ranges when shown: quality 12
        // becomes 9, ABR target 1 becomes 4, jobs 99 becomes 64. The string is unchanged because
        // VBR is off.
        QTest::newRow("spin values clamped when shown")
            << TSettingsEdit([](TSettings& s) {
                   s.Encoder.VBRQuality = 12;
                   s.Encoder.ABRTargetBitrate = 1;
                   s.Program.Jobs = 99;
               })
            << TControlsEdit([](TOptionsControls& c) {
                   c.VbrQuality = 9;
                   c.AbrTarget = 4;
                   c.Jobs = 64;
               })
            << none << Text(" -b 128 -m j");
        // Combo item 0 is the default, so q level n shows as item n+1. Choosing item 0 stores -1,
        // which adds no option.
        QTest::newRow("q level 3 shown as item 4, default stores -1")
            << TSettingsEdit([](TSettings& s) { s.Encoder.QLevel = 3; }) << TControlsEdit([](TOptionsControls& c) { c.QLevel = 4; })
            << TControlsEdit([](TOptionsControls& c) { c.QLevel = 0; }) << Text(" -b 128 -m j");
        // Resampling code 7 is the combo's second item, and it is written as --resample 8.
        QTest::newRow("resample code 7 is the second item")
            << TSettingsEdit([](TSettings& s) { s.Encoder.Resampling = 7; }) << TControlsEdit([](TOptionsControls& c) { c.Resample = 1; })
            << none << Text(" -b 128 -m j --resample 8");
        // Codes with no matching item show as -1, meaning no selection. The stored codes stay as
        // they were, yet emit nothing, not even the "-m j" of the default mode.
        QTest::newRow("codes without an item stay, and add nothing")
            << TSettingsEdit([](TSettings& s) {
                   s.Encoder.Mode = 7;
                   s.Encoder.Optimization = 5;
                   s.Encoder.ATHControl = 9;
                   s.Encoder.Resampling = 14;
               })
            << TControlsEdit([](TOptionsControls& c) { c.Mode = c.Optimization = c.Ath = c.Resample = -1; }) << none
            << Text(" -b 128");
        // The locale is set inside the stored edit. It runs before both ControlsForSettings calls,
        // so the expected and the shown controls are both formatted with a comma.
        QTest::newRow("frequencies in a comma locale")
            << TSettingsEdit([](TSettings& s) {
                   QLocale::setDefault(QLocale(QLocale::German));
                   s.Encoder.HighpassEnabled = true;
                   s.Encoder.HighpassFreq = 11.025;
               })
            << TControlsEdit([](TOptionsControls& c) {
                   c.Highpass = true;
                   c.HighpassFreq = Text("11,025");
                   c.LowpassFreq = c.HighpassWidth = c.LowpassWidth = Text("0");
               })
            << TControlsEdit([](TOptionsControls& c) { c.HighpassFreq = Text("12,5"); }) << Text(" -b 128 -m j --highpass 12.5");
        // With only custom options ticked, the trimmed custom text replaces the whole string,
        // still behind one leading space.
        QTest::newRow("only custom options")
            << TSettingsEdit([](TSettings&) {}) << none
            << TControlsEdit([](TOptionsControls& c) {
                   c.OnlyCustomOptions = true;
                   c.CustomOptions = Text("  --preset x ");
               })
            << Text(" --preset x");
    }
    void settingsThroughControls()
    {
        QFETCH(TSettingsEdit, stored);
        QFETCH(TControlsEdit, expectShown);
        QFETCH(TControlsEdit, user);
        QFETCH(QString, options);
        TSettings settings = Initial();
        stored(settings);
        // `stored` must run before this line, so that a locale it sets also applies to the
        // expected initial controls.
        TOptionsControls expected = ControlsForSettings(Initial());
        expectShown(expected);
        TOptionsControls shown = ControlsForSettings(settings);
        QCOMPARE(Fields(shown), Fields(expected));

        user(shown);
        // A copy of the settings is taken first, so the next lines can show that the preview
        // leaves the encoder settings untouched.
        const TSettings before = settings;
        QCOMPARE(OptionPreview(shown, settings), options);
        QVERIFY(settings.Encoder == before.Encoder);  // the preview changes nothing
        // The preview and the arguments built from the stored settings must agree. What OK stores
        // is then exactly what was previewed.
        StoreControls(shown, settings);
        QCOMPARE(ComposeLameArguments(settings.Encoder), options);
        // What OK stored shows again as the user left it, a typed value clamped.
        shown.AbrTarget = std::clamp(shown.AbrTarget, AbrTargetMin, AbrTargetMax);
        QCOMPARE(Fields(ControlsForSettings(settings)), Fields(shown));
    }

    void outputFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // The stored folder is trimmed and gets a trailing separator if it has none. Text of
        // blanks only stores a null string.
        QTest::newRow("no separator") << Text("/tmp/out") << Text("/tmp/out/");
        QTest::newRow("blanks around") << Text("  /tmp/out  ") << Text("/tmp/out/");
        QTest::newRow("separator") << Text("/tmp/out/") << Text("/tmp/out/");
        QTest::newRow("blanks only") << Text("   ") << QString();
    }
    void outputFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QCOMPARE(OutputFolderToStore(typed), stored);
    }

    void typedValuesChecked_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        // True for a ticked filter's frequency, which must be positive; false for a width, where
        // zero is allowed.
        QTest::addColumn<bool>("filterFrequency");  // a ticked filter's own frequency, not a width
        QTest::addColumn<bool>("accepted");
        const QLocale c = QLocale::c(), german(QLocale::German);
        // Under a comma locale both the comma and the point are accepted as the decimal separator.
        QTest::newRow("comma under a comma locale") << german << Text("12,5") << true << true;
        QTest::newRow("point under a comma locale") << german << Text("12.5") << true << true;
        QTest::newRow("letters") << c << Text("abc") << true << false;
        QTest::newRow("empty") << c << QString() << false << false;
        QTest::newRow("negative") << c << Text("-3") << false << false;
        // Zero is a valid width but not a valid frequency. Frequencies must reach 0.001, so 0.0009
        // is refused.
        QTest::newRow("zero width") << c << Text("0") << false << true;
        QTest::newRow("zero frequency") << c << Text("0") << true << false;
        QTest::newRow("below what lame takes") << c << Text("0.0009") << true << false;
        QTest::newRow("the least lame takes") << c << Text("0.001") << true << true;
    }
    void typedValuesChecked()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(bool, filterFrequency);
        QFETCH(bool, accepted);
        // The default locale is set per row, and init restores C before the next one.
        QLocale::setDefault(locale);
        QCOMPARE(FrequencyAccepted(text, filterFrequency), accepted);
        // The example shown in error messages follows the default locale's decimal separator.
        QCOMPARE(FrequencyExample(), locale == QLocale::c() ? Text("22.05") : Text("22,05"));
    }

    void customOptionsChecked()
    {
        // Unticked custom options accept any text, even empty. Once ticked, text of only blanks is
        // refused.
        QVERIFY(CustomOptionsAccepted(false, QString()));
        QVERIFY(CustomOptionsAccepted(true, Text("-V 2")));
        QVERIFY(!CustomOptionsAccepted(true, Text("   ")));
        // The message quotes the rejected text and the example, separated by two CR-LF pairs.
        QCOMPARE(InvalidValueMessage(Text("   "), CustomOptionsExample()),
                 Text("Sorry, but \"   \" is not a valid value here!\r\n\r\nTry something like \"--preset standard\" instead!"));
    }

    // Which controls are usable after the dialog shows settings and the user ticks switches.
    void enabledStates_data()
    {
        QTest::addColumn<TSettingsEdit>("stored");
        QTest::addColumn<TTicks>("ticks");
        QTest::addColumn<QList<int>>("watched");
        QTest::addColumn<QList<int>>("enabled");  // the watched controls that are enabled
        // Turns a switch and its state into the int pair that TTicks holds.
        const auto tick = [](S s, bool on) { return qMakePair(int(s), on); };
        const QList<int> vbrPage = Ids({C::VbrBox, C::VbrMaxBitrateGroup, C::VbrMaxBitrateSlider, C::VbrHelpText,
                                        C::VbrQualityGroup, C::VbrQualitySpin, C::VbrDisableTagBox, C::VbrStrictMinBox,
                                        C::VbrUseAbrBox, C::AbrTargetLabel, C::AbrTargetSpin});
        const QList<int> highpass = Ids({C::HighpassBox, C::HighpassField, C::HighpassWidthBox, C::HighpassWidthField});
        const QList<int> folder = Ids({C::OutputFolderField, C::BrowseOutputFolderButton});
        const TSettingsEdit initial = [](TSettings&) {};

        QTest::newRow("initial: VBR can be ticked, the rest greyed") << initial << TTicks{} << vbrPage << Ids({C::VbrBox});
        QTest::newRow("VBR ticked: quality, maximum and the boxes")
            << initial << TTicks{tick(S::Vbr, true)} << vbrPage
            << Ids({C::VbrBox, C::VbrMaxBitrateGroup, C::VbrMaxBitrateSlider, C::VbrHelpText, C::VbrQualityGroup,
                    C::VbrQualitySpin, C::VbrDisableTagBox, C::VbrStrictMinBox, C::VbrUseAbrBox});
        // Unticking VBR after ticking it returns to the initial state, so the ticks are not
        // one-way.
        QTest::newRow("VBR ticked and unticked") << initial << TTicks{tick(S::Vbr, true), tick(S::Vbr, false)} << vbrPage
                                                 << Ids({C::VbrBox});
        QTest::newRow("VBR stored: quality, not ABR")
            << TSettingsEdit([](TSettings& s) { s.Encoder.VBREnabled = true; }) << TTicks{} << vbrPage
            << Ids({C::VbrBox, C::VbrMaxBitrateGroup, C::VbrMaxBitrateSlider, C::VbrHelpText, C::VbrQualityGroup,
                    C::VbrQualitySpin, C::VbrDisableTagBox, C::VbrStrictMinBox, C::VbrUseAbrBox});
        // Ticking ABR swaps the quality group and spin for the ABR target label and spin. The
        // other VBR controls stay enabled.
        QTest::newRow("ABR ticked: its target instead of the quality")
            << TSettingsEdit([](TSettings& s) { s.Encoder.VBREnabled = true; }) << TTicks{tick(S::UseAbr, true)} << vbrPage
            << Ids({C::VbrBox, C::VbrMaxBitrateGroup, C::VbrMaxBitrateSlider, C::VbrHelpText, C::VbrDisableTagBox,
                    C::VbrStrictMinBox, C::VbrUseAbrBox, C::AbrTargetLabel, C::AbrTargetSpin});
        // ABR stored without VBR keeps even ABR's own controls greyed; only the VBR box can be
        // ticked.
        QTest::newRow("ABR stored without VBR: all but the VBR box greyed")
            << TSettingsEdit([](TSettings& s) { s.Encoder.VBRUseABR = true; }) << TTicks{} << vbrPage << Ids({C::VbrBox});
        QTest::newRow("folder below")
            << TSettingsEdit([](TSettings& s) { s.Encoder.UseInputDir = false; }) << TTicks{} << folder << folder;
        QTest::newRow("folder back to the input's") << TSettingsEdit([](TSettings& s) { s.Encoder.UseInputDir = false; })
                                                     << TTicks{tick(S::SameFolderAsInput, true)} << folder << Ids({});
        QTest::newRow("highpass designed") << initial << TTicks{} << highpass << Ids({C::HighpassBox});
        QTest::newRow("only custom, filters off") << TSettingsEdit([](TSettings& s) { s.Encoder.OnlyCustomOptions = true; })
                                                  << TTicks{} << highpass << Ids({});
        // The highpass rule runs after the greying and makes its field usable again.
        QTest::newRow("only custom, highpass on")
            << TSettingsEdit([](TSettings& s) { s.Encoder.OnlyCustomOptions = s.Encoder.HighpassEnabled = true; })
            << TTicks{} << highpass << Ids({C::HighpassField, C::HighpassWidthBox});
        // The width field follows its own tick, while the width box follows the highpass tick. So
        // a width ticked without highpass leaves the field usable and the box greyed.
        QTest::newRow("width without highpass")
            << TSettingsEdit([](TSettings& s) { s.Encoder.HighWidthEnabled = true; }) << TTicks{} << highpass
            << Ids({C::HighpassBox, C::HighpassWidthField});
        QTest::newRow("highpass with width")
            << TSettingsEdit([](TSettings& s) { s.Encoder.HighpassEnabled = s.Encoder.HighWidthEnabled = true; })
            << TTicks{} << highpass << highpass;
        QTest::newRow("highpass ticked, then its width") << initial
                                                         << TTicks{tick(S::Highpass, true), tick(S::HighpassWidth, true)}
                                                         << highpass << highpass;
        // Unticking highpass greys both the width box and its field, even though the width stays
        // ticked underneath.
        QTest::newRow("highpass unticked keeps the width ticked but greyed")
            << TSettingsEdit([](TSettings& s) { s.Encoder.HighpassEnabled = s.Encoder.HighWidthEnabled = true; })
            << TTicks{tick(S::Highpass, false)} << highpass << Ids({C::HighpassBox});
        // Unticking "only custom options" makes everything usable, the disabled widths too.
        QTest::newRow("only custom ticked and unticked")
            << initial << TTicks{tick(S::OnlyCustomOptions, true), tick(S::OnlyCustomOptions, false)}
            << (vbrPage + highpass + folder) << (vbrPage + highpass);
    }
    void enabledStates()
    {
        QFETCH(TSettingsEdit, stored);
        QFETCH(TTicks, ticks);
        QFETCH(QList<int>, watched);
        QFETCH(QList<int>, enabled);
        TSettings settings = Initial();
        stored(settings);
        TOptionsRules rules;
        // The controls must be shown before any tick, since SetChecked works on the state
        // ShowControls set up. Ticks are then applied in row order.
        rules.ShowControls(ControlsForSettings(settings));
        for (const auto& [which, on] : ticks) rules.SetChecked(S(which), on);
        QList<int> actual;
        // The enabled controls are collected in `watched` order, so each row's expected list is
        // written in that order.
        for (int c : watched)
            if (rules.IsEnabled(C(c))) actual << c;
        QCOMPARE(actual, enabled);
    }

    void onlyCustomOptionsGreysTheOptionControls()
    {
        TOptionsRules rules;
        rules.ShowControls(ControlsForSettings(Initial()));
        // In this enum, every control numbered below OutputFolderField is an option control that
        // "only custom options" greys out.
        rules.SetChecked(S::OnlyCustomOptions, true);
        QVERIFY(rules.OnlyCustomOptionsBold());
        // The message carries the control's number, so a failure names the control that stayed
        // enabled.
        for (int c = 0; c < int(C::OutputFolderField); ++c) QVERIFY2(!rules.IsEnabled(C(c)), qPrintable(QString::number(c)));
        QCOMPARE(EnabledAmong(rules, {C::OutputFolderField, C::BrowseOutputFolderButton}), Ids({}));  // as the radio left them
        rules.SetChecked(S::OnlyCustomOptions, false);
        QVERIFY(!rules.OnlyCustomOptionsBold());
        // Unticking restores every option control, including the widths whose own ticks are off,
        // as the last enabledStates row also shows.
        for (int c = 0; c < int(C::OutputFolderField); ++c) QVERIFY2(rules.IsEnabled(C(c)), qPrintable(QString::number(c)));
    }
};

// No QApplication with widgets is created, because the rules run without any window.
QTEST_GUILESS_MAIN(TestOptionsRules)
#include "tst_options_rules.moc"
