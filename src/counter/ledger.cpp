#include "counter/ledger.h"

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
    double amount = static_cast<double>(lineamount(item, quantity));
    led.totalcash += amount;
    led.orders.push_back({item.serial, quantity, amount, -1, static_cast<std::int16_t>(item.vat)});
    led.orders.back().made = item.made;
    updatefood(cat, item.serial, item.quantity - quantity);
}

void recordcard(ledger &led, catalogue &cat, const node &item, int quantity, std::string card) {
    led.cards.push_back({std::move(card), static_cast<double>(lineamount(item, quantity))});
    recordcash(led, cat, item, quantity);
    led.orders.back().card = cardcount(led) - 1;
}

node *stockedfor(const catalogue &cat, const order &sold) {
    node *item = findfood(cat, sold.serial);
    return item && item->made == sold.made ? item : nullptr;
}

void recordvoid(ledger &led, catalogue &cat, int number) {
    order &sold = led.orders[static_cast<std::size_t>(number - 1)];
    sold.voided = true;
    order back = sold;
    back.quantity = -sold.quantity;
    back.amount = -sold.amount;
    back.voided = false;
    back.isvoid = true;
    if (sold.card >= 0) {
        led.cards.push_back({led.cards[static_cast<std::size_t>(sold.card)].card, back.amount});
        back.card = cardcount(led) - 1;
    }
    led.totalcash += back.amount;
    led.orders.push_back(back);
    // back, not sold: the push_back above may have moved the orders.
    if (node *item = stockedfor(cat, back)) item->quantity -= back.quantity;
}

}  // namespace ovenlark
