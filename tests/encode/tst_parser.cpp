// The encoder output parser on lame's real console output and on the cases at its edges.
#include <QTest>

#include <algorithm>
#include <cstdio>

#include "EncodeTestSupport.h"
#include "encode/EncoderOutputParser.h"
#include "core/Clock.h"

namespace {

// One piece of encoder output handed to a single ParseEncoderOutput call, with the time the test
// clock is set to before the call and whether that call is told the encoder has ended.
struct Chunk {
    QByteArray Text;
    double AtSeconds = 0;  // the clock when the chunk arrives
    bool Ended = false;    // the encoder has ended
};
using Chunks = QList<Chunk>;

// The exact spacing matters: the row "a header with other spacing is not recognised" expects no
// captions at all when this line differs.
const QByteArray Header =
    "\r    Frame          |  CPU time/estim | REAL time/estim | play/CPU |    ETA \r\n";

// A progress line laid out as lame lays it out.
QByteArray Progress(int percent, bool lineBreak = true)
{
    // Percentages below 10 get a leading space, giving "( 5%)" as lame prints it, which the row "(
    // 5 is read" depends on.
    const QByteArray field = "(" + QByteArray(percent < 10 ? " " : "") + QByteArray::number(percent) + "%)";
    char buffer[128];
    // The frame count is percent * 3 of 300, so frames and percentage agree; Progress(32) starts "
    // 96/300    (32%)|" and the time columns never change.
    std::snprintf(buffer, sizeof buffer, "%6d/%-6d%6s|    0:01/    0:03|    0:01/    0:03|   80.747x|    0:02 ",
                  percent * 3, 300, field.constData());
    const QByteArray line(buffer);
    // Without the break, a test can end a chunk mid-line or put CR and LF in different chunks.
    return lineBreak ? line + "\r\n" : line;
}

const TClock::time_point Day0{std::chrono::hours(1000)};  // an arbitrary time; only differences matter
// Rounds to whole milliseconds, so a step such as 0.4 s is exactly 400 ms and repeated steps add
// up without drift.
TClock::duration Seconds(double seconds) { return std::chrono::milliseconds(qint64(std::llround(seconds * 1000))); }
TClock::time_point At(double seconds) { return Day0 + Seconds(seconds); }

// Caption percentages as numbers, for the monotony check.
QList<int> Percentages(const QStringList& captions)
{
    QList<int> values;
    // The caption is taken by value, so removing the sign leaves the display's list untouched;
    // "49%" gives 49.
    for (QString c : captions) values << c.remove(QLatin1Char('%')).toInt();
    return values;
}

} // namespace

Q_DECLARE_METATYPE(Chunks)

class TestParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The clock lambdas capture the finished row's locals by reference, so the test clock is
    // replaced after every row before those locals are gone.
    void cleanup() { SetClockForTesting({}); }

    void realLameOutput_data()
    {
        QTest::addColumn<QString>("capture");
        QTest::newRow("CBR") << QStringLiteral("lame_cbr.txt");
        QTest::newRow("VBR with histogram") << QStringLiteral("lame_vbr.txt");
    }
    // lame's output, cut into chunks of every size: the progress shown never goes
    // back and ends at 100%. First with a slow clock, so that every line reaches
    // the parser; then with the throttle at work and the last chunk arriving after
    // the end.
    void realLameOutput()
    {
        QFETCH(QString, capture);
        QFile file(EncodeFixture(capture));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray output = file.readAll();
        // The capture must still hold the erase-line escape and carriage returns, or the loops
        // below would not exercise them.
        QVERIFY(output.contains("\x1b[K") && output.contains('\r'));

        for (const bool throttled : {false, true}) {
            // Every chunk size from one byte to the whole file is tried, so every split point in a
            // line occurs at least once.
            for (qsizetype size = 1; size <= output.size(); ++size) {
                TClock::time_point now = Day0;
                ParserDisplay view(1000, 0, 1000, now);
                // Unthrottled, each clock reading adds 1.5 s, so no two lines fall within the same
                // second; throttled, the clock moves only by the 0.4 s per chunk, so several
                // chunks share a second.
                SetClockForTesting([&] { return throttled ? now : now += Seconds(1.5); });
                for (qsizetype at = 0; at < output.size(); at += size) {
                    // The last chunk is shorter when the size does not divide the output.
                    const qsizetype n = std::min(size, output.size() - at);
                    now += Seconds(0.4);
                    // Only the throttled pass signals the end, and only with its final chunk.
                    view.Parser.ParseEncoderOutput(output.constData() + at, quint32(n),
                                                   throttled && at + n == output.size());
                }
                const QList<int> shown = Percentages(view.Captions);
                // is_sorted accepts equal neighbours, so a repeated percentage passes; a drop
                // fails and prints the chunk size and every caption.
                QVERIFY2(std::is_sorted(shown.begin(), shown.end()),
                         qPrintable(QStringLiteral("chunks of %1: %2").arg(size).arg(view.Captions.join(u' '))));
                // value() with index -1 yields an empty string, so a run with no captions fails
                // the comparison instead of reading out of range.
                if (!throttled) QCOMPARE(view.Captions.value(view.Captions.size() - 1), QStringLiteral("100%"));
            }
        }
    }

    void lastOutputLine_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QString>("line");
        // A missing fixture gives an empty array, which lastOutputLine rejects before parsing.
        const auto capture = [](const QString& name) {
            QFile file(EncodeFixture(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTest::newRow("recorded: a full disk after the status columns")
            << capture(QStringLiteral("lame_write_error.txt")) << true << QStringLiteral("Error writing mp3 output");
        QTest::newRow("recorded: a finished run") << capture(QStringLiteral("lame_cbr.txt")) << true
                                                  << QStringLiteral("ReplayGain: -5.3dB");
        // The text after the erase-line escape is the line; the status digits before it are
        // dropped.
        QTest::newRow("a full disk at the first frame")
            << QByteArray("     0.0          \x1b[KError writing mp3 output \n") << true
            << QStringLiteral("Error writing mp3 output");
        // Text still held back for lack of a line break, with the encoder not ended, still counts
        // as the last line.
        QTest::newRow("held back, without a line break")
            << QByteArray("  128.0   100.0 \x1b[KError writing mp3 output") << false
            << QStringLiteral("Error writing mp3 output");
        QTest::newRow("a line without escapes") << QByteArray("fake: cannot write the output file\n") << true
                                                << QStringLiteral("fake: cannot write the output file");
        // Colour escapes are removed without splitting the text into separate lines.
        QTest::newRow("a colour change keeps the text whole")
            << QByteArray("\x1b[31mError\x1b[0m: disk full\n") << true << QStringLiteral("Error: disk full");
        // With nothing after the escape, the status text itself is the line, without its leading
        // spaces.
        QTest::newRow("a status line alone") << QByteArray("   kbps        %     %\x1b[K\n") << true
                                             << QStringLiteral("kbps        %     %");
    }

    // The line quoted when the encoder fails: what it wrote last, without the
    // status columns that its terminal escapes would have erased.
    void lastOutputLine()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, ended);
        QFETCH(QString, line);
        QVERIFY(!output.isEmpty());
        TEncoderOutputParser parser;
        // The whole output goes in one call, so this checks the line logic, not chunking.
        parser.ParseEncoderOutput(output.constData(), quint32(output.size()), ended);
        QCOMPARE(parser.LastOutputLine(), line);
    }

    void edgeCases_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<double>("clockStep");  // seconds the clock moves on each reading within a chunk
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("remaining");
        // By default the clock only moves when a chunk sets it (step 0), and total 1000 with
        // current 1000 gives the caption formula noted below.
        const auto row = [](const char* name, Chunks chunks, QStringList captions, QStringList remaining = {},
                            double step = 0, qint64 total = 1000, qint64 done = 0, qint64 current = 1000) {
            QTest::newRow(name) << chunks << step << total << done << current << captions << remaining;
        };
        const auto s = [](const char* text) { return QString::fromUtf8(text); };

        // With total = current = 1000: position = 250 + 7.5 * percent, caption = position / 10.
        row("a chunk without a line break is held back",
            {{Header, 1}, {"   96/300    ", 10}, {"(32%)|\r\n", 20}}, {s("49%")}, {s("0:00:20")});
        // The first chunk ends 20 bytes into the 65% line; the second completes it, and it shows
        // once: 250 + 7.5 * 65 = 737.5, shown as 74%.
        row("a line split across chunks is handled once",
            {{Header + Progress(32) + Progress(65).left(20), 10}, {Progress(65).mid(20), 20}},
            {s("49%"), s("74%")}, {s("0:00:10"), s("0:00:07")});
        // The empty line between the CR and the LF shows nothing.
        row("CR and LF in different chunks give an empty line",
            {{Header + Progress(32, false) + "\r", 10}, {"\n" + Progress(65), 20}}, {s("49%"), s("74%")},
            {s("0:00:10"), s("0:00:07")});
        // The zero byte ends the usable input even though this chunk is the last one, so 65% never
        // appears.
        row("bytes after a zero byte are ignored",
            {{Header + Progress(32) + QByteArray(1, '\0') + Progress(65), 10, true}}, {s("49%")}, {s("0:00:10")});
        // Only 5% is shown: 250 + 7.5 * 5 = 287.5, shown as 29%.
        row("0 and above 100 change nothing, ( 5 is read",
            {{Header + Progress(0), 10}, {Progress(101), 20}, {Progress(5), 30}}, {s("29%")}, {s("0:01:14")});
        row("a header with other spacing is not recognised",
            {{"   Frame          |\r\n" + Progress(32), 10}}, {});
        // The first line sets the column to -3: fields are read from the line's start.
        row("first progress line without %",
            {{Header + "57 frames\r\n", 10}, {"42 more\r\n", 20}, {Progress(65), 30}}, {s("68%"), s("56%")},
            {s("0:00:04"), s("0:00:15")});
        // Each reading inside a chunk adds 0.6 s; the chunk at 10.6 s is within a second of the
        // 32% line, so both its lines are dropped, and 100% at 20 s shows.
        row("lines within a second: the rest of the chunk is dropped",
            {{Header + Progress(32), 10}, {Progress(65) + Progress(97), 10.6}, {Progress(100), 20}},
            {s("49%"), s("100%")}, {s("0:00:11"), s("0:00:00")}, 0.6);
        // A 100% line is shown even within the second; the LAME Tag line produces no caption.
        row("a line reaching 100% within the second is kept",
            {{Header + Progress(32), 10}, {Progress(65) + Progress(100), 10.5}, {"Writing LAME Tag...done\r\n", 10.7}},
            {s("49%"), s("100%")}, {s("0:00:10"), s("0:00:00")});
        // 97% gives 250 + 727.5 = 977.5, shown as 98%; the final 100% line is taken without its
        // break because the chunk is marked as the end.
        row("after the end nothing is throttled, the last line needs no break",
            {{Header + Progress(32), 10}, {Progress(65) + Progress(97) + Progress(100, false), 10.1, true}},
            {s("49%"), s("74%"), s("98%"), s("100%")}, {s("0:00:10"), s("0:00:03"), s("0:00:00"), s("0:00:00")});
        row("25 hours remaining show all their hours", {{Header + Progress(50), 150000}}, {s("62%")}, {s("25:00:00")});
        // With a total of 1,000,000,000 and a current of 1, the caption is 0% and no remaining
        // time is shown.
        row("position 0 keeps the remaining time", {{Header + Progress(50), 10}}, {s("0%")}, {}, 0, 1000000000,
            0, 1);
        row("no total duration shows 0", {{Header + Progress(50), 10}}, {s("0%")}, {}, 0, 0, 0, 0);
        // Neither line adds a caption, and the 32% line in the same chunk at the same time is
        // still shown.
        row("status and average lines neither show nor use up the second",
            {{Header + "              100% average\r\n" + "              99\x1b[K\r\n" + Progress(32), 10}},
            {s("49%")}, {s("0:00:10")});
    }
    void edgeCases()
    {
        QFETCH(Chunks, chunks);
        QFETCH(double, clockStep);
        QFETCH(qint64, total);
        QFETCH(qint64, done);
        QFETCH(qint64, current);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, remaining);

        ParserDisplay view(total, done, current, Day0);
        TClock::time_point now = Day0;
        // Each clock reading adds clockStep; with a step of 0 the clock stays at the chunk's time.
        SetClockForTesting([&] { return now += Seconds(clockStep); });
        for (const Chunk& chunk : chunks) {
            // The clock is reset to the chunk's time, so steps taken during one chunk do not carry
            // into the next.
            now = At(chunk.AtSeconds);
            view.Parser.ParseEncoderOutput(chunk.Text.constData(), quint32(chunk.Text.size()), chunk.Ended);
        }
        QCOMPARE(view.Captions, captions);
        QCOMPARE(view.Remaining, remaining);
        // The display checks run only for rows whose last caption is 100%; value(-1) is empty for
        // rows with no captions.
        if (captions.value(captions.size() - 1) == QLatin1String("100%")) {
            QCOMPARE(view.Progress.PerMille(), 1000);
            QCOMPARE(view.Widths.last(), 625 - 2);
        }
    }
};

// Runs every test function of this class with the given command line and returns qExec's result, 0
// when all pass.
int RunParserTests(int argc, char** argv)
{
    TestParser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_parser.moc"
