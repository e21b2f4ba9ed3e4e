// Each journal field's one text form, both ways: the catalogue file, the
// writer and the replay all read and write a field through these.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ovenlark {

// The one bound on money, in cents: no price, line amount, period's net or
// grand total goes past it, so that every sum of them stays exact in a
// long long, far from its 9.2e18.
inline constexpr long long moneybound = 10'000'000'000'000;

// A rate as the file writes it, "7.5" or "19", into hundredths of a
// percent: one to three digits, then a point and one or two digits or
// none, from 0 to 100. False for anything else ("7.", "0100", ""), which
// leaves hundredths as it was. vattext writes it back in its shortest
// form; "" for -1.
bool vatfield(std::string_view text, int &hundredths);
std::string vattext(int hundredths);
// A rate as the tax lines of every report show it, two decimals and a
// percent sign: "7.00%".
std::string ratepercent(int hundredths);

// A price: a plain decimal number, a sign or none, digits with a fraction
// or none (a digit on either side of the point), an exponent or none; as
// the nearest single-precision value, which must be finite.
enum class priceread { ok, notanumber, notfinite };
priceread pricefield(std::string_view text, float &price);

// The tax within a gross amount in cents at the rate (hundredths of a
// percent), rounded half away from zero: the one rule for the report's and
// the receipt's tax by rate.
long long taxof(long long gross, int vat);

// The shortest text that reads back as the same single-precision price.
std::string pricetext(float price);

// A money text with two decimals ("-240.46", "0.00") as whole cents;
// false when it is not one.
// Whole cents as the journal and every screen write money: "-240.46".
std::string centstext(long long cents);
bool centsof(std::string_view text, long long &cents);

// The whole field is one whole number, a '-' or none then digits, that
// fits: serials, quantities, stock, order and Z numbers.
bool wholenumber(std::string_view text, int &out);
bool wholenumber(std::string_view text, long long &out);

// The gross and the tax of one rate, in cents; vat -1 for no rate.
struct taxline {
    int vat = -1;
    long long gross = 0, tax = 0;
};
// A list of them as one field (a close's, a carry's, an X's taxes):
// RATE:GROSS:TAX for each, joined by ';', the rates ascending as vattext
// writes them and "none" (its tax 0.00) last; "" for none at all. Reading
// refuses any other text, a rate twice, or a figure past moneybound.
std::string taxestext(const std::vector<taxline> &lines);
// The tax lines of gross amounts by rate (-1 for none), as a close writes
// them: each rate's tax by taxof, the rates ascending, no rate last.
std::vector<taxline> taxlinesof(const std::map<int, long long> &gross);
bool taxesof(std::string_view text, std::vector<taxline> &lines);

// Whether the text is a run id as the till writes it: 16 lowercase hex digits.
bool isrunid(std::string_view text);

// Whether the text is a date of the calendar as the journal writes dates:
// YYYY-MM-DD.
bool isdate(std::string_view text);
// The local date of the moment in that form.
std::string localdate(long long unixseconds);

}  // namespace ovenlark
