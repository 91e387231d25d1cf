#pragma once
// What the conversion engine shows while it works. The main window implements it
// with its controls; tests and front ends without a window implement it too.

#include <QString>

class IProgressView {
public:
    virtual ~IProgressView() = default;
    // CurrentFileLabel: the source being processed, empty when idle.
    virtual void SetCurrentFileName(const QString& path) = 0;
    // ProgressFrame: the frame the progress bar grows in.
    virtual int ProgressFrameWidth() const = 0;
    // ProgressFill: the bar's width in pixels and its "N%" caption.
    virtual void SetProgressPanel(int width, const QString& caption) = 0;
    // RemainingLabel.
    virtual void SetRemainingTime(const QString& text) = 0;
};
