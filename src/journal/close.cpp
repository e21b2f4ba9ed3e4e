/*
 * Reads close and carry rows, already split into fields, back into their figures. Both functions
 * check the count of fields before looking up columns by name in the newest form's layout, then
 * parse until the first bad column. They differ on failure: a close may leave its output partly
 * filled, a carry leaves it untouched.
 */
#include "journal/close.h"

#include "journal/chain.h"
#include "journal/format.h"
#include "journal/values.h"

namespace ovenlark {

bool zfromrow(const std::vector<std::string> &fields, zfigures &z) {
    constexpr journalform form = newestform;  // as the reader lays every chained row out
    if (fields.size() != static_cast<std::size_t>(journalfields(form))) return false;
    // The count checked above keeps these lookups inside fields.
    auto at = [&](const char *name) -> const std::string & {
        return fields[static_cast<std::size_t>(journalfield(form, name))];
    };
    auto cents = [&](const char *name, long long &out) { return centsof(at(name), out); };
    z.time = at("time");
    z.chain = at("chain");
    z.rotates = at("note") == "rotate";
    // A z used again must not keep the rates of an earlier row.
    z.taxes.clear();
    // On false, z holds whatever was read before the bad column, so its figures count only on
    // true.
    return taxesof(at("taxes"), z.taxes) && wholenumber(at("z"), z.z) && wholenumber(at("voids"), z.voids) &&
           seqfield(at("seq"), z.seq) && cents("net", z.net) && cents("netcash", z.netcash) &&
           cents("netcard", z.netcard) && cents("voidsum", z.voidsum) && cents("float", z.openingfloat) &&
           cents("expected", z.expected) && cents("counted", z.counted) &&
           cents("difference", z.difference) && cents("grandtotal", z.grandtotal);
}

bool carryfromrow(const std::vector<std::string> &fields, carryfigures &c) {
    constexpr journalform form = newestform;
    if (fields.size() != static_cast<std::size_t>(journalfields(form))) return false;
    auto at = [&](const char *name) -> const std::string & {
        return fields[static_cast<std::size_t>(journalfield(form, name))];
    };
    auto cents = [&](const char *name, long long &out) { return centsof(at(name), out); };
    // Numbers below zero are refused here; the money columns have no such limit, since a sum of
    // voids is 0 or less.
    auto whole = [&](const char *name, long long &out) { return wholenumber(at(name), out) && out >= 0; };
    carryfigures read;
    read.lost = at("note");
    if (!continuesof(at("continues"), read.from) || !whole("z", read.z) ||
        !cents("grandtotal", read.grandtotal) || !whole("receipt", read.receipt) || !cents("net", read.net) ||
        !cents("netcash", read.netcash) || !cents("netcard", read.netcard) || !whole("voids", read.voids) ||
        !cents("voidsum", read.voidsum) || !whole("sales", read.sales) || !taxesof(at("taxes"), read.taxes) ||
        !cents("amount", read.daytakings) || !whole("order", read.dayorders))
        return false;
    // Reached only when all columns parsed, so c is replaced whole or not at all.
    c = std::move(read);
    return true;
}

}  // namespace ovenlark
