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

// What taking in a line came to.
enum class take {
    line,     // a line was taken in
    ended,    // the input has ended
    resumed,  // the program was stopped and has just been resumed: redraw
};

// The bytes that take the terminal over and give it back: the title saved
// and set, the alternate screen, and the 88 by 30 window.
inline constexpr char screenstart[] = "\x1b[22;0t\x1b[?1049h\x1b]0;Ovenlark\x07";
inline constexpr char screensize[] = "\x1b[8;30;88t";
inline constexpr char screenend[] = "\x1b[?1049l\x1b[23;0t";
inline constexpr char clearbytes[] = "\x1b[H\x1b[2J";

struct console {
    // Takes in the next line, its line end included when it has one.
    std::function<take(std::string &)> takeline;
    // Writes out a chunk of output. Returns false when it could not.
    std::function<bool(const char *, std::size_t)> sink;
    // Waits the given number of milliseconds, as the screens specify them.
    std::function<void(int)> pauser;
    // Whether the pauser really sleeps; output is flushed before it does.
    bool sleeps = true;
    // Hides typed input (true) or shows it again (false); empty when input
    // is not a terminal. Hiding throws away what was typed ahead.
    std::function<void(bool)> secrecy;
    // Told when the program's screen starts (true) and ends (false).
    std::function<void(bool)> onscreen;
    // Appends the messages held for the next clear; empty when none are.
    std::function<void(std::string &)> held;

    std::string line;       // the line last taken in
    std::size_t pos = 0;    // how much of it has been consumed
    std::string out;        // output not yet handed to the sink
    std::size_t taken = 0;  // lines taken in so far
    std::string shown;      // what was written since the last clear
};

// Keeps typed input hidden for its lifetime, even when a read ends the
// program by throwing.
struct secretinput {
    console &c;
    explicit secretinput(console &con) : c(con) {
        if (c.secrecy) c.secrecy(true);
    }
    ~secretinput() {
        if (c.secrecy) c.secrecy(false);
    }
    secretinput(const secretinput &) = delete;
    secretinput &operator=(const secretinput &) = delete;
};

// Hands pending output to the sink; throws outputfailed when it refuses.
void flush(console &c);

// Screen operations.
void cls(console &c);
// Takes the terminal over, and gives it back.
void enterscreen(console &c);
void leavescreen(console &c);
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
// readnumber for passwords and PINs, read inside a secretinput. The
// consumed input is wiped from the line buffer afterwards.
std::optional<int> readsecret(console &c);

// A console over a string of input, writing into *output (or nowhere, when
// output is null) and handing each pause to the pauser. For tests and
// in-process sessions.
console stringconsole(std::string input, std::string *output, std::function<void(int)> pauser);

}  // namespace ovenlark
