// A numbered payment: one or more lines paid at once under one receipt
// number, recorded in the ledger, journaled in one write and one sync, and
// only then its receipt sent to the printer, which never holds the sale.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "counter/receipt.h"
#include "counter/shop.h"

namespace ovenlark {

// A line of the basket: an item of the catalogue, and how many.
struct basketline {
    int serial = 0;
    int quantity = 0;
};

// How the customer pays.
struct paying {
    bool bycard = false;
    std::optional<int> cardno;  // the number typed; none when the shop's terminal took the card
    long long given = -1;       // the cash given, in cents; -1 when it was not asked
};

// How many of the item the basket already holds, so that a line more is
// checked against the stock that is left.
long long inbasket(const std::vector<basketline> &lines, int serial);
// The basket's total, in cents, as its lines' confirmations showed them.
long long basketcents(const catalogue &cat, const std::vector<basketline> &lines);

// Pays the lines under the next receipt number: the ledger (one card
// payment for their total), the journal's sale and payment rows, the sale
// listener, then the receipt. Returns the receipt number.
long long paylines(shop &s, const std::vector<basketline> &lines, const paying &how);

// Receipt number of the journal open at fd, as it was printed, from its
// sale and payment rows; false with why when the journal has no such one.
bool receiptfromjournal(int fd, long long number, const receiptsetup &setup, receipt &out, std::string &why);

// Sends the receipt to the printer set; empty, or why it could not.
std::string sendreceipt(const receiptsetup &setup, const receipt &r);

// Reprints receipt number from the till's own journal, marked DUPLICATE,
// and journals the copy; for the admin panel. False with why when there is
// no printer, no journal, no such receipt, or the printer failed (which is
// journaled too).
bool reprintreceipt(shop &s, long long number, std::string &why);

}  // namespace ovenlark
