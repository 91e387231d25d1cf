#include "gui/OptionsDialog.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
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

QString L(const char* text) { return QString::fromUtf8(text); }

// Hints are written with Windows line breaks; a tooltip wants '\n'.
QString Hint(const char* text) { return L(text).replace(QLatin1String("\r\n"), QLatin1String("\n")); }

// Disabled-looking text that still reads on the dialog's grey face.
const QColor GrayText(0x6D, 0x6D, 0x6D);

void SetTextColor(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Active, QPalette::WindowText, color);
    p.setColor(QPalette::Inactive, QPalette::WindowText, color);
    w->setPalette(p);
}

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
    static constexpr int WidestPadding = 12;
    static constexpr int NarrowestPadding = 4;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace) return Padding(qobject_cast<const QTabBar*>(widget));
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (!tab || (element != CE_TabBarTab && element != CE_TabBarTabLabel))
            return QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_TabBarTab) baseStyle()->drawControl(CE_TabBarTabShape, option, painter, widget);
        QRect room = tab->rect;
        if (!(tab->state & State_Selected))
            room.translate(0, pixelMetric(PM_TabBarTabShiftVertical, option, widget));
        const int mnemonic = styleHint(SH_UnderlineShortcut, option, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
        drawItemText(painter, room, Qt::AlignCenter | mnemonic, tab->palette, tab->state & State_Enabled, tab->text,
                     QPalette::WindowText);
        if (tab->state & State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*option);
            const int textWidth = tab->fontMetrics.size(Qt::TextShowMnemonic, tab->text).width();
            focus.rect = QRect(room.center().x() - textWidth / 2 - 2, room.top() + 3, textWidth + 4, room.height() - 6);
            baseStyle()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
        }
    }

private:
    // The room left beside the titles, shared among the tabs.
    static int Padding(const QTabBar* bar)
    {
        const QWidget* holder = bar ? bar->parentWidget() : nullptr;
        if (!holder || bar->count() == 0) return WidestPadding;
        int titles = 0;
        for (int i = 0; i < bar->count(); ++i) titles += bar->fontMetrics().size(Qt::TextShowMnemonic, bar->tabText(i)).width();
        // A few pixels per tab for the style's own frame around each.
        const int spare = holder->width() - titles - 4 * bar->count();
        return std::clamp(spare / bar->count(), NarrowestPadding, WidestPadding);
    }
};

// Geometry at 96 pixels per inch, as the dialog is designed.
template <class W>
W* Place(W* w, int x, int y, int width, int height, const char* name)
{
    w->setGeometry(x, y, width, height);
    w->setObjectName(L(name));
    return w;
}

} // namespace

// ---------------------------------------------------------------------------

TGroupBox::TGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void TGroupBox::SetCaptionGrey(bool grey)
{
    if (captionGrey_ == grey) return;
    captionGrey_ = grey;
    update();
}

bool TGroupBox::event(QEvent* e)
{
    // A greyed group does not take its mnemonic.
    if (e->type() == QEvent::Shortcut && !groupEnabled_) return true;
    return QGroupBox::event(e);
}

void TGroupBox::paintEvent(QPaintEvent*)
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

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent)
{
    // A typed value out of range becomes the nearest bound when the field is left.
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int TSpinEdit::Value() const
{
    bool ok = false;
    const int v = cleanText().toInt(&ok);
    return ok ? qBound(minimum(), v, maximum()) : minimum();
}

void TSpinEdit::SetArrowsOnly() { lineEdit()->setReadOnly(true); }

// ---------------------------------------------------------------------------

TOptionsDialog::TOptionsDialog(QWidget* owner, const TSettings& settings, IMessagePresenter& presenter)
    : QDialog(owner), settings_(settings), presenter_(presenter)
{
    BrowseForFolder = [](QWidget* parent, const QString& caption, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
    };
    CreateControls();
    ConnectRules();
    FormCreate();
}

TOptionsDialog::~TOptionsDialog() = default;

void TOptionsDialog::CreateControls()
{
    setObjectName(QStringLiteral("FormLameOptions"));
    setWindowTitle(QStringLiteral("Mp3 Encoder Options"));
    resize(343, 389);

    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setBold(false);  // explicit, so that controls inside a bold group stay normal
    setFont(font);
    QFont bold = font;
    bold.setBold(true);

    // The skin's grey face, with colours that read on it under any desktop palette.
    QPalette p = SkinPalette(ColorFromBgr(14079702));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, GrayText);
    setPalette(p);

    auto label = [](QWidget* parent, const char* text, int x, int y, int w, int h, const char* name) {
        return Place(new QLabel(L(text), parent), x, y, w, h, name);
    };
    auto check = [](QWidget* parent, const char* text, int x, int y, int w, int h, const char* name) {
        return Place(new QCheckBox(L(text), parent), x, y, w, h, name);
    };
    auto group = [&](QWidget* parent, const char* title, int x, int y, int w, int h, const char* name) {
        auto* g = Place(new TGroupBox(L(title), parent), x, y, w, h, name);
        g->setFont(bold);
        return g;
    };
    auto combo = [](QWidget* parent, std::initializer_list<const char*> items, int x, int y, int w, const char* name) {
        auto* c = Place(new QComboBox(parent), x, y, w, 22, name);
        for (const char* item : items) c->addItem(L(item));
        return c;
    };
    auto edit = [](QWidget* parent, int x, int y, int w, const char* name) {
        return Place(new QLineEdit(parent), x, y, w, 21, name);
    };
    auto trackBar = [](QWidget* parent, int x, int y, int w, const char* name) {
        auto* t = Place(new QSlider(Qt::Horizontal, parent), x, y, w, 24, name);
        t->setRange(1, 18);
        t->setPageStep(3);
        t->setTickPosition(QSlider::TicksBelow);
        t->setTickInterval(1);
        return t;
    };

    // Banner and header.
    PanelBanner = Place(new QWidget(this), 0, 0, 343, 40, "PanelBanner");
    SetAlign(PanelBanner, alTop);
    SetBackground(PanelBanner, ColorFromBgr(12352825));
    LabelBanner = label(PanelBanner, "Quillmere 1.1", 8, 10, 200, 20, "LabelBanner");
    QFont bannerFont(QStringLiteral("Times New Roman"));
    bannerFont.setPixelSize(16);
    bannerFont.setBold(true);
    LabelBanner->setFont(bannerFont);
    SetTextColor(LabelBanner, Qt::white);

    PanelHeader = Place(new QWidget(this), 0, 40, 343, 24, "PanelHeader");
    SetAlign(PanelHeader, alTop);
    SetBackground(PanelHeader, ColorFromBgr(14727287));
    LabelHeader = label(PanelHeader, "Encoder Setting", 8, 4, 122, 16, "LabelHeader");
    QFont headerFont = bold;
    headerFont.setPixelSize(13);
    LabelHeader->setFont(headerFont);
    BevelHeader = Place(new QFrame(PanelHeader), 134, 4, 2, 16, "BevelHeader");
    BevelHeader->setFrameShape(QFrame::VLine);
    BevelHeader->setFrameShadow(QFrame::Sunken);
    LabelInfo = label(PanelHeader, "For Advanced user only", 142, 5, 193, 14, "LabelInfo");
    LabelInfo->setFont(bold);
    SetTextColor(LabelInfo, Qt::black);

    PageControl = Place(new QTabWidget(this), 0, 64, 343, 254, "PageControl");
    SetAlign(PageControl, alClient);
    auto* tabStyle = new TTabBarStyle;
    tabStyle->setParent(PageControl->tabBar());
    PageControl->tabBar()->setStyle(tabStyle);
    auto page = [&](const char* caption, const char* name) {
        auto* w = new QWidget;
        w->setObjectName(L(name));
        PageControl->addTab(w, L(caption));
        return w;
    };
    TabSheetGeneral = page("&General", "TabSheetGeneral");
    TabSheetAdvanced = page("&Advanced", "TabSheetAdvanced");
    TabSheetVBR = page("&VBR", "TabSheetVBR");
    TabSheetExpert = page("&Expert", "TabSheetExpert");
    TabSheetAudio = page("Audio &Processing", "TabSheetAudio");

    // "&General". Pages are 339 x 205 inside the tab frame.
    QWidget* t = TabSheetGeneral;
    GroupBoxBitrate = group(t, "&Bitrate", 6, 4, 180, 100, "GroupBoxBitrate");
    LabelBitrate = label(GroupBoxBitrate, "", 10, 20, 160, 14, "LabelBitrate");
    TrackBarBitrate = trackBar(GroupBoxBitrate, 6, 35, 168, "TrackBarBitrate");
    LabelPoorQuality = label(GroupBoxBitrate, "poor quality", 10, 61, 80, 14, "LabelPoorQuality");
    LabelGoodQuality = label(GroupBoxBitrate, "good quality", 90, 61, 80, 14, "LabelGoodQuality");
    LabelGoodQuality->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelSmallFile = label(GroupBoxBitrate, "small file", 10, 77, 80, 14, "LabelSmallFile");
    LabelBigFile = label(GroupBoxBitrate, "big file", 90, 77, 80, 14, "LabelBigFile");
    LabelBigFile->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetAnchors(LabelGoodQuality, akTop | akRight);
    SetAnchors(LabelBigFile, akTop | akRight);

    GroupBoxMode = group(t, "&Mode", 192, 4, 141, 48, "GroupBoxMode");
    ComboBoxMode = combo(GroupBoxMode, {"Stereo", "Joint Stereo", "Forced Joint Stereo", "Mono", "Default"}, 10, 20,
                         121, "ComboBoxMode");
    GroupBoxPriority = group(t, "Thread Priority", 192, 56, 141, 48, "GroupBoxPriority");
    ComboBoxPriority = combo(GroupBoxPriority, {"Idle", "Normal", "High", "Realtime"}, 10, 20, 121, "ComboBoxPriority");

    GroupBoxOutputDir = group(t, "Ou&tput directory", 6, 110, 327, 92, "GroupBoxOutputDir");
    RadioButtonInputDir =
        Place(new QRadioButton(L("Same as &input directory"), GroupBoxOutputDir), 10, 20, 300, 18, "RadioButtonInputDir");
    RadioButtonOutputDir =
        Place(new QRadioButton(L("&use below:"), GroupBoxOutputDir), 10, 40, 300, 18, "RadioButtonOutputDir");
    EditOutputDir = edit(GroupBoxOutputDir, 10, 62, 281, "EditOutputDir");
    EditOutputDir->setToolTip(Hint("if you leave this field empty, \r\nthe output file will be created in the \r\n"
                                   "folder of the source file"));
    SetAnchors(EditOutputDir, akLeft | akTop | akRight);
    SpeedButtonOutputDir = Place(new QToolButton(GroupBoxOutputDir), 295, 62, 22, 21, "SpeedButtonOutputDir");
    SpeedButtonOutputDir->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SpeedButtonOutputDir->setAutoRaise(true);
    SetAnchors(SpeedButtonOutputDir, akTop | akRight);
    CheckBoxQuietErrors = check(t, "Report failures in the list and go on", 14, 206, 300, 18, "CheckBoxQuietErrors");
    CheckBoxQuietErrors->setToolTip(Hint("A file that cannot be converted is marked in the list\r\n"
                                         "and named at the end, without stopping the batch."));

    // "&Advanced"
    t = TabSheetAdvanced;
    GroupBoxOptimization = group(t, "Opti&mization", 6, 4, 160, 48, "GroupBoxOptimization");
    ComboBoxOptimization = combo(GroupBoxOptimization, {"None", "Speed", "Quality"}, 10, 20, 140, "ComboBoxOptimization");
    GroupBoxJobs = group(t, "Simultaneous files", 172, 4, 161, 48, "GroupBoxJobs");
    SpinEditJobs = Place(new TSpinEdit(GroupBoxJobs), 10, 20, 141, 21, "SpinEditJobs");
    SpinEditJobs->setRange(0, 64);
    // 0 is the default: as many as the machine has cores.
    SpinEditJobs->setSpecialValueText(L("one per core"));
    SpinEditJobs->setToolTip(Hint("How many files are converted at once."));
    GroupBoxOptions = group(t, "Options", 6, 58, 327, 46, "GroupBoxOptions");
    CheckBoxCRC = check(GroupBoxOptions, "&Include CRC-Checksums", 10, 21, 300, 18, "CheckBoxCRC");
    CheckBoxCRC->setToolTip(Hint("Turns on CRC error protection, however, it takes \r\n"
                                 "16 bits per frame that would otherwise be used for encoding."));
    GroupBoxFlags = group(t, "Flags", 6, 110, 327, 66, "GroupBoxFlags");
    CheckBoxCopy = check(GroupBoxFlags, "&Copy", 10, 21, 300, 18, "CheckBoxCopy");
    CheckBoxCopy->setToolTip(Hint("mark the encoded file as a copy"));
    CheckBoxCopyright = check(GroupBoxFlags, "Copy&right", 10, 41, 300, 18, "CheckBoxCopyright");
    CheckBoxCopyright->setToolTip(Hint("mark the encoded file as copyrighted"));
    // Not an encoder switch: it stays usable with only custom options.
    CheckBoxCopyTags = check(t, "Copy &tags from the source", 14, 182, 300, 18, "CheckBoxCopyTags");
    CheckBoxCopyTags->setToolTip(Hint("Title, artist, album and the rest go into the MP3;\r\n"
                                      "tags set in the custom options win."));

    // "&VBR"
    t = TabSheetVBR;
    LabelVbrDisabled = label(t, "Now this page is just disabled, sorry.", 8, 2, 323, 14, "LabelVbrDisabled");
    SetTextColor(LabelVbrDisabled, Qt::red);
    CheckBoxVBR = check(t, "E&nable Variable Bitrate (VBR)", 8, 16, 250, 18, "CheckBoxVBR");
    const QString maxBitrateHint = Hint("The \"normal\" Bitrate on the \"General\" tab\r\nspecifies the minimum bitrate to "
                                        "be used for VBR.\r\nHowever, during silence, the smallest frame size \r\n"
                                        "available will be used.");
    GroupBoxVbrMaxBitrate = group(t, "&Maximum VBR Bitrate", 6, 36, 160, 68, "GroupBoxVbrMaxBitrate");
    LabelVbrMaxBitrate = label(GroupBoxVbrMaxBitrate, "", 10, 21, 142, 14, "LabelVbrMaxBitrate");
    LabelVbrMaxBitrate->setToolTip(maxBitrateHint);
    TrackBarVbrMaxBitrate = trackBar(GroupBoxVbrMaxBitrate, 6, 38, 146, "TrackBarVbrMaxBitrate");
    TrackBarVbrMaxBitrate->setToolTip(maxBitrateHint);
    // The group's explanation stands beside it: inside, it would make the group too tall for the page.
    LabelVbrHelp = label(t,
                         "The \"normal\" bitrate on the \"General\" tab specifies the minimum bitrate to be used for "
                         "VBR. However, during silence, the smallest frame size available will be used.",
                         174, 36, 159, 80, "LabelVbrHelp");
    LabelVbrHelp->setWordWrap(true);
    LabelVbrHelp->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    CheckBoxVBRDisableTag = check(t, "D&isable writing of the VBR Tag", 8, 120, 200, 18, "CheckBoxVBRDisableTag");
    CheckBoxVBRDisableTag->setToolTip(Hint("This tag in embedded in frame 0 of the MP3 file. \r\nIt lets VBR aware "
                                           "players correctly seek and \r\ncompute playing times of VBR files."));
    CheckBoxVBRStrictMin = check(t, "strictly en&force minimum bitrate", 8, 139, 200, 18, "CheckBoxVBRStrictMin");
    CheckBoxVBRStrictMin->setToolTip(
        Hint("Without this option, the minimum bitrate \r\nwill be ignored for passages of analog silence."));
    CheckBoxVBRUseABR = check(t, "&use ABR instead of VBR", 8, 158, 200, 18, "CheckBoxVBRUseABR");
    CheckBoxVBRUseABR->setToolTip(Hint("uses average bitrate encoding (aka Safe VBR)\r\nturns on encoding with a "
                                       "targeted average bitrate of n kbits, \r\nallowing to use frames of different sizes"));
    LabelABRTarget = label(t, "&Target bitrate for ABR:", 27, 181, 124, 14, "LabelABRTarget");
    SpinEditVBRABRTargetBitrate = Place(new TSpinEdit(t), 154, 177, 52, 22, "SpinEditVBRABRTargetBitrate");
    SpinEditVBRABRTargetBitrate->setRange(4, 310);
    GroupBoxVBRQuality = group(t, "&Quality", 214, 118, 119, 48, "GroupBoxVBRQuality");
    SpinEditVBRQuality = Place(new TSpinEdit(GroupBoxVBRQuality), 10, 20, 60, 22, "SpinEditVBRQuality");
    SpinEditVBRQuality->setRange(0, 9);
    SpinEditVBRQuality->SetArrowsOnly();
    SpinEditVBRQuality->setToolTip(Hint("default=4\r\n0=highest quality"));
    LabelABRTarget->setBuddy(SpinEditVBRABRTargetBitrate);

    // "&Expert"
    t = TabSheetExpert;
    CheckBoxDifferentBlockTypes =
        check(t, "allo&w block types to differ between channels", 8, 6, 323, 18, "CheckBoxDifferentBlockTypes");
    CheckBoxDifferentBlockTypes->setToolTip(
        Hint("Allows the left and right channels to use different block types.\r\nNormally this is not allowed, only "
             "because the FhG encoder does\r\nnot seem to allow it either."));
    CheckBoxDisableFiltering = check(t, "disable all &filtering", 8, 24, 323, 18, "CheckBoxDisableFiltering");
    CheckBoxDisableFiltering->setToolTip(
        Hint("Without, LAME will automatically apply various types of lowpass\r\nfilters.  This is because the high "
             "frequency coefficients can take up\r\na lot of bits that would be better used for lower, more "
             "important\r\nfrequencies."));
    CheckBoxNoRes = check(t, "disable bit &reservoir", 8, 42, 323, 18, "CheckBoxNoRes");
    CheckBoxNoShort = check(t, "disable short &blocks", 8, 60, 323, 18, "CheckBoxNoShort");
    CheckBoxNoShort->setToolTip(Hint("Encode all frames using long blocks"));
    CheckBoxISO = check(t, "compl&y as much as possible to ISO MPEG spec", 8, 78, 323, 18, "CheckBoxISO");
    CheckBoxISO->setToolTip(Hint("With this option, LAME will enforce the 7680 bit limitation on\r\ntotal frame size.  "
                                 "This results in many wasted bits for\r\nhigh bitrate encodings."));
    LabelATH = label(t, "AT&H control:", 8, 110, 94, 14, "LabelATH");
    ComboBoxATH = combo(t, {"default", "only", "disabled", "only for short blocks"}, 104, 106, 150, "ComboBoxATH");
    ComboBoxATH->setToolTip(Hint("only: This option causes LAME to ignore the output of the psy-model and\r\nonly use "
                                 "masking from the ATH.  Might be useful at very high bitrates\r\nor for testing the "
                                 "ATH.\r\n\r\nno: disable ATH"));
    LabelATH->setBuddy(ComboBoxATH);
    LabelqLevel = label(t, "&q level:", 8, 136, 94, 14, "LabelqLevel");
    ComboBoxqLevel =
        combo(t, {"default", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 104, 132, 80, "ComboBoxqLevel");
    LabelqLevel->setBuddy(ComboBoxqLevel);
    LabelCustomOptions = label(t, "&Custom options:", 8, 162, 94, 14, "LabelCustomOptions");
    EditCustomOptions = edit(t, 104, 158, 229, "EditCustomOptions");
    SetAnchors(EditCustomOptions, akLeft | akTop | akRight);
    LabelCustomOptions->setBuddy(EditCustomOptions);
    CheckBoxOnlyCustomOptions = check(t, "Only &use custom options", 104, 182, 229, 18, "CheckBoxOnlyCustomOptions");

    // "Audio &Processing"
    t = TabSheetAudio;
    GroupBoxResample = group(t, "Output sampling &frequency", 6, 3, 327, 46, "GroupBoxResample");
    ComboBoxResample = combo(GroupBoxResample, {}, 10, 19, 120, "ComboBoxResample");
    ComboBoxResample->setToolTip(Hint("Resample the input to the specified frequency. \r\nIf not specified, LAME will "
                                      "automatically resample the input \r\nwhen using high compression ratios."));
    // A filter group: "Highpass" or "Lowpass" frequency and width, each a check box and an edit.
    auto filter = [&](const char* title, int y, const char* kind, const char* freqCaption, const char* freqHint,
                      const char* widthCaption, const char* widthHint, QCheckBox*& freqBox, QLineEdit*& freqEdit,
                      QCheckBox*& widthBox, QLineEdit*& widthEdit) {
        const QString k = L(kind);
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
            e->setValidator(new TMaxLengthValidator(5, e));
            e->installEventFilter(this);
            SetAnchors(e, akTop | akRight);
        }
        return g;
    };
    GroupBoxHighpass = filter("&Highpass filter", 53, "Highpass", "Highpass filtering frequency (in kHz):",
                              "Frequencies below the specified one will be cutoff", "Width of Highpass filter (in kHz):",
                              "The default value is 15% of highpass frequency.", CheckBoxHighpassFreq, EditHighpassFreq,
                              CheckBoxHighpassWidth, EditHighpassWidth);
    GroupBoxLowpass = filter("&Lowpass filter", 128, "Lowpass", "Lowpass filtering frequency (in kHz):",
                             "Frequencies above the specified one will be cutoff", "Width of Lowpass filter (in kHz):",
                             "The default value is 15% of lowpass frequency.", CheckBoxLowpassFreq, EditLowpassFreq,
                             CheckBoxLowpassWidth, EditLowpassWidth);

    // Controls inside a group use the normal font; only the caption is bold.
    for (TGroupBox* g : findChildren<TGroupBox*>())
        for (QWidget* child : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setFont(font);

    // Preview and buttons.
    PanelPreview = Place(new QWidget(this), 0, 318, 343, 34, "PanelPreview");
    SetAlign(PanelPreview, alBottom);
    LabelOptionPreview = label(PanelPreview, "Lame &Options:", 8, 10, 82, 14, "LabelOptionPreview");
    EditOptionPreview = edit(PanelPreview, 92, 6, 243, "EditOptionPreview");
    EditOptionPreview->setReadOnly(true);
    QPalette previewPalette = EditOptionPreview->palette();
    previewPalette.setColor(QPalette::Base, previewPalette.color(QPalette::Button));
    EditOptionPreview->setPalette(previewPalette);
    SetAnchors(EditOptionPreview, akLeft | akTop | akRight);
    LabelOptionPreview->setBuddy(EditOptionPreview);

    PanelButtons = Place(new QWidget(this), 0, 352, 343, 37, "PanelButtons");
    SetAlign(PanelButtons, alBottom);
    ButtonOK = Place(new TSkinButton(QStringLiteral("OK"), PanelButtons), 181, 4, 75, 25, "ButtonOK");
    ButtonOK->ModalResult = int(TAnswer::Ok);
    ButtonOK->setDefault(true);
    ButtonCancel = Place(new TSkinButton(QStringLiteral("Cancel"), PanelButtons), 262, 4, 75, 25, "ButtonCancel");
    ButtonCancel->ModalResult = int(TAnswer::Cancel);
    SetAnchors(ButtonOK, akTop | akRight);
    SetAnchors(ButtonCancel, akTop | akRight);

    // The designed state, before any settings are shown; the rules say what is enabled.
    const TOptionsControls designed;
    CheckBoxVBR->setChecked(designed.Vbr);
    RadioButtonInputDir->setChecked(designed.SameFolderAsInput);
    TrackBarBitrate->setValue(designed.BitratePosition);
    TrackBarVbrMaxBitrate->setValue(designed.VbrMaxBitratePosition);
    TrackBarBitrateChange();
    TrackBarVbrMaxBitrateChange();
}

void TOptionsDialog::ConnectRules()
{
    using C = TOptionControl;
    const std::pair<C, QWidget*> ruled[] = {
        {C::CrcBox, CheckBoxCRC}, {C::CopyBox, CheckBoxCopy}, {C::CopyrightBox, CheckBoxCopyright},
        {C::DifferentBlockTypesBox, CheckBoxDifferentBlockTypes}, {C::DisableFilteringBox, CheckBoxDisableFiltering},
        {C::HighpassBox, CheckBoxHighpassFreq}, {C::HighpassWidthBox, CheckBoxHighpassWidth}, {C::IsoBox, CheckBoxISO},
        {C::LowpassBox, CheckBoxLowpassFreq}, {C::LowpassWidthBox, CheckBoxLowpassWidth}, {C::NoResBox, CheckBoxNoRes},
        {C::NoShortBox, CheckBoxNoShort}, {C::VbrBox, CheckBoxVBR}, {C::VbrDisableTagBox, CheckBoxVBRDisableTag},
        {C::VbrStrictMinBox, CheckBoxVBRStrictMin}, {C::VbrUseAbrBox, CheckBoxVBRUseABR},
        {C::AthList, ComboBoxATH}, {C::ModeList, ComboBoxMode}, {C::OptimizationList, ComboBoxOptimization},
        {C::ResampleList, ComboBoxResample}, {C::QLevelList, ComboBoxqLevel},
        {C::HighpassField, EditHighpassFreq}, {C::HighpassWidthField, EditHighpassWidth},
        {C::LowpassField, EditLowpassFreq}, {C::LowpassWidthField, EditLowpassWidth},
        {C::AbrTargetLabel, LabelABRTarget}, {C::AthLabel, LabelATH}, {C::BitrateLabel, LabelBitrate},
        {C::BigFileLabel, LabelBigFile}, {C::SmallFileLabel, LabelSmallFile}, {C::GoodQualityLabel, LabelGoodQuality},
        {C::PoorQualityLabel, LabelPoorQuality}, {C::VbrHelpText, LabelVbrHelp},
        {C::VbrMaxBitrateLabel, LabelVbrMaxBitrate}, {C::QLevelLabel, LabelqLevel},
        {C::AbrTargetSpin, SpinEditVBRABRTargetBitrate}, {C::VbrQualitySpin, SpinEditVBRQuality},
        {C::BitrateSlider, TrackBarBitrate}, {C::VbrMaxBitrateSlider, TrackBarVbrMaxBitrate},
        {C::BitrateGroup, GroupBoxBitrate}, {C::FlagsGroup, GroupBoxFlags}, {C::HighpassGroup, GroupBoxHighpass},
        {C::LowpassGroup, GroupBoxLowpass}, {C::ModeGroup, GroupBoxMode}, {C::OptimizationGroup, GroupBoxOptimization},
        {C::OptionsGroup, GroupBoxOptions}, {C::ResampleGroup, GroupBoxResample},
        {C::VbrMaxBitrateGroup, GroupBoxVbrMaxBitrate}, {C::VbrQualityGroup, GroupBoxVBRQuality},
        {C::OutputFolderField, EditOutputDir}, {C::BrowseOutputFolderButton, SpeedButtonOutputDir},
    };
    for (const auto& [control, widget] : ruled) ruled_[std::size_t(control)] = widget;
    Q_ASSERT(std::find(ruled_.begin(), ruled_.end(), nullptr) == ruled_.end());

    connect(TrackBarBitrate, &QSlider::valueChanged, this, &TOptionsDialog::TrackBarBitrateChange);
    connect(TrackBarVbrMaxBitrate, &QSlider::valueChanged, this, &TOptionsDialog::TrackBarVbrMaxBitrateChange);
    // Each rule runs whenever its box's checked state changes.
    using S = TOptionSwitch;
    const std::pair<QAbstractButton*, S> switches[] = {
        {CheckBoxVBR, S::Vbr},
        {CheckBoxVBRUseABR, S::UseAbr},
        {CheckBoxHighpassFreq, S::Highpass},
        {CheckBoxHighpassWidth, S::HighpassWidth},
        {CheckBoxLowpassFreq, S::Lowpass},
        {CheckBoxLowpassWidth, S::LowpassWidth},
        {CheckBoxOnlyCustomOptions, S::OnlyCustomOptions},
        // Either radio becoming checked changes this one.
        {RadioButtonInputDir, S::SameFolderAsInput},
    };
    for (const auto& [box, which] : switches)
        connect(box, &QAbstractButton::toggled, this, [this, which = which](bool checked) {
            if (showingSettings_) return;
            rules_.SetChecked(which, checked);
            ApplyRules();
        });
    connect(SpeedButtonOutputDir, &QToolButton::clicked, this, &TOptionsDialog::SpeedButtonOutputDirClick);
    ApplyRules();
}

void TOptionsDialog::ApplyRules()
{
    for (std::size_t c = 0; c < ruled_.size(); ++c) {
        const bool enabled = rules_.IsEnabled(TOptionControl(c));
        if (auto* group = qobject_cast<TGroupBox*>(ruled_[c])) {
            group->SetGroupEnabled(enabled);
            group->SetCaptionGrey(!enabled);
        } else {
            ruled_[c]->setEnabled(enabled);
        }
    }
    QFont f = CheckBoxOnlyCustomOptions->font();
    f.setBold(rules_.OnlyCustomOptionsBold());
    CheckBoxOnlyCustomOptions->setFont(f);
}

void TOptionsDialog::FormCreate()
{
    ReplaceFontName(this, QStringLiteral("MS Sans Serif"), settings_.Program.Font);
    ScaleFormToScreen(this, 96);
    PageControl->setCurrentIndex(0);
    TrackBarBitrate->setMaximum(BitratePositions);
    TrackBarVbrMaxBitrate->setMaximum(BitratePositions);
    // The preview follows each burst of input: once the event loop has handled
    // what was queued and is about to wait, not on every keystroke.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TOptionsDialog::UpdateOptionPreview);
    FillResampleList(ComboBoxResample);
    setFixedSize(size());
}

void TOptionsDialog::FillResampleList(QComboBox* list)
{
    list->clear();
    for (const TResampleChoice& choice : ResampleChoices()) list->addItem(L(choice.Caption), int(choice.Code));
}

TOptionsControls TOptionsDialog::ReadControls() const
{
    TOptionsControls c;
    c.Priority = ComboBoxPriority->currentIndex();
    c.Crc = CheckBoxCRC->isChecked();
    c.Copy = CheckBoxCopy->isChecked();
    c.Copyright = CheckBoxCopyright->isChecked();
    c.CopyTags = CheckBoxCopyTags->isChecked();
    c.QuietErrors = CheckBoxQuietErrors->isChecked();
    c.Jobs = SpinEditJobs->Value();
    c.BitratePosition = TrackBarBitrate->value();
    c.Mode = ComboBoxMode->currentIndex();
    c.Optimization = ComboBoxOptimization->currentIndex();
    c.Vbr = CheckBoxVBR->isChecked();
    c.VbrQuality = SpinEditVBRQuality->Value();
    c.VbrMaxBitratePosition = TrackBarVbrMaxBitrate->value();
    c.VbrDisableTag = CheckBoxVBRDisableTag->isChecked();
    c.VbrStrictMin = CheckBoxVBRStrictMin->isChecked();
    c.VbrUseAbr = CheckBoxVBRUseABR->isChecked();
    c.AbrTarget = SpinEditVBRABRTargetBitrate->Value();
    c.SameFolderAsInput = RadioButtonInputDir->isChecked();
    c.OutputFolder = EditOutputDir->text();
    c.Ath = ComboBoxATH->currentIndex();
    c.DifferentBlockTypes = CheckBoxDifferentBlockTypes->isChecked();
    c.DisableFiltering = CheckBoxDisableFiltering->isChecked();
    c.NoRes = CheckBoxNoRes->isChecked();
    c.NoShort = CheckBoxNoShort->isChecked();
    c.Iso = CheckBoxISO->isChecked();
    c.CustomOptions = EditCustomOptions->text();
    c.OnlyCustomOptions = CheckBoxOnlyCustomOptions->isChecked();
    c.QLevel = ComboBoxqLevel->currentIndex();
    c.Resample = ComboBoxResample->currentIndex();
    c.Highpass = CheckBoxHighpassFreq->isChecked();
    c.HighpassFreq = EditHighpassFreq->text();
    c.HighpassWidthOn = CheckBoxHighpassWidth->isChecked();
    c.HighpassWidth = EditHighpassWidth->text();
    c.Lowpass = CheckBoxLowpassFreq->isChecked();
    c.LowpassFreq = EditLowpassFreq->text();
    c.LowpassWidthOn = CheckBoxLowpassWidth->isChecked();
    c.LowpassWidth = EditLowpassWidth->text();
    return c;
}

void TOptionsDialog::SettingsToControls()
{
    const TOptionsControls c = ControlsForSettings(settings_);
    // The rules take the switches once all are shown, in their own order.
    showingSettings_ = true;
    ComboBoxPriority->setCurrentIndex(c.Priority);
    CheckBoxCRC->setChecked(c.Crc);
    CheckBoxCopy->setChecked(c.Copy);
    CheckBoxCopyright->setChecked(c.Copyright);
    CheckBoxCopyTags->setChecked(c.CopyTags);
    CheckBoxQuietErrors->setChecked(c.QuietErrors);
    SpinEditJobs->setValue(c.Jobs);
    TrackBarBitrate->setValue(c.BitratePosition);
    ComboBoxMode->setCurrentIndex(c.Mode);
    ComboBoxOptimization->setCurrentIndex(c.Optimization);
    CheckBoxVBR->setChecked(c.Vbr);
    SpinEditVBRQuality->setValue(c.VbrQuality);
    TrackBarVbrMaxBitrate->setValue(c.VbrMaxBitratePosition);
    CheckBoxVBRDisableTag->setChecked(c.VbrDisableTag);
    CheckBoxVBRStrictMin->setChecked(c.VbrStrictMin);
    CheckBoxVBRUseABR->setChecked(c.VbrUseAbr);
    SpinEditVBRABRTargetBitrate->setValue(c.AbrTarget);
    (c.SameFolderAsInput ? RadioButtonInputDir : RadioButtonOutputDir)->setChecked(true);
    EditOutputDir->setText(c.OutputFolder);
    ComboBoxATH->setCurrentIndex(c.Ath);
    CheckBoxDifferentBlockTypes->setChecked(c.DifferentBlockTypes);
    CheckBoxDisableFiltering->setChecked(c.DisableFiltering);
    CheckBoxNoRes->setChecked(c.NoRes);
    CheckBoxNoShort->setChecked(c.NoShort);
    CheckBoxISO->setChecked(c.Iso);
    EditCustomOptions->setText(c.CustomOptions);
    CheckBoxOnlyCustomOptions->setChecked(c.OnlyCustomOptions);
    ComboBoxqLevel->setCurrentIndex(c.QLevel);
    ComboBoxResample->setCurrentIndex(c.Resample);
    CheckBoxHighpassFreq->setChecked(c.Highpass);
    EditHighpassFreq->setText(c.HighpassFreq);
    CheckBoxHighpassWidth->setChecked(c.HighpassWidthOn);
    EditHighpassWidth->setText(c.HighpassWidth);
    CheckBoxLowpassFreq->setChecked(c.Lowpass);
    EditLowpassFreq->setText(c.LowpassFreq);
    CheckBoxLowpassWidth->setChecked(c.LowpassWidthOn);
    EditLowpassWidth->setText(c.LowpassWidth);
    showingSettings_ = false;
    rules_.ShowControls(c);
    ApplyRules();
    if (c.OnlyCustomOptions) PageControl->setCurrentWidget(TabSheetExpert);
    // Written even where a slider did not move.
    TrackBarBitrateChange();
    TrackBarVbrMaxBitrateChange();
}

void TOptionsDialog::ControlsToSettings() { StoreControls(ReadControls(), settings_); }

void TOptionsDialog::UpdateOptionPreview()
{
    const QString text = OptionPreview(ReadControls(), settings_);
    // Setting the same text again would repaint, and the repaint would run the preview again.
    if (EditOptionPreview->text() != text) {
        EditOptionPreview->setText(text);
        EditOptionPreview->setCursorPosition(0);  // the start of the options, not their end
    }
}

void TOptionsDialog::TrackBarBitrateChange() { LabelBitrate->setText(BitrateCaption(TrackBarBitrate->value())); }

void TOptionsDialog::TrackBarVbrMaxBitrateChange()
{
    LabelVbrMaxBitrate->setText(BitrateCaption(TrackBarVbrMaxBitrate->value()));
}

void TOptionsDialog::SpeedButtonOutputDirClick()
{
    const QString current = EditOutputDir->text();
    const QString start = current.trimmed().isEmpty() ? QString() : current;
    const QString folder = BrowseForFolder(this, QStringLiteral("Browse for folder"), start);
    if (!folder.isEmpty()) EditOutputDir->setText(ChosenFolderText(folder));
}

bool TOptionsDialog::FloatExit(QLineEdit* edit)
{
    if (FrequencyAccepted(edit->text(), edit == EditHighpassFreq || edit == EditLowpassFreq)) return true;
    RefuseValue(edit, TabSheetAudio, FrequencyExample());
    return false;
}

bool TOptionsDialog::CustomOptionsExit()
{
    if (CustomOptionsAccepted(CheckBoxOnlyCustomOptions->isChecked(), EditCustomOptions->text())) return true;
    RefuseValue(EditCustomOptions, TabSheetExpert, CustomOptionsExample());
    return false;
}

void TOptionsDialog::RefuseValue(QLineEdit* edit, QWidget* page, const QString& example)
{
    ShowMessageBox(presenter_, InvalidValueMessage(edit->text(), example), QStringLiteral("Invalid value"),
                   TMessageKind::Information, TButtons{TAnswer::Ok});
    if (!edit->isVisible()) PageControl->setCurrentWidget(page);
    refocusing_ = true;
    edit->setFocus(Qt::OtherFocusReason);
    refocusing_ = false;
}

bool TOptionsDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::FocusOut && !refocusing_) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        // Another window or a popup taking the focus is not leaving the field.
        if (edit && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // Checked once the focus change is over: a modal message inside it
            // would swallow the mouse release of the click that moved the focus.
            pendingExit_ = edit;
            QMetaObject::invokeMethod(
                this,
                [this, edit] {
                    if (pendingExit_ != edit) return;
                    pendingExit_ = nullptr;
                    // Cancel is always reachable.
                    if (!isVisible() || QApplication::focusWidget() == ButtonCancel) return;
                    FloatExit(edit);
                },
                Qt::QueuedConnection);
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TOptionsDialog::done(int result)
{
    // A frequency the user can still edit must be a number before OK stores it,
    // and settings that would fail every file are refused.
    if (result == int(TAnswer::Ok)) {
        pendingExit_ = nullptr;
        for (QLineEdit* e : {EditHighpassFreq, EditHighpassWidth, EditLowpassFreq, EditLowpassWidth})
            if (e->isEnabled() && !FloatExit(e)) return;
        if (!CustomOptionsExit()) return;
    }
    QDialog::done(result);
}

// Escape and the close box answer Cancel.
void TOptionsDialog::reject() { done(int(TAnswer::Cancel)); }

// ---------------------------------------------------------------------------

std::optional<TSettings> ExecuteLameOptionsDialog(QWidget* mainWindow, const TSettings& settings,
                                                  IMessagePresenter& presenter)
{
    const std::unique_ptr<TOptionsDialog> dialog(new TOptionsDialog(mainWindow, settings, presenter));
    dialog->PageControl->setEnabled(true);
    dialog->LabelInfo->setText(QStringLiteral("For Advanced user only"));
    SetTextColor(dialog->LabelInfo, Qt::black);
    if (mainWindow) {
        // Outer bounds of both; the dialog's frame is not known before it is shown.
        const QRect main = mainWindow->frameGeometry();
        const QSize size = dialog->frameGeometry().size();
        dialog->move(main.left() + (main.width() - size.width()) / 2, main.top() + (main.height() - size.height()) / 2);
    }
    dialog->SettingsToControls();
    if (dialog->exec() != int(TAnswer::Ok)) return std::nullopt;
    dialog->ControlsToSettings();
    return dialog->EditedSettings();
}

bool EditAndSaveOptions(QWidget* mainWindow, TSettings& settings, IMessagePresenter& presenter)
{
    const std::optional<TSettings> edited = ExecuteLameOptionsDialog(mainWindow, settings, presenter);
    if (!edited) return false;
    // Only what the dialog edits: a batch may have written its records meanwhile.
    settings.Encoder = edited->Encoder;
    settings.Program.Priority = edited->Program.Priority;
    settings.Program.Jobs = edited->Program.Jobs;
    try {
        SaveSettings(settings);
    } catch (const Exception& e) {
        ShowMessageDialog(presenter, e.Message(), QStringLiteral("Error"), TMessageKind::Error, TButtons{TAnswer::Ok});
    }
    return true;
}
