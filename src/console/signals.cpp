// What a signal handler reads, all of it prepared before a signal can come
// and all of it in `sig` below:
//   infd, outfd    the terminal's descriptors
//   saved, hidden  the terminal settings to give back, and to hide with
//   echooff        whether input is hidden (saved and hidden are set)
//   screenon       whether the program's screen stands
//   unfinished, hasunfinished  the file to remove, and whether there is one
//   warnings, warned           the kept warnings, and how many bytes of them
//   fatalhook      told before a signal ends the program
// A buffer is handed over by plain stores, then a signal fence, then its
// flag; the handler reads the flag first. Every flag is volatile sig_atomic_t.
#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"

namespace ovenlark {

namespace {

struct signalstate {
    int infd = 0;
    int outfd = 1;
    struct termios saved;
    struct termios hidden;
    volatile sig_atomic_t echooff = 0;
    volatile sig_atomic_t screenon = 0;
    volatile sig_atomic_t resumed = 0;  // set by the stop path, read by the reader
    char unfinished[4096] = {0};
    volatile sig_atomic_t hasunfinished = 0;
    char warnings[8192];
    volatile sig_atomic_t warned = 0;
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
    {SIGTSTP, "SIGTSTP"},     {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},
    {SIGILL, "SIGILL"},       {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},       {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"},
    {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGSTKFLT, "SIGSTKFLT"}, {SIGXCPU, "SIGXCPU"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},
    {SIGSYS, "SIGSYS"},
};

bool isstop(int number) { return number == SIGTSTP; }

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

// Gives the terminal back; safe in a signal handler.
void giveback() {
    if (sig.echooff) {
        std::atomic_signal_fence(std::memory_order_acquire);
        tcsetattr(sig.infd, TCSANOW, &sig.saved);
    }
    if (sig.screenon) safewrite(sig.outfd, screenend, sizeof screenend - 1);
}

// Takes the terminal again after a stop; safe in a signal handler.
void takeback() {
    if (sig.screenon) safewrite(sig.outfd, screenstart, sizeof screenstart - 1);
    if (sig.echooff) {
        std::atomic_signal_fence(std::memory_order_acquire);
        tcsetattr(sig.infd, TCSAFLUSH, &sig.hidden);
    }
}

void writewarnings() {
    std::size_t n = static_cast<std::size_t>(sig.warned);
    std::atomic_signal_fence(std::memory_order_acquire);
    if (n > 0 && isatty(2)) safewrite(2, sig.warnings, n);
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

extern "C" void onfatal(int number) {
    giveback();
    if (sig.hasunfinished) {
        std::atomic_signal_fence(std::memory_order_acquire);
        unlink(sig.unfinished);
    }
    if (void (*hook)(int) = sig.fatalhook) hook(number);
    if (sig.screenon) writewarnings();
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

extern "C" void onstop(int number) {
    int error = errno;
    giveback();
    // Stop for real, then take the terminal back once resumed, as
    // readpassphrase does.
    raisedefault(number);
    armstop(number);
    takeback();
    sig.resumed = 1;
    errno = error;
}

// Room to handle a stack overflow.
alignas(16) char altstack[64 * 1024];

[[noreturn]] void twice(const char *slot) {
    std::fprintf(stderr, "ovenlark: %s set a second time\n", slot);
    std::abort();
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
    for (const namedsignal &s : signals) {
        if (isstop(s.number))
            armstop(s.number);
        else
            sigaction(s.number, &sa, nullptr);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaction(number, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void restoreterminal() {
    bool wason = sig.screenon;
    giveback();
    sig.screenon = 0;
    if (wason) writewarnings();
}

void warn(const std::string &line) {
    std::string l = line + "\n";
    safewrite(2, l.data(), l.size());
    std::size_t kept = static_cast<std::size_t>(sig.warned);
    if (sig.screenon && kept + l.size() <= sizeof sig.warnings) {
        std::memcpy(sig.warnings + kept, l.data(), l.size());
        std::atomic_signal_fence(std::memory_order_release);
        sig.warned = static_cast<sig_atomic_t>(kept + l.size());
    }
}

void replaywarnings() {
    writewarnings();
    sig.warned = 0;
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
