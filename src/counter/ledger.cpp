#include "ledger.h"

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

double lineamount(const node &item, int quantity) { return static_cast<double>(item.price) * quantity; }

bool stockcanhold(const node &item, int quantity) {
    std::int64_t left = std::int64_t{item.quantity} - quantity;
    return left >= INT32_MIN && left <= INT32_MAX;
}

void recordcash(ledger &led, catalogue &cat, const node &item, int serial, int quantity) {
    led.totalcash = static_cast<float>(static_cast<double>(led.totalcash) + lineamount(item, quantity));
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
