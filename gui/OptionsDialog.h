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
class TOptionsGroup : public QGroupBox {
    Q_OBJECT
public:
    TOptionsGroup(const QString& title, QWidget* parent);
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
class TSpinField : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinField(QWidget* parent);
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
    bool CheckFrequencyField(QLineEdit* edit);
    // False after refusing "Only use custom options" with no options.
    bool CheckCustomOptionsField();

    // The folder dialog behind BrowseOutputFolderButton: (parent, caption, preselected
    // folder) -> chosen folder, empty when cancelled. Tests replace it.
    std::function<QString(QWidget*, const QString&, const QString&)> BrowseForFolder;

    // Banner, header and the row below the tabs.
    QWidget* Banner;
    QLabel* BannerText;
    QWidget* Header;
    QLabel* HeaderTitle;
    QFrame* HeaderDivider;
    QLabel* HeaderNote;
    QTabWidget* Tabs;
    QWidget* GeneralPage;
    QWidget* AdvancedPage;
    QWidget* VbrPage;
    QWidget* ExpertPage;
    QWidget* AudioPage;
    QWidget* PreviewRow;
    QLabel* PreviewLabel;
    QLineEdit* PreviewField;
    QWidget* ButtonRow;
    TSkinButton* OkButton;
    TSkinButton* CancelButton;

    // "&General"
    TOptionsGroup* BitrateGroup;
    QLabel* BitrateLabel;
    QSlider* BitrateSlider;
    QLabel* PoorQualityLabel;
    QLabel* GoodQualityLabel;
    QLabel* SmallFileLabel;
    QLabel* BigFileLabel;
    TOptionsGroup* ModeGroup;
    QComboBox* ModeList;
    TOptionsGroup* PriorityGroup;
    QComboBox* PriorityList;
    TOptionsGroup* OutputFolderGroup;
    QRadioButton* SameFolderRadio;
    QRadioButton* FolderBelowRadio;
    QLineEdit* OutputFolderField;
    QToolButton* BrowseOutputFolderButton;

    // "&Advanced"
    TOptionsGroup* OptimizationGroup;
    QComboBox* OptimizationList;
    TOptionsGroup* OptionsGroup;
    QCheckBox* CrcBox;
    TOptionsGroup* FlagsGroup;
    QCheckBox* CopyBox;
    QCheckBox* CopyrightBox;
    QCheckBox* CopyTagsBox;
    QCheckBox* NormalizeBox;
    QCheckBox* QuietErrorsBox;
    QCheckBox* SplitChaptersBox;
    TOptionsGroup* JobsGroup;
    TSpinField* JobsSpin;

    // "&VBR"
    QCheckBox* VbrBox;
    TOptionsGroup* VbrMaxBitrateGroup;
    QLabel* VbrMaxBitrateLabel;
    QSlider* VbrMaxBitrateSlider;
    QLabel* VbrHelpText;
    TOptionsGroup* VbrQualityGroup;
    TSpinField* VbrQualitySpin;
    QCheckBox* VbrDisableTagBox;
    QCheckBox* VbrStrictMinBox;
    QCheckBox* VbrUseAbrBox;
    QLabel* AbrTargetLabel;
    TSpinField* AbrTargetSpin;

    // "&Expert"
    QCheckBox* DifferentBlockTypesBox;
    QCheckBox* DisableFilteringBox;
    QCheckBox* NoResBox;
    QCheckBox* NoShortBox;
    QCheckBox* IsoBox;
    QLabel* AthLabel;
    QComboBox* AthList;
    QLabel* QLevelLabel;
    QComboBox* QLevelList;
    QLabel* CustomOptionsLabel;
    QLineEdit* CustomOptionsField;
    QCheckBox* OnlyCustomOptionsBox;

    // "Audio &Processing"
    TOptionsGroup* ResampleGroup;
    QComboBox* ResampleList;
    TOptionsGroup* HighpassGroup;
    QCheckBox* HighpassBox;
    QLineEdit* HighpassField;
    QCheckBox* HighpassWidthBox;
    QLineEdit* HighpassWidthField;
    TOptionsGroup* LowpassGroup;
    QCheckBox* LowpassBox;
    QLineEdit* LowpassField;
    QCheckBox* LowpassWidthBox;
    QLineEdit* LowpassWidthField;

public Q_SLOTS:
    void done(int result) override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildControls();
    void ConnectRules();
    void FinishSetup();
    TOptionsControls ReadControls() const;
    // The widgets take the enabled states the rules decided.
    void ApplyRules();
    // The "Invalid value" box; then the edit, on its page, has the focus.
    void RefuseValue(QLineEdit* edit, QWidget* page, const QString& example);

    void OnBitrateMoved();
    void OnVbrMaxBitrateMoved();
    void ChooseOutputFolder();

    TSettings settings_;
    IMessagePresenter& presenter_;
    TOptionsRules rules_;
    std::array<QWidget*, std::size_t(TOptionControl::Count)> ruled_{};
    bool showingSettings_ = false;  // the rules hear of the switches once all are shown
    QLineEdit* pendingFieldCheck_ = nullptr;  // the frequency field whose check is queued
    bool refocusing_ = false;  // a refused field taking the focus back is not the user leaving a field
};

// The main window's options command: shows the dialog centred over mainWindow
// (which owns it while it exists). The edited settings when it closed with OK.
std::optional<TSettings> RunOptionsDialog(QWidget* mainWindow, const TSettings& settings,
                                          IMessagePresenter& presenter);
// The window's options command: the dialog on a copy of `settings`; on OK what
// it edits goes into `settings` and the settings file (a failure to save is
// shown under "Error"). True when the dialog was closed with OK.
bool EditAndSaveOptions(QWidget* mainWindow, TSettings& settings, IMessagePresenter& presenter);
