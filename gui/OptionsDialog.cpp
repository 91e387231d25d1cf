/*
 * Builds and runs a modal options dialog for an MP3 encoder. Widgets are placed at fixed designed
 * coordinates across five tab pages, and a rules object decides which of them are enabled whenever
 * one of the governing boxes or radios toggles. Settings come in through SettingsToControls, which
 * fills every control while the toggle handlers are muted. ReadControls gathers the controls into
 * one TOptionsControls record, which feeds both the live option preview and the store on OK.
 * Frequency edits are checked when they lose focus, and checked again with the custom options
 * before OK may close the dialog. RunOptionsDialog and EditAndSaveOptions wrap the dialog so that
 * a caller gets edited settings back and only the dialog's own parts of the stored settings are
 * replaced and saved.
 */
#include "gui/OptionsDialog.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProxyStyle>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QStyleOptionFocusRect>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QValidator>
#include <algorithm>
#include <array>
#include <memory>

#include "settings/LameArguments.h"
#include "settings/SettingsStore.h"
#include "gui/FormWidgets.h"
#include "core/MessageDialog.h"
#include "gui/SkinControls.h"

namespace {

// Converts a UTF-8 literal to a QString with no translation lookup; used for object names and for
// resample captions that are shown exactly as written.
QString L(const char* text) { return QString::fromUtf8(text); }

// A caption in the user's language; the English text is its source.
QString Tr(const char* text) { return *text ? QCoreApplication::translate("TOptionsDialog", text) : QString(); }

// Hints are written with Windows line breaks; a tooltip wants '\n'.
QString Hint(const char* text) { return Tr(text).replace(QLatin1String("\r\n"), QLatin1String("\n")); }

// Disabled-looking text that still reads on the dialog's grey face.
const QColor GrayText(0x6D, 0x6D, 0x6D);

// Only the Active and Inactive roles are overridden, so a greyed widget still takes the Disabled
// WindowText colour from the dialog palette.
void SetTextColor(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Active, QPalette::WindowText, color);
    p.setColor(QPalette::Inactive, QPalette::WindowText, color);
    w->setPalette(p);
}

// Setting the Window role alone shows nothing on a plain QWidget; autoFillBackground makes Qt
// paint that colour behind the children.
void SetBackground(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Limits what the user types, not what the program shows: QLineEdit::setMaxLength
// would also cut a longer stored value such as "11.025" when it is shown.
class TMaxLengthValidator final : public QValidator {
public:
    TMaxLengthValidator(int maxLength, QObject* parent) : QValidator(parent), maxLength_(maxLength) {}
    // Only the length is tested, never the characters, and the cursor position is ignored. Text
    // put in with setText is not validated, so a stored value longer than the limit still shows. A
    // keystroke that would make it longer than maxLength_ is refused as Invalid.
    State validate(QString& input, int&) const override { return input.size() <= maxLength_ ? Acceptable : Invalid; }

private:
    int maxLength_;
};

// Tabs as narrow as it takes for all five titles to fit the dialog's width,
// whatever the style and the font. The titles are drawn here in the room the
// tab was sized for: a style that is itself a proxy (a desktop's) would lay
// its label out by its own wider padding and cut the title.
class TTabBarStyle final : public QProxyStyle {
public:
    // Bounds, in pixels, for the horizontal space each tab gets beside its title.
    static constexpr int WidestPadding = 12;
    static constexpr int NarrowestPadding = 4;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // qobject_cast gives null when the widget is not a tab bar, and Padding then falls back to
        // WidestPadding.
        if (metric == PM_TabBarTabHSpace) return Padding(qobject_cast<const QTabBar*>(widget));
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // Only a real tab option with the whole-tab or label element is drawn here; every other
        // element, including shapes, goes to the proxy's usual path.
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (!tab || (element != CE_TabBarTab && element != CE_TabBarTabLabel))
            return QProxyStyle::drawControl(element, option, painter, widget);
        // The whole-tab element is split into the base style's shape plus the label drawn below,
        // so the base style never lays out the label with its own padding; the label-only element
        // skips the shape.
        if (element == CE_TabBarTab) baseStyle()->drawControl(CE_TabBarTabShape, option, painter, widget);
        QRect room = tab->rect;
        // An unselected tab sits lower by the style's vertical shift, so its title is moved down
        // with it.
        if (!(tab->state & State_Selected))
            room.translate(0, pixelMetric(PM_TabBarTabShiftVertical, option, widget));
        // The ampersand in titles such as "&General" is underlined only when the style asks for
        // shortcut underlines; otherwise it is hidden but still not drawn as a character.
        const int mnemonic = styleHint(SH_UnderlineShortcut, option, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
        // The title is centred in the whole tab rectangle, the same room Padding sized, instead of
        // a label rectangle the style would shrink by its own margins.
        drawItemText(painter, room, Qt::AlignCenter | mnemonic, tab->palette, tab->state & State_Enabled, tab->text,
                     QPalette::WindowText);
        if (tab->state & State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Copies the common option fields (state, palette, direction, font metrics) into the
            // focus-rect option, since a tab option cannot be passed where a focus-rect option is
            // expected.
            focus.QStyleOption::operator=(*option);
            const int textWidth = tab->fontMetrics.size(Qt::TextShowMnemonic, tab->text).width();
            // The focus frame hugs the text with 2 px on each side and 3 px off the top and
            // bottom. For a 60 px title in an 80 x 20 tab at x 0: centre x is 39, so the frame is
            // x 7, width 64, y 3, height 14.
            focus.rect = QRect(room.center().x() - textWidth / 2 - 2, room.top() + 3, textWidth + 4, room.height() - 6);
            baseStyle()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
        }
    }

private:
    // The room left beside the titles, shared among the tabs.
    static int Padding(const QTabBar* bar)
    {
        // A bar with no parent or no tabs has no width to share out, so the widest padding is
        // used.
        const QWidget* holder = bar ? bar->parentWidget() : nullptr;
        if (!holder || bar->count() == 0) return WidestPadding;
        int titles = 0;
        // TextShowMnemonic measures the title without its ampersand, matching what drawControl
        // draws.
        for (int i = 0; i < bar->count(); ++i) titles += bar->fontMetrics().size(Qt::TextShowMnemonic, bar->tabText(i)).width();
        // A few pixels per tab for the style's own frame around each.
        const int spare = holder->width() - titles - 4 * bar->count();
        // Spare room is split evenly and clamped. Example: a 343 px holder and five titles of 250
        // px leave 343 - 250 - 20 = 73, so 73 / 5 = 14, clamped to 12. Titles of 310 px leave 13,
        // and 13 / 5 = 2 becomes 4. A negative spare also ends at 4.
        return std::clamp(spare / bar->count(), NarrowestPadding, WidestPadding);
    }
};

// Geometry at 96 pixels per inch, as the dialog is designed.
template <class W>
W* Place(W* w, int x, int y, int width, int height, const char* name)
{
    // Returns the same pointer with its own type so a caller can keep configuring it. Coordinates
    // are the 96-dpi design; FinishSetup scales the whole window afterwards.
    w->setGeometry(x, y, width, height);
    w->setObjectName(L(name));
    return w;
}

} // namespace

// ---------------------------------------------------------------------------

TOptionsGroup::TOptionsGroup(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void TOptionsGroup::SetCaptionGrey(bool grey)
{
    // Repaints only when the state really changes, since ApplyRules calls this for every ruled
    // group on every toggle.
    if (captionGrey_ == grey) return;
    captionGrey_ = grey;
    update();
}

// While groupEnabled_ is false the shortcut event is reported as handled, so the group's caption
// mnemonic cannot move focus into it. ApplyRules passes the rule result to SetGroupEnabled instead
// of disabling the group widget itself.
bool TOptionsGroup::event(QEvent* e)
{
    // A greyed group does not take its mnemonic.
    if (e->type() == QEvent::Shortcut && !groupEnabled_) return true;
    return QGroupBox::event(e);
}

// Draws the frame and caption through the style as QGroupBox does, but a grey caption gets
// GrayText in both the palette and the option's textColor, so the result is grey whichever of the
// two the style reads.
void TOptionsGroup::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    if (captionGrey_) {
        option.palette.setColor(QPalette::WindowText, GrayText);
        option.textColor = GrayText;
    }
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

// ---------------------------------------------------------------------------

TSpinField::TSpinField(QWidget* parent) : QSpinBox(parent)
{
    // A typed value out of range becomes the nearest bound when the field is left.
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

// Reads the typed text instead of value(), so a number not yet committed by leaving the field
// still counts. It is clamped to the range. Text that is not a number falls back to the minimum.
// Example: range 0..64 and "80" typed gives 64; the special text shown at 0, such as "one per
// core", is not a number and also gives 0.
int TSpinField::Value() const
{
    bool ok = false;
    const int v = cleanText().toInt(&ok);
    return ok ? qBound(minimum(), v, maximum()) : minimum();
}

// With the text read-only, only the arrows, arrow keys and wheel change the value, so no
// out-of-range or malformed number can be typed.
void TSpinField::SetArrowsOnly() { lineEdit()->setReadOnly(true); }

// ---------------------------------------------------------------------------

TOptionsDialog::TOptionsDialog(QWidget* owner, const TSettings& settings, IMessagePresenter& presenter)
    : QDialog(owner), settings_(settings), presenter_(presenter)
{
    // The folder chooser is a replaceable function member; the default is the platform directory
    // dialog listing folders only, which returns an empty string on cancel.
    BrowseForFolder = [](QWidget* parent, const QString& caption, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
    };
    // Order matters: ConnectRules indexes and connects widgets that BuildControls creates, and
    // FinishSetup scales and fixes a window that must already be complete.
    BuildControls();
    ConnectRules();
    FinishSetup();
}

TOptionsDialog::~TOptionsDialog() = default;

void TOptionsDialog::BuildControls()
{
    setObjectName(QStringLiteral("FormLameOptions"));
    setWindowTitle(Tr(QT_TRANSLATE_NOOP("TOptionsDialog", "Mp3 Encoder Options")));
    // Designed size at 96 dpi; FinishSetup scales it and then fixes it.
    resize(343, 389);

    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setBold(false);  // explicit, so that controls inside a bold group stay normal
    setFont(font);
    QFont bold = font;
    bold.setBold(true);

    // The skin's grey face, with colours that read on it under any desktop palette.
    QPalette p = SkinPalette(ColorFromBgr(14079702));
    // Every disabled text role gets the same GrayText as a greyed group caption, so a disabled
    // control and a greyed group look alike on the grey face.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, GrayText);
    setPalette(p);

    // Each factory translates its caption with Tr, where an empty text gives an empty string
    // without any lookup; the bitrate labels start empty that way.
    auto label = [](QWidget* parent, const char* text, int x, int y, int w, int h, const char* name) {
        return Place(new QLabel(Tr(text), parent), x, y, w, h, name);
    };
    auto check = [](QWidget* parent, const char* text, int x, int y, int w, int h, const char* name) {
        return Place(new QCheckBox(Tr(text), parent), x, y, w, h, name);
    };
    // Captures the bold font by reference; children of the group are reset to the normal font
    // after all pages are built.
    auto group = [&](QWidget* parent, const char* title, int x, int y, int w, int h, const char* name) {
        auto* g = Place(new TOptionsGroup(Tr(title), parent), x, y, w, h, name);
        g->setFont(bold);
        return g;
    };
    // Every combo item goes through Tr, the digit items of the q-level list included; their order
    // is the stored index, so reordering items changes what a stored setting means.
    auto combo = [](QWidget* parent, std::initializer_list<const char*> items, int x, int y, int w, const char* name) {
        auto* c = Place(new QComboBox(parent), x, y, w, 22, name);
        for (const char* item : items) c->addItem(Tr(item));
        return c;
    };
    auto edit = [](QWidget* parent, int x, int y, int w, const char* name) {
        return Place(new QLineEdit(parent), x, y, w, 21, name);
    };
    auto trackBar = [](QWidget* parent, int x, int y, int w, const char* name) {
        auto* t = Place(new QSlider(Qt::Horizontal, parent), x, y, w, 24, name);
        // 1..18 is only the design-time range; FinishSetup raises the maximum to BitratePositions,
        // and until then setValue clamps into 1..18.
        t->setRange(1, 18);
        // PageUp, PageDown and a click on the groove move three positions at a time.
        t->setPageStep(3);
        t->setTickPosition(QSlider::TicksBelow);
        t->setTickInterval(1);
        return t;
    };

    // Banner and header.
    Banner = Place(new QWidget(this), 0, 0, 343, 40, "PanelBanner");
    SetDock(Banner, TDock::Top);
    SetBackground(Banner, ColorFromBgr(12352825));
    BannerText = label(Banner, "Quillmere 1.1", 8, 10, 200, 20, "LabelBanner");
    QFont bannerFont(QStringLiteral("Times New Roman"));
    bannerFont.setPixelSize(16);
    bannerFont.setBold(true);
    BannerText->setFont(bannerFont);
    // White is fixed instead of taken from the palette, so the banner text keeps its colour under
    // any desktop theme.
    SetTextColor(BannerText, Qt::white);

    Header = Place(new QWidget(this), 0, 40, 343, 24, "PanelHeader");
    SetDock(Header, TDock::Top);
    SetBackground(Header, ColorFromBgr(14727287));
    HeaderTitle = label(Header, QT_TRANSLATE_NOOP("TOptionsDialog", "Encoder Setting"), 8, 4, 122, 16, "LabelHeader");
    QFont headerFont = bold;
    headerFont.setPixelSize(13);
    HeaderTitle->setFont(headerFont);
    // A 2 px sunken vertical line separating the header title from the note beside it.
    HeaderDivider = Place(new QFrame(Header), 134, 4, 2, 16, "BevelHeader");
    HeaderDivider->setFrameShape(QFrame::VLine);
    HeaderDivider->setFrameShadow(QFrame::Sunken);
    HeaderNote = label(Header, QT_TRANSLATE_NOOP("TOptionsDialog", "For Advanced user only"), 142, 5, 193, 14, "LabelInfo");
    HeaderNote->setFont(bold);
    // Black is fixed so the note does not follow the palette's WindowText.
    SetTextColor(HeaderNote, Qt::black);

    Tabs = Place(new QTabWidget(this), 0, 64, 343, 254, "PageControl");
    SetDock(Tabs, TDock::Fill);
    // QWidget::setStyle does not take ownership of a style, so parenting it to the tab bar makes
    // it be deleted together with the bar.
    auto* tabStyle = new TTabBarStyle;
    tabStyle->setParent(Tabs->tabBar());
    Tabs->tabBar()->setStyle(tabStyle);
    // Pages are created without a parent; addTab reparents each into the tab widget, which then
    // owns it.
    auto page = [&](const char* caption, const char* name) {
        auto* w = new QWidget;
        w->setObjectName(L(name));
        Tabs->addTab(w, Tr(caption));
        return w;
    };
    // Each ampersand marks the tab's mnemonic; the five pages are added in this order, so index 0
    // is General.
    GeneralPage = page(QT_TRANSLATE_NOOP("TOptionsDialog", "&General"), "TabSheetGeneral");
    AdvancedPage = page(QT_TRANSLATE_NOOP("TOptionsDialog", "&Advanced"), "TabSheetAdvanced");
    VbrPage = page(QT_TRANSLATE_NOOP("TOptionsDialog", "&VBR"), "TabSheetVBR");
    ExpertPage = page(QT_TRANSLATE_NOOP("TOptionsDialog", "&Expert"), "TabSheetExpert");
    AudioPage = page(QT_TRANSLATE_NOOP("TOptionsDialog", "Audio &Processing"), "TabSheetAudio");

    // "&General". Pages are 339 x 205 inside the tab frame.
    QWidget* t = GeneralPage;
    BitrateGroup = group(t, QT_TRANSLATE_NOOP("TOptionsDialog", "&Bitrate"), 6, 4, 180, 100, "GroupBoxBitrate");
    // Empty until OnBitrateMoved writes the caption for the slider's position.
    BitrateLabel = label(BitrateGroup, "", 10, 20, 160, 14, "LabelBitrate");
    BitrateSlider = trackBar(BitrateGroup, 6, 35, 168, "TrackBarBitrate");
    PoorQualityLabel = label(BitrateGroup, QT_TRANSLATE_NOOP("TOptionsDialog", "poor quality"), 10, 61, 80, 14, "LabelPoorQuality");
    GoodQualityLabel = label(BitrateGroup, QT_TRANSLATE_NOOP("TOptionsDialog", "good quality"), 90, 61, 80, 14, "LabelGoodQuality");
    // Right-aligned so the right-hand pair of captions ends at the far end of the slider.
    GoodQualityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SmallFileLabel = label(BitrateGroup, QT_TRANSLATE_NOOP("TOptionsDialog", "small file"), 10, 77, 80, 14, "LabelSmallFile");
    BigFileLabel = label(BitrateGroup, QT_TRANSLATE_NOOP("TOptionsDialog", "big file"), 90, 77, 80, 14, "LabelBigFile");
    BigFileLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetAnchors(GoodQualityLabel, AnchorTop | AnchorRight);
    SetAnchors(BigFileLabel, AnchorTop | AnchorRight);

    ModeGroup = group(t, QT_TRANSLATE_NOOP("TOptionsDialog", "&Mode"), 192, 4, 141, 48, "GroupBoxMode");
    // ReadControls stores the current index, so Stereo is 0, Joint Stereo 1, Forced Joint Stereo
    // 2, Mono 3 and Default 4.
    ModeList = combo(ModeGroup, {QT_TRANSLATE_NOOP("TOptionsDialog", "Stereo"), QT_TRANSLATE_NOOP("TOptionsDialog", "Joint Stereo"), QT_TRANSLATE_NOOP("TOptionsDialog", "Forced Joint Stereo"), QT_TRANSLATE_NOOP("TOptionsDialog", "Mono"), QT_TRANSLATE_NOOP("TOptionsDialog", "Default")}, 10, 20,
                         121, "ComboBoxMode");
    PriorityGroup = group(t, QT_TRANSLATE_NOOP("TOptionsDialog", "Thread Priority"), 192, 56, 141, 48, "GroupBoxPriority");
    // Also stored by index: Idle 0, Normal 1, High 2, Realtime 3.
    PriorityList = combo(PriorityGroup, {QT_TRANSLATE_NOOP("TOptionsDialog", "Idle"), QT_TRANSLATE_NOOP("TOptionsDialog", "Normal"), QT_TRANSLATE_NOOP("TOptionsDialog", "High"), QT_TRANSLATE_NOOP("TOptionsDialog", "Realtime")}, 10, 20, 121, "ComboBoxPriority");

    OutputFolderGroup = group(t, QT_TRANSLATE_NOOP("TOptionsDialog", "Ou&tput directory"), 6, 110, 327, 92, "GroupBoxOutputDir");
    // Both radios share OutputFolderGroup as parent, so Qt makes them auto-exclusive: checking one
    // unchecks the other.
    SameFolderRadio =
        Place(new QRadioButton(Tr(QT_TRANSLATE_NOOP("TOptionsDialog", "Same as &input directory")), OutputFolderGroup), 10, 20, 300, 18, "RadioButtonInputDir");
    FolderBelowRadio =
        Place(new QRadioButton(Tr(QT_TRANSLATE_NOOP("TOptionsDialog", "&use below:")), OutputFolderGroup), 10, 40, 300, 18, "RadioButtonOutputDir");
    // Per its tooltip an empty field is allowed; ChooseOutputFolder treats a blank field as having
    // no start folder.
    OutputFolderField = edit(OutputFolderGroup, 10, 62, 281, "EditOutputDir");
    OutputFolderField->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "if you leave this field empty, \r\nthe output file will be created in the \r\n"
                                   "folder of the source file")));
    SetAnchors(OutputFolderField, AnchorLeft | AnchorTop | AnchorRight);
    BrowseOutputFolderButton = Place(new QToolButton(OutputFolderGroup), 295, 62, 22, 21, "SpeedButtonOutputDir");
    // The folder icon comes from the dialog's own style.
    BrowseOutputFolderButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BrowseOutputFolderButton->setAutoRaise(true);
    SetAnchors(BrowseOutputFolderButton, AnchorTop | AnchorRight);
    // Sits on the page outside any group and has no entry in the rule table, so ApplyRules never
    // greys it.
    QuietErrorsBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "Report failures in the list and go on"), 14, 206, 300, 18, "CheckBoxQuietErrors");
    QuietErrorsBox->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "A file that cannot be converted is marked in the list\r\n"
                                         "and named at the end, without stopping the batch.")));

    // "&Advanced"
    t = AdvancedPage;
    OptimizationGroup = group(t, QT_TRANSLATE_NOOP("TOptionsDialog", "Opti&mization"), 6, 4, 160, 48, "GroupBoxOptimization");
    // Stored by index: None 0, Speed 1, Quality 2.
    OptimizationList = combo(OptimizationGroup, {QT_TRANSLATE_NOOP("TOptionsDialog", "None"), QT_TRANSLATE_NOOP("TOptionsDialog", "Speed"), QT_TRANSLATE_NOOP("TOptionsDialog", "Quality")}, 10, 20, 140, "ComboBoxOptimization");
    JobsGroup = group(t, QT_TRANSLATE_NOOP("TOptionsDialog", "Simultaneous files"), 172, 4, 161, 48, "GroupBoxJobs");
    JobsSpin = Place(new TSpinField(JobsGroup), 10, 20, 141, 21, "SpinEditJobs");
    // The minimum 0 is shown as the special text set below, and Value() also reads that text back
    // as 0.
    JobsSpin->setRange(0, 64);
    // 0 is the default: as many as the machine has cores.
    JobsSpin->setSpecialValueText(Tr(QT_TRANSLATE_NOOP("TOptionsDialog", "one per core")));
    JobsSpin->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "How many files are converted at once.")));
    OptionsGroup = group(t, QT_TRANSLATE_NOOP("TOptionsDialog", "Options"), 6, 58, 327, 46, "GroupBoxOptions");
    // Ruled: the rule table greys it when the rules say so, along with the rest of OptionsGroup.
    CrcBox = check(OptionsGroup, QT_TRANSLATE_NOOP("TOptionsDialog", "&Include CRC-Checksums"), 10, 21, 300, 18, "CheckBoxCRC");
    CrcBox->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "Turns on CRC error protection, however, it takes \r\n"
                                 "16 bits per frame that would otherwise be used for encoding.")));
    FlagsGroup = group(t, QT_TRANSLATE_NOOP("TOptionsDialog", "Flags"), 6, 110, 327, 66, "GroupBoxFlags");
    CopyBox = check(FlagsGroup, QT_TRANSLATE_NOOP("TOptionsDialog", "&Copy"), 10, 21, 300, 18, "CheckBoxCopy");
    CopyBox->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "mark the encoded file as a copy")));
    CopyrightBox = check(FlagsGroup, QT_TRANSLATE_NOOP("TOptionsDialog", "Copy&right"), 10, 41, 300, 18, "CheckBoxCopyright");
    CopyrightBox->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "mark the encoded file as copyrighted")));
    // Not an encoder switch: it stays usable with only custom options.
    CopyTagsBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "Copy &tags from the source"), 14, 182, 300, 18, "CheckBoxCopyTags");
    CopyTagsBox->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "Title, artist, album and the rest go into the MP3;\r\n"
                                      "tags set in the custom options win.")));
    // Scaling is an encoder option: greyed with only custom options.
    NormalizeBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "&Normalize loudness"), 14, 202, 300, 18, "CheckBoxNormalize");
    NormalizeBox->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "Scales the sound to -18 LUFS, its true peak at most -1 dBTP,\r\n"
                                       "for players that ignore ReplayGain tags.")));
    // Has no entry in the rule table, so no rule greys it.
    SplitChaptersBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "One MP3 per c&hapter"), 14, 222, 300, 18, "CheckBoxSplitChapters");
    SplitChaptersBox->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "A source with chapters becomes one MP3 per chapter,\r\n"
                                           "in a folder named after the source.")));

    // "&VBR"
    t = VbrPage;
    VbrBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "E&nable Variable Bitrate (VBR)"), 8, 10, 250, 18, "CheckBoxVBR");
    // One hint shared by the maximum-bitrate label and its slider, so both explain the same thing
    // on hover.
    const QString maxBitrateHint = Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "The \"normal\" Bitrate on the \"General\" tab\r\nspecifies the minimum bitrate to "
                                        "be used for VBR.\r\nHowever, during silence, the smallest frame size \r\n"
                                        "available will be used."));
    VbrMaxBitrateGroup = group(t, QT_TRANSLATE_NOOP("TOptionsDialog", "&Maximum VBR Bitrate"), 6, 36, 160, 68, "GroupBoxVbrMaxBitrate");
    // Empty until OnVbrMaxBitrateMoved writes the caption for the slider's position.
    VbrMaxBitrateLabel = label(VbrMaxBitrateGroup, "", 10, 21, 142, 14, "LabelVbrMaxBitrate");
    VbrMaxBitrateLabel->setToolTip(maxBitrateHint);
    VbrMaxBitrateSlider = trackBar(VbrMaxBitrateGroup, 6, 38, 146, "TrackBarVbrMaxBitrate");
    VbrMaxBitrateSlider->setToolTip(maxBitrateHint);
    // The group's explanation stands beside it: inside, it would make the group too tall for the page.
    VbrHelpText = label(t,
                         QT_TRANSLATE_NOOP("TOptionsDialog", "The \"normal\" bitrate on the \"General\" tab specifies the minimum bitrate to be used for "
                         "VBR. However, during silence, the smallest frame size available will be used."),
                         174, 36, 159, 80, "LabelVbrHelp");
    // Wraps inside its fixed 159 x 80 box, top-left aligned, so long or translated text flows down
    // instead of being cut at the side.
    VbrHelpText->setWordWrap(true);
    VbrHelpText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    VbrDisableTagBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "D&isable writing of the VBR Tag"), 8, 120, 200, 18, "CheckBoxVBRDisableTag");
    VbrDisableTagBox->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "This tag in embedded in frame 0 of the MP3 file. \r\nIt lets VBR aware "
                                           "players correctly seek and \r\ncompute playing times of VBR files.")));
    VbrStrictMinBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "strictly en&force minimum bitrate"), 8, 139, 200, 18, "CheckBoxVBRStrictMin");
    VbrStrictMinBox->setToolTip(
        Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "Without this option, the minimum bitrate \r\nwill be ignored for passages of analog silence.")));
    VbrUseAbrBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "&use ABR instead of VBR"), 8, 158, 200, 18, "CheckBoxVBRUseABR");
    VbrUseAbrBox->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "uses average bitrate encoding (aka Safe VBR)\r\nturns on encoding with a "
                                       "targeted average bitrate of n kbits, \r\nallowing to use frames of different sizes")));
    AbrTargetLabel = label(t, QT_TRANSLATE_NOOP("TOptionsDialog", "&Target bitrate for ABR:"), 27, 181, 124, 14, "LabelABRTarget");
    AbrTargetSpin = Place(new TSpinField(t), 154, 177, 52, 22, "SpinEditVBRABRTargetBitrate");
    // A typed value outside 4..310 becomes the nearest bound on leaving, and Value() clamps the
    // same way.
    AbrTargetSpin->setRange(4, 310);
    VbrQualityGroup = group(t, QT_TRANSLATE_NOOP("TOptionsDialog", "&Quality"), 214, 118, 119, 48, "GroupBoxVBRQuality");
    VbrQualitySpin = Place(new TSpinField(VbrQualityGroup), 10, 20, 60, 22, "SpinEditVBRQuality");
    VbrQualitySpin->setRange(0, 9);
    // Quality 0..9 can only be stepped, never typed.
    VbrQualitySpin->SetArrowsOnly();
    VbrQualitySpin->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "default=4\r\n0=highest quality")));
    // The label's &T mnemonic moves focus to the spin box beside it.
    AbrTargetLabel->setBuddy(AbrTargetSpin);

    // "&Expert"
    t = ExpertPage;
    DifferentBlockTypesBox =
        check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "allo&w block types to differ between channels"), 8, 6, 323, 18, "CheckBoxDifferentBlockTypes");
    DifferentBlockTypesBox->setToolTip(
        Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "Allows the left and right channels to use different block types.\r\nNormally this is not allowed, only "
             "because the FhG encoder does\r\nnot seem to allow it either.")));
    DisableFilteringBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "disable all &filtering"), 8, 24, 323, 18, "CheckBoxDisableFiltering");
    DisableFilteringBox->setToolTip(
        Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "Without, LAME will automatically apply various types of lowpass\r\nfilters.  This is because the high "
             "frequency coefficients can take up\r\na lot of bits that would be better used for lower, more "
             "important\r\nfrequencies.")));
    NoResBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "disable bit &reservoir"), 8, 42, 323, 18, "CheckBoxNoRes");
    NoShortBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "disable short &blocks"), 8, 60, 323, 18, "CheckBoxNoShort");
    NoShortBox->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "Encode all frames using long blocks")));
    IsoBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "compl&y as much as possible to ISO MPEG spec"), 8, 78, 323, 18, "CheckBoxISO");
    IsoBox->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "With this option, LAME will enforce the 7680 bit limitation on\r\ntotal frame size.  "
                                 "This results in many wasted bits for\r\nhigh bitrate encodings.")));
    AthLabel = label(t, QT_TRANSLATE_NOOP("TOptionsDialog", "AT&H control:"), 8, 110, 94, 14, "LabelATH");
    // Stored by index: default 0, only 1, disabled 2, only for short blocks 3.
    AthList = combo(t, {QT_TRANSLATE_NOOP("TOptionsDialog", "default"), QT_TRANSLATE_NOOP("TOptionsDialog", "only"), QT_TRANSLATE_NOOP("TOptionsDialog", "disabled"), QT_TRANSLATE_NOOP("TOptionsDialog", "only for short blocks")}, 104, 106, 150, "ComboBoxATH");
    AthList->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "only: This option causes LAME to ignore the output of the psy-model and\r\nonly use "
                                 "masking from the ATH.  Might be useful at very high bitrates\r\nor for testing the "
                                 "ATH.\r\n\r\nno: disable ATH")));
    AthLabel->setBuddy(AthList);
    QLevelLabel = label(t, QT_TRANSLATE_NOOP("TOptionsDialog", "&q level:"), 8, 136, 94, 14, "LabelqLevel");
    // Index 0 is "default" and index n + 1 is q level n; for example, choosing "4" stores 5.
    QLevelList =
        combo(t, {QT_TRANSLATE_NOOP("TOptionsDialog", "default"), "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 104, 132, 80, "ComboBoxqLevel");
    // The &q mnemonic of the label focuses the list.
    QLevelLabel->setBuddy(QLevelList);
    CustomOptionsLabel = label(t, QT_TRANSLATE_NOOP("TOptionsDialog", "&Custom options:"), 8, 162, 94, 14, "LabelCustomOptions");
    CustomOptionsField = edit(t, 104, 158, 229, "EditCustomOptions");
    SetAnchors(CustomOptionsField, AnchorLeft | AnchorTop | AnchorRight);
    CustomOptionsLabel->setBuddy(CustomOptionsField);
    // A rule switch: its toggles reach the rules, and ApplyRules makes its font bold when the
    // rules ask for it.
    OnlyCustomOptionsBox = check(t, QT_TRANSLATE_NOOP("TOptionsDialog", "Only &use custom options"), 104, 182, 229, 18, "CheckBoxOnlyCustomOptions");

    // "Audio &Processing"
    t = AudioPage;
    ResampleGroup = group(t, QT_TRANSLATE_NOOP("TOptionsDialog", "Output sampling &frequency"), 6, 3, 327, 46, "GroupBoxResample");
    // Created empty; FinishSetup fills it from the resample choices once the window has been
    // scaled.
    ResampleList = combo(ResampleGroup, {}, 10, 19, 120, "ComboBoxResample");
    ResampleList->setToolTip(Hint(QT_TRANSLATE_NOOP("TOptionsDialog", "Resample the input to the specified frequency. \r\nIf not specified, LAME will "
                                      "automatically resample the input \r\nwhen using high compression ratios.")));
    // A filter group: "Highpass" or "Lowpass" frequency and width, each a check box and an edit.
    auto filter = [&](const char* title, int y, const char* kind, const char* freqCaption, const char* freqHint,
                      const char* widthCaption, const char* widthHint, QCheckBox*& freqBox, QLineEdit*& freqEdit,
                      QCheckBox*& widthBox, QLineEdit*& widthEdit) {
        // The kind names every widget of the group; "Highpass" gives GroupBoxHighpass,
        // CheckBoxHighpassFreq, EditHighpassFreq, CheckBoxHighpassWidth and EditHighpassWidth.
        const QString k = L(kind);
        // The group lambda uses t by reference, so t must still be AudioPage when filter runs.
        auto* g = group(t, title, 6, y, 327, 70, "");
        freqBox = check(g, freqCaption, 10, 21, 250, 18, "");
        freqEdit = edit(g, 268, 20, 49, "");
        widthBox = check(g, widthCaption, 10, 45, 250, 18, "");
        widthEdit = edit(g, 268, 44, 49, "");
        g->setObjectName(QStringLiteral("GroupBox") + k);
        freqBox->setObjectName(QStringLiteral("CheckBox%1Freq").arg(k));
        freqEdit->setObjectName(QStringLiteral("Edit%1Freq").arg(k));
        widthBox->setObjectName(QStringLiteral("CheckBox%1Width").arg(k));
        widthEdit->setObjectName(QStringLiteral("Edit%1Width").arg(k));
        freqBox->setToolTip(Hint(freqHint));
        freqEdit->setToolTip(Hint(freqHint));
        widthBox->setToolTip(Hint(widthHint));
        widthEdit->setToolTip(Hint(widthHint));
        for (QLineEdit* e : {freqEdit, widthEdit}) {
            // At most five typed characters; the validator is parented to its edit, so it is
            // deleted with it.
            e->setValidator(new TMaxLengthValidator(5, e));
            // Only these four edits are filtered, so eventFilter sees focus loss from the
            // frequency and width fields alone.
            e->installEventFilter(this);
            SetAnchors(e, AnchorTop | AnchorRight);
        }
        return g;
    };
    // The out parameters receive the four Highpass widgets that ConnectRules and ReadControls use
    // by name.
    HighpassGroup = filter(QT_TRANSLATE_NOOP("TOptionsDialog", "&Highpass filter"), 53, "Highpass", QT_TRANSLATE_NOOP("TOptionsDialog", "Highpass filtering frequency (in kHz):"),
                              QT_TRANSLATE_NOOP("TOptionsDialog", "Frequencies below the specified one will be cutoff"), QT_TRANSLATE_NOOP("TOptionsDialog", "Width of Highpass filter (in kHz):"),
                              QT_TRANSLATE_NOOP("TOptionsDialog", "The default value is 15% of highpass frequency."), HighpassBox, HighpassField,
                              HighpassWidthBox, HighpassWidthField);
    // Same layout 75 px lower; the out parameters receive the Lowpass widgets.
    LowpassGroup = filter(QT_TRANSLATE_NOOP("TOptionsDialog", "&Lowpass filter"), 128, "Lowpass", QT_TRANSLATE_NOOP("TOptionsDialog", "Lowpass filtering frequency (in kHz):"),
                             QT_TRANSLATE_NOOP("TOptionsDialog", "Frequencies above the specified one will be cutoff"), QT_TRANSLATE_NOOP("TOptionsDialog", "Width of Lowpass filter (in kHz):"),
                             QT_TRANSLATE_NOOP("TOptionsDialog", "The default value is 15% of lowpass frequency."), LowpassBox, LowpassField,
                             LowpassWidthBox, LowpassWidthField);

    // Controls inside a group use the normal font; only the caption is bold.
    for (TOptionsGroup* g : findChildren<TOptionsGroup*>())
        for (QWidget* child : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setFont(font);

    // Preview and buttons.
    PreviewRow = Place(new QWidget(this), 0, 318, 343, 34, "PanelPreview");
    SetDock(PreviewRow, TDock::Bottom);
    PreviewLabel = label(PreviewRow, QT_TRANSLATE_NOOP("TOptionsDialog", "Lame &Options:"), 8, 10, 82, 14, "LabelOptionPreview");
    PreviewField = edit(PreviewRow, 92, 6, 243, "EditOptionPreview");
    // Read-only, and its Base role takes the Button colour so it does not look like a field the
    // user can edit.
    PreviewField->setReadOnly(true);
    QPalette previewPalette = PreviewField->palette();
    previewPalette.setColor(QPalette::Base, previewPalette.color(QPalette::Button));
    PreviewField->setPalette(previewPalette);
    SetAnchors(PreviewField, AnchorLeft | AnchorTop | AnchorRight);
    // The &O mnemonic focuses the preview so its text can be selected and copied.
    PreviewLabel->setBuddy(PreviewField);

    ButtonRow = Place(new QWidget(this), 0, 352, 343, 37, "PanelButtons");
    SetDock(ButtonRow, TDock::Bottom);
    OkButton = Place(new TSkinButton(Tr(QT_TRANSLATE_NOOP("TOptionsDialog", "OK")), ButtonRow), 181, 4, 75, 25, "ButtonOK");
    // Records TAnswer::Ok as this button's result code; done compares against the same value
    // before checking the fields.
    OkButton->DialogResult = int(TAnswer::Ok);
    // The default button, so Enter in a field presses OK and goes through done's checks.
    OkButton->setDefault(true);
    CancelButton = Place(new TSkinButton(Tr(QT_TRANSLATE_NOOP("TOptionsDialog", "Cancel")), ButtonRow), 262, 4, 75, 25, "ButtonCancel");
    CancelButton->DialogResult = int(TAnswer::Cancel);
    SetAnchors(OkButton, AnchorTop | AnchorRight);
    SetAnchors(CancelButton, AnchorTop | AnchorRight);

    // The designed state, before any settings are shown; the rules say what is enabled.
    const TOptionsControls designed;
    VbrBox->setChecked(designed.Vbr);
    SameFolderRadio->setChecked(designed.SameFolderAsInput);
    BitrateSlider->setValue(designed.BitratePosition);
    VbrMaxBitrateSlider->setValue(designed.VbrMaxBitratePosition);
    // The labels are written directly: the valueChanged connections are made later in
    // ConnectRules, and setValue emits nothing when the value is unchanged.
    OnBitrateMoved();
    OnVbrMaxBitrateMoved();
}

void TOptionsDialog::ConnectRules()
{
    using C = TOptionControl;
    // Maps every TOptionControl to its widget; ruled_ is indexed by the enum's integer value, so a
    // new enum value needs a row here.
    const std::pair<C, QWidget*> ruled[] = {
        {C::CrcBox, CrcBox}, {C::CopyBox, CopyBox}, {C::CopyrightBox, CopyrightBox},
        {C::DifferentBlockTypesBox, DifferentBlockTypesBox}, {C::DisableFilteringBox, DisableFilteringBox},
        {C::HighpassBox, HighpassBox}, {C::HighpassWidthBox, HighpassWidthBox}, {C::IsoBox, IsoBox},
        {C::LowpassBox, LowpassBox}, {C::LowpassWidthBox, LowpassWidthBox}, {C::NoResBox, NoResBox},
        {C::NoShortBox, NoShortBox}, {C::VbrBox, VbrBox}, {C::VbrDisableTagBox, VbrDisableTagBox},
        {C::VbrStrictMinBox, VbrStrictMinBox}, {C::VbrUseAbrBox, VbrUseAbrBox}, {C::NormalizeBox, NormalizeBox},
        {C::AthList, AthList}, {C::ModeList, ModeList}, {C::OptimizationList, OptimizationList},
        {C::ResampleList, ResampleList}, {C::QLevelList, QLevelList},
        {C::HighpassField, HighpassField}, {C::HighpassWidthField, HighpassWidthField},
        {C::LowpassField, LowpassField}, {C::LowpassWidthField, LowpassWidthField},
        {C::AbrTargetLabel, AbrTargetLabel}, {C::AthLabel, AthLabel}, {C::BitrateLabel, BitrateLabel},
        {C::BigFileLabel, BigFileLabel}, {C::SmallFileLabel, SmallFileLabel}, {C::GoodQualityLabel, GoodQualityLabel},
        {C::PoorQualityLabel, PoorQualityLabel}, {C::VbrHelpText, VbrHelpText},
        {C::VbrMaxBitrateLabel, VbrMaxBitrateLabel}, {C::QLevelLabel, QLevelLabel},
        {C::AbrTargetSpin, AbrTargetSpin}, {C::VbrQualitySpin, VbrQualitySpin},
        {C::BitrateSlider, BitrateSlider}, {C::VbrMaxBitrateSlider, VbrMaxBitrateSlider},
        {C::BitrateGroup, BitrateGroup}, {C::FlagsGroup, FlagsGroup}, {C::HighpassGroup, HighpassGroup},
        {C::LowpassGroup, LowpassGroup}, {C::ModeGroup, ModeGroup}, {C::OptimizationGroup, OptimizationGroup},
        {C::OptionsGroup, OptionsGroup}, {C::ResampleGroup, ResampleGroup},
        {C::VbrMaxBitrateGroup, VbrMaxBitrateGroup}, {C::VbrQualityGroup, VbrQualityGroup},
        {C::OutputFolderField, OutputFolderField}, {C::BrowseOutputFolderButton, BrowseOutputFolderButton},
    };
    for (const auto& [control, widget] : ruled) ruled_[std::size_t(control)] = widget;
    // Q_ASSERT is active in debug builds only; it fails if any slot of ruled_ is still null, that
    // is, if some control the rules know has no widget.
    Q_ASSERT(std::find(ruled_.begin(), ruled_.end(), nullptr) == ruled_.end());

    // Each move of either slider rewrites its caption.
    connect(BitrateSlider, &QSlider::valueChanged, this, &TOptionsDialog::OnBitrateMoved);
    connect(VbrMaxBitrateSlider, &QSlider::valueChanged, this, &TOptionsDialog::OnVbrMaxBitrateMoved);
    // Each rule runs whenever its box's checked state changes.
    using S = TOptionSwitch;
    // The buttons whose checked state feeds the rules; boxes absent here only take their enabled
    // state from the rules.
    const std::pair<QAbstractButton*, S> switches[] = {
        {VbrBox, S::Vbr},
        {VbrUseAbrBox, S::UseAbr},
        {HighpassBox, S::Highpass},
        {HighpassWidthBox, S::HighpassWidth},
        {LowpassBox, S::Lowpass},
        {LowpassWidthBox, S::LowpassWidth},
        {OnlyCustomOptionsBox, S::OnlyCustomOptions},
        // Either radio becoming checked changes this one.
        {SameFolderRadio, S::SameFolderAsInput},
    };
    for (const auto& [box, which] : switches)
        connect(box, &QAbstractButton::toggled, this, [this, which = which](bool checked) {
            // While SettingsToControls is filling the controls, each toggle is ignored; the rules
            // get the whole state in one ShowControls call afterwards.
            if (showingSettings_) return;
            rules_.SetChecked(which, checked);
            ApplyRules();
        });
    connect(BrowseOutputFolderButton, &QToolButton::clicked, this, &TOptionsDialog::ChooseOutputFolder);
    // The enabled states are applied once from the rules' starting state, before any toggle has
    // happened.
    ApplyRules();
}

// Walks every ruled control by its enum index. A ruled group is not disabled: it only loses its
// mnemonic and greys its caption, and the controls inside keep whatever state their own entries
// give them. Any other widget is enabled or disabled directly, which in Qt also covers its
// children.
void TOptionsDialog::ApplyRules()
{
    for (std::size_t c = 0; c < ruled_.size(); ++c) {
        const bool enabled = rules_.IsEnabled(TOptionControl(c));
        if (auto* group = qobject_cast<TOptionsGroup*>(ruled_[c])) {
            group->SetGroupEnabled(enabled);
            group->SetCaptionGrey(!enabled);
        } else {
            ruled_[c]->setEnabled(enabled);
        }
    }
    // The box's font is copied and only its weight changed, so the scaled size and family set in
    // FinishSetup stay.
    QFont f = OnlyCustomOptionsBox->font();
    f.setBold(rules_.OnlyCustomOptionsBold());
    OnlyCustomOptionsBox->setFont(f);
}

void TOptionsDialog::FinishSetup()
{
    // Fonts in the window that still carry the designed family are handed to ReplaceFontFamily
    // along with the font from the program settings.
    ReplaceFontFamily(this, QStringLiteral("MS Sans Serif"), settings_.Program.Font);
    // The window was laid out at 96 dpi; this scales it to the screen.
    ScaleWindowToScreen(this, 96);
    // The dialog always opens on General unless SettingsToControls later switches to Expert.
    Tabs->setCurrentIndex(0);
    // Both sliders span 1..BitratePositions from here on; BitrateCaption turns a position into the
    // label text.
    BitrateSlider->setMaximum(BitratePositions);
    VbrMaxBitrateSlider->setMaximum(BitratePositions);
    // The preview follows each burst of input: once the event loop has handled
    // what was queued and is about to wait, not on every keystroke.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TOptionsDialog::UpdateOptionPreview);
    // Filled after scaling so the new items take the scaled font.
    FillResampleList(ResampleList);
    // Locks the scaled size, so the user cannot resize the fixed layout.
    setFixedSize(size());
}

// Clears first so a second call does not add the choices twice. Captions go through L
// untranslated, and each item keeps its choice's code as item data, while ReadControls stores only
// the index, so the list order must match ResampleChoices.
void TOptionsDialog::FillResampleList(QComboBox* list)
{
    list->clear();
    for (const TResampleChoice& choice : ResampleChoices()) list->addItem(L(choice.Caption), int(choice.Code));
}

// Reads every control whether enabled or not; combos are read as indexes, spins through Value() so
// an uncommitted typed number counts, and text fields are read raw. Both the preview and
// ControlsToSettings use this one reading.
TOptionsControls TOptionsDialog::ReadControls() const
{
    TOptionsControls c;
    c.Priority = PriorityList->currentIndex();
    c.Crc = CrcBox->isChecked();
    c.Copy = CopyBox->isChecked();
    c.Copyright = CopyrightBox->isChecked();
    c.CopyTags = CopyTagsBox->isChecked();
    c.Normalize = NormalizeBox->isChecked();
    c.QuietErrors = QuietErrorsBox->isChecked();
    c.SplitChapters = SplitChaptersBox->isChecked();
    // Gives 0 when the spin shows "one per core".
    c.Jobs = JobsSpin->Value();
    c.BitratePosition = BitrateSlider->value();
    c.Mode = ModeList->currentIndex();
    c.Optimization = OptimizationList->currentIndex();
    c.Vbr = VbrBox->isChecked();
    c.VbrQuality = VbrQualitySpin->Value();
    c.VbrMaxBitratePosition = VbrMaxBitrateSlider->value();
    c.VbrDisableTag = VbrDisableTagBox->isChecked();
    c.VbrStrictMin = VbrStrictMinBox->isChecked();
    c.VbrUseAbr = VbrUseAbrBox->isChecked();
    c.AbrTarget = AbrTargetSpin->Value();
    // Only one radio is read; FolderBelowRadio is checked exactly when this one is not.
    c.SameFolderAsInput = SameFolderRadio->isChecked();
    c.OutputFolder = OutputFolderField->text();
    c.Ath = AthList->currentIndex();
    c.DifferentBlockTypes = DifferentBlockTypesBox->isChecked();
    c.DisableFiltering = DisableFilteringBox->isChecked();
    c.NoRes = NoResBox->isChecked();
    c.NoShort = NoShortBox->isChecked();
    c.Iso = IsoBox->isChecked();
    c.CustomOptions = CustomOptionsField->text();
    c.OnlyCustomOptions = OnlyCustomOptionsBox->isChecked();
    c.QLevel = QLevelList->currentIndex();
    c.Resample = ResampleList->currentIndex();
    c.Highpass = HighpassBox->isChecked();
    c.HighpassFreq = HighpassField->text();
    c.HighpassWidthOn = HighpassWidthBox->isChecked();
    c.HighpassWidth = HighpassWidthField->text();
    c.Lowpass = LowpassBox->isChecked();
    c.LowpassFreq = LowpassField->text();
    c.LowpassWidthOn = LowpassWidthBox->isChecked();
    c.LowpassWidth = LowpassWidthField->text();
    return c;
}

void TOptionsDialog::SettingsToControls()
{
    // The settings are converted into the same record shape that ReadControls produces.
    const TOptionsControls c = ControlsForSettings(settings_);
    // The rules take the switches once all are shown, in their own order.
    showingSettings_ = true;
    PriorityList->setCurrentIndex(c.Priority);
    CrcBox->setChecked(c.Crc);
    CopyBox->setChecked(c.Copy);
    CopyrightBox->setChecked(c.Copyright);
    CopyTagsBox->setChecked(c.CopyTags);
    NormalizeBox->setChecked(c.Normalize);
    QuietErrorsBox->setChecked(c.QuietErrors);
    SplitChaptersBox->setChecked(c.SplitChapters);
    // setValue clamps into the spin's range, so a stored value outside 0..64 shows as the nearest
    // bound.
    JobsSpin->setValue(c.Jobs);
    BitrateSlider->setValue(c.BitratePosition);
    ModeList->setCurrentIndex(c.Mode);
    OptimizationList->setCurrentIndex(c.Optimization);
    VbrBox->setChecked(c.Vbr);
    VbrQualitySpin->setValue(c.VbrQuality);
    VbrMaxBitrateSlider->setValue(c.VbrMaxBitratePosition);
    VbrDisableTagBox->setChecked(c.VbrDisableTag);
    VbrStrictMinBox->setChecked(c.VbrStrictMin);
    VbrUseAbrBox->setChecked(c.VbrUseAbr);
    AbrTargetSpin->setValue(c.AbrTarget);
    (c.SameFolderAsInput ? SameFolderRadio : FolderBelowRadio)->setChecked(true);
    OutputFolderField->setText(c.OutputFolder);
    AthList->setCurrentIndex(c.Ath);
    DifferentBlockTypesBox->setChecked(c.DifferentBlockTypes);
    DisableFilteringBox->setChecked(c.DisableFiltering);
    NoResBox->setChecked(c.NoRes);
    NoShortBox->setChecked(c.NoShort);
    IsoBox->setChecked(c.Iso);
    CustomOptionsField->setText(c.CustomOptions);
    OnlyCustomOptionsBox->setChecked(c.OnlyCustomOptions);
    QLevelList->setCurrentIndex(c.QLevel);
    ResampleList->setCurrentIndex(c.Resample);
    HighpassBox->setChecked(c.Highpass);
    HighpassField->setText(c.HighpassFreq);
    HighpassWidthBox->setChecked(c.HighpassWidthOn);
    HighpassWidthField->setText(c.HighpassWidth);
    LowpassBox->setChecked(c.Lowpass);
    LowpassField->setText(c.LowpassFreq);
    LowpassWidthBox->setChecked(c.LowpassWidthOn);
    LowpassWidthField->setText(c.LowpassWidth);
    // The flag is cleared before the rules take the full record, so later user toggles reach the
    // rules again.
    showingSettings_ = false;
    rules_.ShowControls(c);
    ApplyRules();
    // A user who only uses custom options lands on the page that holds them.
    if (c.OnlyCustomOptions) Tabs->setCurrentWidget(ExpertPage);
    // Written even where a slider did not move.
    OnBitrateMoved();
    OnVbrMaxBitrateMoved();
}

// Reads the controls and lets StoreControls write them into settings_; RunOptionsDialog calls this
// only after OK.
void TOptionsDialog::ControlsToSettings() { StoreControls(ReadControls(), settings_); }

void TOptionsDialog::UpdateOptionPreview()
{
    // Built from the current controls plus settings_, so the preview shows what OK would store.
    const QString text = OptionPreview(ReadControls(), settings_);
    // Setting the same text again would repaint, and the repaint would run the preview again.
    if (PreviewField->text() != text) {
        PreviewField->setText(text);
        PreviewField->setCursorPosition(0);  // the start of the options, not their end
    }
}

// Both captions come from BitrateCaption for the slider's position.
void TOptionsDialog::OnBitrateMoved() { BitrateLabel->setText(BitrateCaption(BitrateSlider->value())); }

void TOptionsDialog::OnVbrMaxBitrateMoved()
{
    VbrMaxBitrateLabel->setText(BitrateCaption(VbrMaxBitrateSlider->value()));
}

void TOptionsDialog::ChooseOutputFolder()
{
    const QString current = OutputFolderField->text();
    // A blank or whitespace-only field gives no start folder, so the chooser opens at its own
    // default place.
    const QString start = current.trimmed().isEmpty() ? QString() : current;
    const QString folder = BrowseForFolder(this, Tr(QT_TRANSLATE_NOOP("TOptionsDialog", "Browse for folder")), start);
    // An empty result means the chooser was cancelled, and the field then stays as it was; a
    // chosen folder goes through ChosenFolderText before it is shown.
    if (!folder.isEmpty()) OutputFolderField->setText(ChosenFolderText(folder));
}

bool TOptionsDialog::CheckFrequencyField(QLineEdit* edit)
{
    // The last argument is true for the two frequency fields and false for the two width fields,
    // so FrequencyAccepted can judge them differently.
    if (FrequencyAccepted(edit->text(), edit == HighpassField || edit == LowpassField)) return true;
    RefuseValue(edit, AudioPage, FrequencyExample());
    return false;
}

bool TOptionsDialog::CheckCustomOptionsField()
{
    // Whether the custom text is accepted depends on the only-custom box as well as on the text.
    if (CustomOptionsAccepted(OnlyCustomOptionsBox->isChecked(), CustomOptionsField->text())) return true;
    RefuseValue(CustomOptionsField, ExpertPage, CustomOptionsExample());
    return false;
}

// Shows a modal message with the refused text and an example, then puts the user back in the
// field.
void TOptionsDialog::RefuseValue(QLineEdit* edit, QWidget* page, const QString& example)
{
    ShowMessageBox(presenter_, InvalidValueMessage(edit->text(), example), Tr(QT_TRANSLATE_NOOP("TOptionsDialog", "Invalid value")),
                   TMessageKind::Information, TButtons{TAnswer::Ok});
    // An edit on a tab that is not current is not visible, so its page is brought forward first;
    // otherwise setFocus could not reach it.
    if (!edit->isVisible()) Tabs->setCurrentWidget(page);
    // Moving the focus here sends FocusOut to whatever field had it; the flag keeps eventFilter
    // from scheduling another check for that field.
    refocusing_ = true;
    edit->setFocus(Qt::OtherFocusReason);
    refocusing_ = false;
}

bool TOptionsDialog::eventFilter(QObject* watched, QEvent* e)
{
    // Every FocusOut from a filtered edit starts a check unless RefuseValue is itself moving the
    // focus.
    if (e->type() == QEvent::FocusOut && !refocusing_) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        // Another window or a popup taking the focus is not leaving the field.
        if (edit && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // Checked once the focus change is over: a modal message inside it
            // would swallow the mouse release of the click that moved the focus.
            pendingFieldCheck_ = edit;
            // The check is queued to run after the focus change has finished. pendingFieldCheck_
            // holds only the latest field, so an earlier queued call returns if focus has moved on
            // to another edit or done has cleared it. Leaving the Highpass field and then the
            // Lowpass field quickly checks only the Lowpass field.
            QMetaObject::invokeMethod(
                this,
                [this, edit] {
                    if (pendingFieldCheck_ != edit) return;
                    pendingFieldCheck_ = nullptr;
                    // Cancel is always reachable.
                    if (!isVisible() || QApplication::focusWidget() == CancelButton) return;
                    // The result is not needed here: a refused value has already shown its message
                    // and got the focus back.
                    CheckFrequencyField(edit);
                },
                Qt::QueuedConnection);
        }
    }
    // The base result is returned, so the edit still receives its own FocusOut.
    return QDialog::eventFilter(watched, e);
}

void TOptionsDialog::done(int result)
{
    // A frequency the user can still edit must be a number before OK stores it,
    // and settings that would fail every file are refused.
    if (result == int(TAnswer::Ok)) {
        // A queued focus-out check is dropped, since the checks below cover the same fields and a
        // second message would follow.
        pendingFieldCheck_ = nullptr;
        // Fields are checked in this order and disabled ones are skipped; the first refusal shows
        // its message and returns without closing.
        for (QLineEdit* e : {HighpassField, HighpassWidthField, LowpassField, LowpassWidthField})
            if (e->isEnabled() && !CheckFrequencyField(e)) return;
        // Custom options are checked last, only after all four frequency fields have passed.
        if (!CheckCustomOptionsField()) return;
    }
    // Cancel and any result other than OK reach this line without any check.
    QDialog::done(result);
}

// Escape and the close box answer Cancel.
void TOptionsDialog::reject() { done(int(TAnswer::Cancel)); }

// ---------------------------------------------------------------------------

std::optional<TSettings> RunOptionsDialog(QWidget* mainWindow, const TSettings& settings,
                                          IMessagePresenter& presenter)
{
    // The unique_ptr deletes the dialog on every return path; deleting a Qt child also removes it
    // from mainWindow's children.
    const std::unique_ptr<TOptionsDialog> dialog(new TOptionsDialog(mainWindow, settings, presenter));
    // The tabs are enabled and the header note is rewritten with its black colour before the
    // dialog is shown.
    dialog->Tabs->setEnabled(true);
    dialog->HeaderNote->setText(Tr(QT_TRANSLATE_NOOP("TOptionsDialog", "For Advanced user only")));
    SetTextColor(dialog->HeaderNote, Qt::black);
    if (mainWindow) {
        // Outer bounds of both; the dialog's frame is not known before it is shown.
        const QRect main = mainWindow->frameGeometry();
        const QSize size = dialog->frameGeometry().size();
        // Centres the dialog's outer frame on the main window's. Example: main left 100, width
        // 800, dialog 360 wide gives x = 100 + (800 - 360) / 2 = 320; the same sum applies
        // vertically.
        dialog->move(main.left() + (main.width() - size.width()) / 2, main.top() + (main.height() - size.height()) / 2);
    }
    // The controls are filled before exec, so the rules and the preview start from the stored
    // settings.
    dialog->SettingsToControls();
    // Any result other than OK, including Escape and the close box, returns nothing, and settings_
    // is left as it was.
    if (dialog->exec() != int(TAnswer::Ok)) return std::nullopt;
    dialog->ControlsToSettings();
    // The settings are handed back only after ControlsToSettings has stored the controls into the
    // dialog's settings.
    return dialog->EditedSettings();
}

bool EditAndSaveOptions(QWidget* mainWindow, TSettings& settings, IMessagePresenter& presenter)
{
    // The dialog works on its own copy; the caller's settings change only after OK.
    const std::optional<TSettings> edited = RunOptionsDialog(mainWindow, settings, presenter);
    if (!edited) return false;
    // Only what the dialog edits: a batch may have written its records meanwhile.
    settings.Encoder = edited->Encoder;
    settings.Program.Priority = edited->Program.Priority;
    settings.Program.Jobs = edited->Program.Jobs;
    // A failed save is only reported; the in-memory settings already hold the edits.
    try {
        SaveSettings(settings);
    } catch (const Exception& e) {
        ShowMessageDialog(presenter, e.Message(), Tr(QT_TRANSLATE_NOOP("TOptionsDialog", "Error")), TMessageKind::Error, TButtons{TAnswer::Ok});
    }
    // True means the user pressed OK and the settings changed, even if saving them failed.
    return true;
}
