#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

namespace ovenlark {

namespace {

// Saved settings of the terminal whose echo is off; signal handlers read them.
struct termios savedtermios;
volatile sig_atomic_t echoisoff = 0;
int echofd = -1;

void setsecrecy(int fd, bool hide) {
    if (hide) {
        struct termios t;
        if (tcgetattr(fd, &t) != 0) return;
        savedtermios = t;
        echofd = fd;
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        echoisoff = 1;
        if (tcsetattr(fd, TCSANOW, &t) != 0) echoisoff = 0;
    } else if (echoisoff) {
        tcsetattr(echofd, TCSANOW, &savedtermios);
        echoisoff = 0;
    }
}

extern "C" void onsignal(int sig) {
    if (echoisoff) tcsetattr(echofd, TCSANOW, &savedtermios);
    signal(sig, SIG_DFL);
    raise(sig);
}

const std::size_t longestline = 8u << 20;

// Reads standard input in large blocks and hands it out a line at a time.
struct fdreader {
    int fd;
    char buf[65536];
    std::size_t beg = 0, end = 0;
    bool eof = false;

    bool fill() {
        beg = end = 0;
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                end = static_cast<std::size_t>(n);
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                struct pollfd p = {fd, POLLIN, 0};
                poll(&p, 1, -1);
                continue;
            }
            // End of input, or the terminal has gone away.
            eof = true;
            return false;
        }
    }

    bool takeline(std::string &line) {
        line.clear();
        for (;;) {
            if (beg == end && (eof || !fill())) return !line.empty();
            char *start = buf + beg;
            void *nl = std::memchr(start, '\n', end - beg);
            std::size_t len = nl ? static_cast<std::size_t>(static_cast<char *>(nl) - start) + 1 : end - beg;
            // An endless line must not take all memory: past the limit its
            // bytes are dropped up to the line end.
            if (line.size() < longestline) line.append(start, std::min(len, longestline - line.size()));
            // Taken-in bytes may hold a password or PIN: leave no copy behind.
            std::memset(start, 0, len);
            beg += len;
            if (nl) return true;
        }
    }
};

bool writeall(int fd, const char *p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            struct pollfd q = {fd, POLLOUT, 0};
            poll(&q, 1, -1);
        } else {
            if (w == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

// Sleeps against a running deadline: when pauses follow one another with
// no wait in between, the oversleep of one is taken off the next, so a
// run of pauses lasts their sum and not a little more.
struct sleeper {
    double scale;
    struct timespec target = {0, 0};

    static long long ns(const struct timespec &t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

    void operator()(int ms) {
        if (ms <= 0 || scale <= 0) return;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long base = ns(now);
        if (base - ns(target) < 1000000 && base > ns(target) - 1) base = ns(target);
        long long until = base + static_cast<long long>(ms * scale * 1e6);
        target.tv_sec = until / 1000000000LL;
        target.tv_nsec = until % 1000000000LL;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
        }
    }
};

}  // namespace

bool standardfds() {
    if (fcntl(1, F_GETFD) < 0) return false;
    for (int fd : {0, 2}) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (n >= 0 && n != fd) {
            dup2(n, fd);
            close(n);
        }
    }
    return true;
}

console fdconsole(int infd, int outfd, double scale) {
    console c;
    auto reader = std::make_shared<fdreader>();
    reader->fd = infd;
    c.takeline = [reader](std::string &line) { return reader->takeline(line); };
    c.sink = [outfd](const char *p, std::size_t n) { return writeall(outfd, p, n); };
    c.pauser = sleeper{scale};
    c.sleeps = scale > 0;
    if (isatty(infd)) c.secrecy = [infd](bool hide) { setsecrecy(infd, hide); };
    // Ask the kernel for exact wake-ups; its default slack adds up over a run.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    return c;
}

void installsignals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace ovenlark
