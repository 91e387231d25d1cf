// A stand-in child program for the runner's tests. The first argument picks the act:
//   exit N         ends at once with exit code N, writing nothing
//   echo TEXT      writes TEXT to stdout and ends
//   flood N        writes N numbered lines to stdout and to stderr, interleaved
//   sleep          writes "ready\n" and sleeps until killed
//   grandchild     starts a sleeping child of its own, writes its pid, sleeps until killed
//   args ...       writes every following argument, each ended by a zero byte
//   fds            writes the numbers of its open descriptors, blank-separated
//   pwd            writes its working directory
//   env NAME       writes the value of the environment variable NAME
// Called as "lame" (a link of that name), it plays a failing encoder instead:
// it writes part of an MP3 to its last argument, complains on stderr and exits 3.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

void WriteAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n <= 0) std::exit(9);
        p += n;
        left -= size_t(n);
    }
}

[[noreturn]] void SleepForever()
{
    for (;;) pause();
}

bool CalledAsEncoder(const char* argv0)
{
    const char* slash = std::strrchr(argv0, '/');
    return std::strcmp(slash ? slash + 1 : argv0, "lame") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (CalledAsEncoder(argv[0])) {
        if (FILE* out = std::fopen(argv[argc - 1], "wb")) {
            std::fputs("ID3 half an mp3", out);
            std::fclose(out);
        }
        WriteAll(2, "LAME 3.100 64bits (http://lame.sf.net)\nfake: disk full while writing\n");
        return 3;
    }
    if (argc < 2) return 2;
    const std::string act = argv[1];
    if (act == "exit") return argc > 2 ? std::atoi(argv[2]) : 0;
    if (act == "echo") {
        WriteAll(1, argc > 2 ? argv[2] : "");
        return 0;
    }
    if (act == "flood") {
        const int lines = argc > 2 ? std::atoi(argv[2]) : 1000;
        for (int i = 0; i < lines; ++i) {
            WriteAll(1, "out " + std::to_string(i) + "\n");
            WriteAll(2, "err " + std::to_string(i) + "\n");
        }
        return 0;
    }
    if (act == "sleep") {
        WriteAll(1, "ready\n");
        SleepForever();
    }
    if (act == "grandchild") {
        const pid_t pid = fork();
        if (pid == 0) SleepForever();
        WriteAll(1, std::to_string(pid) + "\n");
        SleepForever();
    }
    if (act == "args") {
        for (int i = 2; i < argc; ++i) WriteAll(1, std::string(argv[i], std::strlen(argv[i]) + 1));
        return 0;
    }
    if (act == "pwd") {
        char buffer[4096];
        WriteAll(1, getcwd(buffer, sizeof buffer) ? buffer : "?");
        return 0;
    }
    if (act == "env") {
        const char* value = argc > 2 ? std::getenv(argv[2]) : nullptr;
        WriteAll(1, value ? value : "<unset>");
        return 0;
    }
    if (act == "fds") {
        DIR* dir = opendir("/proc/self/fd");
        if (!dir) return 4;
        std::string list;
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(dir)) continue;
            list += std::string(e->d_name) + " ";
        }
        closedir(dir);
        WriteAll(1, list);
        return 0;
    }
    return 2;
}
