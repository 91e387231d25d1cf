#pragma once
// The encoder options dialog "Mp3 Encoder Options": edits a copy of the
// settings on five tabs with a live preview of the encoder's options; the
// caller takes the copy back only when the dialog closes with OK.

#include <QDialog>
#include <QGroupBox>
#include <QSpinBox>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "gui/OptionsRules.h"
#include "settings/SettingsStore.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QTabWidget;
class QToolButton;
class TSkinButton;
class IMessagePresenter;

// A group box whose enabled state only greys its caption and its shortcut: the
// controls inside keep their own enabled states, which the dialog's rules set one
// by one (a control can be usable inside a greyed group).
class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    TGroupBox(const QString& title, QWidget* parent);
    bool GroupEnabled() const { return groupEnabled_; }
    void SetGroupEnabled(bool enabled) { groupEnabled_ = enabled; }
    bool CaptionGrey() const { return captionGrey_; }
    void SetCaptionGrey(bool grey);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    bool groupEnabled_ = true;
    bool captionGrey_ = false;
};

// A spin field whose value reads as the text shows it: a text that is not an
// integer reads as the minimum, any other is clamped into the range.
class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent);
    int Value() const;
    // Arrows (buttons and keys) only, no typing.
    void SetArrowsOnly();
};

class TOptionsDialog : public QDialog {
    Q_OBJECT
public:
    TOptionsDialog(QWidget* owner, const TSettings& settings, IMessagePresenter& presenter);
    ~TOptionsDialog() override;

    // The dialog's own copy, which the controls show and edit.
    void SettingsToControls();
    void ControlsToSettings();
    const TSettings& EditedSettings() const { return settings_; }
    void UpdateOptionPreview();
    static void FillResampleList(QComboBox* list);

    // Leaving a frequency edit: false (after telling the user and putting the focus
    // back) when its text is not a number of 0 or more, or for a ticked filter's
    // frequency, one lame takes (0.001 kHz or more).
    bool FloatExit(QLineEdit* edit);
    // False after refusing "Only use custom options" with no options.
    bool CustomOptionsExit();

    // The folder dialog behind SpeedButtonOutputDir: (parent, caption, preselected
    // folder) -> chosen folder, empty when cancelled. Tests replace it.
    std::function<QString(QWidget*, const QString&, const QString&)> BrowseForFolder;

    // Banner, header and the row below the tabs.
    QWidget* PanelBanner;
    QLabel* LabelBanner;
    QWidget* PanelHeader;
    QLabel* LabelHeader;
    QFrame* BevelHeader;
    QLabel* LabelInfo;
    QTabWidget* PageControl;
    QWidget* TabSheetGeneral;
    QWidget* TabSheetAdvanced;
    QWidget* TabSheetVBR;
    QWidget* TabSheetExpert;
    QWidget* TabSheetAudio;
    QWidget* PanelPreview;
    QLabel* LabelOptionPreview;
    QLineEdit* EditOptionPreview;
    QWidget* PanelButtons;
    TSkinButton* ButtonOK;
    TSkinButton* ButtonCancel;

    // "&General"
    TGroupBox* GroupBoxBitrate;
    QLabel* LabelBitrate;
    QSlider* TrackBarBitrate;
    QLabel* LabelPoorQuality;
    QLabel* LabelGoodQuality;
    QLabel* LabelSmallFile;
    QLabel* LabelBigFile;
    TGroupBox* GroupBoxMode;
    QComboBox* ComboBoxMode;
    TGroupBox* GroupBoxPriority;
    QComboBox* ComboBoxPriority;
    TGroupBox* GroupBoxOutputDir;
    QRadioButton* RadioButtonInputDir;
    QRadioButton* RadioButtonOutputDir;
    QLineEdit* EditOutputDir;
    QToolButton* SpeedButtonOutputDir;

    // "&Advanced"
    TGroupBox* GroupBoxOptimization;
    QComboBox* ComboBoxOptimization;
    TGroupBox* GroupBoxOptions;
    QCheckBox* CheckBoxCRC;
    TGroupBox* GroupBoxFlags;
    QCheckBox* CheckBoxCopy;
    QCheckBox* CheckBoxCopyright;
    QCheckBox* CheckBoxCopyTags;
    QCheckBox* CheckBoxQuietErrors;
    TGroupBox* GroupBoxJobs;
    TSpinEdit* SpinEditJobs;

    // "&VBR"
    QLabel* LabelVbrDisabled;
    QCheckBox* CheckBoxVBR;
    TGroupBox* GroupBoxVbrMaxBitrate;
    QLabel* LabelVbrMaxBitrate;
    QSlider* TrackBarVbrMaxBitrate;
    QLabel* LabelVbrHelp;
    TGroupBox* GroupBoxVBRQuality;
    TSpinEdit* SpinEditVBRQuality;
    QCheckBox* CheckBoxVBRDisableTag;
    QCheckBox* CheckBoxVBRStrictMin;
    QCheckBox* CheckBoxVBRUseABR;
    QLabel* LabelABRTarget;
    TSpinEdit* SpinEditVBRABRTargetBitrate;

    // "&Expert"
    QCheckBox* CheckBoxDifferentBlockTypes;
    QCheckBox* CheckBoxDisableFiltering;
    QCheckBox* CheckBoxNoRes;
    QCheckBox* CheckBoxNoShort;
    QCheckBox* CheckBoxISO;
    QLabel* LabelATH;
    QComboBox* ComboBoxATH;
    QLabel* LabelqLevel;
    QComboBox* ComboBoxqLevel;
    QLabel* LabelCustomOptions;
    QLineEdit* EditCustomOptions;
    QCheckBox* CheckBoxOnlyCustomOptions;

    // "Audio &Processing"
    TGroupBox* GroupBoxResample;
    QComboBox* ComboBoxResample;
    TGroupBox* GroupBoxHighpass;
    QCheckBox* CheckBoxHighpassFreq;
    QLineEdit* EditHighpassFreq;
    QCheckBox* CheckBoxHighpassWidth;
    QLineEdit* EditHighpassWidth;
    TGroupBox* GroupBoxLowpass;
    QCheckBox* CheckBoxLowpassFreq;
    QLineEdit* EditLowpassFreq;
    QCheckBox* CheckBoxLowpassWidth;
    QLineEdit* EditLowpassWidth;

public Q_SLOTS:
    void done(int result) override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateControls();
    void ConnectRules();
    void FormCreate();
    TOptionsControls ReadControls() const;
    // The widgets take the enabled states the rules decided.
    void ApplyRules();
    // The "Invalid value" box; then the edit, on its page, has the focus.
    void RefuseValue(QLineEdit* edit, QWidget* page, const QString& example);

    void TrackBarBitrateChange();
    void TrackBarVbrMaxBitrateChange();
    void SpeedButtonOutputDirClick();

    TSettings settings_;
    IMessagePresenter& presenter_;
    TOptionsRules rules_;
    std::array<QWidget*, std::size_t(TOptionControl::Count)> ruled_{};
    bool showingSettings_ = false;  // the rules hear of the switches once all are shown
    QLineEdit* pendingExit_ = nullptr;  // the frequency edit whose exit check is queued
    bool refocusing_ = false;           // FloatExit moving the focus back is not leaving a field
};

// The main window's options command: shows the dialog centred over mainWindow
// (which owns it while it exists). The edited settings when it closed with OK.
std::optional<TSettings> ExecuteLameOptionsDialog(QWidget* mainWindow, const TSettings& settings,
                                                  IMessagePresenter& presenter);
// The window's options command: the dialog on a copy of `settings`; on OK what
// it edits goes into `settings` and the settings file (a failure to save is
// shown under "Error"). True when the dialog was closed with OK.
bool EditAndSaveOptions(QWidget* mainWindow, TSettings& settings, IMessagePresenter& presenter);
