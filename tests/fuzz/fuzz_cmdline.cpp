// The command-line splitter on any text: it never crashes; any list of
// arguments, each quoted and joined by blanks, splits back into the same list;
// and a split line, quoted and joined again, splits into the same arguments.
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

#include "core/CommandLine.h"

namespace {

QString Join(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& a : arguments) quoted << QuoteArgument(a);
    return quoted.join(QLatin1Char(' '));
}

// Text from the bytes: UTF-8 (what file names and the settings file give), or
// raw UTF-16 so that lone surrogates and every other code unit turn up too.
QString Text(const std::string& bytes, bool utf16)
{
    if (!utf16) return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return QString(reinterpret_cast<const QChar*>(bytes.data()), qsizetype(bytes.size() / 2));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool utf16 = in.ConsumeBool();

    // A whole line as it is: split, then join and split again.
    const QString line = Text(in.ConsumeRandomLengthString(1024), utf16);
    const QStringList split = SplitCommandLine(line);
    if (SplitCommandLine(Join(split)) != split) abort();

    // A list of arguments (empty ones and blanks included) through quoting.
    QStringList arguments;
    while (in.remaining_bytes() > 0 && arguments.size() < 64)
        arguments << Text(in.ConsumeRandomLengthString(256), utf16);
    if (SplitCommandLine(Join(arguments)) != arguments) abort();
    for (const QString& a : std::as_const(arguments))
        if (SplitCommandLine(QuoteArgument(a)) != QStringList{a}) abort();
    return 0;
}
