// A close (Z): one type for its figures, which the writer writes, the
// replay and the report read back, and the Z block prints.
#pragma once

#include <string>
#include <vector>

#include "journal/chain.h"
#include "journal/values.h"

namespace ovenlark {

// One close's figures, money in whole cents, as its close row holds them.
struct zfigures {
    long long z = 0;   // the Z number, from 1
    std::string time;  // the close row's time, as the journal wrote it
    long long net = 0, netcash = 0, netcard = 0;
    long long voids = 0, voidsum = 0;  // the count of voids and their sum (0 or less)
    long long openingfloat = 0, expected = 0, counted = 0, difference = 0, grandtotal = 0;
    long long seq = 0;  // the close row's place in the file
    std::string chain;  // its chain, 64 hex digits; the block shows the first 16
    // The period's gross and tax by rate, as the newest form's close row
    // holds them; empty for an older close, whose period's rows give them.
    std::vector<taxline> taxes;
    bool rotates = false;  // the close moves its journal aside (its note says "rotate")
};

// The figures of a close row, read whole in the chained form, by its
// named columns. False when one of them is not what a close writes.
bool zfromrow(const std::vector<std::string> &fields, zfigures &z);

// What a journal file that follows an earlier one carries on from it, as
// its carry row holds it (after its start row, before its item rows).
struct carryfigures {
    continuation from;         // the earlier file's last row (continues)
    long long z = 0;           // the last Z number (z), 0 before the first
    long long grandtotal = 0;  // and the grand total (grandtotal), in cents
    long long receipt = 0;     // the last receipt number (receipt), 0 none
    // The open period so far (net, netcash, netcard, voids, voidsum), its
    // count of sales (sales) and its gross and tax by rate (taxes).
    long long net = 0, netcash = 0, netcard = 0, voids = 0, voidsum = 0, sales = 0;
    std::vector<taxline> taxes;
    // The day's takings and count of orders, for the till's screens after
    // a restart (amount, order).
    long long daytakings = 0, dayorders = 0;
    // Why part of the period is not carried (an emptied file's rows are
    // gone), for the report's Problems (note); empty when all of it is.
    std::string lost;
};

// The carry row's fields, read whole by the named columns; false when one
// of them is not what a carry writes.
bool carryfromrow(const std::vector<std::string> &fields, carryfigures &c);

}  // namespace ovenlark
