#include "journal/values.h"

#include <charconv>

#include "console/text.h"

namespace ovenlark {

bool vatfield(std::string_view t, int &hundredths) {
    std::size_t i = 0, n = t.size();
    long whole = 0;
    std::size_t digits = 0;
    for (; i < n && digit(t[i]) && digits < 4; ++i, ++digits) whole = whole * 10 + (t[i] - '0');
    if (digits == 0) return false;
    long fraction = 0;
    if (i < n && t[i] == '.') {
        ++i;
        for (int place = 0; place < 2; ++place) {
            fraction *= 10;
            if (i < n && digit(t[i])) fraction += t[i++] - '0';
        }
    }
    if (i != n) return false;
    long v = whole * 100 + fraction;
    if (v > 10000) return false;
    hundredths = static_cast<int>(v);
    return true;
}

std::string vattext(int hundredths) {
    if (hundredths < 0) return "";
    std::string t = std::to_string(hundredths / 100);
    int cents = hundredths % 100;
    if (cents != 0) {
        t += '.';
        t += static_cast<char>('0' + cents / 10);
        if (cents % 10 != 0) t += static_cast<char>('0' + cents % 10);
    }
    return t;
}

long long taxof(long long gross, int vat) {
    // In two parts, so that no product overflows: whole multiples of
    // (100 + rate), then the rest, rounded.
    long long den = 10000 + vat, a = gross < 0 ? -gross : gross;
    long long q = a / den, r = a % den;
    long long tax = q * vat + (2 * r * vat + den) / (2 * den);
    return gross < 0 ? -tax : tax;
}

std::string pricetext(float price) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, price);
    return error == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace ovenlark
