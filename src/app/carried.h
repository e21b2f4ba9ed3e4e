// What a journal that carries on an earlier file says of it: the problem
// when the earlier file is not there, and the line of what it brought.
#pragma once

#include <string>

#include "journal/close.h"

namespace ovenlark {

// The problem a carry row names, made at the clock given (HH:MM): what of
// the period it could not carry, or that the journal was made again and
// this period's rows before it are in a file that is not here (continues
// 3:9f2c…). Empty when the earlier file is here: an archive of the journal
// at the path, in its folder, whose last row the carry continues.
std::string carryproblem(const std::string &journalpath, const std::string &clock, const carryfigures &c);

// What the carry brought from the earlier file, in one line.
std::string carriedline(const std::string &clock, const carryfigures &c);

}  // namespace ovenlark
