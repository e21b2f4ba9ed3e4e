/*
 * Turns rates, prices, money, whole numbers, dates and tax lists into journal text and back, and
 * works out the tax within a gross amount. Rates are held as hundredths of a percent and money as
 * whole cents, so only item prices use floating point. The readers check the text's shape before
 * they set their output, which a refused field therefore leaves as it was. The tax-list functions
 * build on the single-field ones: taxlinesof puts the lines in the order that taxestext writes and
 * taxesof demands. Nothing here keeps state between calls.
 */
#include "journal/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "console/text.h"

namespace ovenlark {

bool vatfield(std::string_view t, int &hundredths) {
    std::size_t dot = t.find('.');
    std::string_view whole = t.substr(0, dot), part = dot == std::string_view::npos ? "" : t.substr(dot + 1);
    if (whole.empty() || whole.size() > 3 || part.size() > 2 ||
        (dot != std::string_view::npos && part.empty()))
        return false;
    int v = 0;
    for (char ch : whole) {
        if (!digit(ch)) return false;
        v = v * 10 + (ch - '0');
    }
    // Two places are always taken, a missing one as 0, so the result is in hundredths however the
    // rate was written: "7.5" goes 7, 75, 750, and "19" ends as 1900.
    for (std::size_t place = 0; place < 2; ++place) {
        char ch = place < part.size() ? part[place] : '0';
        if (!digit(ch)) return false;
        v = v * 10 + (ch - '0');
    }
    if (v > 10000) return false;
    hundredths = v;
    return true;
}

std::string vattext(int hundredths) {
    if (hundredths < 0) return "";
    std::string t = std::to_string(hundredths / 100);
    int cents = hundredths % 100;
    // A last zero is dropped but a leading one kept: 750 gives "7.5", 705 gives "7.05" and 1900
    // just "19".
    if (cents != 0) {
        t += '.';
        t += static_cast<char>('0' + cents / 10);
        if (cents % 10 != 0) t += static_cast<char>('0' + cents % 10);
    }
    return t;
}

std::string ratepercent(int hundredths) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d%%", hundredths / 100, hundredths % 100);
    return text;
}

// The whole grammar is scanned by hand first, because strtof alone would also take leading spaces,
// "inf", "nan" and hexadecimal, and would stop quietly at trailing text.
priceread pricefield(std::string_view t, float &out) {
    std::size_t i = 0, n = t.size(), digits = 0;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    for (; i < n && digit(t[i]); ++i) ++digits;
    if (i < n && t[i] == '.')
        for (++i; i < n && digit(t[i]); ++i) ++digits;
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "-" do not.
    if (digits == 0) return priceread::notanumber;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exponent = 0;
        for (; i < n && digit(t[i]); ++i) ++exponent;
        if (exponent == 0) return priceread::notanumber;
    }
    if (i != n) return priceread::notanumber;
    std::string token(t.substr(t[0] == '+' ? 1 : 0));
    // strtof and not from_chars: an exponent too large for any float must
    // still come out as infinity, to be refused as such.
    float v = std::strtof(token.c_str(), nullptr);
    if (!std::isfinite(v)) return priceread::notfinite;
    out = v;
    return priceread::ok;
}

long long taxof(long long gross, int vat) {
    // In two parts, so that no product overflows: whole multiples of
    // (100 + rate), then the rest, rounded.
    long long den = 10000 + vat, a = gross < 0 ? -gross : gross;
    long long q = a / den, r = a % den;
    // Adding den before dividing by twice den rounds a half up. As this works on the amount
    // without its sign, a refund's tax mirrors the sale's: 1190 at 1900 has den 11900, q 0 and r
    // 1190, which gives 190, and -1190 gives -190.
    long long tax = q * vat + (2 * r * vat + den) / (2 * den);
    return gross < 0 ? -tax : tax;
}

std::string pricetext(float price) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, price);
    return error == std::errc() ? std::string(text, end) : std::string();
}

std::string centstext(long long cents) {
    // Negated as unsigned, since the lowest long long has no positive counterpart. The sign is
    // printed apart from the digits, or -5 would lose it: its whole part is 0, and it must read
    // "-0.05".
    unsigned long long whole =
        cents < 0 ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", cents < 0 ? "-" : "", whole / 100, whole % 100);
    return buf;
}

bool centsof(std::string_view text, long long &cents) {
    if (text.empty()) return false;
    std::size_t at = text[0] == '-' ? 1 : 0, dot = text.find('.');
    // At most 18 digits, which a long long holds whatever they are.
    if (text.size() < at + 4 || dot != text.size() - 3 || text.size() - at > 19) return false;
    long long value = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (i == dot) continue;
        if (!digit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
    }
    cents = at ? -value : value;
    return true;
}

namespace {

template <typename number>
bool whole(std::string_view text, number &out) {
    const char *end = text.data() + text.size();
    number v = 0;
    // from_chars takes neither a leading space nor a '+', and reports a number too large for the
    // type as an error; comparing r.ptr with end refuses trailing text such as "12x".
    auto r = std::from_chars(text.data(), end, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != end) return false;
    out = v;
    return true;
}

}  // namespace

bool wholenumber(std::string_view text, int &out) { return whole(text, out); }
bool wholenumber(std::string_view text, long long &out) { return whole(text, out); }

bool isrunid(std::string_view text) {
    if (text.size() != 16) return false;
    for (char ch : text)
        if (!digit(ch) && !(ch >= 'a' && ch <= 'f')) return false;
    return true;
}

bool isdate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    static const std::size_t digitsat[] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (std::size_t i : digitsat)
        if (!digit(text[i])) return false;
    auto num = [&](std::size_t from, std::size_t count) {
        int v = 0;
        for (std::size_t i = from; i < from + count; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month must be checked before it indexes days.
    if (m < 1 || m > 12 || d < 1) return false;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string localdate(long long unixseconds) {
    time_t t = static_cast<time_t>(unixseconds);
    struct tm tm;
    localtime_r(&t, &tm);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
    return out;
}

}  // namespace ovenlark

namespace ovenlark {

std::string taxestext(const std::vector<taxline> &lines) {
    std::string out;
    for (const taxline &l : lines) {
        // The lines are written in the order given, so a caller must pass them sorted, with the
        // no-rate line last, for taxesof to read them back.
        if (!out.empty()) out += ';';
        out += (l.vat < 0 ? std::string("none") : vattext(l.vat)) + ":" + centstext(l.gross) + ":" +
               centstext(l.vat < 0 ? 0 : l.tax);
    }
    return out;
}

std::vector<taxline> taxlinesof(const std::map<int, long long> &gross) {
    std::vector<taxline> lines;
    // The map's order puts -1 first, so it is skipped here and added after the loop.
    for (const auto &[vat, cents] : gross)
        if (vat >= 0) lines.push_back({vat, cents, taxof(cents, vat)});
    if (auto none = gross.find(-1); none != gross.end()) lines.push_back({-1, none->second, 0});
    return lines;
}

bool taxesof(std::string_view text, std::vector<taxline> &lines) {
    std::vector<taxline> read;
    bool none = false;
    while (!text.empty()) {
        std::size_t end = text.find(';');
        std::string_view part = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (end != std::string_view::npos && text.empty()) return false;  // a trailing ';'
        // Exactly two colons are needed: without a first one, b is npos as well, and a third is
        // refused.
        std::size_t a = part.find(':'), b = a == std::string_view::npos ? a : part.find(':', a + 1);
        if (b == std::string_view::npos || part.find(':', b + 1) != std::string_view::npos) return false;
        taxline l;
        std::string_view rate = part.substr(0, a);
        // Checked before the rate is looked at, so a second "none" is refused too.
        if (none) return false;  // "none" is last
        if (rate == "none") {
            none = true;
        } else if (!vatfield(rate, l.vat) || (!read.empty() && read.back().vat >= l.vat)) {
            return false;
        }
        if (!centsof(part.substr(a + 1, b - a - 1), l.gross) || !centsof(part.substr(b + 1), l.tax))
            return false;
        // centsof lets through up to 18 digits, far past moneybound, so the bound needs its own
        // check.
        if (l.gross > moneybound || l.gross < -moneybound || l.tax > moneybound || l.tax < -moneybound ||
            (none && l.tax != 0))
            return false;
        read.push_back(l);
    }
    lines = std::move(read);
    return true;
}

}  // namespace ovenlark
