/*
 * Lays one close's figures out as labelled lines, built in order into one string; amounts go
 * through a shared helper, and nothing is recomputed.
 */
#include "app/zreport.h"

#include <cstdio>

namespace ovenlark {

namespace {

// Two spaces, 22 for the label, a space and 20 for the amount make 45 columns; longer text widens
// the line.
std::string figure(const char *label, long long cents) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "  %-22s %20s\n", label, centstext(cents).c_str());
    return buf;
}

}  // namespace

std::string zblock(const zfigures &z, bool duplicate) {
    char buf[160];
    std::string out;
    std::snprintf(buf, sizeof buf, "Z %lld%s\n", z.z, duplicate ? " DUPLICATE" : "");
    out += buf;
    // The time as written, "T" and fraction aside: 2024-05-01 18:00:05.
    std::string when = z.time.size() >= 19 ? z.time.substr(0, 10) + " " + z.time.substr(11, 8) : z.time;
    std::snprintf(buf, sizeof buf, "  %-22s %20s\n", "Closed", when.c_str());
    out += buf;
    out += figure("Net takings", z.net);
    out += figure("  Cash", z.netcash);
    out += figure("  Card", z.netcard);
    // A count, not cents, so it bypasses figure but keeps its widths.
    std::snprintf(buf, sizeof buf, "  %-22s %20lld\n", "Voids", z.voids);
    out += buf;
    out += figure("Voids' sum", z.voidsum);
    out += figure("Opening float", z.openingfloat);
    out += figure("Cash expected", z.expected);
    out += figure("Cash counted", z.counted);
    out += figure("Difference", z.difference);
    out += figure("Grand total", z.grandtotal);
    // Sixteen digits are the fewest that --verify accepts in --head, so a shorter cut here would
    // be refused there.
    std::snprintf(buf, sizeof buf, "  Chain head: %lld:%.16s\n", z.seq, z.chain.c_str());
    out += buf;
    return out;
}

}  // namespace ovenlark
