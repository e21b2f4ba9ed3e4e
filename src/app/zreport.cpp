#include "app/zreport.h"

#include <cstdio>

#include "counter/resume.h"

namespace ovenlark {

bool zfromrow(const std::vector<std::string> &fields, zfigures &z) {
    if (fields.size() != static_cast<std::size_t>(journalfields(journalform::chained))) return false;
    auto whole = [&](int column, long long &out) {
        return wholenumber(fields[static_cast<std::size_t>(column)], out);
    };
    auto cents = [&](int column, long long &out) {
        return centsof(fields[static_cast<std::size_t>(column)], out);
    };
    z.time = fields[jtime];
    z.chain = fields[jchain];
    return whole(jz, z.z) && seqfield(fields[jseq], z.seq) && whole(jvoids, z.voids) && cents(jnet, z.net) &&
           cents(jnetcash, z.netcash) && cents(jnetcard, z.netcard) && cents(jvoidsum, z.voidsum) &&
           cents(jfloat, z.openingfloat) && cents(jexpected, z.expected) && cents(jcounted, z.counted) &&
           cents(jdifference, z.difference) && cents(jgrandtotal, z.grandtotal);
}

namespace {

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
    std::snprintf(buf, sizeof buf, "  %-22s %20lld\n", "Voids", z.voids);
    out += buf;
    out += figure("Voids' sum", z.voidsum);
    out += figure("Opening float", z.openingfloat);
    out += figure("Cash expected", z.expected);
    out += figure("Cash counted", z.counted);
    out += figure("Difference", z.difference);
    out += figure("Grand total", z.grandtotal);
    std::snprintf(buf, sizeof buf, "  Chain head: %lld:%.16s\n", z.seq, z.chain.c_str());
    out += buf;
    return out;
}

}  // namespace ovenlark
