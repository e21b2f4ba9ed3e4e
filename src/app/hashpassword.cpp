#include "hashpassword.h"

#include <crypt.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files.h"
#include "settings.h"
#include "terminal.h"
#include "text.h"

namespace ovenlark {

namespace {

// The signals that would leave the terminal without its echo: each gives
// it back and then takes its own default course.
const int caught[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP};
const int ncaught = sizeof caught / sizeof caught[0];

int ttyfd = -1;
struct termios shown;  // the terminal as it was found
volatile sig_atomic_t hidden = 0;
volatile sig_atomic_t resumed = 0;  // stopped and continued while hidden
struct sigaction before[ncaught];
bool installed[ncaught];
sigset_t openmask;  // the mask the program started with

void onsignal(int sig);

struct sigaction handler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < ncaught; ++i)
        if (installed[i]) sigaddset(&sa.sa_mask, caught[i]);
    return sa;
}

// Only async-signal-safe calls: the echo back, then the signal once more
// with its default action. A stop returns here once continued.
void onsignal(int sig) {
    int saved = errno;
    if (hidden) {
        tcsetattr(ttyfd, TCSAFLUSH, &shown);
        hidden = 0;
        (void)!write(ttyfd, "\n", 1);
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    sigprocmask(SIG_BLOCK, &one, nullptr);
    sa = handler();
    sigaction(sig, &sa, nullptr);
    resumed = 1;
    errno = saved;
}

// Blocked except while the program waits for a key, so that the echo is
// never switched behind a handler's back.
void installhandlers() {
    sigset_t block;
    sigemptyset(&block);
    for (int i = 0; i < ncaught; ++i) {
        sigaction(caught[i], nullptr, &before[i]);
        // A signal the caller ignores stays ignored.
        installed[i] = before[i].sa_handler != SIG_IGN;
        if (installed[i]) sigaddset(&block, caught[i]);
    }
    sigprocmask(SIG_BLOCK, &block, &openmask);
    struct sigaction sa = handler();
    for (int i = 0; i < ncaught; ++i)
        if (installed[i]) sigaction(caught[i], &sa, nullptr);
}

void removehandlers() {
    for (int i = 0; i < ncaught; ++i)
        if (installed[i]) sigaction(caught[i], &before[i], nullptr);
    sigprocmask(SIG_SETMASK, &openmask, nullptr);
}

bool hide() {
    struct termios t = shown;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    if (tcsetattr(ttyfd, TCSAFLUSH, &t) != 0) return false;
    hidden = 1;
    return true;
}

void show() {
    if (!hidden) return;
    tcsetattr(ttyfd, TCSANOW, &shown);
    hidden = 0;
}

void say(int fd, const char *text) { writeall(systemfiles(), fd, text, std::strlen(text)); }

// One line as typed, wiped when it goes.
struct entry {
    char text[64];
    std::size_t length = 0;
    bool toolong = false;
    entry() { wipe(); }
    ~entry() { wipe(); }
    void wipe() {
        explicit_bzero(text, sizeof text);
        length = 0;
        toolong = false;
    }
    void add(char ch) {
        if (length < sizeof text)
            text[length++] = ch;
        else
            toolong = true;
    }
};

enum class typed { line, ended, failed };

// Asks with the echo off and reads one line, a byte at a time so that no
// buffer but the entry ever holds it. After a stop, asks again.
typed readentry(const char *prompt, entry &e) {
    for (;;) {
        if (!hidden && !hide()) return typed::failed;
        say(ttyfd, prompt);
        e.wipe();
        resumed = 0;
        while (!resumed) {
            struct pollfd p = {ttyfd, POLLIN, 0};
            if (ppoll(&p, 1, nullptr, &openmask) < 0) {
                if (errno == EINTR) continue;
                return typed::failed;
            }
            char ch;
            ssize_t n = read(ttyfd, &ch, 1);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                say(ttyfd, "\n");
                return n == 0 ? typed::ended : typed::failed;
            }
            bool end = ch == '\n';
            if (!end) e.add(ch);
            explicit_bzero(&ch, sizeof ch);
            if (end) {
                // The echo was off, so the line end is given back.
                say(ttyfd, "\n");
                return typed::line;
            }
        }
    }
}

std::optional<int> numberof(const entry &e) {
    if (e.toolong) return std::nullopt;
    // Read where it was typed, so that no other copy of the number is made.
    return parsenumber(std::string_view(e.text, e.length));
}

void wipe(std::optional<int> &n) {
    if (n) explicit_bzero(&*n, sizeof *n);
    n.reset();
}

int complain(const char *line, int status) {
    std::fprintf(stderr, "ovenlark: %s\n", line);
    return status;
}

int complain(const char *line, const char *why, int status) {
    std::fprintf(stderr, "ovenlark: %s: %s\n", line, why);
    return status;
}

// The configuration line for the number, hashed as "%d" shows it, as the
// login hashes what is typed there.
int printhash(int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", number);
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    auto data = std::make_unique<crypt_data>();  // zeroed, as crypt_r wants it
    const char *hash = nullptr;
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt))
        hash = crypt_rn(digits, salt, data.get(), sizeof *data);
    int error = errno;
    explicit_bzero(digits, sizeof digits);
    // crypt_rn fails with null, or a string starting with '*' elsewhere.
    if (!hash || std::strncmp(hash, "$y$", 3) != 0) {
        explicit_bzero(data.get(), sizeof *data);
        explicit_bzero(&number, sizeof number);
        return complain("cannot make the hash", std::strerror(error ? error : EINVAL), 2);
    }
    std::string line = std::string(hashkey) + " = " + hash + "\n";
    explicit_bzero(data.get(), sizeof *data);
    explicit_bzero(&number, sizeof number);
    // A closed pipe is a failed write, not a silent end.
    signal(SIGPIPE, SIG_IGN);
    if (!writeall(systemfiles(), 1, line.data(), line.size()))
        return complain("cannot write to standard output", std::strerror(errno), 3);
    return 0;
}

}  // namespace

int hashpassword() {
    // No core dump may hold the number.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (!standardfds()) return complain("standard output is closed", 3);
    ttyfd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (ttyfd < 0)
        return complain("no terminal to read the password from: /dev/tty", std::strerror(errno), 2);
    if (tcgetattr(ttyfd, &shown) != 0) {
        int error = errno;
        close(ttyfd);
        return complain("no terminal to read the password from: /dev/tty", std::strerror(error), 2);
    }
    installhandlers();
    entry first, second;
    std::optional<int> a, b;
    typed got = readentry("New admin password (a whole number): ", first);
    if (got == typed::line) a = numberof(first);
    if (a) {
        got = readentry("The same number again: ", second);
        if (got == typed::line) b = numberof(second);
    }
    int error = errno;
    first.wipe();
    second.wipe();
    show();
    removehandlers();
    close(ttyfd);

    int status;
    if (got == typed::failed)
        status = complain("cannot read the terminal", std::strerror(error), 2);
    else if (got == typed::ended)
        status = complain("no password was typed", 2);
    else if (!a || !b)
        status = complain("the password is not a whole number in the signed 32-bit range", 2);
    else if (*a != *b)
        status = complain("the two numbers differ", 2);
    else
        status = printhash(*a);
    wipe(a);
    wipe(b);
    return status;
}

}  // namespace ovenlark
