#include "gui/FormWidgets.h"

#include <QAbstractSpinBox>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include "settings/Profile.h"
#include "settings/SettingsStore.h"

namespace {
const char* const DockProperty = "quillmereDock";
const char* const AnchorsProperty = "quillmereAnchors";
const char* const SizedToTextProperty = "quillmereSizedToText";

// Controls the windows were designed with carry a name; widgets that Qt creates
// inside its own controls (a tab bar, a spin box's editor) do not, and are left alone.
bool IsDesignedControl(const QWidget* w)
{
    return !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")) && !w->isWindow();
}

bool KeepsWidth(const QWidget* w) { return w->property(SizedToTextProperty).toBool(); }
bool KeepsHeight(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// Places the docked children of a container as the designed windows expect:
// top and bottom bands across the whole width, then left and right bands, then the rest.
void DockChildren(QWidget* parent)
{
    QRect area = parent->contentsRect();
    const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (TDock pass : {TDock::Top, TDock::Bottom, TDock::Left, TDock::Right, TDock::Fill}) {
        for (QWidget* c : children) {
            if (!IsDesignedControl(c) || DockOf(c) != pass) continue;
            switch (pass) {
            case TDock::Top:
                c->setGeometry(area.left(), area.top(), area.width(), c->height());
                area.setTop(area.top() + c->height());
                break;
            case TDock::Bottom:
                c->setGeometry(area.left(), area.bottom() + 1 - c->height(), area.width(), c->height());
                area.setBottom(area.bottom() - c->height());
                break;
            case TDock::Left:
                c->setGeometry(area.left(), area.top(), c->width(), area.height());
                area.setLeft(area.left() + c->width());
                break;
            case TDock::Right:
                c->setGeometry(area.right() + 1 - c->width(), area.top(), c->width(), area.height());
                area.setRight(area.right() - c->width());
                break;
            default:
                c->setGeometry(area);
                break;
            }
        }
    }
}

// `before` is the parent's client size before it was scaled: distances to the right
// and bottom edges are scaled from what they were, then measured from the new edges.
void ScaleControl(QWidget* c, QSize before, int m, int d)
{
    auto S = [m, d](int v) { return ScaleValue(v, m, d); };
    QWidget* parent = c->parentWidget();
    const int pw = parent->contentsRect().width();
    const int ph = parent->contentsRect().height();
    const int opw = before.width();
    const int oph = before.height();
    const int left = c->x(), top = c->y(), width = c->width(), height = c->height();
    const unsigned anchors = AnchorsOf(c);
    const TDock dock = DockOf(c);
    int nl = left, nt = top, nw = width, nh = height;

    if (dock == TDock::Fill) return;  // the layout of its parent decides
    if (dock == TDock::Left || dock == TDock::Right) {
        const bool stretched = (dock == TDock::Left && (anchors & AnchorRight)) || (dock == TDock::Right && (anchors & AnchorLeft));
        nw = stretched ? pw - S(opw - width) : S(width);
        if (KeepsWidth(c)) nw = width;
    } else if (dock == TDock::Top || dock == TDock::Bottom) {
        const bool stretched = (dock == TDock::Top && (anchors & AnchorBottom)) || (dock == TDock::Bottom && (anchors & AnchorTop));
        nh = stretched ? ph - S(oph - height) : S(height);
        if (KeepsHeight(c)) nh = height;
    } else {
        if (anchors & AnchorLeft) {
            nl = S(left);
            nw = (anchors & AnchorRight) ? (pw - nl) - S(opw - width - left) : S(width);
            if (KeepsWidth(c)) nw = width;
        } else if (anchors & AnchorRight) {
            nw = KeepsWidth(c) ? width : S(width);
            nl = (pw - nw) - S(opw - width - left);
        } else {
            nl = S(left);
            nw = KeepsWidth(c) ? width : S(width);
        }
        if (anchors & AnchorTop) {
            nt = S(top);
            nh = (anchors & AnchorBottom) ? (ph - nt) - S(oph - height - top) : S(height);
            if (KeepsHeight(c)) nh = height;
        } else if (anchors & AnchorBottom) {
            nh = KeepsHeight(c) ? height : S(height);
            nt = (ph - nh) - S(oph - height - top);
        } else {
            nt = S(top);
            nh = KeepsHeight(c) ? height : S(height);
        }
    }
    c->setGeometry(nl, nt, nw, nh);
}

void ScaleChildren(QWidget* parent, QSize before, int m, int d)
{
    const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* c : children) {
        if (c->isWindow()) continue;
        const QSize own = c->contentsRect().size();
        if (IsDesignedControl(c)) ScaleControl(c, before, m, d);
        ScaleChildren(c, own, m, d);
    }
    DockChildren(parent);
}

} // namespace

void SetDock(QWidget* w, TDock dock) { w->setProperty(DockProperty, int(dock)); }
void SetAnchors(QWidget* w, unsigned anchors) { w->setProperty(AnchorsProperty, anchors); }
TDock DockOf(const QWidget* w) { return TDock(w->property(DockProperty).toInt()); }
unsigned AnchorsOf(const QWidget* w)
{
    const QVariant v = w->property(AnchorsProperty);
    return v.isValid() ? v.toUInt() : unsigned(AnchorLeft | AnchorTop);
}
void SetSizedToText(QWidget* w, bool sized)
{
    w->setProperty(SizedToTextProperty, sized);
    if (auto* label = qobject_cast<QLabel*>(w); label && sized) label->adjustSize();
}

bool RestoreWindowGeometry(const QString& section, QWidget* form, const QString& fileName, bool withPlace)
{
    TWindowGeometry g = ReadWindowGeometry(section, form->geometry(), fileName);
    if (!withPlace) g.Bounds.moveTopLeft(form->geometry().topLeft());
    // The screen the stored place lies on; a place off every screen (one
    // unplugged since) keeps the window where it was put before.
    const QScreen* screen = QGuiApplication::screenAt(g.Bounds.center());
    if (!screen) {
        for (QScreen* s : QGuiApplication::screens())
            if (s->geometry().intersects(g.Bounds)) screen = s;
    }
    QRect bounds = g.Bounds;
    if (screen) {
        const QRect area = screen->geometry();
        bounds = ClampToScreen(g.Bounds.translated(-area.topLeft()), area.size()).translated(area.topLeft());
    } else {
        bounds.moveTopLeft(form->geometry().topLeft());
    }
    form->setGeometry(bounds);
    form->setWindowState(g.Maximized ? Qt::WindowMaximized : Qt::WindowNoState);
    return true;
}

void SaveWindowGeometry(const QString& section, const QWidget* window, const QString& fileName, bool withPlace)
{
    // A maximised window keeps the place and size it goes back to.
    const bool maximized = window->isMaximized();
    const QRect normal = maximized && window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
    TProfileChange profile(fileName.trimmed().isEmpty() ? SettingsFileName() : fileName);
    if (withPlace) {
        profile->WriteInteger(section, QStringLiteral("x"), normal.x());
        profile->WriteInteger(section, QStringLiteral("y"), normal.y());
    }
    profile->WriteInteger(section, QStringLiteral("width"), normal.width());
    profile->WriteInteger(section, QStringLiteral("height"), normal.height());
    profile->WriteBool(section, QStringLiteral("maximized"), maximized);
    profile.Save();
}

bool PlatformPlacesWindows() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void FollowResize(QWidget* window, const QSize& before)
{
    // Scaling by one: every control keeps its size and its distance to the edges it is anchored to.
    ScaleChildren(window, before, 1, 1);
}

void ReplaceFontFamily(QWidget* control, const QString& oldName, const QString& newName)
{
    if (newName == oldName) return;
    const QStringList families = QFontDatabase::families();
    if (!families.contains(newName, Qt::CaseInsensitive)) return;
    const auto children = control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->font().family() == oldName) {
            QFont f = child->font();
            f.setFamily(newName);
            child->setFont(f);
        }
        // A self-sizing label follows its font, also one it inherits.
        if (KeepsWidth(child)) child->adjustSize();
        ReplaceFontFamily(child, oldName, newName);
    }
}

void ScaleWindowToScreen(QWidget* form, int designPpi, int screenPpi)
{
    if (screenPpi == designPpi) return;
    const QSize before = form->contentsRect().size();
    form->resize(ScaleValue(form->width(), screenPpi, designPpi), ScaleValue(form->height(), screenPpi, designPpi));
    ScaleChildren(form, before, screenPpi, designPpi);
}

void ScaleWindowToScreen(QWidget* form, int designPpi)
{
    const QScreen* screen = form->screen();
    ScaleWindowToScreen(form, designPpi, screen ? qRound(screen->logicalDotsPerInch()) : designPpi);
}

void RegisterDesignFonts()
{
    // Wine's faces of the designed fonts, where Wine's fonts are installed (Debian: /usr/share/wine/fonts).
    // Wine's bold Tahoma draws almost like the regular one; without it Qt emboldens the regular face.
    for (const char* name : {"tahoma.ttf", "ms_sans_serif.ttf"}) {
        const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                    QStringLiteral("wine/fonts/") + QLatin1String(name));
        if (!file.isEmpty()) QFontDatabase::addApplicationFont(file);
    }
    // Without them the desktop's usual sans face is wider than the design, and runs
    // captions into each other; the Arial-compatible faces are narrower, so every
    // caption stays whole. Only used where the designed face is missing.
    const QStringList narrowSans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")};
    for (const char* designed : {"Tahoma", "MS Sans Serif"}) QFont::insertSubstitutions(QLatin1String(designed), narrowSans);
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"), {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos")});
}

TWindowGeometry ReadWindowGeometry(const QString& section, const QRect& current, const QString& fileName)
{
    const TProfile profile(fileName.trimmed().isEmpty() ? SettingsFileName() : fileName);
    TWindowGeometry g;
    g.Maximized = profile.ReadBool(section, QStringLiteral("maximized"), false);
    const int x = profile.ReadInteger(section, QStringLiteral("x"), current.left());
    const int y = profile.ReadInteger(section, QStringLiteral("y"), current.top());
    const int height = profile.ReadInteger(section, QStringLiteral("height"), current.height());
    const int width = profile.ReadInteger(section, QStringLiteral("width"), current.width());
    g.Bounds = QRect(x, y, width, height);
    return g;
}

QRect ClampToScreen(QRect bounds, const QSize& screen)
{
    int x = bounds.left(), y = bounds.top(), w = bounds.width(), h = bounds.height();
    if (w > screen.width()) w = screen.width();
    if (h > screen.height()) h = screen.height();
    if (x + w > screen.width()) x = screen.width() - w;
    if (y + h > screen.height()) y = screen.height() - h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    return QRect(x, y, w, h);
}

int ScaleValue(int v, int screenPpi, int designPpi)
{
    return int((qint64(v) * screenPpi + designPpi / 2) / designPpi);
}
