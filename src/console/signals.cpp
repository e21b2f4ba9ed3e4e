// What a signal handler reads, all of it prepared before a signal can come
// and all of it in `sig` below:
//   infd, outfd    the terminal's descriptors
//   outw, errw     the handlers' own descriptions of the output and of
//                  standard error, non-blocking, or -1 for none
//   outtty         whether standard output is a terminal
//   ttyfd          the terminal whose foreground decides, or -1
//   saved, hidden  the terminal settings to give back, and to hide with
//   echooff        whether input is hidden (saved and hidden are set)
//   screenon       whether the program's screen stands
//   away           whether a stop gave the terminal back and it is not yet taken again
//   ended          whether that stop ended the screen
//   unfinished, hasunfinished  the file to remove, and whether there is one
//   warnings, warned           the kept warnings, and how many bytes of them
//   dropped        how many of the oldest warnings made room for newer ones
//   shownto        how many of the kept bytes were written; the rest are held
//   fatalhook      told before a signal ends the program
// The stop handler writes away, ended, shownto, and for the program's own
// side resumed (a redraw is due) and stopdropped (the stop did not happen).
// A buffer is handed over by plain stores, then a signal fence, then its
// flag; the handler reads the flag first. Every flag is volatile
// sig_atomic_t.
#include "console/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/files.h"

namespace ovenlark {

namespace {

struct signalstate {
    int infd = 0;
    int outfd = 1;
    int outw = -1;
    int errw = -1;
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
    // Every warning of a run is kept, the oldest giving way past 128 KiB
    // (some 500 lines even of long paths).
    char warnings[128 * 1024];
    volatile sig_atomic_t warned = 0;
    volatile sig_atomic_t dropped = 0;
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

// A description of its own of what fd writes to, non-blocking, for the
// handlers: a terminal can report room and still block, and a flag set on
// the shared description would stay with the shell should the program be
// killed before it was taken off. -1 where none can be had: a file never
// blocks, and a socket is written with MSG_DONTWAIT. Opened again by its
// name in /proc, or by the terminal's own name.
int ownwriter(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return -1;
    const int how = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = open(path, how);
    char name[256];
    if (own < 0 && isatty(fd) && ttyname_r(fd, name, sizeof name) == 0) own = open(name, how);
    struct stat again;
    // Only the very file: a name can have come to stand for another.
    if (own >= 0 && (fstat(own, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino ||
                     again.st_rdev != st.st_rdev)) {
        close(own);
        own = -1;
    }
    return own;
}

// Writes the bytes with a bounded wait; safe in a signal handler. fd is the
// program's own, written through the handlers' description of it, so that
// no flag of a description the shell shares ever changes.
bool boundedwrite(int fd, const char *p, std::size_t n) {
    int own = fd == sig.outfd ? sig.outw : fd == 2 ? sig.errw : -1;
    struct stat st;
    bool socket = own < 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    for (int spins = 0; n > 0 && spins < 100; ++spins) {
        struct pollfd q = {own >= 0 ? own : fd, POLLOUT, 0};
        int ready = poll(&q, 1, roomwait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(q.revents & POLLOUT)) break;
        ssize_t w = own >= 0 ? ::write(own, p, n)
                    : socket ? send(fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL)
                             : ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
        } else if (w == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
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

// Writes the kept warnings from the byte given on. In a handler the wait
// for room is bounded; on the way out it is not, as for any other output.
void writefrom(sig_atomic_t from, bool handler = true) {
    sig_atomic_t to = sig.warned;
    std::atomic_signal_fence(std::memory_order_acquire);
    if (to <= from || !isatty(2)) return;
    const char *p = sig.warnings + from;
    std::size_t n = static_cast<std::size_t>(to - from);
    if (handler)
        boundedwrite(2, p, n);
    else
        writeall(systemfiles(), 2, p, n);
}

// Every kept warning, after a line that counts those that gave way; safe in
// a signal handler.
void writekept(bool handler = true) {
    if (sig_atomic_t dropped = sig.dropped; dropped > 0 && isatty(2)) {
        char line[80] = "ovenlark: ";
        char digits[24];
        int k = 0;
        for (long long d = dropped; d > 0; d /= 10) digits[k++] = static_cast<char>('0' + d % 10);
        std::size_t n = std::strlen(line);
        while (k > 0) line[n++] = digits[--k];
        const char rest[] = " earlier messages were dropped to keep the latest\n";
        std::memcpy(line + n, rest, sizeof rest - 1);
        n += sizeof rest - 1;
        if (handler)
            boundedwrite(2, line, n);
        else
            writeall(systemfiles(), 2, line, n);
    }
    writefrom(0, handler);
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
        // What was typed at the hidden prompt and not read yet is a secret:
        // dropped before the echo comes back, so that neither the echo nor
        // the shell that reads on shows it.
        tcflush(sig.infd, TCIFLUSH);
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
        tcflush(sig.infd, TCIFLUSH);  // the unread rest of a secret, as above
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
    if (wason) writekept();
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
    sig.outw = ownwriter(outfd);
    sig.errw = outfd == 2 ? sig.outw : ownwriter(2);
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
    if (wason) writekept(false);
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

namespace {

// Makes room for n more bytes of warnings by letting the oldest whole lines
// go, and counts them. Signals wait meanwhile: a handler reads the kept
// bytes from the start.
void makeroom(std::size_t n) {
    std::size_t kept = static_cast<std::size_t>(sig.warned);
    if (kept + n <= sizeof sig.warnings) return;
    sigset_t all, was;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &was);
    std::size_t cut = 0;
    sig_atomic_t gone = 0;
    while (cut < kept && kept - cut + n > sizeof sig.warnings) {
        const void *end = std::memchr(sig.warnings + cut, '\n', kept - cut);
        cut = end ? static_cast<std::size_t>(static_cast<const char *>(end) - sig.warnings) + 1 : kept;
        ++gone;
    }
    std::memmove(sig.warnings, sig.warnings + cut, kept - cut);
    sig.warned = static_cast<sig_atomic_t>(kept - cut);
    sig.shownto =
        sig.shownto > static_cast<sig_atomic_t>(cut) ? sig.shownto - static_cast<sig_atomic_t>(cut) : 0;
    sig.dropped = sig.dropped + gone;
    sigprocmask(SIG_SETMASK, &was, nullptr);
}

}  // namespace

void warn(const std::string &line) {
    std::string l = line.substr(0, sizeof sig.warnings / 4) + "\n";
    bool keep = sig.screenon;
    // On the same terminal as the screen, a message waits for the next
    // clear, so that it lands on a fresh screen and not inside this one.
    bool hold = keep && sig.holds;
    if (!hold) writeall(systemfiles(), 2, l.data(), l.size());
    if (keep) {
        makeroom(l.size());
        std::size_t kept = static_cast<std::size_t>(sig.warned);
        std::memcpy(sig.warnings + kept, l.data(), l.size());
        std::atomic_signal_fence(std::memory_order_release);
        sig.warned = static_cast<sig_atomic_t>(kept + l.size());
        if (!hold) sig.shownto = sig.warned;
    }
}

void takeheld(std::string &out) {
    sig_atomic_t from = sig.shownto, to = sig.warned;
    // Each on one line of the 88-column window, so that no screen is pushed
    // down; a longer one ends in "..." there, and is written whole again
    // after the end.
    constexpr std::size_t columns = 88;
    for (const char *p = sig.warnings + from, *end = sig.warnings + to; p < end;) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char *stop = nl ? nl : end;
        std::size_t shown = 0;
        const char *cut = p;
        for (const char *q = p; q < stop; ++q) {
            if ((static_cast<unsigned char>(*q) & 0xc0) == 0x80) continue;  // within a character
            if (++shown == columns - 2) cut = q;
        }
        if (shown <= columns) {
            out.append(p, stop);
        } else {
            out.append(p, cut);
            out += "...";
        }
        out += '\n';
        p = stop + 1;
    }
    sig.shownto = to;
}

void replaywarnings() {
    writekept(false);
    sig.warned = 0;
    sig.shownto = 0;
    sig.dropped = 0;
}

std::vector<int> caughtsignals() {
    std::vector<int> numbers;
    for (const namedsignal &s : signals) numbers.push_back(s.number);
    return numbers;
}

void writeonsignal(const char *text, std::size_t length) { boundedwrite(sig.outfd, text, length); }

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
