#include "ledger.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace ovenlark {

void resetledger(ledger &led) { led = ledger{}; }

long double lineamount(const node &item, int quantity) {
    return static_cast<long double>(item.price) * quantity;
}

bool amountcanhold(const node &item, int quantity) {
    // Halfway between the largest single and the next power of two: from
    // there on, rounding to single precision gives infinity.
    const long double limit = static_cast<long double>(FLT_MAX) + std::ldexp(1.0L, 103);
    return std::fabs(lineamount(item, quantity)) < limit;
}

void recordcash(ledger &led, catalogue &cat, const node &item, int quantity) {
    led.totalcash += static_cast<double>(lineamount(item, quantity));
    led.orders.push_back({item.serial, quantity});
    updatefood(cat, item.serial, item.quantity - quantity);
}

void recordcard(ledger &led, catalogue &cat, const node &item, int quantity, std::string card) {
    led.cards.push_back({std::move(card), static_cast<double>(lineamount(item, quantity))});
    recordcash(led, cat, item, quantity);
}

}  // namespace ovenlark
