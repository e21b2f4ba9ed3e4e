// A till whose journal goes missing while it runs carries its figures on
// into the journal it makes again: the Z number, the grand total, the
// receipt number, the open period and the day, in a carry row.
#pragma once

#include "counter/resume.h"
#include "counter/shop.h"

namespace ovenlark {

// The figures a replay of a period ended with, as a carry holds them: the
// last Z and grand total, the last receipt, the period's sums.
void carryreplayed(carryfigures &c, const replayresult &res);

// What the open period of the journal open at fd carries on into a file
// that follows it: its last Z number and grand total, its last receipt,
// the period's figures and tax by rate, and the day's takings and orders.
// The catalogue ends as the file's last day left it, and what continues
// it is its last row's link (a chained file's). The date of a day not yet
// closed goes to lastday, empty when none. False when the file cannot be
// read through (its problem in err).
bool carryfromfile(int fd, carryfigures &c, catalogue &cat, std::string &err,
                   const filecalls &fs = systemfiles(), std::string *lastday = nullptr);

// Sets the till's journal to carry on into one it makes again: from the
// earlier file through the descriptor the till still holds, or, when that
// file was emptied, from what the till read at its start (the Z number,
// the grand total, the receipt) and the day it holds, the rest of the
// period named as lost. started is what the start's replay found.
void wirecarry(shop &s, const replayresult &started);

// A journal that was missing at the start, made anew, while archives of
// it are there (lost while no till ran): carries on from the newest
// archive, its Z number, grand total, receipt and open period, with the
// catalogue its day left when that day is today, else the day's opening;
// the carry names the journal after that archive as missing, and a held
// line says so. Writes the start row with the carry. False when there is
// no archive, nothing written then.
bool carryfromarchive(shop &s, const std::string &path);

}  // namespace ovenlark
