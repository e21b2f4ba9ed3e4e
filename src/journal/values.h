// Each journal field's one text form, both ways: the catalogue file, the
// writer and the replay all read and write a field through these.
#pragma once

#include <string>
#include <string_view>

namespace ovenlark {

// A rate as the file writes it, "7.5" or "19", into hundredths of a
// percent; false when it is no percentage from 0 to 100 with at most two
// decimals. vattext writes it back in its shortest form; "" for -1.
bool vatfield(std::string_view text, int &hundredths);
std::string vattext(int hundredths);

// The tax within a gross amount in cents at the rate (hundredths of a
// percent), rounded half away from zero: the one rule for the report's and
// the receipt's tax by rate.
long long taxof(long long gross, int vat);

// The shortest text that reads back as the same single-precision price.
std::string pricetext(float price);

}  // namespace ovenlark
