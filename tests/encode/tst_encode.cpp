// The encode area's tests: runner, output parser, encode job.
// "tst_encode process|parser|job [QtTest options]" runs one of them.
#include <QCoreApplication>

#include <cstring>

#include "EncodeTestSupport.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const struct {
        const char* name;
        int (*run)(int, char**);
    } classes[] = {{"process", RunChildProcessTests}, {"parser", RunParserTests}, {"job", RunEncodeJobTests}};
    for (const auto& c : classes) {
        if (argc > 1 && std::strcmp(argv[1], c.name) == 0) {
            argv[1] = argv[0];
            return c.run(argc - 1, argv + 1);
        }
    }
    int status = 0;
    for (const auto& c : classes) status |= c.run(argc, argv);
    return status;
}
