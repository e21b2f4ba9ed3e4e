#include "console/console.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/text.h"

namespace ovenlark {

void flush(console &c) {
    if (c.out.empty()) return;
    std::size_t clear = c.out.rfind(clearbytes);
    // Held messages go right after the clear, in the same write, so that
    // they open a fresh screen instead of landing inside one.
    if (clear != std::string::npos && c.held) {
        std::string messages;
        c.held(messages);
        c.out.insert(clear + sizeof clearbytes - 1, messages);
    }
    // Keep what the screen shows since its last clear, for a redraw.
    if (clear == std::string::npos)
        c.shown += c.out;
    else
        c.shown.assign(c.out, clear, std::string::npos);
    bool ok = c.sink(c.out.data(), c.out.size());
    c.out.clear();
    if (!ok) throw outputfailed{errno};
}

// The alternate screen has no scrollback, so there is none to clear; and a
// clear of the scrollback there wipes the shell's own in some terminals.
void cls(console &c) { c.out += clearbytes; }

void enterscreen(console &c) {
    c.out += screenstart;
    c.out += screensize;
    if (c.onscreen) c.onscreen(true);
}

void leavescreen(console &c) {
    c.out += screenend;
    flush(c);
    if (c.onscreen) c.onscreen(false);
}

void echo(console &c, std::string_view text) { c.out += text; }

void br(console &c, int n) {
    if (n > 0) c.out.append(static_cast<std::size_t>(n), '\n');
}

void pre(console &c, int n) {
    if (n > 0) c.out.append(static_cast<std::size_t>(n), '\t');
}

void middle1(console &c) { c.out += "\n\n\n\n\n\n\n"; }

void print(console &c, const char *fmt, ...) {
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        c.out.append(small, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    c.out.append(big.data(), static_cast<std::size_t>(n));
}

void printline(console &c, std::string_view text) {
    c.out += text;
    c.out += '\n';
}

void pause(console &c, int ms) {
    // What is on screen must stay there during the pause, even through a pipe.
    if (c.sleeps && ms > 0) flush(c);
    c.pauser(ms);
}

std::string money(long double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The first 17 significant digits, rounded to nearest (ties to even).
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.16Le", std::fabs(value));
    std::string digits;
    digits += buf[0];
    digits.append(buf + 2, 16);
    int exponent = std::atoi(buf + 19);
    // Digits that stand for 10^exponent down to 10^-2.
    int kept = exponent + 3;
    std::string cents;  // the amount in hundredths, as decimal digits
    if (kept >= 17) {
        cents = digits + std::string(static_cast<std::size_t>(kept - 17), '0');
    } else if (kept >= 0) {
        cents = digits.substr(0, static_cast<std::size_t>(kept));
        if (digits[static_cast<std::size_t>(kept)] >= '5') {
            // Round away from zero, carrying through the nines.
            std::size_t i = cents.size();
            while (i > 0 && cents[i - 1] == '9') cents[--i] = '0';
            if (i == 0)
                cents.insert(cents.begin(), '1');
            else
                ++cents[i - 1];
        }
    }
    std::size_t nonzero = cents.find_first_not_of('0');
    cents = nonzero == std::string::npos ? "" : cents.substr(nonzero);
    if (cents.size() < 3) cents.insert(0, 3 - cents.size(), '0');
    cents.insert(cents.size() - 2, 1, '.');
    if (std::signbit(value)) cents.insert(0, 1, '-');
    return cents;
}

// The rest of the line holds no usable number, or is not wanted: use it
// up, so that a prompt asked again waits for new input instead of reading
// the same text forever.
void discard(console &c) { c.pos = c.line.size(); }

// Takes in the next line; a CR before the line end (a script saved on
// Windows) is dropped so that it never reaches a name or a number.
static void intake(console &c) {
    for (;;) {
        take t = c.takeline(c.line);
        if (t == take::line) break;
        if (t == take::ended) {
            c.line.clear();
            c.pos = 0;
            throw inputended{};
        }
        // Back from a stop: the terminal shows the shell's screen, so draw
        // ours again and wait for the line anew.
        if (!c.sink(c.shown.data(), c.shown.size())) throw outputfailed{errno};
    }
    std::size_t n = c.line.size();
    if (n >= 2 && c.line[n - 1] == '\n' && c.line[n - 2] == '\r')
        c.line.erase(n - 2, 1);
    else if (n >= 1 && c.line[n - 1] == '\r')
        c.line.erase(n - 1, 1);  // a last line with no line end
    c.pos = 0;
    ++c.taken;
}

// Flushes, then skips blanks and line ends, taking in lines as needed, so
// that an empty line leaves the read waiting for a later one.
static void skipblanks(console &c) {
    flush(c);
    for (;;) {
        while (c.pos < c.line.size() && (blank(c.line[c.pos]) || c.line[c.pos] == '\n')) ++c.pos;
        if (c.pos < c.line.size()) return;
        intake(c);
    }
}

// A number or price read that finds none discards the rest of the line, so
// that a prompt asked again waits for new input instead of reading the same
// text forever.
std::optional<int> readnumber(console &c) {
    skipblanks(c);
    std::size_t used = 0;
    std::optional<int> value = leadingnumber(std::string_view(c.line).substr(c.pos), used);
    if (value)
        c.pos += used;
    else
        discard(c);
    return value;
}

std::optional<float> readprice(console &c) {
    skipblanks(c);
    const std::string &s = c.line;
    std::size_t i = c.pos;
    if (s[i] == '+' || s[i] == '-') ++i;
    std::size_t digits = 0;
    for (; i < s.size() && digit(s[i]); ++i) ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && digit(s[i]); ++i) ++digits;
    if (digits == 0) {
        discard(c);
        return std::nullopt;
    }
    // An exponent counts only when digits follow it, as with the C reader.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && digit(s[j])) {
            while (j < s.size() && digit(s[j])) ++j;
            i = j;
        }
    }
    std::string token = s.substr(c.pos, i - c.pos);
    float value = std::strtof(token.c_str(), nullptr);
    if (!std::isfinite(value)) {
        discard(c);
        return std::nullopt;
    }
    c.pos = i;
    return value;
}

std::string readline(console &c) {
    flush(c);
    if (c.pos >= c.line.size()) intake(c);
    std::size_t end = c.line.find('\n', c.pos);
    if (end == std::string::npos) end = c.line.size();
    std::string text = c.line.substr(c.pos, end - c.pos);
    c.pos = end;
    return text;
}

std::optional<int> readsecret(console &c) {
    std::size_t before = c.taken;
    std::optional<int> value = readnumber(c);
    // Wipe what was typed: the secret must not linger in the line buffer.
    std::memset(c.line.data(), 0, c.pos);
    // The echo was off, so give back the line ends it would have shown.
    if (c.secrecy) br(c, static_cast<int>(c.taken - before));
    return value;
}

console stringconsole(std::string input, std::string *output, std::function<void(int)> pauser) {
    console c;
    auto data = std::make_shared<std::string>(std::move(input));
    auto at = std::make_shared<std::size_t>(0);
    c.takeline = [data, at](std::string &line) {
        if (*at >= data->size()) return take::ended;
        std::size_t end = data->find('\n', *at);
        end = end == std::string::npos ? data->size() : end + 1;
        line.assign(*data, *at, end - *at);
        *at = end;
        return take::line;
    };
    c.sink = [output](const char *p, std::size_t n) {
        if (output) output->append(p, n);
        return true;
    };
    c.pauser = std::move(pauser);
    c.sleeps = false;
    return c;
}

}  // namespace ovenlark
