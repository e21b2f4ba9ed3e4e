// The record of what was sold during the run. Entries are numbered from 1,
// entry i standing at index i-1; the stores grow as needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "journal/values.h"

namespace ovenlark {

// Each order keeps what a void of it needs, in 24 bytes.
struct order {
    int serial;
    int quantity;
    long long amount = 0;   // the line amount in cents, as its confirmation showed it
    int card = -1;          // its payment's place in cards; -1 for cash
    std::int16_t vat = -1;  // the item's rate when sold, hundredths of a percent; -1 none
    bool voided = false;    // a later void gave it back
    bool isvoid = false;    // the order row of a void: its quantity and amount are negative
    unsigned made = 0;      // the item sold (node::made): a void gives stock back to it alone
    unsigned receipt = 0;   // the receipt it was paid under; 0 none
};

struct cardpayment {
    std::string card;  // as the card list and the backup show it
    long long amount;  // in cents
};

// The card of a payment the shop's own terminal took, whose number the
// till never sees, as the card list, the backup and the report show it.
inline constexpr char terminalcard[] = "terminal";
// A journal row's card field as the card list shows it: the last digits
// after ****, or terminal for the empty field of a card payment.
std::string cardshown(const std::string &field);

struct ledger {
    // In whole cents, each sale's as its confirmation showed it, so that
    // the takings are the sum of what the customers paid.
    long long totalcash = 0;
    std::vector<cardpayment> cards;
    std::vector<order> orders;
    // What a sale's bound is held against besides the day's takings: the
    // open period's net from before this day, and the last Z's grand total.
    long long periodbefore = 0, grandbefore = 0;
    // The day's orders before its journal was made again, which are in the
    // earlier file: the first orders, kept as empty places so that every
    // later order keeps its number. Choice 8 lists none of them and no
    // void takes one.
    int carriedorders = 0;
};

inline int cardcount(const ledger &led) { return static_cast<int>(led.cards.size()); }
inline int ordercount(const ledger &led) { return static_cast<int>(led.orders.size()); }
void resetledger(ledger &led);

// The item's price times the quantity, formed exactly: a single-precision
// price times a 32-bit quantity needs up to 55 bits, which long double holds.
long double lineamount(const node &item, int quantity);
// Whether the line amount, as its confirmation shows it, stays within the
// money bound (and so finite in single precision).
bool amountcanhold(const node &item, int quantity);
// The line amount in whole cents, exactly as "%0.2f" shows it on the
// confirmation. Only for an amount that amountcanhold takes.
long long linecents(const node &item, int quantity);
// Whether a sale of that many cents keeps the day's takings, the period's
// net and the grand total after it within the money bound.
bool salecanhold(const ledger &led, long long cents);
// Records a cash sale of the item: the total, the order, and the lowered stock.
void recordcash(ledger &led, catalogue &cat, const node &item, int quantity);
// Records a card sale: the card payment, then all that a cash sale records.
void recordcard(ledger &led, catalogue &cat, const node &item, int quantity, std::string card);
// Makes the card payments from index from on one payment for their sum,
// as a basket paid by one card is: its orders point to it.
void joincards(ledger &led, std::size_t from);
// Gives order number (from 1) back, as fiscal tills do: the takings down by
// its amount, a card entry of the negative amount with the same card, an
// order row of the negative quantity, and the stock back when the item is
// still there. The order must be there, not voided, and not a void.
void recordvoid(ledger &led, catalogue &cat, int number);
// The item the order sold, while it is still in the catalogue; none once it
// was deleted, even when another item has taken its serial since.
node *stockedfor(const catalogue &cat, const order &sold);

}  // namespace ovenlark
