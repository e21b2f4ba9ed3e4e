#include "counter/receipt.h"

#include <cstdio>
#include <map>

#include "counter/ledger.h"
#include "journal/values.h"

namespace ovenlark {

namespace {

// Code page 858's upper half, 0x80 to 0xFF, as Unicode: code page 850 with
// the euro at 0xD5.
const char32_t cp858[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x20AC, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// The code page's byte for a character, or 0 when it has none.
unsigned char cp858byte(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<unsigned char>(c);
    for (unsigned i = 0; i < 128; ++i)
        if (cp858[i] == c) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// The character at text[at] and its length in bytes; length 1 and a
// character of 0xFFFD for a byte that starts no UTF-8 character.
char32_t decode(const std::string &text, std::size_t at, std::size_t &length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b = byte(at);
    length = 1;
    if (b < 0x80) return b;
    std::size_t n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || at + n > text.size()) return 0xFFFD;
    char32_t c = b & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are no characters.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c < 0xE000))
        return 0xFFFD;
    length = n;
    return c;
}

// The UTF-8 bytes of a character.
std::string encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Characters in a text that receiptname made: one a column.
std::size_t columns(const std::string &text) {
    std::size_t n = 0;
    for (char ch : text) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return n;
}

// The first n characters of such a text.
std::string cut(const std::string &text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == n) break;
    return text.substr(0, i);
}

std::string ratelabel(int vat) { return vat < 0 ? "no VAT" : vattext(vat) + "%"; }

// One row of the paper, and what goes between the rows.
struct row {
    std::string text;  // UTF-8, from receiptname
    bool qr = false;   // the witness's QR code in place of text
};

struct layout {
    std::size_t width;
    std::vector<row> rows;

    void add(const std::string &text) { rows.push_back({cut(text, width), false}); }
    void rule() { add(std::string(width, '-')); }
    void centred(const std::string &text) {
        std::size_t n = columns(text);
        add(n >= width ? text : std::string((width - n) / 2, ' ') + text);
    }
    // The left text and the right, the left cut short where both do not fit.
    void sides(const std::string &left, const std::string &right) {
        std::size_t r = columns(right);
        if (r >= width) return add(right);
        std::string l = r + 1 >= width ? "" : cut(left, width - r - 1);
        add(l + std::string(width - columns(l) - r, ' ') + right);
    }
    // Cells right-aligned in the columns given, the first one left-aligned.
    void cells(const std::vector<std::string> &texts, const std::vector<std::size_t> &widths) {
        std::string t;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::size_t n = columns(texts[i]), w = widths[i];
            std::string pad(n < w ? w - n : 0, ' ');
            t += i == 0 ? texts[i] + pad : pad + texts[i];
        }
        add(t);
    }
};

// The receipt's rows at the width: one layout for the paper and the text.
layout lay(const receipt &r, int width) {
    layout out{static_cast<std::size_t>(receiptwidth(width) ? width : 42), {}};
    const std::size_t w = out.width;
    if (r.duplicate) out.centred("*** DUPLICATE ***");
    for (const std::string &line : r.shop)
        if (!line.empty()) out.centred(receiptname(line));
    out.rule();
    if (!r.till.empty()) out.sides("Till", receiptname(r.till));
    out.sides("Date", receiptname(r.time));
    out.sides("Receipt No.", std::to_string(r.number));
    out.rule();
    // Each line: its name, then quantity x unit price, its amount and rate.
    std::map<int, long long> gross;
    for (const receiptline &l : r.lines) {
        out.add(receiptname(l.name));
        std::string rate = ratelabel(l.vat);
        out.sides("  " + std::to_string(l.quantity) + " x " + centstext(l.unitcents),
                  centstext(l.cents) + std::string(rate.size() < 7 ? 7 - rate.size() : 1, ' ') + rate);
        gross[l.vat < 0 ? 10001 : l.vat] += l.cents;  // no rate sorts last
    }
    out.rule();
    out.sides("TOTAL", centstext(r.total));
    out.rule();
    // The VAT per rate, as the report rounds it; lines of no rate last.
    const std::size_t cell = (w - 6) / 3;
    const std::vector<std::size_t> widths = {w - 3 * cell, cell, cell, cell};
    out.cells({"VAT", "Net", "Tax", "Gross"}, widths);
    for (const auto &[vat, cents] : gross) {
        if (vat > 10000) {
            out.cells({ratelabel(-1), "", "", centstext(cents)}, widths);
            continue;
        }
        long long tax = taxof(cents, vat);
        out.cells({ratelabel(vat), centstext(cents - tax), centstext(tax), centstext(cents)}, widths);
    }
    out.rule();
    if (r.pay == paykind::cash) {
        out.sides("Cash", centstext(r.total));
        if (r.cashgiven >= 0) {
            out.sides("Cash given", centstext(r.cashgiven));
            out.sides("Change", centstext(r.change));
        }
    } else {
        out.sides(r.card.empty() ? "Card (terminal)" : "Card **** " + receiptname(r.card),
                  centstext(r.total));
    }
    if (!r.witness.empty()) {
        out.rule();
        out.centred(receiptname(r.witness));
        out.rows.push_back({"", true});
    }
    if (r.duplicate) out.centred("*** DUPLICATE ***");
    return out;
}

// The ESC/POS commands, each named once.
const std::string init = "\x1b@";
const std::string drawerpulse = std::string("\x1bp\x00\x19\xfa", 5);  // pin 2, 50 ms on, 500 ms off
const std::string codepage858 = "\x1bt\x13";
const std::string centre = std::string(
    "\x1b"
    "a\x01",
    3);
const std::string left = std::string(
    "\x1b"
    "a\x00",
    3);
const std::string feedandcut = std::string("\x1dV\x42\x00", 4);  // feed to the cutter, partial cut

// A "GS ( k" function of the QR code symbol, with its parameters.
std::string qrfunction(char function, const std::string &parameters) {
    std::size_t n = parameters.size() + 2;
    std::string out = "\x1d(k";
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += '1';  // 49: the QR code
    out += function;
    return out + parameters;
}

// The witness as a QR code: model 2, modules of 6 dots, error level M,
// stored, then printed.
std::string qrcode(const std::string &data) {
    return qrfunction('A', std::string("2\0", 2)) + qrfunction('C', "\x06") + qrfunction('E', "1") +
           qrfunction('P', "0" + data) + qrfunction('Q', "0");
}

// A row of receiptname's UTF-8 in the code page's bytes.
std::string tocp858(const std::string &text) {
    std::string out;
    for (std::size_t i = 0, n; i < text.size(); i += n) {
        unsigned char b = cp858byte(decode(text, i, n));
        out += static_cast<char>(b ? b : '?');
    }
    return out;
}

}  // namespace

bool receiptwidth(int width) { return width == 32 || width == 42 || width == 48; }

std::string receiptname(const std::string &utf8) {
    std::string out;
    for (std::size_t i = 0, n; i < utf8.size(); i += n) {
        char32_t c = decode(utf8, i, n);
        if (c == '\t')
            out += ' ';
        else if (cp858byte(c))
            out += encode(c);
        else
            out += '?';
    }
    return out;
}

std::string escpos(const receipt &r, int width) {
    std::string out = init;
    // The drawer opens as the receipt starts; a copy never opens it.
    if (r.drawer && !r.duplicate) out += drawerpulse;
    out += codepage858;
    for (const row &w : lay(r, width).rows) {
        if (w.qr)
            out += centre + qrcode(tocp858(receiptname(r.witness))) + left;
        else
            out += tocp858(w.text) + "\n";
    }
    return out + feedandcut;
}

std::string escpostext(const std::string &utf8lines, int width) {
    layout l{static_cast<std::size_t>(receiptwidth(width) ? width : 42), {}};
    for (std::size_t at = 0; at < utf8lines.size();) {
        std::size_t end = utf8lines.find('\n', at);
        if (end == std::string::npos) end = utf8lines.size();
        l.add(receiptname(utf8lines.substr(at, end - at)));
        at = end + 1;
    }
    std::string out = init + codepage858;
    for (const row &w : l.rows) out += tocp858(w.text) + "\n";
    return out + feedandcut;
}

std::string receipttext(const receipt &r, int width) {
    std::string out;
    for (const row &w : lay(r, width).rows)
        if (!w.qr) out += w.text + "\n";
    return out;
}

}  // namespace ovenlark
