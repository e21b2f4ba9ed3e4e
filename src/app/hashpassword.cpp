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

int ttyfd = -1;
struct termios shown;  // the terminal as it is given back
volatile sig_atomic_t hidden = 0;

// Told when a signal ends the helper, with the echo already back: the
// shell's prompt goes on a line of its own.
void endline(int) {
    if (hidden) writeonsignal("\n", 1);
}

// The till's signal paths, with their one table: each signal that would
// end the helper gives the echo back first, a stop gives it back until the
// helper is resumed, and a signal ignored at the start stays ignored.
void installhandlers() {
    installsignals(ttyfd, ttyfd);
    setfatalhook(endline);
}

bool hide() {
    struct termios t = shown;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    // Told first, so that a signal from here on gives the echo back.
    echohidden(shown, t);
    hidden = 1;
    if (setterminal(ttyfd, TCSAFLUSH, t)) return true;
    echoshown();
    hidden = 0;
    return false;
}

void show() {
    if (!hidden) return;
    setterminal(ttyfd, TCSANOW, shown);
    echoshown();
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
// buffer but the entry ever holds it. After a stop, asks again. The wait
// for a key looks for a resume now and then: one can come just before it.
typed readentry(const char *prompt, entry &e) {
    for (;;) {
        if (!hidden && !hide()) return typed::failed;
        resumeseen();
        say(ttyfd, prompt);
        e.wipe();
        while (!resumepending()) {
            struct pollfd p = {ttyfd, POLLIN, 0};
            int ready = poll(&p, 1, 250);
            if (ready < 0 && errno != EINTR) return typed::failed;
            if (ready <= 0) continue;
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
    // A closed pipe is a failed write, not a silent end: the signal paths
    // ignore SIGPIPE.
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
    // Found forgotten, the echo comes back, for good.
    if (echoforgotten(shown)) {
        shown.c_lflag |= ECHO;
        setterminal(ttyfd, TCSANOW, shown);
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
