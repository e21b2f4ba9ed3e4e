#include "app/asking.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "console/files.h"
#include "console/terminal.h"
#include "console/text.h"

namespace ovenlark {

namespace {

int ttyfd = -1;
struct termios shown;  // the terminal as it is given back
volatile sig_atomic_t hidden = 0;

// Told when a signal ends the program, with the echo already back: the
// shell's prompt goes on a line of its own.
void endline(int) {
    if (hidden) writeonsignal("\n", 1);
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

void say(const char *text) { writeall(systemfiles(), ttyfd, text, std::strlen(text)); }

// Reads one line, a byte at a time. After a stop, asks again. The wait for
// a key looks for a resume now and then: one can come just before it.
typed readentry(const char *prompt, entry &e, bool secret) {
    for (;;) {
        if (secret && !hidden && !hide()) return typed::failed;
        if (!secret) show();
        resumeseen();
        say(prompt);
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
                say("\n");
                return n == 0 ? typed::ended : typed::failed;
            }
            bool end = ch == '\n';
            if (!end) e.add(ch);
            explicit_bzero(&ch, sizeof ch);
            if (end) {
                // With the echo off, the line end is given back.
                if (secret) say("\n");
                return typed::line;
            }
        }
    }
}

}  // namespace

void entry::wipe() {
    explicit_bzero(text, sizeof text);
    length = 0;
    toolong = false;
}

void entry::add(char ch) {
    if (length < sizeof text)
        text[length++] = ch;
    else
        toolong = true;
}

bool openasking(std::string &why) {
    ttyfd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (ttyfd < 0) {
        why = std::strerror(errno);
        return false;
    }
    if (tcgetattr(ttyfd, &shown) != 0) {
        why = std::strerror(errno);
        close(ttyfd);
        ttyfd = -1;
        return false;
    }
    // Found forgotten, the echo comes back, for good.
    if (echoforgotten(shown)) {
        shown.c_lflag |= ECHO;
        setterminal(ttyfd, TCSANOW, shown);
    }
    // The till's signal paths, with their one table: each signal that would
    // end the program gives the echo back first, a stop gives it back until
    // the program is resumed, and a signal ignored at the start stays ignored.
    installsignals(ttyfd, ttyfd);
    setfatalhook(endline);
    return true;
}

void closeasking() {
    show();
    if (ttyfd >= 0) close(ttyfd);
    ttyfd = -1;
}

typed askhidden(const char *prompt, entry &e) { return readentry(prompt, e, true); }
typed askshown(const char *prompt, entry &e) { return readentry(prompt, e, false); }

std::optional<int> numberof(const entry &e) {
    if (e.toolong) return std::nullopt;
    return parsenumber(std::string_view(e.text, e.length));
}

}  // namespace ovenlark
