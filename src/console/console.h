// The console: every screen is built from these few operations. Input is
// taken a line at a time from an injected source, output is buffered and
// handed to an injected sink, and pauses go through an injected pauser, so a
// test can feed keystrokes and compare bytes and pause lengths without waiting.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovenlark {

// Thrown by a read when the input has ended; the program ends with status 1.
struct inputended {};
// Thrown by a flush when the output cannot be written.
struct outputfailed {
    int error;
};

struct console {
    // Takes in the next line, its line end included when it has one.
    // Returns false at end of input.
    std::function<bool(std::string &)> takeline;
    // Writes out a chunk of output. Returns false when it could not.
    std::function<bool(const char *, std::size_t)> sink;
    // Waits the given number of milliseconds, as the screens specify them.
    std::function<void(int)> pauser;
    // Whether the pauser really sleeps; output is flushed before it does.
    bool sleeps = true;
    // Hides typed input (true) or shows it again (false); empty when input
    // is not a terminal.
    std::function<void(bool)> secrecy;

    std::string line;       // the line last taken in
    std::size_t pos = 0;    // how much of it has been consumed
    std::string out;        // output not yet handed to the sink
    std::size_t taken = 0;  // lines taken in so far
};

// Hands pending output to the sink; throws outputfailed when it refuses.
void flush(console &c);

// Screen operations.
void cls(console &c);
void echo(console &c, std::string_view text);
void br(console &c, int n);
void pre(console &c, int n);
void middle1(console &c);
void print(console &c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void printline(console &c, std::string_view text);
void pause(console &c, int ms);
void discard(console &c);

// A money amount with two decimals, as "%0.2f" showed it on the platform the
// screens were made for: 17 significant digits, every later one shown as 0,
// and a dropped 5 rounded away from zero. The sign of a zero is kept.
std::string money(long double value);

// Reads a signed 32-bit decimal integer, skipping blanks and line ends.
// No number (or one out of range) yields nothing and uses up the line.
std::optional<int> readnumber(console &c);
// As readnumber, with a fraction and exponent allowed; a finite float only.
std::optional<float> readprice(console &c);
// Reads up to, not including, the next line end; the line end stays waiting.
std::string readline(console &c);
// readnumber with the terminal's echo off, for passwords and PINs. The
// consumed input is wiped from the line buffer afterwards.
std::optional<int> readsecret(console &c);

// A console over a string of input, writing into *output (or nowhere, when
// output is null) and handing each pause to the pauser. For tests and
// in-process sessions.
console stringconsole(std::string input, std::string *output, std::function<void(int)> pauser);

}  // namespace ovenlark
