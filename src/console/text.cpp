/*
 * Bytes are compared with fixed characters, whatever the locale, and numbers are gathered in 64
 * bits, so that one out of range is seen before it is narrowed to int.
 */
#include "console/text.h"

#include <cstdint>

namespace ovenlark {

bool blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

bool digit(char ch) { return ch >= '0' && ch <= '9'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<int> leadingnumber(std::string_view text, std::size_t &used) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    used = i;
    if (i == text.size() || !digit(text[i])) return std::nullopt;
    std::int64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && digit(text[i]); ++i) {
        // Past the range once, the value stops growing: any run of digits.
        if (!overflow) value = value * 10 + (text[i] - '0');
        // One past INT32_MAX is let through because the sign comes later: 2147483648 passes here,
        // then fits only as -2147483648.
        if (value > std::int64_t{INT32_MAX} + 1) overflow = true;
    }
    used = i;
    if (negative) value = -value;
    if (overflow || value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> parsenumber(std::string_view text) {
    text = trim(text);
    std::size_t used = 0;
    std::optional<int> value = leadingnumber(text, used);
    // With "12 3" used is 2 of 4, so nothing is returned; for empty text the sizes agree, but
    // value is already nothing.
    if (used != text.size()) return std::nullopt;
    return value;
}

}  // namespace ovenlark
