// The corrections of a day: a void and a price change, with the one rule
// for each that the till's admin panel and the owner's commands share, and
// the day so far (X) as a close would count it at that moment.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "counter/shop.h"
#include "journal/close.h"

namespace ovenlark {

// Whether the text is one a person may leave in the journal and on the
// report's lines: valid UTF-8 that a terminal only shows, tabs allowed.
bool showntext(const std::string &text);

// What a void's reason may be, at most most bytes: the journal keeps it,
// the report prints it. Empty when it may be, else why not.
std::string reasonrefusal(const std::string &reason, std::size_t most);

// The order of the day numbered number, as admin choice 8 numbers them;
// none when no such order stands in this file.
const order *dayorder(const ledger &led, long long number);

// Why order number of the open day cannot be voided ("order 3 is already
// voided"), or empty when it can: none that begun is false or the ledger
// lacks, one in an earlier file, a void, or one already voided.
std::string voidrefusal(const ledger &led, bool begun, long long number);

// The void of order number as its row carries it, for an order that
// voidrefusal takes: name is the item's, as its sale row named it.
voidentry voidof(const ledger &led, long long number, const std::string &name);

// The name the open day's sale of order number gave its item, from the
// journal at fd; empty when it tells none.
std::string soldname(int fd, long long number);

// Voids order number at the till, which voidrefusal takes: the ledger, the
// stock and the card list at once, and the void row synced. Returns
// whether the row is on disk; v holds what was voided.
bool tillvoid(shop &s, long long number, const std::string &reason, voidentry &v);

// The day's orders (by number) paid under the receipt, voids left out.
std::vector<long long> receiptorders(const ledger &led, unsigned receipt);
// Why the whole receipt cannot be voided at the till, or empty: it has no
// order of the open day, or one of them is voided already.
std::string receiptvoidrefusal(const ledger &led, unsigned receipt);
// Voids every order of the receipt at the till, in the ledger and in the
// journal in one write and one sync; voids gets what was written. False
// when the journal did not take it.
bool tillvoidreceipt(shop &s, unsigned receipt, const std::string &reason, std::vector<voidentry> &voids);

// Sets the item's price and rate, and journals the change, synced. The
// journal, when on, must be in the newest form (newestjournal). Returns
// whether the row is on disk.
bool changeprice(shop &s, int serial, float price, int vat);
// Whether the journal, when on, has the columns a price or X row needs.
bool newestjournal(const journal &j);

// The open period so far, as the close that came next would count it:
// from the journal when it is on (every row since its last close), else
// from the day's ledger. z is the number of that close; counted,
// difference and grand total stay 0. Returns the journal's problem, or
// empty.
// The receipts of the period: paid (each a payment row), not printed, and
// printed again.
struct printcounts {
    long long receipts = 0, failed = 0, copies = 0;
};
std::string daysofar(const shop &s, zfigures &x, printcounts *printed = nullptr);

}  // namespace ovenlark
