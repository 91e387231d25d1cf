// The encoder's option string, built from a settings record.

#include <QLocale>
#include <QtTest>
#include <clocale>
#include <cmath>
#include <functional>

#include "core/CommandLine.h"
#include "settings/LameArguments.h"
#include "settings/SettingsStore.h"

using namespace Qt::StringLiterals;

using SettingsEdit = std::function<void(TEncoderSettings&)>;
// Registers the std::function type with Qt's metatype system so a QTest data column can hold it;
// each row's lambda edits a default-built settings record before it is composed.
Q_DECLARE_METATYPE(SettingsEdit)

class TestLameArguments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before every test in this class; German uses a comma as its decimal separator, so
    // the expected texts below that contain a point, such as --lowpass 15.5, pass only if
    // composing ignores both locales.
    void initTestCase()
    {
        // Frequencies must carry a point whatever the user's locale: Qt's and, where
        // such a locale is installed, the C library's (Qt applies the user's at start).
        QLocale::setDefault(QLocale(QLocale::German));
        // The return value is ignored, so a system without this locale still runs the tests and
        // then checks only Qt's default locale.
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }

    // Each row pairs an edit with the whole expected option string; the untouched record gives "
    // -b 128 -m j", so every row reads as what its edit adds to, drops from or changes in that
    // base.
    void compose_data()
    {
        QTest::addColumn<SettingsEdit>("edit");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, SettingsEdit edit, const char* expected) {
            QTest::newRow(name) << edit << QString::fromLatin1(expected);
        };
        // The defaults give bitrate 128 and Mode 1, which is written as "-m j"; every composed
        // string starts with a blank.
        row("initial values", [](TEncoderSettings&) {}, " -b 128 -m j");
        // Enabling VBR keeps -b and appends -V with the default quality 4 and -B with the default
        // maximum 320.
        row("vbr", [](TEncoderSettings& s) { s.VBREnabled = true; }, " -b 128 -m j -V 4 -B 320");
        // With UseABR, --abr and the default target 128 take the place of -V; -B still follows.
        row("abr", [](TEncoderSettings& s) { s.VBREnabled = s.VBRUseABR = true; }, " -b 128 -m j --abr 128 -B 320");
        // The VBR sub-options are ignored entirely while VBREnabled is false, so nothing changes
        // here.
        row("vbr options while vbr is off",
            [](TEncoderSettings& s) { s.VBRUseABR = s.VBRStrictMin = s.VBRDisableTag = true; }, " -b 128 -m j");
        // A width is written only when its own filter is enabled, so HighpassWidth 2 alone adds
        // nothing.
        row("highpass width without highpass",
            [](TEncoderSettings& s) { s.HighWidthEnabled = true; s.HighpassWidth = 2; }, " -b 128 -m j");
        row("lowpass with a fraction",
            [](TEncoderSettings& s) { s.LowpassEnabled = s.LowWidthEnabled = true; s.LowpassFreq = 15.5; s.LowpassWidth = 0.75; },
            " -b 128 -m j --lowpass 15.5 --lowpass-width 0.75");
        // The default record emits no -q, yet QLevel 0 does, so zero is a real level and is not
        // read as "off".
        row("q level 0", [](TEncoderSettings& s) { s.QLevel = 0; }, " -b 128 -m j -q 0");
        // The Mode codes map as 0→s, 1→j, 2→f, 3→m; code 4 and an unknown code such as 9 drop -m
        // altogether instead of failing.
        row("mode 0", [](TEncoderSettings& s) { s.Mode = 0; }, " -b 128 -m s");
        row("mode 2", [](TEncoderSettings& s) { s.Mode = 2; }, " -b 128 -m f");
        row("mode 3", [](TEncoderSettings& s) { s.Mode = 3; }, " -b 128 -m m");
        row("mode 4", [](TEncoderSettings& s) { s.Mode = 4; }, " -b 128");
        row("mode without a code", [](TEncoderSettings& s) { s.Mode = 9; }, " -b 128");
        // Optimization 1 gives -f; the all-options row shows that 2 gives -h.
        row("speed", [](TEncoderSettings& s) { s.Optimization = 1; }, " -b 128 -m j -f");
        // The ATHControl codes map as 1→--athonly, 2→--noath, 3→--athshort (see the last row);
        // code 4 adds no option.
        row("ath only", [](TEncoderSettings& s) { s.ATHControl = 1; }, " -b 128 -m j --athonly");
        row("no ath", [](TEncoderSettings& s) { s.ATHControl = 2; }, " -b 128 -m j --noath");
        row("ath code without an option", [](TEncoderSettings& s) { s.ATHControl = 4; }, " -b 128 -m j");
        // Resampling codes are not the rates in order: 7→8, 8→11.025, 2→22.05 and 5→44.1 kHz,
        // while code 10 adds nothing.
        row("resample 8 kHz", [](TEncoderSettings& s) { s.Resampling = 7; }, " -b 128 -m j --resample 8");
        row("resample 11.025 kHz", [](TEncoderSettings& s) { s.Resampling = 8; }, " -b 128 -m j --resample 11.025");
        row("resample 22.05 kHz", [](TEncoderSettings& s) { s.Resampling = 2; }, " -b 128 -m j --resample 22.05");
        row("resample code 10", [](TEncoderSettings& s) { s.Resampling = 10; }, " -b 128 -m j");
        // The bitrate is not range-checked; -8 is passed straight through as text.
        row("negative bitrate passes through", [](TEncoderSettings& s) { s.Bitrate = -8; }, " -b -8 -m j");
        // With OnlyCustomOptions the built options are dropped and the custom text is trimmed; a
        // text of blanks trims to nothing, leaving just the leading separator " ".
        row("only custom, blanks",
            [](TEncoderSettings& s) { s.OnlyCustomOptions = true; s.CustomOptions = QStringLiteral("   "); }, " ");
        // Trimming removes tabs and CR LF as well as spaces.
        row("only custom, trimmed",
            [](TEncoderSettings& s) { s.OnlyCustomOptions = true; s.CustomOptions = QStringLiteral(" \t--preset x \r\n"); },
            " --preset x");
        // Without OnlyCustomOptions the custom text is appended untrimmed after the separator, so
        // one blank plus its own two gives three.
        row("custom keeps its leading blanks",
            [](TEncoderSettings& s) { s.CustomOptions = QStringLiteral("  --tt x"); }, " -b 128 -m j   --tt x");
        // Fixes the order of every option: -h for Optimization 2, -p -o -c for Crc and the two
        // flags, -F for StrictMin and -t for DisableTag, then resampling, the filters, -q, the ATH
        // choice, -d and -k for the expert switches, and the custom text last.
        row("all options, in order",
            [](TEncoderSettings& s) {
                s.Bitrate = 192;
                s.Mode = 0;
                s.Optimization = 2;
                s.Crc = true;
                s.Flags = FlagCopy | FlagCopyright;
                s.VBREnabled = s.VBRUseABR = s.VBRStrictMin = s.VBRDisableTag = true;
                s.ABRTargetBitrate = 160;
                s.VBRMaxBitrate = 256;
                s.Resampling = 5;
                s.HighpassEnabled = s.HighWidthEnabled = true;
                s.HighpassFreq = 0.1;
                s.HighpassWidth = 0.05;
                s.LowpassEnabled = s.LowWidthEnabled = true;
                s.LowpassFreq = 15.5;
                s.LowpassWidth = 1.5;
                s.QLevel = 2;
                s.ATHControl = 3;
                s.DifferentBlockTypes = s.DisableFiltering = s.NoRes = s.NoShort = s.ISO = true;
                s.CustomOptions = QStringLiteral("--tt x");
            },
            " -b 192 -m s -h -p -o -c --abr 160 -B 256 -F -t --resample 44.1 --highpass 0.1 --highpass-width 0.05"
            " --lowpass 15.5 --lowpass-width 1.5 -q 2 --athshort -d -k --nores --noshort --strictly-enforce-ISO --tt x");
    }

    // Checks both forms: the displayed line, and an argument list that must equal that line after
    // SplitCommandLine, so the two cannot drift apart.
    void compose()
    {
        QFETCH(SettingsEdit, edit);
        QFETCH(QString, expected);
        // A fresh record for each row keeps one row's edit from leaking into the next.
        TEncoderSettings settings;
        edit(settings);
        QCOMPARE(ComposeLameArguments(settings), expected);
        // The encoder gets the same options the line shows, one argument each.
        QCOMPARE(LameArgumentList(settings), SplitCommandLine(expected));
    }

    // Only the custom options are split; quotes group their words.
    void customOptionsAreSplit()
    {
        TEncoderSettings settings;
        // Quotes group "A Title" into one argument and are removed; the backslash before the blank
        // stays in "Someone\" and does not join it to the next word.
        settings.CustomOptions = QStringLiteral(R"(--tt "A Title" --ta Someone\ "--tc")");
        QCOMPARE(LameArgumentList(settings), (QStringList{QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-m"),
                                                          QStringLiteral("j"), QStringLiteral("--tt"), QStringLiteral("A Title"),
                                                          QStringLiteral("--ta"), QStringLiteral("Someone\\"),
                                                          QStringLiteral("--tc")}));
        // Blank custom options with OnlyCustomOptions give an empty list, not a list holding one
        // empty string.
        settings.OnlyCustomOptions = true;
        settings.CustomOptions = QStringLiteral("  ");
        QCOMPARE(LameArgumentList(settings), QStringList());
    }

    // What the program adds in front of the user's options: they come after it and win.
    void programArguments_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<bool>("onlyCustom");
        QTest::addColumn<int>("tagRoom");
        QTest::addColumn<QString>("expected");
        // --noreplaygain is added whenever the user's options are not the whole string;
        // --pad-id3v2-size is added only for a positive tag room.
        QTest::newRow("plain, no tags") << u""_s << false << 0 << u"--noreplaygain"_s;
        QTest::newRow("room for the tags") << u""_s << false << 900 << u"--noreplaygain --pad-id3v2-size 900"_s;
        // A user's own --tt or --id3v1-only stops the padding; --replaygain-fast does not, and
        // because the user's options come later they override the program's --noreplaygain.
        QTest::newRow("user's own title") << u"--tt x"_s << false << 900 << u"--noreplaygain"_s;
        QTest::newRow("user's ID3v1 only") << u"--id3v1-only"_s << false << 900 << u"--noreplaygain"_s;
        QTest::newRow("user asks for gain") << u"--replaygain-fast"_s << false << 900
                                            << u"--noreplaygain --pad-id3v2-size 900"_s;
        // When the custom text is the whole option string, the program adds nothing at all, not
        // even --noreplaygain.
        QTest::newRow("user's whole option string") << u"-V 2"_s << true << 900 << u""_s;
    }

    // Keeps three functions in step: ReservesTagRoom must be true exactly when padding is added,
    // and EncoderOptionList must be the program's arguments followed by the user's.
    void programArguments()
    {
        QFETCH(QString, custom);
        QFETCH(bool, onlyCustom);
        QFETCH(int, tagRoom);
        QFETCH(QString, expected);
        TEncoderSettings settings;
        settings.CustomOptions = custom;
        settings.OnlyCustomOptions = onlyCustom;
        const QStringList added = SplitCommandLine(expected);
        QCOMPARE(ProgramLameArguments(settings, tagRoom), added);
        QCOMPARE(ReservesTagRoom(settings, tagRoom), added.contains(QStringLiteral("--pad-id3v2-size")));
        QCOMPARE(EncoderOptionList(settings, tagRoom), added + LameArgumentList(settings));
    }

    // Normalize: the scale the encoder gets for a measured loudness, and what
    // the ReplayGain tag then states about the scaled sound.
    void normalizingScale_data()
    {
        QTest::addColumn<bool>("normalize");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<bool>("onlyCustom");
        QTest::addColumn<double>("gainDb");   // the measured gain to -18 LUFS; NaN: nothing measured
        QTest::addColumn<double>("peak");
        QTest::addColumn<QString>("scale");   // lame's --scale; empty: none
        QTest::addColumn<double>("taggedGainDb");
        QTest::addColumn<double>("taggedPeak");
        // NaN marks a row where nothing was measured; it needs std::isnan, because NaN never
        // compares equal.
        const double none = std::nan("");
        QTest::newRow("off") << false << u""_s << false << 10.0 << 0.1 << u""_s << 10.0 << 0.1;
        // A gain of 10 dB gives the scale 10^(10/20) = 3.16227 (six digits, rounded down); the
        // peak becomes 0.1 × 3.16227 = 0.316227, and the tag states 0 dB because the target is
        // already reached.
        QTest::newRow("quiet, brought up to -18 LUFS") << true << u""_s << false << 10.0 << 0.1 << u"3.16227"_s << 0.0 << 0.316227;
        // -8 dB gives the scale 10^(-8/20) = 0.398107; the peak becomes 1.2 × 0.398107 = 0.477728,
        // and the tagged gain is 0.
        QTest::newRow("loud, brought down") << true << u""_s << false << -8.0 << 1.2 << u"0.398107"_s << 0.0 << 0.477728;
        // 0.8912509 (-1 dBTP) / 0.9, rounded down
        QTest::newRow("peaky, held at -1 dBTP") << true << u""_s << false << 6.0 << 0.9 << u"0.990278"_s << 6.0849 << 0.891250;
        // A --scale in the user's options means no scale is added, and the tag reports the
        // measurement unchanged.
        QTest::newRow("user's own --scale wins") << true << u"--scale 2"_s << false << 10.0 << 0.1 << u""_s << 10.0 << 0.1;
        QTest::newRow("user's whole option string") << true << u"-V 2"_s << true << 10.0 << 0.1 << u""_s << 10.0 << 0.1;
        QTest::newRow("silence, nothing measured") << true << u""_s << false << none << 0.0 << u""_s << none << 0.0;
    }

    void normalizingScale()
    {
        QFETCH(bool, normalize);
        QFETCH(QString, custom);
        QFETCH(bool, onlyCustom);
        QFETCH(double, gainDb);
        QFETCH(double, peak);
        QFETCH(QString, scale);
        QFETCH(double, taggedGainDb);
        QFETCH(double, taggedPeak);
        TEncoderSettings settings;
        settings.Normalize = normalize;
        settings.CustomOptions = custom;
        settings.OnlyCustomOptions = onlyCustom;
        TLoudness measured;
        // Only rows with a measured gain fill the record, in the order {Measured, GainDb, Peak};
        // the others leave it in its default-constructed state.
        if (!std::isnan(gainDb)) measured = {true, gainDb, peak};

        const QStringList program = ProgramLameArguments(settings, 0, measured);
        // QStringList::value returns an empty string when at + 1 is out of range, so a trailing
        // --scale would compare as "no scale".
        const qsizetype at = program.indexOf(u"--scale"_s);
        QCOMPARE(at >= 0 ? program.value(at + 1) : QString(), scale);
        QCOMPARE(EncoderOptionList(settings, 0, measured), program + LameArgumentList(settings));

        const TLoudness tagged = TaggedLoudness(settings, measured);
        QCOMPARE(tagged.Measured, measured.Measured);
        // An unmeasured result has no meaningful gain or peak, so the comparison stops here.
        if (!tagged.Measured) return;
        // The peak tolerance of 2e-6 allows for the scale text being cut to six digits before it
        // multiplies the peak.
        QVERIFY2(std::abs(tagged.GainDb - taggedGainDb) < 0.001, qPrintable(QString::number(tagged.GainDb)));
        QVERIFY2(std::abs(tagged.Peak - taggedPeak) < 0.000002, qPrintable(QString::number(tagged.Peak, 'f', 7)));
        // Whenever normalizing applies, the tagged peak must stay at or below -1 dBTP, that is
        // 10^(-1/20) ≈ 0.891251.
        QVERIFY(tagged.Peak <= std::pow(10.0, -1.0 / 20) || !NormalizesSound(settings));
    }

    // Normalizing needs the measurement even without ReplayGain tags, and the
    // tag then states nothing.
    void normalizingWithoutTags()
    {
        // With ReplayGain "off" nothing is measured unless Normalize asks for it; the tag then
        // stays unmeasured while --scale is still added, and an only-custom string turns measuring
        // off again.
        TEncoderSettings settings;
        settings.ReplayGain = u"off"_s;
        QVERIFY(!MeasuresLoudness(settings));
        settings.Normalize = true;
        QVERIFY(MeasuresLoudness(settings));
        const TLoudness measured{true, 10.0, 0.1};
        QVERIFY(!TaggedLoudness(settings, measured).Measured);
        QVERIFY(ProgramLameArguments(settings, 0, measured).contains(u"--scale"_s));
        settings.OnlyCustomOptions = true;
        settings.CustomOptions = u"-V 2"_s;
        QVERIFY(!MeasuresLoudness(settings));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestLameArguments)
#include "tst_lame_arguments.moc"
