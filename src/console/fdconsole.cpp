#include "console/fdconsole.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "console/files.h"
#include "console/signals.h"
#include "console/text.h"

namespace ovenlark {

namespace {

const std::size_t longestline = 8u << 20;
// How much of a run of blanks or zeros a line at the limit keeps: more than
// any number read from it needs.
const std::size_t runkept = 4096;

// Reads standard input in large blocks and hands it out a line at a time.
struct fdreader {
    int fd;
    bool intty = false;   // a stop drops the half-typed line
    bool outtty = false;  // a stop calls for a redraw
    char buf[65536];
    std::size_t beg = 0, end = 0;
    bool eof = false;
    bool keep = false;  // the line taken so far goes on after a redraw

    // Fills the buffer; false at the end of input or when resumed.
    bool fill() {
        beg = end = 0;
        for (;;) {
            if (resumepending()) return false;
            ownterminal(false);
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

    // Once the line has reached the limit, every byte goes through
    // pastlimit, which follows the run of blanks or of zeros that ends the
    // line: its kind (0 when the line ends in neither) and its length.
    bool atlimit = false;
    int runkind = 0;
    std::size_t runlength = 0;

    static int kindof(char ch) { return ch == '0' ? 2 : blank(ch) ? 1 : 0; }

    static void append(std::string &line, const char *p, std::size_t n) {
        // Grow by hand, wiping the old store: it may hold a secret.
        if (line.size() + n > line.capacity()) {
            std::string bigger;
            bigger.reserve(std::max(2 * line.capacity(), line.size() + n));
            bigger = line;
            std::fill(line.begin(), line.end(), '\0');
            line.swap(bigger);
        }
        line.append(p, n);
    }

    // One byte of a line at the limit. A run of blanks or zeros reads the
    // same however long it is, as long as a number's digits after it are
    // still read: so such a run is cut to runkept bytes, which makes room,
    // and the bytes that follow it are kept.
    void pastlimit(std::string &line, char ch) {
        if (!atlimit) {
            atlimit = true;
            runkind = kindof(line.back());
            runlength = 0;
            if (runkind != 0)
                while (runlength < line.size() && kindof(line[line.size() - 1 - runlength]) == runkind)
                    ++runlength;
        }
        if (line.size() >= longestline && runkind != 0 && runlength > runkept) {
            std::fill(line.end() - static_cast<std::ptrdiff_t>(runlength - runkept), line.end(), '\0');
            line.resize(line.size() - (runlength - runkept));
            runlength = runkept;
        }
        if (line.size() >= longestline) return;
        int kind = kindof(ch);
        runlength = kind != 0 && kind == runkind ? runlength + 1 : kind != 0;
        runkind = kind;
        line.push_back(ch);
    }

    take takeline(std::string &line) {
        if (!keep) {
            line.clear();
            atlimit = false;
        }
        keep = false;
        for (;;) {
            if (beg == end && (eof || !fill())) {
                if (resumepending()) {
                    resumeseen();
                    // A half-typed line is gone with the stop: start afresh.
                    // What came through a pipe or from a file is kept.
                    if (intty) {
                        std::fill(line.begin(), line.end(), '\0');
                        line.clear();
                        atlimit = false;
                    }
                    if (!outtty) continue;
                    keep = true;
                    return take::resumed;
                }
                return line.empty() ? take::ended : take::line;
            }
            char *start = buf + beg;
            void *nl = std::memchr(start, '\n', end - beg);
            std::size_t len = nl ? static_cast<std::size_t>(static_cast<char *>(nl) - start) + 1 : end - beg;
            // An endless line must not take all memory: past the limit its
            // bytes are dropped up to the line end, all but those a long run
            // of blanks or zeros leaves room for.
            std::size_t more = atlimit ? 0 : std::min(len, longestline - line.size());
            append(line, start, more);
            for (std::size_t i = more; i < len; ++i) pastlimit(line, start[i]);
            // Taken-in bytes may hold a password or PIN: leave no copy behind.
            std::memset(start, 0, len);
            beg += len;
            if (nl) return take::line;
        }
    }

    // Throws away, wiped, whatever was read ahead.
    void drop() {
        std::memset(buf + beg, 0, end - beg);
        beg = end = 0;
    }
};

// Hides typed input, and shows it again, telling the signal side first so
// that a signal in between still gives the echo back.
struct echocontrol {
    int fd = 0;
    bool off = false;
    struct termios saved;

    void operator()(bool hide) {
        if (hide) {
            if (off || tcgetattr(fd, &saved) != 0) return;
            struct termios hidden = saved;
            hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
            echohidden(saved, hidden);
            off = true;
            // TCSAFLUSH throws away what was typed ahead, as getpass does: it
            // has been shown already, so it must not be taken as the secret.
            if (!setterminal(fd, TCSAFLUSH, hidden)) {
                echoshown();
                off = false;
            }
        } else if (off) {
            // TCSANOW keeps what is typed after the secret.
            setterminal(fd, TCSANOW, saved);
            echoshown();
            off = false;
        }
    }
};

// Sleeps against a running deadline: when pauses follow one another with
// no wait in between, the oversleep of one is taken off the next, so a
// run of pauses lasts their sum and not a little more.
struct sleeper {
    double scale;
    std::function<long long()> now;
    std::function<void(long long)> sleepuntil;
    long long target = 0;

    void operator()(int ms) {
        if (ms <= 0 || scale <= 0) return;
        long long base = now();
        if (base - target < 1000000 && base > target - 1) base = target;
        target = base + static_cast<long long>(ms * scale * 1e6);
        sleepuntil(target);
    }
};

long long monotonicnow() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void monotonicsleep(long long until) {
    struct timespec t = {static_cast<time_t>(until / 1000000000LL), static_cast<long>(until % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

}  // namespace

std::function<void(int)> pauses(double scale, std::function<long long()> now,
                                std::function<void(long long)> sleepuntil) {
    return sleeper{scale, std::move(now), std::move(sleepuntil)};
}

bool echoforgotten(const struct termios &t) { return !(t.c_lflag & ECHO) && (t.c_lflag & ICANON); }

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
    reader->intty = isatty(infd);
    reader->outtty = isatty(outfd);
    c.takeline = [reader](std::string &line) { return reader->takeline(line); };
    c.sink = [outfd](const char *p, std::size_t n) {
        ownterminal(true);
        return writeall(systemfiles(), outfd, p, n);
    };
    c.pauser = pauses(scale, monotonicnow, monotonicsleep);
    c.sleeps = scale > 0;
    struct termios found;
    if (isatty(infd) && tcgetattr(infd, &found) == 0 && echoforgotten(found)) {
        found.c_lflag |= ECHO;
        setterminal(infd, TCSANOW, found);
    }
    if (isatty(infd)) {
        auto hide = std::make_shared<echocontrol>();
        hide->fd = infd;
        c.secrecy = [reader, hide](bool on) {
            if (on) reader->drop();
            (*hide)(on);
        };
    }
    c.onscreen = [](bool on) { screenshown(on); };
    c.held = takeheld;
    return c;
}

}  // namespace ovenlark
