// Each journal field's one text form, both ways: the catalogue file, the
// writer and the replay all read and write a field through these.
#pragma once

#include <string>
#include <string_view>

namespace ovenlark {

// The one bound on money, in cents: no price, line amount, period's net or
// grand total goes past it, so that every sum of them stays exact in a
// long long, far from its 9.2e18.
inline constexpr long long moneybound = 10'000'000'000'000;

// A rate as the file writes it, "7.5" or "19", into hundredths of a
// percent; false when it is no percentage from 0 to 100 with at most two
// decimals. vattext writes it back in its shortest form; "" for -1.
bool vatfield(std::string_view text, int &hundredths);
std::string vattext(int hundredths);

// The shortest text that reads back as the same single-precision price.
std::string pricetext(float price);

}  // namespace ovenlark
