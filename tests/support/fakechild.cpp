// The stand-in child programs of the tests: one program, whose name or first
// argument picks what it does.
//
// Called under its own name, the first argument picks the act (the runner's tests):
//   exit N         ends at once with exit code N, writing nothing
//   echo TEXT      writes TEXT to stdout and ends
//   flood N        writes N numbered lines to stdout and to stderr, interleaved
//   sleep          writes "ready\n" and sleeps until killed
//   grandchild     starts a sleeping child of its own, writes its pid, sleeps until killed
//   args ...       writes every following argument, each ended by a zero byte
//   fds            writes the numbers of its open descriptors, blank-separated
//   pwd            writes its working directory
//   env NAME       writes the value of the environment variable NAME
//   pieces N SIZE LAST
//                  writes N pieces of SIZE bytes to stdout and to stderr, each
//                  once the reader has taken the one before, then a last piece
//                  of LAST bytes to each and ends at once (see Piece)
//   close-early    writes "bye\n" to stdout and stderr, closes both, and ends
//                  with exit code 5 on SIGUSR1
//
// Called as "lame" (a link of that name), it plays a failing encoder: it writes
// part of an MP3 to its last argument, complains on stderr and exits 3.
//
// Called as "lame-<act>" it stands in for lame in the engine's tests; the last
// argument is the output:
//   lame-fail        starts its output, complains on stderr, exits 3
//   lame-signal      starts its output, dies of SIGKILL
//   lame-hang        starts its output, then sleeps silently until killed
//   lame-wait        sleeps silently until killed, its output untouched
//   lame-grandchild  starts its output and a sleeping child of its own, sleeps
//   lame-flood       floods both streams (lines, then a long run without a line
//                    break), writes its output and exits 0
//   lame-silent      writes nothing at all and exits 0
//   lame-copy        starts its output; when $ENGINE_FAKE_GATE names a FIFO,
//                    waits until someone opens it for writing; then copies its
//                    input to its output and exits 0 (a copy of our WAV file)
// Before anything else it records its open descriptors (number and target, one
// per line) in $ENGINE_FAKE_LOG/<pid>.fds; lame-grandchild writes its child's
// pid to $ENGINE_FAKE_LOG/<pid>.child.

#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

void WriteAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) std::_Exit(9);
        p += size_t(n);
        left -= size_t(n);
    }
}

void WriteFile(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    WriteAll(fd, text);
    ::close(fd);
}

std::string LogPath(const char* suffix)
{
    const char* dir = std::getenv("ENGINE_FAKE_LOG");
    return dir ? std::string(dir) + "/" + std::to_string(::getpid()) + suffix : std::string();
}

void RecordDescriptors()
{
    const std::string log = LogPath(".fds");
    if (log.empty()) return;
    std::string list;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == ::dirfd(dir)) continue;
            char target[512] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            list += std::string(e->d_name) + " " + (n > 0 ? std::string(target, size_t(n)) : "?") + "\n";
        }
        ::closedir(dir);
    }
    // Written under a temporary name, so a reader never sees half of it.
    WriteFile(log + ".tmp", list);
    ::rename((log + ".tmp").c_str(), log.c_str());
}


// Piece number `index` of `size` bytes of the pieces act; the tests build the same.
std::string Piece(int index, int size)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string piece(size_t(size), ' ');
    for (int i = 0; i < size; ++i) piece[size_t(i)] = digits[(index * 7 + i) % 62];
    return piece;
}

// Until the reader has taken everything written to the pipe on fd.
void WaitUntilTaken(int fd)
{
    const timespec pause{0, 1000000};
    for (int waiting = 1; ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;) ::nanosleep(&pause, nullptr);
}

[[noreturn]] void SleepForever()
{
    for (;;) pause();
}

// The encoder's part in the engine's tests.
int ActAsEngineEncoder(const std::string& act, int argc, char** argv)
{
    RecordDescriptors();

    const std::string output = argc > 1 ? argv[argc - 1] : std::string();

    if (act == "lame-silent") return 0;
    if (act == "lame-wait") SleepForever();
    if (act == "lame-flood") {
        std::string lines;
        for (int i = 0; i < 20000; ++i) lines += "  " + std::to_string(i) + "/20000 ( 5%)| 0:00/ 0:00 \r";
        for (int round = 0; round < 20; ++round) {
            WriteAll(1, lines);
            WriteAll(2, lines);
        }
        const std::string run(1 << 20, 'x');
        for (int i = 0; i < 16; ++i) WriteAll(2, run);
        WriteFile(output, "ID3 a whole fake mp3");
        return 0;
    }

    WriteFile(output, "ID3 part of an mp3");
    if (act == "lame-fail") {
        WriteAll(2, "LAME 3.100 64bits (http://lame.sf.net)\nfake: cannot write the output file\n");
        return 3;
    }
    if (act == "lame-signal") ::kill(::getpid(), SIGKILL);
    if (act == "lame-copy" && argc > 2) {
        if (const char* gate = std::getenv("ENGINE_FAKE_GATE")) {
            const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);   // blocks until the test opens the other end
            if (fd >= 0) ::close(fd);
        }
        const int in = ::open(argv[argc - 2], O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            WriteAll(2, std::string("fake: cannot read ") + argv[argc - 2] + "\n");
            return 4;
        }
        std::string data;
        char buffer[65536];
        for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) data.append(buffer, size_t(n));
        ::close(in);
        WriteFile(output, data);
        return 0;
    }
    if (act == "lame-grandchild") {
        const pid_t child = ::fork();
        if (child == 0) SleepForever();
        WriteFile(LogPath(".child"), std::to_string(child));
    }
    if (act == "lame-hang" || act == "lame-grandchild") SleepForever();
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* slash = std::strrchr(argv[0], '/');
    const std::string name = slash ? slash + 1 : argv[0];
    if (name.rfind("lame-", 0) == 0) return ActAsEngineEncoder(name, argc, argv);
    if (name == "lame") {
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
    if (act == "pieces" && argc > 4) {
        const int pieces = std::atoi(argv[2]), size = std::atoi(argv[3]);
        for (int i = 0; i < pieces; ++i) {
            for (const int fd : {1, 2}) {
                WriteAll(fd, Piece(i, size));
                WaitUntilTaken(fd);
            }
        }
        WriteAll(1, Piece(pieces, std::atoi(argv[4])));
        WriteAll(2, Piece(pieces, std::atoi(argv[4])));
        std::_Exit(0);
    }
    if (act == "close-early") {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_BLOCK, &usr1, nullptr);
        WriteAll(1, "bye\n");
        WriteAll(2, "bye\n");
        ::close(1);
        ::close(2);
        int signal = 0;
        sigwait(&usr1, &signal);
        return 5;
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
