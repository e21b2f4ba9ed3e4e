// Questions asked at the owner's terminal, /dev/tty, by the commands that
// need a person: the password hidden, the rest shown. The till's signal
// paths watch the echo meanwhile, so that it always comes back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ovenlark {

// One line as typed, wiped when it goes.
struct entry {
    char text[64];
    std::size_t length = 0;
    bool toolong = false;
    entry() { wipe(); }
    ~entry() { wipe(); }
    entry(const entry &) = delete;
    entry &operator=(const entry &) = delete;
    void wipe();
    void add(char ch);
};

enum class typed { line, ended, failed };

// Opens /dev/tty and installs the signal paths; false, with what went
// wrong in why, when there is no terminal.
bool openasking(std::string &why);
// Gives the echo back as it was found, and closes the terminal.
void closeasking();

// Asks with the echo off and reads one line into the entry, a byte at a
// time so that no buffer but the entry ever holds it. After a stop, asks
// again.
typed askhidden(const char *prompt, entry &e);
// Asks with the echo on; the line, without its line end, in e.
typed askshown(const char *prompt, entry &e);

// The entry as a signed 32-bit whole number, read where it was typed.
std::optional<int> numberof(const entry &e);
// The entry's text.
inline std::string textof(const entry &e) { return std::string(e.text, e.length); }

}  // namespace ovenlark
