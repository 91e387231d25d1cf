#pragma once
// The encoder's custom options are typed as one line of text. They are split
// into arguments here, by the rules Windows programs use (blanks separate,
// double quotes group), so that options copied from an encoder's manual work
// as they are, and so that no shell ever reads them.

#include <QString>
#include <QStringList>

// Splits a command line into arguments: blanks and tabs separate, double quotes
// group, 2n backslashes before a quote give n backslashes and the quote groups,
// 2n+1 give n backslashes and a literal quote, other backslashes are literal;
// a doubled quote inside a group is a literal quote.
QStringList SplitCommandLine(const QString& commandLine);

// The argument in double quotes, escaped so that SplitCommandLine gives it back unchanged.
QString QuoteArgument(const QString& argument);

// The text without the blanks and control characters around it.
QString TrimControls(const QString& text);
