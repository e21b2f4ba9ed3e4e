// A close (Z): one type for its figures, which the writer writes, the
// replay and the report read back, and the Z block prints.
#pragma once

#include <string>
#include <vector>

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
};

// The figures of a close row, read whole in the chained form, by its
// named columns. False when one of them is not what a close writes.
bool zfromrow(const std::vector<std::string> &fields, zfigures &z);

}  // namespace ovenlark
