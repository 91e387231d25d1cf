#pragma once

#include <QString>

struct TEncoderSettings;

#include <QStringList>

// The option part of the encoder's command line, as the options dialog shows
// it. Every option, the first one included, is preceded by one blank; the
// result is never empty.
QString ComposeLameArguments(const TEncoderSettings& settings);

// The same options as the encoder gets them, one argument each. Only the
// user's custom options are text to split (by the Windows rules, as the
// command line would split them).
QStringList LameArgumentList(const TEncoderSettings& settings);
