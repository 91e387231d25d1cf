#pragma once

#include <QString>

struct TMP3Settings;

// The option part of the encoder's command line. Every option, the first one
// included, is preceded by one blank; the result is never empty.
QString ComposeLameArguments(const TMP3Settings& settings);
