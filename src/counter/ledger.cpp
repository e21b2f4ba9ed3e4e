#include "ledger.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace ovenlark {

int cardcount(const ledger &led) { return static_cast<int>(led.cardnumber.size()); }

int ordercount(const ledger &led) { return static_cast<int>(led.orderserial.size()); }

void resetledger(ledger &led) {
    led.cardnumber.clear();
    led.cardamount.clear();
    led.totalcash = 0;
    led.orderserial.clear();
    led.orderquantity.clear();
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

void recordcash(ledger &led, catalogue &cat, const node &item, int serial, int quantity) {
    led.totalcash += static_cast<double>(lineamount(item, quantity));
    led.orderserial.push_back(serial);
    led.orderquantity.push_back(quantity);
    updatefood(cat, serial, item.quantity - quantity);
}

void recordcard(ledger &led, catalogue &cat, const node &item, int serial, int quantity, int cardno) {
    led.cardnumber.push_back(cardno);
    led.cardamount.push_back(static_cast<float>(lineamount(item, quantity)));
    recordcash(led, cat, item, serial, quantity);
}

}  // namespace ovenlark
