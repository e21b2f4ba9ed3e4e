// The record of what was sold during the run. Entries are numbered from 1,
// entry i standing at index i-1; the stores grow as needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace ovenlark {

// Each order keeps what a void of it needs, in 24 bytes.
struct order {
    int serial;
    int quantity;
    double amount = 0;      // the line amount, as the takings took it
    int card = -1;          // its payment's place in cards; -1 for cash
    std::int16_t vat = -1;  // the item's rate when sold, hundredths of a percent; -1 none
    bool voided = false;    // a later void gave it back
    bool isvoid = false;    // the order row of a void: its quantity and amount are negative
    unsigned made = 0;      // the item sold (node::made): a void gives stock back to it alone
};

struct cardpayment {
    std::string card;  // as the card list and the backup show it
    double amount;
};

struct ledger {
    // Kept in double: summed in single precision the takings drift away
    // from the amounts shown on the screens.
    double totalcash = 0;
    std::vector<cardpayment> cards;
    std::vector<order> orders;
};

inline int cardcount(const ledger &led) { return static_cast<int>(led.cards.size()); }
inline int ordercount(const ledger &led) { return static_cast<int>(led.orders.size()); }
void resetledger(ledger &led);

// The item's price times the quantity, formed exactly: a single-precision
// price times a 32-bit quantity needs up to 55 bits, which long double holds.
long double lineamount(const node &item, int quantity);
// Whether the line amount stays finite in single precision.
bool amountcanhold(const node &item, int quantity);
// Records a cash sale of the item: the total, the order, and the lowered stock.
void recordcash(ledger &led, catalogue &cat, const node &item, int quantity);
// Records a card sale: the card payment, then all that a cash sale records.
void recordcard(ledger &led, catalogue &cat, const node &item, int quantity, std::string card);
// Gives order number (from 1) back, as fiscal tills do: the takings down by
// its amount, a card entry of the negative amount with the same card, an
// order row of the negative quantity, and the stock back when the item is
// still there. The order must be there, not voided, and not a void.
void recordvoid(ledger &led, catalogue &cat, int number);
// The item the order sold, while it is still in the catalogue; none once it
// was deleted, even when another item has taken its serial since.
node *stockedfor(const catalogue &cat, const order &sold);

}  // namespace ovenlark
