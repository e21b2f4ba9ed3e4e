// The record of what was sold during the run. Entries are numbered from 1;
// the stores grow as needed, so the numbering simply goes on.
#pragma once

#include <vector>

#include "catalogue.h"

namespace ovenlark {

struct ledger {
    float totalcash = 0;
    std::vector<int> cardnumber;  // entry i-1 holds card payment i
    std::vector<float> cardamount;
    std::vector<int> orderserial;  // entry i-1 holds order i
    std::vector<int> orderquantity;
};

int cardcount(const ledger &led);
int ordercount(const ledger &led);
void resetledger(ledger &led);

// The item's price times the quantity, formed exactly in double precision.
double lineamount(const node &item, int quantity);
// Whether selling the quantity leaves a stock that a 32-bit count can hold.
bool stockcanhold(const node &item, int quantity);
// Records a cash sale: the total, the order, and the lowered stock.
void recordcash(ledger &led, catalogue &cat, const node &item, int serial, int quantity);
// Records a card sale: the card payment, then all that a cash sale records.
void recordcard(ledger &led, catalogue &cat, const node &item, int serial, int quantity, int cardno);

}  // namespace ovenlark
