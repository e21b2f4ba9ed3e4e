#include "journal/close.h"

#include "journal/chain.h"
#include "journal/format.h"
#include "journal/values.h"

namespace ovenlark {

bool zfromrow(const std::vector<std::string> &fields, zfigures &z) {
    constexpr journalform form = newestform;  // as the reader lays every chained row out
    if (fields.size() != static_cast<std::size_t>(journalfields(form))) return false;
    auto at = [&](const char *name) -> const std::string & {
        return fields[static_cast<std::size_t>(journalfield(form, name))];
    };
    auto cents = [&](const char *name, long long &out) { return centsof(at(name), out); };
    z.time = at("time");
    z.chain = at("chain");
    return wholenumber(at("z"), z.z) && wholenumber(at("voids"), z.voids) && seqfield(at("seq"), z.seq) &&
           cents("net", z.net) && cents("netcash", z.netcash) && cents("netcard", z.netcard) &&
           cents("voidsum", z.voidsum) && cents("float", z.openingfloat) && cents("expected", z.expected) &&
           cents("counted", z.counted) && cents("difference", z.difference) &&
           cents("grandtotal", z.grandtotal);
}

}  // namespace ovenlark
