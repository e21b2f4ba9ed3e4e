#include "ledger.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

namespace ovenlark {

int cardcount(const ledger &led) { return static_cast<int>(led.cards.size()); }

int ordercount(const ledger &led) { return static_cast<int>(led.orders.size()); }

void resetledger(ledger &led) {
    led.cards.clear();
    led.totalcash = 0;
    led.orders.clear();
}

long double lineamount(const node &item, int quantity) {
    return static_cast<long double>(item.price) * quantity;
}

bool amountcanhold(const node &item, int quantity) {
    // Halfway between the largest single and the next power of two: from
    // there on, rounding to single precision gives infinity.
    const long double limit = static_cast<long double>(FLT_MAX) + std::ldexp(1.0L, 103);
    return std::fabs(lineamount(item, quantity)) < limit;
}

bool stockcanhold(const node &item, int quantity) {
    std::int64_t left = std::int64_t{item.quantity} - quantity;
    return left >= INT32_MIN && left <= INT32_MAX;
}

void recordcash(ledger &led, catalogue &cat, const node &item, int quantity) {
    led.totalcash += static_cast<double>(lineamount(item, quantity));
    led.orders.push_back(order{item.serial, quantity});
    updatefood(cat, item.serial, item.quantity - quantity);
}

void recordcard(ledger &led, catalogue &cat, const node &item, int quantity, std::string card) {
    // The same rounding as the takings', so the card list agrees with them.
    led.cards.push_back(cardpayment{std::move(card), static_cast<double>(lineamount(item, quantity))});
    recordcash(led, cat, item, quantity);
}

}  // namespace ovenlark
