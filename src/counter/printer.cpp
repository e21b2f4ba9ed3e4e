#include "counter/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace ovenlark {

namespace {

// The lp runs that outlived their bound, to be reaped later.
std::vector<pid_t> running;

std::string why(const std::string &what, int error) { return what + ": " + std::strerror(error); }

// Milliseconds on a clock that never goes back.
long long now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Closes a descriptor. A terminal's close may wait for its output to
// drain (a serial line up to half a minute), so that one is closed aside.
void closeprinter(const filecalls &fs, int fd) {
    if (isatty(fd)) {
        try {
            std::thread([close = fs.close, fd] { close(fd); }).detach();
            return;
        } catch (...) {
        }
    }
    fs.close(fd);
}

// A device or a file: one write that takes all the bytes, or a failure.
std::string todevice(const filecalls &fs, const std::string &path, const std::string &bytes) {
    const std::string what = "the receipt printer " + path;
    int fd = fs.open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return why("cannot open " + what, errno);
    ssize_t n;
    do n = fs.write(fd, bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
    int error = errno;
    closeprinter(fs, fd);
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return what + " is full or stopped";
    if (n < 0) return why("cannot write to " + what, error);
    if (static_cast<std::size_t>(n) != bytes.size())
        return what + " took only " + std::to_string(n) + " of " + std::to_string(bytes.size()) + " bytes";
    return "";
}

// Whether a variable's value may go into lp's environment as it is.
bool plainvalue(const char *v) {
    std::size_t n = 0;
    for (; v[n]; ++n)
        if (static_cast<unsigned char>(v[n]) < 0x20 || v[n] == 0x7F || n >= 1024) return false;
    return n > 0;
}

// What lp's end tells: empty for a job queued.
std::string ended(int status, const std::string &queue) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFEXITED(status))
        return "lp could not queue the receipt on " + queue + " (status " +
               std::to_string(WEXITSTATUS(status)) + ")";
    return "lp ended by signal " + std::to_string(WTERMSIG(status)) + " before queueing the receipt on " +
           queue;
}

// A CUPS queue: lp reads the bytes from a pipe that already holds them
// all, so that the till never waits on lp to read.
std::string toqueue(const filecalls &fs, const std::string &queue, const std::string &bytes, int boundms) {
    if (!queuename(queue)) return "the receipt printer's queue name is not letters, digits, -, _ and .";
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC | O_NONBLOCK) != 0) return why("cannot make a pipe to lp", errno);
    fcntl(pipes[0], F_SETFL, 0);  // lp's end reads as a plain pipe does
    int devnull = fs.open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
    if (devnull < 0) {
        int error = errno;
        close(pipes[0]);
        close(pipes[1]);
        return why("cannot open /dev/null for lp", error);
    }
    auto closeall = [&] {
        close(pipes[0]);
        if (pipes[1] >= 0) close(pipes[1]);
        fs.close(devnull);
    };
    if (bytes.size() > 65536 && fcntl(pipes[1], F_SETPIPE_SZ, static_cast<int>(bytes.size())) < 0) {
        closeall();
        return "the receipt is larger than a pipe to lp can hold";
    }
    ssize_t n;
    do n = write(pipes[1], bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<std::size_t>(n) != bytes.size()) {
        closeall();
        return "the receipt is larger than a pipe to lp can hold";
    }
    close(pipes[1]);
    pipes[1] = -1;

    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a child of a process with threads.
    std::string server;
    if (const char *s = std::getenv("CUPS_SERVER"); s && plainvalue(s))
        server = std::string("CUPS_SERVER=") + s;
    std::vector<char *> env = {const_cast<char *>("PATH=/usr/bin:/bin"), const_cast<char *>("LC_ALL=C")};
    if (!server.empty()) env.push_back(server.data());
    env.push_back(nullptr);
    std::string name = queue;
    char *argv[] = {const_cast<char *>("lp"),
                    const_cast<char *>("-s"),
                    const_cast<char *>("-d"),
                    name.data(),
                    const_cast<char *>("-o"),
                    const_cast<char *>("raw"),
                    nullptr};
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    pid_t child = fork();
    if (child == 0) {
        // Its own session: the till's terminal and its Ctrl-C never reach it.
        setsid();
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &plain, nullptr);
        if (dup2(pipes[0], 0) < 0 || dup2(devnull, 1) < 0 || dup2(devnull, 2) < 0) _exit(127);
        // No descriptor of the till, its journal's above all, goes with it.
        close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(lppath, argv, env.data());
        _exit(127);
    }
    int error = errno;
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    closeall();
    if (child < 0) return why("cannot start lp", error);

    // lp queues a small job at once; one that takes longer is left behind.
    for (long long until = now() + boundms;;) {
        int status = 0;
        pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child) return ended(status, queue);
        if (got < 0 && errno != EINTR) return "";  // reaped by the system: nothing more can be told
        if (now() >= until) break;
        timespec nap{0, 5 * 1000 * 1000};
        nanosleep(&nap, nullptr);
    }
    running.push_back(child);
    return "lp had not queued the receipt on " + queue + " within " + std::to_string(boundms) + " ms";
}

}  // namespace

bool queuename(std::string_view name) {
    if (name.empty() || name.size() > 127) return false;
    for (char ch : name)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
              ch == '_' || ch == '.'))
            return false;
    return true;
}

std::string sendtoprinter(const filecalls &fs, const std::string &place, const std::string &bytes,
                          int boundms) {
    reapprinters();
    std::string_view p(place);
    if (p.substr(0, sizeof cupsprefix - 1) == cupsprefix)
        return toqueue(fs, place.substr(sizeof cupsprefix - 1), bytes, boundms);
    if (place.empty()) return "no receipt printer is set";
    return todevice(fs, place, bytes);
}

int reapprinters() {
    std::vector<pid_t> still;
    for (pid_t pid : running) {
        int status;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == 0 || (got < 0 && errno == EINTR)) still.push_back(pid);
    }
    running.swap(still);
    return static_cast<int>(running.size());
}

}  // namespace ovenlark
