/*
 * Flat, custom-painted controls for the program's frameless skinned windows. The buttons paint
 * their own gradient faces and one-pixel outlines using FillOutline. TSkinButton can close the
 * nearest dialog that contains it with its DialogResult. TSkinProgressFill reports its per-mille
 * value to assistive technology through an accessibility factory that is installed when the first
 * fill is constructed, and it raises a value-change event whenever the value changes. TResizeGrip
 * asks the window system to resize the window, and otherwise tracks the drag itself from press to
 * release; SkinPalette and TListRowDelegate give Qt's stock controls fixed colours and tall enough
 * rows.
 */
#include "gui/SkinControls.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>

namespace {

// A one-pixel outline as four filled strips inside the rectangle.
void FillOutline(QPainter& p, const QRect& r, const QColor& colour)
{
    // QRect::bottom() and right() are the last pixel inside the rectangle, so all four strips stay
    // inside it; for a 10×4 rectangle at the origin, the bottom strip lies at y=3 and the right
    // strip at x=9.
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), colour);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), colour);
}

// The progress fill as assistive technology sees it: a progress bar with its value.
class TProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TProgressAccessible(TSkinProgressFill* fill) : QAccessibleWidget(fill, QAccessible::ProgressBar) {}
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Handing out the value interface is what lets a screen reader read currentValue and its
        // range.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? Fill()->text() : QAccessibleWidget::text(t);
    }
    QRect rect() const override
    {
        const QWidget* outline = Fill()->Outline;
        // With no outline, or a hidden one, the fill reports its own area instead.
        if (!outline || !outline->isVisible()) return QAccessibleWidget::rect();
        return QRect(outline->mapToGlobal(QPoint(0, 0)), outline->size());
    }
    // Per mille becomes per cent, so a fill at 457 reads 45.7.
    QVariant currentValue() const override { return Fill()->PerMille() / 10.0; }
    // The value is read-only: assistive technology cannot set it.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.1; }

private:
    TSkinProgressFill* Fill() const { return static_cast<TSkinProgressFill*>(widget()); }
};

// Qt asks this factory about every object it wraps. Returning null for any class name other than
// TSkinProgressFill leaves those objects to the other factories and to Qt's default handling.
QAccessibleInterface* SkinAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TSkinProgressFill") && object && object->isWidgetType())
        return new TProgressAccessible(static_cast<TSkinProgressFill*>(object));
    return nullptr;
}

} // namespace

TSkinProgressFill::TSkinProgressFill(const QString& caption, QWidget* parent) : QLabel(caption, parent)
{
    // A function-local static is initialised exactly once, so the factory is installed once per
    // process however many fills are created.
    static const bool installed = [] {
        QAccessible::installFactory(SkinAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void TSkinProgressFill::SetPerMille(int perMille)
{
    // Returning early on an unchanged value means that no change event is raised for it.
    if (perMille == perMille_) return;
    perMille_ = perMille;
    QAccessibleValueChangeEvent changed(this, perMille / 10.0);
    QAccessible::updateAccessibility(&changed);
}

TSkinButton::TSkinButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The modal result goes to the dialog before the click handlers run.
    connect(this, &QPushButton::clicked, this, [this] {
        // A DialogResult of 0 leaves any dialog open, so the click only runs its actions.
        if (DialogResult == 0) return;
        // The loop closes only the nearest QDialog among the button's ancestors; with none, the
        // click just runs its actions.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(w)) {
                dialog->done(DialogResult);
                return;
            }
        }
    });
}

// Left empty so that a click never toggles the checked state of a checkable button.
void TSkinButton::nextCheckState() {}

void TSkinButton::SetCaptionColour(const QColor& colour)
{
    caption_ = colour;
    update();
}

void TSkinButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const bool down = isDown();
    // A disabled button never lights up, even under the mouse.
    const bool hot = underMouse() && isEnabled();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, down ? QColor(0xC8, 0xD8, 0xF0) : hot ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xF4, 0xF7, 0xFC));
    g.setColorAt(1, down ? QColor(0xE4, 0xEE, 0xFA) : QColor(0xD8, 0xE4, 0xF4));
    // These stops overwrite both of the stops set above, so a disabled button is always grey
    // whether it is pressed or hovered.
    if (!isEnabled()) {
        g.setColorAt(0, QColor(0xF2, 0xF2, 0xF2));
        g.setColorAt(1, QColor(0xE4, 0xE4, 0xE4));
    }
    p.fillRect(r, g);
    // The outline colour is chosen by state in order: disabled first, then focused, then normal.
    FillOutline(p, rect(), !isEnabled() ? QColor(0xB8, 0xB8, 0xB8) : hasFocus() ? QColor(0x39, 0x7D, 0xBC) : QColor(0x90, 0xA8, 0xC8));
    if (hasFocus() && isEnabled()) {
        // Also seen where the button sits on a panel of its border colour (the header).
        p.setPen(QPen(caption_, 1, Qt::DotLine));
        p.drawRect(r.adjusted(2, 2, -2, -2));
    }
    p.setPen(isEnabled() ? caption_ : QColor(0xA0, 0xA0, 0xA0));
    p.setFont(font());
    // When pressed, the caption shifts one pixel right and one down; TextShowMnemonic underlines
    // the character after an ampersand.
    p.drawText(rect().translated(down ? 1 : 0, down ? 1 : 0), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

TSkinCaptionButton::TSkinCaptionButton(TGlyph glyph, QWidget* parent) : QPushButton(parent), glyph_(glyph)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Clicking these buttons never takes the keyboard focus away from the window's controls.
    setFocusPolicy(Qt::NoFocus);
}

void TSkinCaptionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    const bool hot = underMouse();
    // Closing warns in red; minimising only lightens.
    const QColor face = glyph_ == TGlyph::Close
                            ? (isDown() ? QColor(0x9E, 0x20, 0x20) : hot ? QColor(0xD0, 0x40, 0x40) : QColor(0x39, 0x7D, 0xBC))
                            : (isDown() ? QColor(0x2A, 0x5E, 0x8E) : hot ? QColor(0x5A, 0x98, 0xD0) : QColor(0x39, 0x7D, 0xBC));
    p.fillRect(r, face);
    QPen pen(Qt::white, 2);
    p.setPen(pen);
    // The glyph is inset 6 pixels at the sides and 5 at top and bottom; for a 30×20 button, r is
    // 29×19, so the glyph box spans x 6 to 23 and y 5 to 14.
    const QRectF glyph = QRectF(r).adjusted(6, 5, -6, -5);
    if (glyph_ == TGlyph::Close) {
        p.drawLine(glyph.topLeft(), glyph.bottomRight());
        p.drawLine(glyph.topRight(), glyph.bottomLeft());
    } else {
        p.drawLine(QPointF(glyph.left(), glyph.bottom()), glyph.bottomRight());
    }
}

void TSkinProgressFill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QFontMetrics metrics(font());
    // The caption needs 2 pixels to spare: text 40 wide in a fill 41 wide is left out, while the
    // background is still painted.
    if (metrics.boundingRect(text()).width() + 2 > width()) return;
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, text());
}

void TSkinFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    FillOutline(p, rect(), palette().color(QPalette::WindowText));
}

TResizeGrip::TResizeGrip(Qt::Edges edges, QWidget* window) : QWidget(window), edges_(edges)
{
    const bool across = edges & (Qt::LeftEdge | Qt::RightEdge), down = edges & (Qt::TopEdge | Qt::BottomEdge);
    // A corner gets a diagonal cursor: the top-left and bottom-right corners share one diagonal,
    // and the other two corners share the other.
    if (across && down)
        setCursor(edges == (Qt::BottomEdge | Qt::RightEdge) || edges == (Qt::TopEdge | Qt::LeftEdge) ? Qt::SizeFDiagCursor
                                                                                                  : Qt::SizeBDiagCursor);
    else setCursor(across ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

void TResizeGrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    QWidget* form = window();
    // When the platform takes the resize, resizing_ stays false and the move and release events go
    // to QWidget.
    if (form->windowHandle() && form->windowHandle()->startSystemResize(edges_)) return;
    // No window manager to ask: follow the mouse ourselves.
    resizing_ = true;
    // Global positions are used because the window, and the grip inside it, move when the left or
    // top edge is dragged.
    pressedAt_ = event->globalPosition().toPoint();
    startGeometry_ = form->geometry();
}

void TResizeGrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!resizing_) return QWidget::mouseMoveEvent(event);
    QWidget* form = window();
    const QPoint moved = event->globalPosition().toPoint() - pressedAt_;
    const QSize least = form->minimumSize();
    QRect r = startGeometry_;
    if (edges_ & Qt::RightEdge) r.setWidth(std::max(least.width(), r.width() + moved.x()));
    if (edges_ & Qt::BottomEdge) r.setHeight(std::max(least.height(), r.height() + moved.y()));
    // The right edge stays fixed while the left edge moves, capped so the width never drops below
    // the minimum: left 100 and right 499 with a minimum width of 300, dragged 150 to the right,
    // gives min(250, 200) = 200, so the width is 300.
    if (edges_ & Qt::LeftEdge) r.setLeft(std::min(r.left() + moved.x(), r.right() + 1 - least.width()));
    if (edges_ & Qt::TopEdge) r.setTop(std::min(r.top() + moved.y(), r.bottom() + 1 - least.height()));
    form->setGeometry(r);
}

void TResizeGrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (!resizing_) return QWidget::mouseReleaseEvent(event);
    resizing_ = false;
}

QPalette SkinPalette(const QColor& face)
{
    // Qt's own light palette, on the window's face.
    const QPalette derived(QColor(0xEF, 0xEF, 0xEF), face);
    QPalette palette;
    // Every role set on its own, so that none is taken from the desktop's palette.
    for (int group = 0; group < int(QPalette::NColorGroups); ++group)
        for (int role = 0; role < int(QPalette::NColorRoles); ++role)
            palette.setBrush(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                             derived.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8C, 0xC6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Only the Disabled group gets this grey; the call above sets Highlight in every group.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x91, 0x91, 0x91));
    palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xDC));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Link, QColor(0x00, 0x00, 0xFF));
    return palette;
}

QSize TListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // From the top of an accented capital to the bottom of the deepest descender.
    const QRectF ink = QFontMetricsF(option.font).tightBoundingRect(QStringLiteral("\u00C5\u00C9gjpqy|"));
    // The row is at least the ink height rounded up, plus 2: ink 17.3 pixels high gives 20, if the
    // base hint is lower.
    size.setHeight(std::max(size.height(), int(std::ceil(ink.height())) + 2));
    return size;
}
