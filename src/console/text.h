// What counts as a blank and as a whole number, for every reader of typed
// or configured text: the prompts, the settings and the password helper.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace ovenlark {

// A blank within a line: space, tab, carriage return, vertical tab, form
// feed. A line end is not one; a prompt that skips line ends says so.
bool blank(char ch);
bool digit(char ch);

// The text without the blanks at either end.
std::string_view trim(std::string_view text);

// The signed 32-bit decimal number at the start of text: a sign or none,
// then digits, leading zeros however many. used is set to the bytes it
// spans. Nothing when no digit comes, or the value is out of range.
std::optional<int> leadingnumber(std::string_view text, std::size_t &used);

// A text that is one such number and nothing else, blanks around it allowed.
std::optional<int> parsenumber(std::string_view text);

}  // namespace ovenlark
