// Reads ESC/POS bytes back as a person would see the paper: the text in
// UTF-8, and a mark in brackets for each command, so that a test can compare
// a whole receipt with what it should be. Any byte it does not know shows
// as [?XX], so that a stray command never passes unseen.
#pragma once

#include <iconv.h>

#include <cstdio>
#include <string>

namespace ovenlark::testing {

// The UTF-8 of one code page 858 byte, as the C library's iconv reads it:
// a table of the system's, not the program's.
inline std::string fromcp858(unsigned char byte) {
    static std::string table[256];
    static bool made = false;
    if (!made) {
        iconv_t cd = iconv_open("UTF-8", "CP858");
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b), out[8];
            char *ip = &in, *op = out;
            std::size_t il = 1, ol = sizeof out;
            if (cd != reinterpret_cast<iconv_t>(-1) &&
                iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1))
                table[b] = std::string(out, op);
        }
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        made = true;
    }
    return table[byte];
}

inline std::string hexmark(unsigned char b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "[?%02X]", b);
    return buf;
}

// The bytes as text and marks: [init], [drawer M T1 T2], [codepage N],
// [centre], [left], [qr model M size S level L: DATA] when a stored code is
// printed, [cut].
inline std::string decodeescpos(const std::string &bytes) {
    std::string out, qrdata;
    int model = 0, size = 0;
    char level = '?';
    auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100; };
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned b = at(i);
        if (b == '\n') {
            out += '\n';
            ++i;
        } else if (b == 0x1B && at(i + 1) == '@') {
            out += "[init]";
            i += 2;
        } else if (b == 0x1B && at(i + 1) == 'p' && i + 4 < bytes.size()) {
            out += "[drawer " + std::to_string(at(i + 2)) + " " + std::to_string(at(i + 3)) + " " +
                   std::to_string(at(i + 4)) + "]";
            i += 5;
        } else if (b == 0x1B && at(i + 1) == 't' && i + 2 < bytes.size()) {
            out += "[codepage " + std::to_string(at(i + 2)) + "]";
            i += 3;
        } else if (b == 0x1B && at(i + 1) == 'a' && i + 2 < bytes.size()) {
            unsigned n = at(i + 2);
            out += n == 0 || n == '0' ? "[left]" : n == 1 || n == '1' ? "[centre]" : "[right]";
            i += 3;
        } else if (b == 0x1D && at(i + 1) == '(' && at(i + 2) == 'k' && i + 6 < bytes.size()) {
            std::size_t n = at(i + 3) + 256 * at(i + 4);
            if (i + 5 + n > bytes.size() || n < 2 || at(i + 5) != '1') {
                out += hexmark(0x1D);
                ++i;
                continue;
            }
            std::string p = bytes.substr(i + 7, n - 2);
            switch (at(i + 6)) {
                case 'A':
                    model = p.empty() ? 0 : p[0] - '0';
                    break;
                case 'C':
                    size = p.empty() ? 0 : p[0];
                    break;
                case 'E':
                    level = p.empty() ? '?' : "LMQH"[(p[0] - '0') & 3];
                    break;
                case 'P':
                    qrdata = p.empty() ? "" : p.substr(1);
                    break;
                case 'Q':
                    out += "[qr model " + std::to_string(model) + " size " + std::to_string(size) +
                           " level " + level + ": " + qrdata + "]";
                    break;
                default:
                    out += "[qr ?]";
            }
            i += 5 + n;
        } else if (b == 0x1D && at(i + 1) == 'V') {
            unsigned m = at(i + 2);
            out += "[cut]";
            i += (m == 65 || m == 66) ? 4 : 3;
        } else if (b < 0x20 || b == 0x7F) {
            out += hexmark(static_cast<unsigned char>(b));
            ++i;
        } else {
            out += b < 0x80 ? std::string(1, static_cast<char>(b)) : fromcp858(static_cast<unsigned char>(b));
            ++i;
        }
    }
    return out;
}

}  // namespace ovenlark::testing
