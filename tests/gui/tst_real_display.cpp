// The real program on a real X server (Xvfb) with a window manager (openbox),
// driven by xdotool as a user would, at 100%, 125% and 150%. Screenshots are
// checked by what can be measured in them: frame edges present, captions and
// row texts whole and inside their cells, the progress fill inside its frame.
// Skips when the X tools or the server are not there.
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QLibraryInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "gui/FormWidgets.h"
#include "support/TestSupport.h"

namespace {

// Every wait is for an event (a window, a file, a settled screen); this only bounds it.
constexpr int EventTimeoutMs = 30000;

struct TRun {
    int Status = -1;
    QByteArray Out, Err;
    bool Ok() const { return Status == 0; }
    QString Said() const { return QString::fromLocal8Bit(Out + Err).trimmed(); }
};

// Device pixels of a rectangle given in the window's designed pixels.
QRect Scaled(const QRect& r, double scale)
{
    const int left = int(r.left() * scale), top = int(r.top() * scale);
    const int right = int((r.left() + r.width()) * scale) - 1, bottom = int((r.top() + r.height()) * scale) - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

bool Near(QRgb c, QColor want, int tolerance)
{
    return qAbs(qRed(c) - want.red()) <= tolerance && qAbs(qGreen(c) - want.green()) <= tolerance &&
           qAbs(qBlue(c) - want.blue()) <= tolerance;
}

// Text ink: dark pixels (black, navy, purple and their anti-aliased edges).
bool Ink(QRgb c) { return qGray(c) < 150; }

// A line of the given colour within `slack` device pixels of where the edge should be,
// across at least 90% of its length. Horizontal when y0 == y1 of the span, else vertical.
bool EdgePresent(const QImage& img, bool horizontal, int at, int from, int to, const QColor& colour, int slack = 2)
{
    for (int d = -slack; d <= slack; ++d) {
        int hits = 0, total = 0;
        for (int i = from; i <= to; ++i, ++total) {
            const int x = horizontal ? i : at + d, y = horizontal ? at + d : i;
            if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && Near(img.pixel(x, y), colour, 48)) ++hits;
        }
        if (total > 0 && hits * 10 >= total * 9) return true;
    }
    return false;
}

// What failed among the four edges of a frame, empty when all are there.
QStringList MissingEdges(const QImage& img, const QRect& r, const QColor& colour)
{
    QStringList missing;
    const int inset = 3;
    if (!EdgePresent(img, true, r.top(), r.left() + inset, r.right() - inset, colour)) missing << QStringLiteral("top");
    if (!EdgePresent(img, true, r.bottom(), r.left() + inset, r.right() - inset, colour)) missing << QStringLiteral("bottom");
    if (!EdgePresent(img, false, r.left(), r.top() + inset, r.bottom() - inset, colour)) missing << QStringLiteral("left");
    if (!EdgePresent(img, false, r.right(), r.top() + inset, r.bottom() - inset, colour)) missing << QStringLiteral("right");
    return missing;
}

// The bounding box of the ink inside a rectangle.
QRect InkBox(const QImage& img, const QRect& r)
{
    QRect box;
    for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), img.height() - 1); ++y)
        for (int x = std::max(r.left(), 0); x <= std::min(r.right(), img.width() - 1); ++x)
            if (Ink(img.pixel(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

// Runs of rows with ink inside a rectangle: one per line of text. The dot of an
// "i" stands a gap of at most `dotGap` rows above its stem and belongs to its line.
QList<QPair<int, int>> InkLines(const QImage& img, const QRect& r, int dotGap)
{
    QList<QPair<int, int>> lines;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        bool ink = false;
        for (int x = r.left(); x <= r.right() && !ink; ++x) ink = Ink(img.pixel(x, y));
        if (!ink) continue;
        if (!lines.isEmpty() && y - lines.last().second - 1 <= dotGap) lines.last().second = y;
        else lines.push_back({y, y});
    }
    return lines;
}

// The selection's colour: a clear blue, unlike the texts, frames and white.
bool Highlight(QRgb c) { return qBlue(c) - qRed(c) > 60 && qGray(c) < 200; }

// The rows where a selected row's highlight fills most of a rectangle's width.
QPair<int, int> HighlightBand(const QImage& img, const QRect& r)
{
    int top = -1, bottom = -2;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        int hits = 0;
        for (int x = r.left(); x <= r.right(); ++x) hits += Highlight(img.pixel(x, y));
        if (hits * 2 < r.width()) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    return {top, bottom};
}

// The bounding box of light pixels (text drawn on the selection) inside a rectangle.
QRect LightBox(const QImage& img, const QRect& r)
{
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(img.pixel(x, y)) > 170) box |= QRect(x, y, 1, 1);
    return box;
}

// Pixels of the fill colour outside a frame, within a margin around it.
int FillOutside(const QImage& img, const QRect& frame, const QColor& fill, int margin)
{
    int count = 0;
    const QRect around = frame.adjusted(-margin, -margin, margin, margin);
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x)
            if (!frame.contains(x, y) && Near(img.pixel(x, y), fill, 4)) ++count;
    return count;
}

QString Hex(const QByteArray& b) { return QString::fromLatin1(b.toHex()); }

// WCAG's relative luminance and contrast ratio.
double Luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How well a caption reads on its button: the most common colour is the face,
// the pixel furthest from it the caption's ink.
double CaptionContrast(const QImage& img, const QRect& r)
{
    QHash<QRgb, int> count;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++count[img.pixel(x, y)];
    QRgb face = 0;
    int most = 0;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) most = it.value(), face = it.key();
    double best = 1;
    for (auto it = count.cbegin(); it != count.cend(); ++it) best = std::max(best, Contrast(face, it.key()));
    return best;
}

// Spans of columns with dark ink in a band, closer than `gap` columns joined: one per title.
QList<QPair<int, int>> InkSpans(const QImage& img, const QRect& band, int gap)
{
    QList<QPair<int, int>> spans;
    for (int x = band.left(); x <= band.right(); ++x) {
        bool ink = false;
        for (int y = band.top(); y <= band.bottom() && !ink; ++y) ink = qGray(img.pixel(x, y)) < 110;
        if (!ink) continue;
        if (!spans.isEmpty() && x - spans.last().second - 1 < gap) spans.last().second = x;
        else spans.push_back({x, x});
    }
    return spans;
}

// The width of a title's ink drawn here in the font and at the scale the program draws it.
int TitleInkWidth(const QFont& font, const QString& text, double scale)
{
    const QFontMetrics metrics(font);
    QImage img(int((metrics.horizontalAdvance(text) + 20) * scale), int((metrics.height() + 10) * scale), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(scale, scale);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(10, metrics.ascent() + 5, text);
    p.end();
    const auto spans = InkSpans(img, img.rect(), img.width());
    return spans.isEmpty() ? 0 : spans.first().second - spans.first().first + 1;
}

// The column titles of the list's header row at `origin` (designed pixels), one
// per column of the given widths: what is missing or stands outside its column.
QStringList ColumnTitleProblems(const QImage& img, QPoint origin, const QList<int>& widths, double scale)
{
    const int rowHeight = 19;
    int total = 0;
    for (int w : widths) total += w;
    const QRect band = Scaled(QRect(origin, QSize(total, rowHeight)), scale);
    // Words of one title stand a blank apart; titles stand further.
    const auto spans = InkSpans(img, band, int(7 * scale));
    QStringList problems, found;
    for (const auto& [left, right] : spans) found << QStringLiteral("%1..%2").arg(left).arg(right);
    if (spans.size() != widths.size())
        return {QStringLiteral("%1 titles in the header row at x %2, %3 columns").arg(spans.size()).arg(found.join(u' ')).arg(widths.size())};
    int left = origin.x();
    for (int i = 0; i < widths.size(); ++i) {
        const QRect column = Scaled(QRect(left, origin.y(), widths[i], rowHeight), scale);
        if (spans[i].first <= column.left() || spans[i].second >= column.right())
            problems << QStringLiteral("title %1 at x %2..%3 outside its column %4..%5")
                            .arg(i).arg(spans[i].first).arg(spans[i].second).arg(column.left()).arg(column.right());
        left += widths[i];
    }
    return problems;
}

// What the accessibility bus showed of the program: one object per accessible
// object (role, name, value, column titles, a table's rows). Status 3: the
// accessibility bus cannot start; 4: the program never showed up on it.
struct TTree {
    int Status = -1;
    QString Said;
    QList<QJsonObject> Nodes;

    QJsonObject Find(const QString& role, const QString& name) const
    {
        for (const QJsonObject& node : Nodes)
            if (node[QLatin1String("role")].toString() == role && node[QLatin1String("name")].toString() == name) return node;
        return QJsonObject();
    }
    QJsonObject Named(const QString& name) const
    {
        for (const QJsonObject& node : Nodes)
            if (node[QLatin1String("name")].toString() == name) return node;
        return QJsonObject();
    }
    QString Described() const
    {
        QStringList seen;
        for (const QJsonObject& node : Nodes)
            seen << node[QLatin1String("role")].toString() + QStringLiteral(" \"") + node[QLatin1String("name")].toString() + u'"';
        return QStringLiteral(" (the tree: %1)").arg(seen.join(QStringLiteral(", ")));
    }
};

} // namespace

class TestRealDisplay : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    std::unique_ptr<QProcess> server_, windowManager_;
    QString display_;
    QString shots_;

    TRun Run(const QString& program, const QStringList& args, int timeoutMs = EventTimeoutMs)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        p.setProcessEnvironment(env);
        p.start(program, args);
        TRun run;
        if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            run.Err = program.toLocal8Bit() + " did not finish: " + p.errorString().toLocal8Bit();
            return run;
        }
        run.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.Out = p.readAllStandardOutput();
        run.Err = p.readAllStandardError();
        return run;
    }
    QString Xdo(const QStringList& args)
    {
        const TRun run = Run(QStringLiteral("xdotool"), args);
        if (!run.Ok()) qWarning("xdotool %s: status %d, %s", qPrintable(args.join(u' ')), run.Status, qPrintable(run.Said()));
        return QString::fromLocal8Bit(run.Out).trimmed();
    }
    // Blocks until a visible window of that title (a regular expression) exists. The
    // server is ours, so the program under test is the only one with windows on it.
    QString WaitForWindow(const QString& title)
    {
        // A window that goes while xdotool walks the tree (a dialog just closed)
        // fails its search with an X error: search again.
        QDeadlineTimer deadline(EventTimeoutMs);
        do {
            const TRun run = Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                              QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
            const QString ids = QString::fromLocal8Bit(run.Out).trimmed();
            if (run.Ok() && !ids.isEmpty()) return ids.split(u'\n').constFirst();
            if (!run.Err.contains("X Error")) {
                qWarning("xdotool search %s: status %d, %s", qPrintable(title), run.Status, qPrintable(run.Said()));
                return QString();
            }
        } while (!deadline.hasExpired());
        return QString();
    }
    // Keys go to the focused window, as a user's would; synthetic events sent to a window are not trusted alike.
    void Keys(const QString& window, const QStringList& args)
    {
        Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        Xdo(args);
    }
    bool WindowGone(const QString& id)
    {
        return QTest::qWaitFor(
            [&] {
                const TRun r = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
                return !r.Ok() || r.Out.contains("IsUnMapped");
            },
            EventTimeoutMs);
    }
    QImage Shoot(const QString& id)
    {
        const TRun run = Run(QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"), id,
                                                         QStringLiteral("png:-")});
        QImage img;
        if (run.Ok()) img.loadFromData(run.Out, "PNG");
        return img.convertToFormat(QImage::Format_RGB32);
    }
    // The window once it has settled: two shots alike that show what `ready` waits for.
    QImage SettledShot(const QString& id, const std::function<bool(const QImage&)>& ready)
    {
        QImage last, shot;
        QDeadlineTimer deadline(EventTimeoutMs);
        while (!deadline.hasExpired()) {
            shot = Shoot(id);
            if (!shot.isNull() && shot == last && ready(shot)) return shot;
            last = shot;
        }
        return shot;
    }

    static void Stop(QProcess& p, bool terminateFirst = true)
    {
        if (p.state() == QProcess::NotRunning) return;
        if (terminateFirst) {
            p.terminate();
            if (p.waitForFinished(EventTimeoutMs)) return;
        }
        p.kill();
        p.waitForFinished();
    }
    // Debian's own Python, which python3-pyatspi installs for, whatever else stands first in PATH.
    static QString Python3()
    {
        return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    }
    // Why the accessibility bus cannot be read here; empty when it can.
    QString AccessibilityMissing()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return QStringLiteral("dbus-daemon is not installed");
        if (!QFile::exists(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service")))
            return QStringLiteral("the accessibility bus (at-spi2-core) is not installed");
        if (const TRun python = Run(Python3(), {QStringLiteral("-c"), QStringLiteral("import pyatspi")}); !python.Ok())
            return QStringLiteral("python3-pyatspi is missing: ") + python.Said();
        return QString();
    }
    // A portable copy of the program with its message table and catalogues under
    // `root`/program, beside empty media, home and run folders; the program's path.
    static QString PortableCopy(const QString& root)
    {
        const QDir dir(root);
        for (const char* sub : {"program/translations", "media", "home", "run"})
            if (!QDir(root).mkpath(QLatin1String(sub))) return QString();
        QFile::setPermissions(dir.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString program = dir.filePath(QStringLiteral("program/quillmere"));
        if (!QFile::copy(BinDir() + QStringLiteral("/quillmere"), program) ||
            !QFile::copy(SourceDir() + QStringLiteral("/data/quillmere.dat"), dir.filePath(QStringLiteral("program/quillmere.dat"))))
            return QString();
        const QDir catalogues(BinDir() + QStringLiteral("/translations"));
        for (const QString& qm : catalogues.entryList({QStringLiteral("*.qm")}, QDir::Files))
            if (!QFile::copy(catalogues.filePath(qm), dir.filePath(QStringLiteral("program/translations/") + qm))) return QString();
        return program;
    }
    // A desktop session on our server for a portable copy under `root`: its own
    // home and runtime folder, the accessibility bridge on, no scaling, English.
    QProcessEnvironment DesktopEnvironment(const QString& root) const
    {
        const QDir dir(root);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS", "LC_ALL",
                                 "LC_MESSAGES", "LANGUAGE"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        return env;
    }
    // A session bus of the test's own on `bus`; the accessibility bus starts on it
    // when first asked for. Its address, empty when it does not start.
    static QString StartSessionBus(QProcess& bus, const QProcessEnvironment& env)
    {
        bus.setProcessEnvironment(env);
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1"), QStringLiteral("--nopidfile")});
        if (!bus.waitForStarted()) return QString();
        while (!bus.canReadLine() && bus.state() == QProcess::Running) bus.waitForReadyRead(EventTimeoutMs);
        return QString::fromLocal8Bit(bus.readLine()).trimmed();
    }
    // What assistive technology sees of the running program, read once.
    static TTree ReadTree(const QProcessEnvironment& env)
    {
        TTree tree;
        QProcess reader;
        reader.setProcessEnvironment(env);
        reader.start(Python3(), {SourceDir() + QStringLiteral("/tests/gui/atspi_tree.py"), QStringLiteral("Quillmere"),
                                 QString::number(EventTimeoutMs / 1000)});
        if (!reader.waitForStarted()) {
            tree.Said = reader.errorString();
            return tree;
        }
        if (!reader.waitForFinished(2 * EventTimeoutMs)) {
            Stop(reader, false);
            tree.Said = QStringLiteral("the accessibility tree was not read in time");
            return tree;
        }
        tree.Said = QString::fromLocal8Bit(reader.readAllStandardError()).trimmed();
        tree.Status = reader.exitStatus() == QProcess::NormalExit ? reader.exitCode() : -1;
        for (const QByteArray& line : reader.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty()) tree.Nodes << QJsonDocument::fromJson(line).object();
        return tree;
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "import", "xwininfo", "xrdb", "xprop"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        QVERIFY(work_.isValid());
        shots_ = QDir::current().filePath(QStringLiteral("screenshots"));
        QVERIFY(QDir().mkpath(shots_));

        // The server picks a free display and says which on its standard output.
        server_ = std::make_unique<QProcess>();
        server_->setProcessChannelMode(QProcess::SeparateChannels);
        server_->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        if (!server_->waitForStarted()) QSKIP("Xvfb does not start");
        while (!server_->canReadLine() && server_->state() == QProcess::Running) server_->waitForReadyRead(EventTimeoutMs);
        const QByteArray number = server_->readLine().trimmed();
        if (number.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Xvfb cannot start: ") + QString::fromLocal8Bit(server_->readAllStandardError())));
        display_ = QLatin1Char(':') + QString::fromLatin1(number);

        // openbox runs its start-up command once it manages the screen.
        const QString ready = work_.filePath(QStringLiteral("wm-ready"));
        windowManager_ = std::make_unique<QProcess>();
        windowManager_->setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("HOME"), work_.path());
        windowManager_->setProcessEnvironment(env);
        windowManager_->start(QStringLiteral("openbox"), {QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
        QVERIFY2(windowManager_->waitForStarted(), qPrintable(windowManager_->errorString()));
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(ready) || windowManager_->state() != QProcess::Running; },
                                 EventTimeoutMs),
                 "openbox did not start");
        QVERIFY2(QFile::exists(ready), qPrintable(QStringLiteral("openbox on %1: ").arg(display_) +
                                                  QString::fromLocal8Bit(windowManager_->readAll())));
    }

    void cleanupTestCase()
    {
        for (auto* p : {windowManager_.get(), server_.get()}) {
            if (!p) continue;
            p->terminate();
            if (!p->waitForFinished(EventTimeoutMs)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    void window_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("resources");  // X resources, as a desktop sets them
        QTest::addColumn<QString>("scaleFactor");  // QT_SCALE_FACTOR
        QTest::addColumn<bool>("throughTheDialogs");
        QTest::newRow("100%") << 1.0 << QString() << QString() << true;
        QTest::newRow("125% Xft.dpi") << 1.25 << QStringLiteral("Xft.dpi: 120\n") << QString() << true;
        QTest::newRow("125% QT_SCALE_FACTOR") << 1.25 << QString() << QStringLiteral("1.25") << false;
        QTest::newRow("150% QT_SCALE_FACTOR") << 1.5 << QString() << QStringLiteral("1.5") << false;
    }

    // Start, add two files (through the open dialog, or as start arguments), options
    // OK, "&Go", the end message; then the screen is measured and the window closed.
    void window()
    {
        QFETCH(double, scale);
        QFETCH(QString, resources);
        QFETCH(QString, scaleFactor);
        QFETCH(bool, throughTheDialogs);

        QTemporaryDir dir(work_.filePath(QStringLiteral("run-XXXXXX")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("program")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("media")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home")));
        const QString program = dir.filePath(QStringLiteral("program/quillmere"));
        QVERIFY(QFile::copy(BinDir() + QStringLiteral("/quillmere"), program));
        QVERIFY(QFile::copy(SourceDir() + QStringLiteral("/data/quillmere.dat"), dir.filePath(QStringLiteral("program/quillmere.dat"))));
        // lame at normal priority: a busy machine must not starve it.
        const QString ini = dir.filePath(QStringLiteral("program/quillmere.ini"));
        WriteFile(ini, "[System]\nPriority=1\nFont=Tahoma\n");
        const QString media = dir.filePath(QStringLiteral("media"));
        // Names with descenders: a row that cuts them reads "qui" for "gui".
        const QStringList names{QStringLiteral("gui jog.avi"), QStringLiteral("pygmy quay.wmv")};
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), media + u'/' + names[0]));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wmv")), media + u'/' + names[1]));
        QList<QByteArray> hashes;
        for (const QString& n : names) hashes << FileHash(media + u'/' + n);

        QFile xresources(dir.filePath(QStringLiteral("Xresources")));
        QVERIFY(xresources.open(QIODevice::WriteOnly));
        xresources.write(resources.toUtf8());
        xresources.close();
        const TRun xrdb = Run(QStringLiteral("xrdb"), {QStringLiteral("-load"), xresources.fileName()});
        QVERIFY2(xrdb.Ok(), qPrintable(xrdb.Said()));

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        if (!scaleFactor.isEmpty()) env.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setWorkingDirectory(media);
        app.start(program, throughTheDialogs ? QStringList() : names);
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        QByteArray output;
        auto said = [&] {
            output += app.readAll();
            return QString::fromLocal8Bit(output);
        };
        auto cleanup = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished();
            }
        });

        const QString main = WaitForWindow(QStringLiteral("^Quillmere$"));
        QVERIFY2(!main.isEmpty(), qPrintable(said()));
        const QString geometry = Xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), main});
        const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("WIDTH=(\\d+)\\nHEIGHT=(\\d+)")).match(geometry);
        QVERIFY2(size.hasMatch(), qPrintable(geometry));
        // The window keeps its designed size, in device pixels at this scale.
        QCOMPARE(size.captured(1).toInt(), qRound(688 * scale));
        QCOMPARE(size.captured(2).toInt(), qRound(458 * scale));
        Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});

        auto click = [&](const QString& window, QPoint designed) {
            Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(int(designed.x() * scale)),
                 QString::number(int(designed.y() * scale)), QStringLiteral("click"), QStringLiteral("1")});
        };
        // Centres of the controls, in the window's designed pixels.
        const QPoint addFiles(1 + 30 + 37, 62 + 314 + 12), options(1 + 295 + 31, 62 + 314 + 12),
            go(1 + 175 + 31, 62 + 314 + 12), close(660 + 10, 8 + 10);
        QString end, endTitle;
        if (throughTheDialogs) {
            click(main, addFiles);
            // Qt's own open dialog, wherever it starts: the folder typed first, then the names as a quoted list.
            const QString open = WaitForWindow(QStringLiteral("^Open"));
            QVERIFY2(!open.isEmpty(), qPrintable(said()));
            Keys(open, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), media + u'/'});
            Keys(open, {QStringLiteral("key"), QStringLiteral("Return")});
            Keys(open, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"),
                        QStringLiteral("\"%1\" \"%2\"").arg(names[0], names[1])});
            Keys(open, {QStringLiteral("key"), QStringLiteral("Return")});
            QVERIFY2(WindowGone(open), qPrintable(said()));

            click(main, options);
            const QString dialog = WaitForWindow(QStringLiteral("^Mp3 Encoder Options"));
            QVERIFY2(!dialog.isEmpty(), qPrintable(said()));
            Keys(dialog, {QStringLiteral("key"), QStringLiteral("Return")});
            QVERIFY2(WindowGone(dialog), qPrintable(said()));
            // OK, not Cancel: the settings are written out whole.
            QVERIFY2(QTest::qWaitFor([&] { return ReadFile(ini).contains("[General]"); }, EventTimeoutMs),
                     qPrintable(QString::fromUtf8(ReadFile(ini)) + said()));

            click(main, go);
            end = WaitForWindow(QStringLiteral("^(Congratulation|Information)"));
            QVERIFY2(!end.isEmpty(), qPrintable(said()));
            endTitle = Xdo({QStringLiteral("getwindowname"), end});
            qInfo("the end message's title: \"%s\"", qPrintable(endTitle));
            // Out of the way of the main window, whose progress stays full while the message is open.
            Xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), end, QStringLiteral("0"), QStringLiteral("0")});
            for (const QString& n : names) {
                const QString mp3 = media + u'/' + QFileInfo(n).completeBaseName() + QStringLiteral(".mp3");
                QVERIFY2(QFileInfo(mp3).size() > 0, qPrintable(mp3 + QStringLiteral(" missing; the program said: ") + said()));
            }
        }

        const QColor silver(192, 192, 192), black(0, 0, 0), fill(228, 238, 250), focus(0x39, 0x7D, 0xBC);
        const QRect listFrame = Scaled(QRect(1 + 11, 62 + 76, 664, 226), scale);
        const QRect listView = Scaled(QRect(1 + 11 + 1, 62 + 76 + 21, 662, 203), scale);
        const QRect nameColumn = Scaled(QRect(1 + 11 + 1, 62 + 76 + 21, 150, 203), scale);
        const QRect progressFrame = Scaled(QRect(1 + 32, 62 + 354, 625, 17), scale);
        const int dotGap = int(2 * scale);
        const QImage shot = SettledShot(main, [&](const QImage& img) {
            // Two pixels in: the frame's edge, in the focus colour, reads as ink.
            if (InkLines(img, listView.adjusted(2, 0, -2, 0), dotGap).size() < names.size()) return false;
            // After "&Go" the end message comes with the bar full.
            const QPoint innerRight(progressFrame.right() - int(2 * scale), progressFrame.center().y());
            return !throughTheDialogs || Near(img.pixel(innerRight), fill, 4);
        });
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QLatin1String("%"), QString())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.]+")), QStringLiteral("-"));
        const QString file = shots_ + QStringLiteral("/window-%1.png").arg(tag);
        QVERIFY(shot.save(file));
        const QString where = QStringLiteral(" (screenshot %1; the program said: %2)").arg(file, said());
        if (throughTheDialogs) {
            const QPoint innerRight(progressFrame.right() - int(2 * scale), progressFrame.center().y());
            QVERIFY2(Near(shot.pixel(innerRight), fill, 4), qPrintable(QStringLiteral("the bar is not full under the end message") + where));
        }
        QCOMPARE(shot.size(), QSize(qRound(688 * scale), qRound(458 * scale)));

        // Every column's title stands in the header row, inside its own column.
        const QStringList titleProblems = ColumnTitleProblems(shot, QPoint(1 + 11 + 1, 62 + 76 + 1), {150, 190, 75, 115, 130}, scale);
        QVERIFY2(titleProblems.isEmpty(), qPrintable(titleProblems.join(QStringLiteral("; ")) + where));

        // The list's frame keeps its four edges, in the focus colour while the list
        // has the focus (as at start); the progress frame too, also with the bar full.
        const QColor listEdge = throughTheDialogs ? silver : focus;
        QVERIFY2(MissingEdges(shot, listFrame, listEdge).isEmpty(),
                 qPrintable(QStringLiteral("list frame without its ") + MissingEdges(shot, listFrame, listEdge).join(u',') + where));
        QVERIFY2(MissingEdges(shot, progressFrame, black).isEmpty(),
                 qPrintable(QStringLiteral("progress frame without its ") + MissingEdges(shot, progressFrame, black).join(u',') + where));
        QVERIFY2(FillOutside(shot, progressFrame, fill, int(4 * scale)) == 0, qPrintable(QStringLiteral("progress fill outside its frame") + where));

        // One line of text per row, each clear of the next.
        const QList<QPair<int, int>> lines = InkLines(shot, nameColumn.adjusted(2, 0, 0, 0), dotGap);
        QStringList spans;
        for (const auto& [top, bottom] : lines) spans << QStringLiteral("%1..%2").arg(top).arg(bottom);
        QVERIFY2(lines.size() == names.size(),
                 qPrintable(QStringLiteral("%1 lines of text in the list at y %2").arg(lines.size()).arg(spans.join(u' ')) + where));

        // Captions stay inside their buttons, clear of the border.
        const struct {
            const char* name;
            QRect r;
        } buttons[] = {{"Help", {1 + 1 + 528, 62 + 1 + 8, 62, 25}},   {"&Add Files", {1 + 30, 62 + 314, 75, 25}},
                       {"&Remove ", {1 + 103, 62 + 314, 74, 25}},    {"&Go", {1 + 175, 62 + 314, 62, 25}},
                       {"&Stop", {1 + 235, 62 + 314, 62, 25}},       {"&Options", {1 + 295, 62 + 314, 62, 25}}};
        for (const auto& b : buttons) {
            const QRect r = Scaled(b.r, scale);
            // Neighbouring buttons overlap by two pixels, and a focused one has a dotted
            // frame two pixels inside: look only at what lies within that.
            const QRect inner = r.adjusted(int(4 * scale), int(4 * scale), -int(4 * scale), -int(4 * scale));
            const QRect ink = InkBox(shot, inner);
            QVERIFY2(!ink.isEmpty() && ink.top() > inner.top() && ink.bottom() < inner.bottom(),
                     qPrintable(QStringLiteral("caption of %1: ink %2,%3 %4x%5 in a button %6,%7 %8x%9")
                                    .arg(QLatin1String(b.name)).arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())
                                    .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()) + where));
        }

        if (throughTheDialogs) {
            // What the window manager shows: the caption alone.
            QVERIFY2(endTitle == QLatin1String("Congratulation"),
                     qPrintable(QStringLiteral("end message titled \"%1\"").arg(endTitle) + where));
            Keys(end, {QStringLiteral("key"), QStringLiteral("Return")});
            QVERIFY2(WindowGone(end), qPrintable(said()));
        }
        // A selected row shows its cell: the name stays inside it, descenders too ("gui" must not read "qui").
        for (int row = 0; row < names.size(); ++row) {
            const int y = (lines[row].first + lines[row].second) / 2;
            Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QString::number(nameColumn.left() + int(20 * scale)),
                 QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
            const QImage selected = SettledShot(main, [&](const QImage& img) {
                const auto band = HighlightBand(img, nameColumn);
                return band.first <= y && y <= band.second;
            });
            const QString rowFile = shots_ + QStringLiteral("/window-%1-row%2.png").arg(tag).arg(row);
            QVERIFY(selected.save(rowFile));
            const auto [top, bottom] = HighlightBand(selected, nameColumn);
            const QRect cell(nameColumn.left() + 1, top, nameColumn.width() - 2, bottom - top + 1);
            const QRect text = LightBox(selected, cell);
            QVERIFY2(top <= y && y <= bottom && !text.isEmpty() && text.top() > cell.top() && text.bottom() < cell.bottom(),
                     qPrintable(QStringLiteral("row %1: the name's pixels span y %2..%3 in a cell %4..%5 (screenshot %6)")
                                    .arg(row).arg(text.top()).arg(text.bottom()).arg(top).arg(bottom).arg(rowFile)));
            // The selection stays inside the list's frame, drawn in the focus colour now that the list has it.
            QVERIFY2(MissingEdges(selected, listFrame, focus).isEmpty(),
                     qPrintable(QStringLiteral("with row %1 selected the list frame lacks its ").arg(row) +
                                MissingEdges(selected, listFrame, focus).join(u',') + QStringLiteral(" (screenshot %1)").arg(rowFile)));
        }

        click(main, close);
        QVERIFY2(app.waitForFinished(EventTimeoutMs), qPrintable(said()));
        QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0, qPrintable(said()));
        cleanup.dismiss();

        // The sources are untouched, and only their MP3s were added beside them.
        for (int i = 0; i < names.size(); ++i) QCOMPARE(Hex(FileHash(media + u'/' + names[i])), Hex(hashes[i]));
        QStringList expected = names;
        if (throughTheDialogs) expected << QStringLiteral("gui jog.mp3") << QStringLiteral("pygmy quay.mp3");
        expected.sort();
        QCOMPARE(QDir(media).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), expected);
    }

    // A stock desktop: no Wine fonts (hidden from fontconfig and from the data
    // folders the program searches). The window keeps its captions whole, and the
    // desktop knows it by its entry (WM_CLASS as the entry's StartupWMClass) and
    // its icon (_NET_WM_ICON), as a dock groups and shows it.
    void stockDesktop()
    {
        QTemporaryDir dir(work_.filePath(QStringLiteral("stock-XXXXXX")));
        for (const char* sub : {"program", "media", "home", "share"}) QVERIFY(QDir(dir.path()).mkpath(QLatin1String(sub)));
        const QString program = dir.filePath(QStringLiteral("program/quillmere"));
        QVERIFY(QFile::copy(BinDir() + QStringLiteral("/quillmere"), program));
        QVERIFY(QFile::copy(SourceDir() + QStringLiteral("/data/quillmere.dat"), dir.filePath(QStringLiteral("program/quillmere.dat"))));
        const QString media = dir.filePath(QStringLiteral("media"));
        const QStringList names{QStringLiteral("gui jog.avi"), QStringLiteral("pygmy quay.wmv")};
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), media + u'/' + names[0]));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wmv")), media + u'/' + names[1]));
        // A wide date whose last digit rises at its right edge, unlike an
        // ellipsis or a "1" (whose foot alone reaches that far in some fonts).
        for (const QString& name : names) {
            QFile file(media + u'/' + name);
            QVERIFY(file.open(QIODevice::ReadWrite) &&
                    file.setFileTime(QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59)), QFileDevice::FileModificationTime));
        }

        const QString share = dir.filePath(QStringLiteral("share"));
        for (const QFileInfo& entry : QDir(QStringLiteral("/usr/share")).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry.fileName() != QLatin1String("wine"))
                QVERIFY(QFile::link(entry.absoluteFilePath(), share + u'/' + entry.fileName()));
        const QString fonts = dir.filePath(QStringLiteral("fonts.conf"));
        WriteFile(fonts, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
                         "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                         "  <selectfont><rejectfont><glob>/usr/share/wine/*</glob></rejectfont></selectfont>\n"
                         "</fontconfig>\n");
        const TRun xrdb = Run(QStringLiteral("xrdb"), {QStringLiteral("-remove")});
        QVERIFY2(xrdb.Ok(), qPrintable(xrdb.Said()));

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), share);
        env.insert(QStringLiteral("FONTCONFIG_FILE"), fonts);
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setWorkingDirectory(media);
        app.start(program, names);
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        auto said = [&] { return QString::fromLocal8Bit(app.readAll()); };
        auto cleanup = qScopeGuard([&] {
            app.kill();
            app.waitForFinished();
        });
        const QString main = WaitForWindow(QStringLiteral("^Quillmere$"));
        QVERIFY2(!main.isEmpty(), qPrintable(said()));

        // The class the desktop entry names is the window's.
        QFile entry(SourceDir() + QStringLiteral("/dist/org.quillmere.Quillmere.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch startupClass =
            QRegularExpression(QStringLiteral("^StartupWMClass=(.*)$"), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(entry.readAll()));
        QVERIFY2(startupClass.hasMatch(), "the desktop entry has no StartupWMClass");
        const TRun wmClass = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), main, QStringLiteral("WM_CLASS")});
        const QRegularExpressionMatch classes =
            QRegularExpression(QStringLiteral("WM_CLASS\\(STRING\\) = \"([^\"]*)\", \"([^\"]*)\"")).match(wmClass.Said());
        QVERIFY2(classes.hasMatch(), qPrintable(wmClass.Said()));
        QCOMPARE(classes.captured(2), startupClass.captured(1).trimmed());

        // The icon comes with the window, at sizes from a task bar's to a switcher's.
        const TRun icon = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), main, QStringLiteral("_NET_WM_ICON")});
        QStringList sizes;
        for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("Icon \\((\\d+) x (\\d+)\\)")).globalMatch(icon.Said()))
            sizes << m.captured(1) + u'x' + m.captured(2);
        QVERIFY2(sizes.contains(QLatin1String("16x16")) && sizes.contains(QLatin1String("48x48")),
                 qPrintable(QStringLiteral("_NET_WM_ICON sizes: ") + sizes.join(u' ') + u' ' + icon.Said().left(200)));

        // With both rows in, the window is measured.
        const QRect nameColumn = Scaled(QRect(1 + 11 + 1, 62 + 76 + 21, 150, 203), 1.0);
        // The date is the fourth column, after 150 + 190 + 75 pixels.
        const QRect dateColumn(1 + 11 + 1 + 415, nameColumn.top(), 115, 203);
        const QImage shot = SettledShot(main, [&](const QImage& img) { return InkLines(img, nameColumn, 2).size() == names.size(); });
        const QString file = shots_ + QStringLiteral("/window-without-wine-fonts.png");
        QVERIFY(shot.save(file));
        const QString where = QStringLiteral(" (screenshot %1; the program said: %2)").arg(file, said());

        // "Current Working File" (white on the strip) ends before the current file's place.
        const int fileNameLeft = 1 + 1 + 144;
        QRect caption;  // white text on the strip's blue, whose red is low
        for (int y = 62 + 41 + 1; y < 62 + 41 + 23; ++y)
            for (int x = 1 + 1 + 20; x < 1 + 1 + 420; ++x)
                if (qRed(shot.pixel(x, y)) > 180) caption |= QRect(x, y, 1, 1);
        QVERIFY2(!caption.isEmpty() && caption.right() < fileNameLeft - 2,
                 qPrintable(QStringLiteral("the caption spans x %1..%2, the file name starts at %3").arg(caption.left()).arg(caption.right()).arg(fileNameLeft) + where));
        // Each row's date stays inside its column, whole: a cut one ends in an
        // ellipsis, whose last dot sits on the baseline, where the date's last digit rises.
        const QList<QPair<int, int>> rows = InkLines(shot, nameColumn, 2);
        for (const auto& [top, bottom] : rows) {
            const QRect date = InkBox(shot, QRect(dateColumn.left(), top - 1, dateColumn.width(), bottom - top + 3));
            QVERIFY2(!date.isEmpty() && date.left() > dateColumn.left() && date.right() < dateColumn.right(),
                     qPrintable(QStringLiteral("a date spans x %1..%2 in a column %3..%4").arg(date.left()).arg(date.right())
                                    .arg(dateColumn.left()).arg(dateColumn.right()) + where));
            const QRect lastGlyph = InkBox(shot, QRect(date.right() - 1, date.top(), 2, date.height()));
            QVERIFY2(lastGlyph.top() <= date.top() + date.height() / 2,
                     qPrintable(QStringLiteral("a date ends in an ellipsis at x %1").arg(date.right()) + where));
        }
        // The header's titles stay in one line each, clear of each other.
        const QRect titles(1 + 11 + 1, 62 + 76 + 1, 662, 19);
        QVERIFY2(InkLines(shot, titles, 2).size() == 1, qPrintable(QStringLiteral("column titles") + where));

        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("670"), QStringLiteral("18"),
             QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(app.waitForFinished(EventTimeoutMs), qPrintable(said()));
        QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0, qPrintable(said()));
        cleanup.dismiss();
    }

    // The window's size is the user's: its lower right corner drags it larger, a
    // double click on its top band maximises it, the list and its path column
    // take the room, and the next start comes up as it was left.
    void resizeAndMaximise()
    {
        QTemporaryDir dir(work_.filePath(QStringLiteral("resize-XXXXXX")));
        for (const char* sub : {"program", "media", "home"}) QVERIFY(QDir(dir.path()).mkpath(QLatin1String(sub)));
        const QString program = dir.filePath(QStringLiteral("program/quillmere"));
        QVERIFY(QFile::copy(BinDir() + QStringLiteral("/quillmere"), program));
        QVERIFY(QFile::copy(SourceDir() + QStringLiteral("/data/quillmere.dat"), dir.filePath(QStringLiteral("program/quillmere.dat"))));
        const QString ini = dir.filePath(QStringLiteral("program/quillmere.ini"));
        WriteFile(ini, "[System]\nFont=Tahoma\n");
        const QString media = dir.filePath(QStringLiteral("media"));
        const QStringList names{QStringLiteral("gui jog.avi"), QStringLiteral("pygmy quay.wmv")};
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), media + u'/' + names[0]));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wmv")), media + u'/' + names[1]));
        const TRun xrdb = Run(QStringLiteral("xrdb"), {QStringLiteral("-remove")});
        QVERIFY2(xrdb.Ok(), qPrintable(xrdb.Said()));

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setWorkingDirectory(media);
        QByteArray output;
        auto said = [&] {
            output += app.readAll();
            return QString::fromLocal8Bit(output);
        };
        auto cleanup = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished();
            }
        });
        const auto geometryOf = [&](const QString& window) {
            const QString shell = Xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("X=(-?\\d+)\\nY=(-?\\d+)\\nWIDTH=(\\d+)\\nHEIGHT=(\\d+)")).match(shell);
            return m.hasMatch() ? QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt())
                                : QRect();
        };
        const QRect screen(0, 0, 1280, 1024);

        app.start(program, names);
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        QString main = WaitForWindow(QStringLiteral("^Quillmere$"));
        QVERIFY2(!main.isEmpty(), qPrintable(said()));
        Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
        QCOMPARE(geometryOf(main).size(), QSize(688, 458));

        // The lower right corner, dragged 200 by 100 pixels.
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("685"), QStringLiteral("455"),
             QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 0; step < 4; ++step)
            Xdo({QStringLiteral("mousemove_relative"), QStringLiteral("--sync"), QStringLiteral("--"), QStringLiteral("50"),
                 QStringLiteral("25")});
        Xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        // The window manager takes over a moment after the press: how far it follows
        // depends on when, so the size is taken as it settles.
        QSize dragged, last;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         last = dragged;
                         dragged = geometryOf(main).size();
                         return dragged == last && dragged.width() >= 688 + 40 && dragged.height() >= 458 + 20;
                     },
                     EventTimeoutMs),
                 qPrintable(QStringLiteral("after dragging the corner the window is %1x%2; the program said: %3")
                                .arg(dragged.width()).arg(dragged.height()).arg(said())));
        const int wider = dragged.width() - 688, taller = dragged.height() - 458;
        const QImage resized = SettledShot(main, [&](const QImage& img) {
            return img.size() == dragged && InkLines(img, Scaled(QRect(13, 62 + 76 + 21, 150, 203 + taller), 1.0), 2).size() == 2;
        });
        QVERIFY(resized.save(shots_ + QStringLiteral("/window-resized.png")));
        // The path column has the width the list gained.
        QStringList problems = ColumnTitleProblems(resized, QPoint(13, 62 + 76 + 1), {150, 190 + wider, 75, 115, 130}, 1.0);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; ")) + QStringLiteral(" (screenshot window-resized.png)")));
        // The list's frame grew both ways; the progress frame stays below it, as wide.
        const QRect listFrame(12, 62 + 76, 664 + wider, 226 + taller);
        QVERIFY2(MissingEdges(resized, listFrame, QColor(0x39, 0x7D, 0xBC)).isEmpty() ||
                     MissingEdges(resized, listFrame, QColor(192, 192, 192)).isEmpty(),
                 "the resized list frame lacks an edge (screenshot window-resized.png)");
        QVERIFY2(MissingEdges(resized, QRect(33, 62 + 354 + taller, 625 + wider, 17), Qt::black).isEmpty(),
                 "the resized progress frame lacks an edge (screenshot window-resized.png)");

        // A double click on the band at the top maximises.
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("300"), QStringLiteral("20"),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
        QVERIFY2(QTest::qWaitFor([&] { return geometryOf(main).size() == screen.size(); }, EventTimeoutMs),
                 qPrintable(QStringLiteral("after the double click the window is %1x%2; the program said: %3")
                                .arg(geometryOf(main).width()).arg(geometryOf(main).height()).arg(said())));
        const QImage maximised = SettledShot(main, [&](const QImage& img) { return img.size() == screen.size(); });
        QVERIFY(maximised.save(shots_ + QStringLiteral("/window-maximised.png")));
        problems = ColumnTitleProblems(maximised, QPoint(13, 62 + 76 + 1), {150, 190 + 1280 - 688, 75, 115, 130}, 1.0);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; ")) + QStringLiteral(" (screenshot window-maximised.png)")));

        // Closed maximised, it comes back maximised, and goes back to the size it was given.
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QString::number(1280 - 688 + 670),
             QStringLiteral("18"), QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(app.waitForFinished(EventTimeoutMs), qPrintable(said()));
        QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0, qPrintable(said()));
        const QByteArray settings = ReadFile(ini);
        for (const QString& line : {QStringLiteral("width=%1").arg(dragged.width()), QStringLiteral("height=%1").arg(dragged.height()),
                                    QStringLiteral("maximized=1")})
            QVERIFY2(settings.contains(line.toLatin1()), settings.constData());
        app.start(program, {});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        main = WaitForWindow(QStringLiteral("^Quillmere$"));
        QVERIFY2(!main.isEmpty(), qPrintable(said()));
        QVERIFY2(QTest::qWaitFor([&] { return geometryOf(main).size() == screen.size(); }, EventTimeoutMs),
                 qPrintable(QStringLiteral("started again the window is %1x%2").arg(geometryOf(main).width()).arg(geometryOf(main).height())));
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("300"), QStringLiteral("20"),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
        QVERIFY2(QTest::qWaitFor([&] { return geometryOf(main).size() == dragged; }, EventTimeoutMs),
                 qPrintable(QStringLiteral("restored the window is %1x%2").arg(geometryOf(main).width()).arg(geometryOf(main).height())));
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QString::number(dragged.width() - 688 + 670),
             QStringLiteral("18"), QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(app.waitForFinished(EventTimeoutMs), qPrintable(said()));
        cleanup.dismiss();
    }

    // What a screen reader finds on the accessibility bus (AT-SPI): the skin's
    // buttons by name, the list as "Source files" with its column titles, the
    // progress as a progress bar with its value, the remaining time as text.
    void accessibilityTree()
    {
        if (const QString missing = AccessibilityMissing(); !missing.isEmpty()) QSKIP(qPrintable(missing));
        QTemporaryDir dir(work_.filePath(QStringLiteral("atspi-XXXXXX")));
        const QString program = PortableCopy(dir.path());
        QVERIFY(!program.isEmpty());
        const QString media = dir.filePath(QStringLiteral("media"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), media + QStringLiteral("/gui jog.avi")));

        QProcess bus;
        auto endBus = qScopeGuard([&] { Stop(bus); });
        QProcessEnvironment env = DesktopEnvironment(dir.path());
        const QString address = StartSessionBus(bus, env);
        if (address.isEmpty()) QSKIP(qPrintable(QStringLiteral("the session bus does not start: ") + QString::fromLocal8Bit(bus.readAllStandardError())));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

        QProcess app;
        auto endApp = qScopeGuard([&] { Stop(app, false); });
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setWorkingDirectory(media);
        app.start(program, {QStringLiteral("gui jog.avi")});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        auto said = [&] { return QString::fromLocal8Bit(app.readAll()); };
        const QString main = WaitForWindow(QStringLiteral("^Quillmere$"));
        QVERIFY2(!main.isEmpty(), qPrintable(said()));

        const TTree tree = ReadTree(env);
        if (tree.Status == 3) QSKIP(qPrintable(QStringLiteral("the accessibility bus cannot start: ") + tree.Said));
        QVERIFY2(tree.Status == 0, qPrintable(tree.Said + said()));
        const QList<QJsonObject>& nodes = tree.Nodes;
        const QString where = tree.Described();
        const auto find = [&](const QString& role, const QString& name) { return tree.Find(role, name); };
        for (const char* button : {"Close", "Minimise", "Help", "Add Files", "Remove", "Go", "Stop", "Options"})
            QVERIFY2(!find(QStringLiteral("push button"), QLatin1String(button)).isEmpty(),
                     qPrintable(QStringLiteral("no push button \"%1\"").arg(QLatin1String(button)) + where));
        for (const QJsonObject& node : nodes)
            if (node[QLatin1String("role")].toString() == QLatin1String("push button")) {
                const QString name = node[QLatin1String("name")].toString();
                QVERIFY2(!name.isEmpty() && name == name.trimmed(), qPrintable(QStringLiteral("a push button named \"%1\"").arg(name) + where));
            }
        const QJsonObject list = tree.Named(QStringLiteral("Source files"));
        QVERIFY2(!list.isEmpty(), qPrintable(QStringLiteral("no \"Source files\"") + where));
        QStringList columns;
        for (const QJsonValue& c : list[QLatin1String("columns")].toArray()) columns << c.toString();
        QVERIFY2(columns.mid(0, 5) == (QStringList{QStringLiteral("File Name"), QStringLiteral("File path"), QStringLiteral("Size"),
                                                  QStringLiteral("Modified Date"), QStringLiteral("Status")}),
                 qPrintable(QStringLiteral("the list's columns: ") + columns.join(QStringLiteral(", "))));
        const QJsonObject progress = find(QStringLiteral("progress bar"), QStringLiteral("Progress"));
        QVERIFY2(!progress.isEmpty(), qPrintable(QStringLiteral("no progress bar") + where));
        QCOMPARE(progress[QLatin1String("value")].toDouble(-1), 0.0);
        QCOMPARE(progress[QLatin1String("maximum")].toDouble(-1), 100.0);
        bool remaining = false;
        for (const QJsonObject& node : nodes)
            remaining |= node[QLatin1String("name")].toString().startsWith(QLatin1String("Time Remaining:")) &&
                         node[QLatin1String("role")].toString() != QLatin1String("push button");
        QVERIFY2(remaining, qPrintable(QStringLiteral("no remaining time") + where));
        qInfo("%lld accessible objects read", qlonglong(nodes.size()));

        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("670"), QStringLiteral("18"),
             QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(app.waitForFinished(EventTimeoutMs), qPrintable(said()));
        endApp.dismiss();
    }

    // A German desktop (LANG and LANGUAGE; the de_DE locale itself need not be
    // generated, Qt reads the variables): the buttons, the list and the progress
    // read German on the accessibility bus, and the options dialog opens with its
    // German title. Screenshots of both.
    void germanWindow()
    {
        if (const QString missing = AccessibilityMissing(); !missing.isEmpty()) QSKIP(qPrintable(missing));
        QTemporaryDir dir(work_.filePath(QStringLiteral("german-XXXXXX")));
        const QString program = PortableCopy(dir.path());
        QVERIFY(!program.isEmpty());
        const QString media = dir.filePath(QStringLiteral("media"));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), media + QStringLiteral("/gui jog.avi")));
        WriteFile(dir.filePath(QStringLiteral("program/quillmere.ini")), "[System]\nFont=Tahoma\n");
        const TRun xrdb = Run(QStringLiteral("xrdb"), {QStringLiteral("-remove")});
        QVERIFY2(xrdb.Ok(), qPrintable(xrdb.Said()));

        QProcess bus;
        auto endBus = qScopeGuard([&] { Stop(bus); });
        QProcessEnvironment env = DesktopEnvironment(dir.path());
        const QString address = StartSessionBus(bus, env);
        if (address.isEmpty()) QSKIP(qPrintable(QStringLiteral("the session bus does not start: ") + QString::fromLocal8Bit(bus.readAllStandardError())));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));

        QProcess app;
        auto endApp = qScopeGuard([&] { Stop(app, false); });
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setWorkingDirectory(media);
        app.start(program, {QStringLiteral("gui jog.avi")});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        QByteArray output;
        auto said = [&] {
            output += app.readAll();
            return QString::fromLocal8Bit(output);
        };
        const QString main = WaitForWindow(QStringLiteral("^Quillmere$"));
        QVERIFY2(!main.isEmpty(), qPrintable(said()));
        Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});

        const TTree tree = ReadTree(env);
        if (tree.Status == 3) QSKIP(qPrintable(QStringLiteral("the accessibility bus cannot start: ") + tree.Said));
        QVERIFY2(tree.Status == 0, qPrintable(tree.Said + said()));
        const QString where = tree.Described();
        for (const char* button : {"Schließen", "Minimieren", "Hilfe", "Hinzufügen", "Entfernen", "Los", "Stopp", "Optionen"})
            QVERIFY2(!tree.Find(QStringLiteral("push button"), QString::fromUtf8(button)).isEmpty(),
                     qPrintable(QStringLiteral("no push button \"%1\"").arg(QString::fromUtf8(button)) + where));
        const QJsonObject list = tree.Named(QStringLiteral("Quelldateien"));
        QVERIFY2(!list.isEmpty(), qPrintable(QStringLiteral("no list \"Quelldateien\"") + where));
        QStringList columns;
        for (const QJsonValue& c : list[QLatin1String("columns")].toArray()) columns << c.toString();
        QVERIFY2(columns.mid(0, 5) == (QStringList{QStringLiteral("Dateiname"), QStringLiteral("Pfad"), QString::fromUtf8("Größe"),
                                                  QString::fromUtf8("Geändert am"), QStringLiteral("Status")}),
                 qPrintable(QStringLiteral("the list's columns: ") + columns.join(QStringLiteral(", "))));
        QVERIFY2(!tree.Find(QStringLiteral("progress bar"), QStringLiteral("Fortschritt")).isEmpty(),
                 qPrintable(QStringLiteral("no progress bar \"Fortschritt\"") + where));

        const QImage window = SettledShot(main, [](const QImage& img) { return !img.isNull(); });
        QVERIFY(window.save(shots_ + QStringLiteral("/window-german.png")));
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QString::number(1 + 295 + 31),
             QString::number(62 + 314 + 12), QStringLiteral("click"), QStringLiteral("1")});
        const QString dialog = WaitForWindow(QStringLiteral("^MP3-Encoder-Optionen$"));
        QVERIFY2(!dialog.isEmpty(), qPrintable(QStringLiteral("no options dialog titled \"MP3-Encoder-Optionen\"; the program said: ") + said()));
        const QImage options = SettledShot(dialog, [](const QImage& img) { return !img.isNull(); });
        QVERIFY(options.save(shots_ + QStringLiteral("/options-german.png")));
        Keys(dialog, {QStringLiteral("key"), QStringLiteral("Escape")});
        QVERIFY2(WindowGone(dialog), qPrintable(said()));

        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("670"), QStringLiteral("18"),
             QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(app.waitForFinished(EventTimeoutMs), qPrintable(said()));
        endApp.dismiss();
    }

    // One window per user on a real desktop: a second start naming a file ends at
    // once without a window of its own, and the running window lists the file.
    void singleWindow()
    {
        if (const QString missing = AccessibilityMissing(); !missing.isEmpty()) QSKIP(qPrintable(missing));
        QTemporaryDir dir(work_.filePath(QStringLiteral("single-XXXXXX")));
        const QString program = PortableCopy(dir.path());
        QVERIFY(!program.isEmpty());
        const QString media = dir.filePath(QStringLiteral("media"));
        const QStringList names{QStringLiteral("gui jog.avi"), QStringLiteral("pygmy quay.wmv")};
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.avi")), media + u'/' + names[0]));
        QVERIFY(QFile::copy(FixturePath(QStringLiteral("clip.wmv")), media + u'/' + names[1]));

        QProcess bus;
        auto endBus = qScopeGuard([&] { Stop(bus); });
        QProcessEnvironment env = DesktopEnvironment(dir.path());
        const QString address = StartSessionBus(bus, env);
        if (address.isEmpty()) QSKIP(qPrintable(QStringLiteral("the session bus does not start: ") + QString::fromLocal8Bit(bus.readAllStandardError())));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

        QProcess first, second;
        auto endApps = qScopeGuard([&] {
            Stop(second, false);
            Stop(first, false);
        });
        for (QProcess* app : {&first, &second}) {
            app->setProcessEnvironment(env);
            app->setProcessChannelMode(QProcess::MergedChannels);
            app->setWorkingDirectory(media);
        }
        QByteArray output;
        auto said = [&] {
            output += first.readAll();
            return QString::fromLocal8Bit(output);
        };
        first.start(program, {names[0]});
        QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
        const QString main = WaitForWindow(QStringLiteral("^Quillmere$"));
        QVERIFY2(!main.isEmpty(), qPrintable(said()));
        // The list is read through the accessibility bus: skip before the second start if it cannot be.
        TTree tree = ReadTree(env);
        if (tree.Status == 3) QSKIP(qPrintable(QStringLiteral("the accessibility bus cannot start: ") + tree.Said));
        QVERIFY2(tree.Status == 0, qPrintable(tree.Said + said()));

        second.start(program, {names[1]});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(second.waitForFinished(EventTimeoutMs), "the second start kept running");
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, second.readAll().constData());
        const TRun windows = Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                             QStringLiteral("--name"), QStringLiteral("^Quillmere$")});
        QCOMPARE(QString::fromLocal8Bit(windows.Out).trimmed().split(u'\n'), QStringList{main});
        QVERIFY2(first.state() == QProcess::Running, qPrintable(said()));

        // The running window lists both files, the second by its full path.
        const auto rows = [&] {
            QStringList shown;
            for (const QJsonValue& row : tree.Named(QStringLiteral("Source files"))[QLatin1String("rows")].toArray())
                shown << row[0].toString() + u'|' + row[1].toString();
            return shown;
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         tree = ReadTree(env);
                         return rows().size() == names.size();
                     },
                     EventTimeoutMs),
                 qPrintable(QStringLiteral("the list shows: ") + rows().join(QStringLiteral("; ")) + tree.Said + said()));
        const QStringList shown = rows();
        QVERIFY2(shown.at(1).startsWith(names[1] + u'|') && shown.at(1).contains(QFileInfo(media).fileName()),
                 qPrintable(QStringLiteral("the list shows: ") + shown.join(QStringLiteral("; "))));

        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("670"), QStringLiteral("18"),
             QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(first.waitForFinished(EventTimeoutMs), qPrintable(said()));
        QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0, qPrintable(said()));
    }

    void darkPalette_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("scaleFactor");   // QT_SCALE_FACTOR
        QTest::addColumn<QString>("interfaceFont");   // the program's Font setting
        QTest::addColumn<int>("desktopFontSize");   // the desktop's own font, in points
        QTest::newRow("100%") << 1.0 << QString() << QStringLiteral("Tahoma") << 10;
        QTest::newRow("150%") << 1.5 << QStringLiteral("1.5") << QStringLiteral("Tahoma") << 10;
        QTest::newRow("150% larger fonts") << 1.5 << QStringLiteral("1.5") << QStringLiteral("DejaVu Sans") << 16;
    }

    // A dark desktop palette under Fusion, set through qt6ct as a user would:
    // every caption reads on its button, in the window and the options dialog,
    // and every tab title of the dialog is shown whole.
    void darkPalette()
    {
        QFETCH(double, scale);
        QFETCH(QString, scaleFactor);
        QFETCH(QString, interfaceFont);
        QFETCH(int, desktopFontSize);
        const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
        if (!QFile::exists(plugins + QStringLiteral("/platformthemes/libqt6ct.so")))
            QSKIP("qt6ct is not installed");

        QTemporaryDir dir(work_.filePath(QStringLiteral("dark-XXXXXX")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("program")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home/.config/qt6ct")));
        const QString program = dir.filePath(QStringLiteral("program/quillmere"));
        QVERIFY(QFile::copy(BinDir() + QStringLiteral("/quillmere"), program));
        QVERIFY(QFile::copy(SourceDir() + QStringLiteral("/data/quillmere.dat"), dir.filePath(QStringLiteral("program/quillmere.dat"))));
        WriteFile(dir.filePath(QStringLiteral("program/quillmere.ini")), QStringLiteral("[System]\nFont=%1\n").arg(interfaceFont).toUtf8());
        const QString desktopFont = QStringLiteral("\"DejaVu Sans,%1,-1,5,50,0,0,0,0,0\"").arg(desktopFontSize);
        WriteFile(dir.filePath(QStringLiteral("home/.config/qt6ct/qt6ct.conf")),
                  QStringLiteral("[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\n"
                                 "style=Fusion\nstandard_dialogs=default\n[Fonts]\ngeneral=%1\nfixed=%1\n")
                      .arg(desktopFont).toUtf8());
        const TRun xrdb = Run(QStringLiteral("xrdb"), {QStringLiteral("-remove")});
        QVERIFY2(xrdb.Ok(), qPrintable(xrdb.Said()));

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
        env.remove(QStringLiteral("QT_STYLE_OVERRIDE"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        if (!scaleFactor.isEmpty()) env.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(program, {});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        auto said = [&] { return QString::fromLocal8Bit(app.readAll()); };
        auto cleanup = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished();
            }
        });
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QLatin1String("%"), QString())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.]+")), QStringLiteral("-"));

        const QString main = WaitForWindow(QStringLiteral("^Quillmere$"));
        QVERIFY2(!main.isEmpty(), qPrintable(said()));
        Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
        const QImage window = SettledShot(main, [](const QImage& img) { return !img.isNull(); });
        const QString windowFile = shots_ + QStringLiteral("/dark-window-%1.png").arg(tag);
        QVERIFY(window.save(windowFile));
        const struct {
            const char* name;
            QRect r;
        } buttons[] = {{"Help", {1 + 1 + 528, 62 + 1 + 8, 62, 25}},   {"&Add Files", {1 + 30, 62 + 314, 75, 25}},
                       {"&Remove ", {1 + 103, 62 + 314, 74, 25}},    {"&Go", {1 + 175, 62 + 314, 62, 25}},
                       {"&Stop", {1 + 235, 62 + 314, 62, 25}},       {"&Options", {1 + 295, 62 + 314, 62, 25}}};
        for (const auto& b : buttons) {
            const QRect inner = Scaled(b.r, scale).adjusted(int(4 * scale), int(4 * scale), -int(4 * scale), -int(4 * scale));
            const double contrast = CaptionContrast(window, inner);
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("caption of %1 at contrast %2 (screenshot %3)")
                                                     .arg(QLatin1String(b.name)).arg(contrast).arg(windowFile)));
        }

        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QString::number(int((1 + 295 + 31) * scale)),
             QString::number(int((62 + 314 + 12) * scale)), QStringLiteral("click"), QStringLiteral("1")});
        const QString dialog = WaitForWindow(QStringLiteral("^Mp3 Encoder Options"));
        QVERIFY2(!dialog.isEmpty(), qPrintable(said()));
        const QImage options = SettledShot(dialog, [](const QImage& img) { return !img.isNull(); });
        const QString optionsFile = shots_ + QStringLiteral("/dark-options-%1.png").arg(tag);
        QVERIFY(options.save(optionsFile));
        QCOMPARE(options.size(), QSize(qRound(343 * scale), qRound(389 * scale)));
        for (const QRect& b : {QRect(181, 352 + 4, 75, 25), QRect(262, 352 + 4, 75, 25)}) {
            const QRect inner = Scaled(b, scale).adjusted(int(4 * scale), int(4 * scale), -int(4 * scale), -int(4 * scale));
            const double contrast = CaptionContrast(options, inner);
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("OK/Cancel caption at contrast %1 (screenshot %2)")
                                                     .arg(contrast).arg(optionsFile)));
        }
        // The tab titles: five, each as wide as its text in the dialog's font, the last inside the dialog.
        RegisterDesignFonts();
        QFont font(interfaceFont);
        font.setPixelSize(11);
        const QStringList titles{QStringLiteral("General"), QStringLiteral("Advanced"), QStringLiteral("VBR"),
                                 QStringLiteral("Expert"), QStringLiteral("Audio Processing")};
        const QRect band = Scaled(QRect(0, 64 + 3, 343, 14), scale);
        // Titles stand 12 pixels or more apart; a blank within one is a third of that.
        const auto spans = InkSpans(options, band, int(9 * scale));
        QStringList found;
        for (const auto& [left, right] : spans) found << QStringLiteral("%1..%2").arg(left).arg(right);
        QVERIFY2(spans.size() == titles.size(),
                 qPrintable(QStringLiteral("%1 titles in the tab row: %2 (screenshot %3)").arg(spans.size()).arg(found.join(u' ')).arg(optionsFile)));
        for (int i = 0; i < titles.size(); ++i) {
            const int expected = TitleInkWidth(font, titles[i], scale);
            const int shown = spans[i].second - spans[i].first + 1;
            QVERIFY2(shown >= 0.9 * expected && spans[i].second < options.width() - 1,
                     qPrintable(QStringLiteral("title \"%1\" %2 pixels wide of %3 (screenshot %4)")
                                    .arg(titles[i]).arg(shown).arg(expected).arg(optionsFile)));
        }
        const double tabContrast = CaptionContrast(options, QRect(spans.first().first, band.top(),
                                                                  spans.first().second - spans.first().first + 1, band.height()));
        QVERIFY2(tabContrast >= 4.5, qPrintable(QStringLiteral("tab title at contrast %1 (screenshot %2)").arg(tabContrast).arg(optionsFile)));

        Keys(dialog, {QStringLiteral("key"), QStringLiteral("Escape")});
        QVERIFY2(WindowGone(dialog), qPrintable(said()));
        Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), main, QString::number(int((660 + 10) * scale)),
             QString::number(int((8 + 10) * scale)), QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(app.waitForFinished(EventTimeoutMs), qPrintable(said()));
        cleanup.dismiss();
    }
};

QTEST_MAIN(TestRealDisplay)
#include "tst_real_display.moc"
