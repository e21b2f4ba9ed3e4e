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

// What the signal handlers need, prepared before any signal can come.
struct terminalstate {
    int infd = 0;
    int outfd = 1;
    struct termios saved;  // the settings to give back while echo is off
    struct termios hidden;
    volatile sig_atomic_t echooff = 0;
    volatile sig_atomic_t screenon = 0;
    volatile sig_atomic_t resumed = 0;
    char unfinished[4096] = {0};
    volatile sig_atomic_t hasunfinished = 0;
    char warnings[8192];
    volatile sig_atomic_t warned = 0;  // bytes of warnings kept
    void (*fatalhook)(int) = nullptr;
};
terminalstate ts;

// Writes all of the bytes; safe in a signal handler.
void safewrite(int fd, const char *p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void hide(int fd, bool on) {
    if (on) {
        if (ts.echooff || tcgetattr(fd, &ts.saved) != 0) return;
        ts.hidden = ts.saved;
        ts.hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        // TCSAFLUSH throws away what was typed ahead, as getpass does: it
        // has been shown already, so it must not be taken as the secret.
        ts.echooff = 1;
        if (tcsetattr(fd, TCSAFLUSH, &ts.hidden) != 0) ts.echooff = 0;
    } else if (ts.echooff) {
        // TCSANOW keeps what is typed after the secret.
        tcsetattr(fd, TCSANOW, &ts.saved);
        ts.echooff = 0;
    }
}

// Gives the terminal back; safe in a signal handler.
void giveback() {
    if (ts.echooff) tcsetattr(ts.infd, TCSANOW, &ts.saved);
    if (ts.screenon) safewrite(ts.outfd, screenend, sizeof screenend - 1);
}

// Takes the terminal again after a stop; safe in a signal handler.
void takeback() {
    if (ts.screenon) safewrite(ts.outfd, screenstart, sizeof screenstart - 1);
    if (ts.echooff) tcsetattr(ts.infd, TCSAFLUSH, &ts.hidden);
}

void writewarnings() {
    if (ts.warned > 0 && isatty(2)) safewrite(2, ts.warnings, static_cast<std::size_t>(ts.warned));
}

// Lets the signal act as if unhandled: its default action, at once.
void raisedefault(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

extern "C" void onfatal(int sig) {
    giveback();
    if (ts.hasunfinished) unlink(ts.unfinished);
    if (ts.fatalhook) ts.fatalhook(sig);
    if (ts.screenon) writewarnings();
    // End by the same signal, so that the shell sees the usual status.
    raisedefault(sig);
}

extern "C" void onstop(int) {
    int error = errno;
    giveback();
    // Stop for real, then take the terminal back once resumed, as
    // readpassphrase does.
    raisedefault(SIGTSTP);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onstop;
    sigfillset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    takeback();
    ts.resumed = 1;
    errno = error;
}

const std::size_t longestline = 8u << 20;

// Reads standard input in large blocks and hands it out a line at a time.
struct fdreader {
    int fd;
    char buf[65536];
    std::size_t beg = 0, end = 0;
    bool eof = false;

    // Fills the buffer; false at the end of input or when resumed.
    bool fill() {
        beg = end = 0;
        for (;;) {
            if (ts.resumed) return false;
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

    take takeline(std::string &line) {
        line.clear();
        for (;;) {
            if (beg == end && (eof || !fill())) {
                if (ts.resumed) {
                    // A half-typed line is gone with the stop: start afresh.
                    ts.resumed = 0;
                    std::fill(line.begin(), line.end(), '\0');
                    line.clear();
                    return take::resumed;
                }
                return line.empty() ? take::ended : take::line;
            }
            char *start = buf + beg;
            void *nl = std::memchr(start, '\n', end - beg);
            std::size_t len = nl ? static_cast<std::size_t>(static_cast<char *>(nl) - start) + 1 : end - beg;
            // An endless line must not take all memory: past the limit its
            // bytes are dropped up to the line end.
            if (line.size() < longestline) {
                std::size_t more = std::min(len, longestline - line.size());
                // Grow by hand, wiping the old store: it may hold a secret.
                if (line.size() + more > line.capacity()) {
                    std::string bigger;
                    bigger.reserve(std::max(2 * line.capacity(), line.size() + more));
                    bigger = line;
                    std::fill(line.begin(), line.end(), '\0');
                    line.swap(bigger);
                }
                line.append(start, more);
            }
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

// The signals whose default action ends the program (signal(7)).
const int fatalsignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                            SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                            SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

struct namedsignal {
    int sig;
    const char *name;
};
const namedsignal names[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
    {SIGTERM, "SIGTERM"}, {SIGSTKFLT, "SIGSTKFLT"}, {SIGXCPU, "SIGXCPU"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},   {SIGSYS, "SIGSYS"},
};

// Room to handle a stack overflow.
alignas(16) char altstack[64 * 1024];

}  // namespace

const char *signame(int sig) {
    for (const namedsignal &n : names)
        if (n.sig == sig) return n.name;
    return "a real-time signal";
}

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
    if (isatty(infd))
        c.secrecy = [infd, reader](bool on) {
            if (on) reader->drop();
            hide(infd, on);
        };
    c.onscreen = [](bool on) { ts.screenon = on; };
    // Ask the kernel for exact wake-ups; its default slack adds up over a run.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    return c;
}

void installsignals(int infd, int outfd) {
    ts.infd = infd;
    ts.outfd = outfd;
    stack_t st;
    st.ss_sp = altstack;
    st.ss_size = sizeof altstack;
    st.ss_flags = 0;
    sigaltstack(&st, nullptr);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onfatal;
    sa.sa_flags = SA_ONSTACK;
    // One handler at a time: a second signal waits until the first is done.
    sigfillset(&sa.sa_mask);
    for (int sig : fatalsignals) sigaction(sig, &sa, nullptr);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &sa, nullptr);
    // No SA_RESTART: the read must come back, so that the screen is redrawn.
    sa.sa_handler = onstop;
    sa.sa_flags = 0;
    sigaction(SIGTSTP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void restoreterminal() {
    bool wason = ts.screenon;
    giveback();
    ts.screenon = 0;
    if (wason) writewarnings();
}

void warn(const std::string &line) {
    std::string l = line + "\n";
    safewrite(2, l.data(), l.size());
    std::size_t kept = static_cast<std::size_t>(ts.warned);
    if (ts.screenon && kept + l.size() <= sizeof ts.warnings) {
        std::memcpy(ts.warnings + kept, l.data(), l.size());
        ts.warned = static_cast<sig_atomic_t>(kept + l.size());
    }
}

void replaywarnings() {
    writewarnings();
    ts.warned = 0;
}

void unfinishedfile(const char *path) {
    ts.hasunfinished = 0;
    if (!path || std::strlen(path) >= sizeof ts.unfinished) return;
    std::strcpy(ts.unfinished, path);
    ts.hasunfinished = 1;
}

void setfatalhook(void (*hook)(int)) { ts.fatalhook = hook; }

}  // namespace ovenlark
