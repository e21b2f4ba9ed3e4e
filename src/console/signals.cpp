// What a signal handler reads, all of it prepared before a signal can come
// and all of it in `sig` below:
//   infd, outfd    the terminal's descriptors
//   outtty         whether standard output is a terminal
//   ttyfd          the terminal whose foreground decides, or -1
//   saved, hidden  the terminal settings to give back, and to hide with
//   echooff        whether input is hidden (saved and hidden are set)
//   screenon       whether the program's screen stands
//   away           whether a stop gave the terminal back and it is not yet taken again
//   ended          whether that stop ended the screen
//   unfinished, hasunfinished  the file to remove, and whether there is one
//   warnings, warned           the kept warnings, and how many bytes of them
//   shownto        how many of the kept bytes were written; the rest are held
//   fatalhook      told before a signal ends the program
// The stop handler writes away, ended, shownto, and for the program's own
// side resumed (a redraw is due) and stopdropped (the stop did not happen).
// A buffer is handed over by plain stores, then a signal fence, then its
// flag; the handler reads the flag first. Every flag is volatile
// sig_atomic_t.
#include "signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "files.h"

namespace ovenlark {

namespace {

struct signalstate {
    int infd = 0;
    int outfd = 1;
    int ttyfd = -1;
    bool outtty = false;
    bool holds = false;     // standard error is the very terminal of standard output
    bool stopsout = false;  // SIGTTOU is caught, so a write in the background can stop
    struct termios saved;
    struct termios hidden;
    volatile sig_atomic_t echooff = 0;
    volatile sig_atomic_t screenon = 0;
    volatile sig_atomic_t away = 0;
    volatile sig_atomic_t ended = 0;
    volatile sig_atomic_t resumed = 0;
    volatile sig_atomic_t stopdropped = 0;
    char unfinished[4096] = {0};
    volatile sig_atomic_t hasunfinished = 0;
    char warnings[8192];
    volatile sig_atomic_t warned = 0;
    volatile sig_atomic_t shownto = 0;
    void (*volatile fatalhook)(int) = nullptr;
};
signalstate sig;

// Every signal the program catches, with its name. The stops come first:
// they give the terminal back and take it again; the rest end the program
// (signal(7) lists their default action as ending it).
struct namedsignal {
    int number;
    const char *name;
};
const namedsignal signals[] = {
    {SIGTSTP, "SIGTSTP"},     {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"},     {SIGHUP, "SIGHUP"},
    {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},       {SIGTRAP, "SIGTRAP"},
    {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},       {SIGUSR1, "SIGUSR1"},
    {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"},
    {SIGSTKFLT, "SIGSTKFLT"}, {SIGXCPU, "SIGXCPU"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},   {SIGSYS, "SIGSYS"},
};

bool isstop(int number) { return number == SIGTSTP || number == SIGTTIN || number == SIGTTOU; }

// How long a write on a signal path waits for room: a full pipe or a
// terminal held by Ctrl-S must not keep a signal from ending the program.
const int roomwait = 100;  // milliseconds

// Writes the bytes with a bounded wait; safe in a signal handler. The
// write itself is made non-blocking, since a terminal can report room and
// still block; the descriptor's flags are given back after.
bool boundedwrite(int fd, const char *p, std::size_t n) {
    int flags = fcntl(fd, F_GETFL);
    bool set = flags >= 0 && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    for (int spins = 0; n > 0 && spins < 100; ++spins) {
        struct pollfd q = {fd, POLLOUT, 0};
        int ready = poll(&q, 1, roomwait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(q.revents & POLLOUT)) break;
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
        } else if (w == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    if (set) fcntl(fd, F_SETFL, flags);
    return n == 0;
}

}  // namespace

bool setterminal(int fd, int how, const struct termios &t) {
    for (int tries = 0; tries < 100; ++tries) {
        if (tcsetattr(fd, how, &t) == 0) return true;
        if (errno != EINTR) return false;
    }
    return false;
}

namespace {

// Whether the program holds the terminal, when there is one; safe in a
// signal handler.
bool foreground() {
    if (sig.ttyfd < 0) return true;
    pid_t group = tcgetpgrp(sig.ttyfd);
    return group < 0 || group == getpgrp();
}

void writefrom(sig_atomic_t from) {
    sig_atomic_t to = sig.warned;
    std::atomic_signal_fence(std::memory_order_acquire);
    if (to > from && isatty(2)) boundedwrite(2, sig.warnings + from, static_cast<std::size_t>(to - from));
}

// The held warnings, written where they stand now.
void writeheld() {
    sig_atomic_t from = sig.shownto;
    sig.shownto = sig.warned;
    writefrom(from);
}

// Gives the terminal back; safe in a signal handler. In the background
// there is nothing to give: the shell has it.
void giveback() {
    if (sig.away) return;
    sig.away = 1;
    if (!foreground()) return;
    if (sig.echooff) {
        std::atomic_signal_fence(std::memory_order_acquire);
        setterminal(sig.infd, TCSANOW, sig.saved);
    }
    if (sig.screenon && sig.outtty) {
        boundedwrite(sig.outfd, screenend, sizeof screenend - 1);
        sig.ended = 1;
        writeheld();
    }
}

// Takes the terminal again after a stop, when the program holds it; safe in
// a signal handler.
void takeback() {
    if (!sig.away || !foreground()) return;
    if (sig.ended) boundedwrite(sig.outfd, screenstart, sizeof screenstart - 1);
    sig.ended = 0;
    if (sig.echooff) {
        std::atomic_signal_fence(std::memory_order_acquire);
        // TCSAFLUSH would wait for the output to drain, without a bound
        // under Ctrl-S: drop what was typed ahead by itself instead.
        setterminal(sig.infd, TCSANOW, sig.hidden);
        tcflush(sig.infd, TCIFLUSH);
    }
    sig.away = 0;
    sig.resumed = 1;
}

// Lets the signal act as if unhandled: its default action, at once.
void raisedefault(int number) {
    signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(number);
}

// Ends the screen and shows the echo, unless a stop did so already; safe
// in a signal handler.
void endscreen() {
    bool wason = sig.screenon;
    if (!sig.away && sig.echooff) {
        std::atomic_signal_fence(std::memory_order_acquire);
        setterminal(sig.infd, TCSANOW, sig.saved);
    }
    if (wason && !sig.ended) boundedwrite(sig.outfd, screenend, sizeof screenend - 1);
    sig.screenon = 0;
}

extern "C" void onfatal(int number) {
    bool wason = sig.screenon;
    endscreen();
    if (sig.hasunfinished) {
        std::atomic_signal_fence(std::memory_order_acquire);
        unlink(sig.unfinished);
    }
    if (void (*hook)(int) = sig.fatalhook) hook(number);
    if (wason) writefrom(0);
    // End by the same signal, so that the shell sees the usual status.
    raisedefault(number);
}

extern "C" void onstop(int number);

// Catches a stop. No SA_RESTART: the read must come back, so that the
// screen is redrawn.
void armstop(int number) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onstop;
    sigfillset(&sa.sa_mask);
    sigaction(number, &sa, nullptr);
}

// Whether a SIGCONT came while the handler ran, that is whether the stop
// was real: the kernel drops one in a group that no shell can resume.
bool continued() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT);
}

extern "C" void onstop(int number) {
    int error = errno;
    giveback();
    // Stop for real by the signal that came, then take the terminal back
    // once resumed in the foreground, as readpassphrase does.
    raisedefault(number);
    armstop(number);
    sig.stopdropped = !continued();
    takeback();
    errno = error;
}

// Room to handle a stack overflow.
alignas(16) char altstack[64 * 1024];

[[noreturn]] void twice(const char *slot) {
    std::fprintf(stderr, "ovenlark: %s set a second time\n", slot);
    std::abort();
}

bool ignored(int number) {
    struct sigaction old;
    return sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// Whether standard error is the very terminal standard output shows.
bool sameterminal(int outfd) {
    struct stat out, err;
    return isatty(2) && fstat(outfd, &out) == 0 && fstat(2, &err) == 0 && S_ISCHR(out.st_mode) &&
           S_ISCHR(err.st_mode) && out.st_rdev == err.st_rdev;
}

}  // namespace

const char *signame(int number) {
    for (const namedsignal &s : signals)
        if (s.number == number) return s.name;
    return "a real-time signal";
}

void installsignals(int infd, int outfd) {
    sig.infd = infd;
    sig.outfd = outfd;
    bool intty = isatty(infd);
    sig.outtty = isatty(outfd);
    sig.ttyfd = intty ? infd : sig.outtty ? outfd : -1;
    sig.holds = sameterminal(outfd);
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
    // A signal ignored from the start stays ignored: SIGHUP under nohup,
    // SIGINT and SIGQUIT for a job the shell started in the background.
    for (const namedsignal &s : signals) {
        if (ignored(s.number)) continue;
        if (isstop(s.number))
            armstop(s.number);
        else
            sigaction(s.number, &sa, nullptr);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        if (!ignored(number)) sigaction(number, &sa, nullptr);
    sig.stopsout = !ignored(SIGTTOU);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void restoreterminal() {
    bool wason = sig.screenon;
    endscreen();
    if (wason) writefrom(0);
}

void ownterminal(bool writing) {
    // A read in the background stops by itself, by SIGTTIN from the kernel.
    if (writing && sig.outtty && sig.stopsout) {
        // Drawn in the background, the screen would land on the shell's:
        // stop as a terminal set to stop output would, until resumed in
        // front. A stop the kernel drops (no shell to resume) lets it write.
        for (int tries = 0; tries < 100 && !foreground(); ++tries) {
            sig.stopdropped = 0;
            raise(SIGTTOU);
            if (sig.stopdropped) break;
        }
    }
    if (sig.away && foreground()) {
        // Resumed in front while running in the background: no stop path
        // ran to take the terminal again.
        sigset_t all, was;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &was);
        takeback();
        sigprocmask(SIG_SETMASK, &was, nullptr);
    }
}

void warn(const std::string &line) {
    std::string l = line + "\n";
    std::size_t kept = static_cast<std::size_t>(sig.warned);
    bool fits = sig.screenon && kept + l.size() <= sizeof sig.warnings;
    // On the same terminal as the screen, a message waits for the next
    // clear, so that it lands on a fresh screen and not inside this one.
    bool hold = fits && sig.holds;
    if (!hold) writeall(systemfiles(), 2, l.data(), l.size());
    if (fits) {
        std::memcpy(sig.warnings + kept, l.data(), l.size());
        std::atomic_signal_fence(std::memory_order_release);
        sig.warned = static_cast<sig_atomic_t>(kept + l.size());
        if (!hold) sig.shownto = sig.warned;
    }
}

void takeheld(std::string &out) {
    sig_atomic_t from = sig.shownto, to = sig.warned;
    out.append(sig.warnings + from, static_cast<std::size_t>(to - from));
    sig.shownto = to;
}

void replaywarnings() {
    writefrom(0);
    sig.warned = 0;
    sig.shownto = 0;
}

void unfinishedfile(const char *path) {
    if (path && sig.hasunfinished) twice("the unfinished file");
    sig.hasunfinished = 0;
    if (!path || std::strlen(path) >= sizeof sig.unfinished) return;
    std::strcpy(sig.unfinished, path);
    std::atomic_signal_fence(std::memory_order_release);
    sig.hasunfinished = 1;
}

void setfatalhook(void (*hook)(int)) {
    if (hook && sig.fatalhook && hook != sig.fatalhook) twice("the fatal hook");
    sig.fatalhook = hook;
}

void echohidden(const struct termios &saved, const struct termios &hidden) {
    sig.saved = saved;
    sig.hidden = hidden;
    std::atomic_signal_fence(std::memory_order_release);
    sig.echooff = 1;
}

void echoshown() { sig.echooff = 0; }

void screenshown(bool on) { sig.screenon = on; }

bool resumepending() { return sig.resumed; }

void resumeseen() { sig.resumed = 0; }

}  // namespace ovenlark
