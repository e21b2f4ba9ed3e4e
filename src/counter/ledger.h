// The record of what was sold during the run. Entries are numbered from 1;
// the stores grow as needed, so the numbering simply goes on.
#pragma once

#include <string>
#include <vector>

#include "catalogue.h"

namespace ovenlark {

struct order {
    int serial;
    int quantity;
};

struct cardpayment {
    std::string card;  // as the card list and the backup show it: "777", or "****1111" resumed
    double amount;     // the exact line amount rounded once, as the takings add it
};

struct ledger {
    // Kept in double: summed in single precision the takings drift away
    // from the amounts shown on the screens.
    double totalcash = 0;
    std::vector<cardpayment> cards;  // entry i-1 holds card payment i
    std::vector<order> orders;       // entry i-1 holds order i
};

int cardcount(const ledger &led);
int ordercount(const ledger &led);
void resetledger(ledger &led);

// The item's price times the quantity, formed exactly: a single-precision
// price times a 32-bit quantity needs up to 55 bits, which long double holds.
long double lineamount(const node &item, int quantity);
// Whether the line amount can be stored in single precision without
// becoming infinite.
bool amountcanhold(const node &item, int quantity);
// Whether selling the quantity leaves a stock that a 32-bit count can hold.
bool stockcanhold(const node &item, int quantity);
// Records a cash sale: the total, the order, and the lowered stock.
void recordcash(ledger &led, catalogue &cat, const node &item, int quantity);
// Records a card sale: the card payment, then all that a cash sale records.
void recordcard(ledger &led, catalogue &cat, const node &item, int quantity, std::string card);

}  // namespace ovenlark
