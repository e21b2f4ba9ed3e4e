#include "counter/ledger.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace ovenlark {

void resetledger(ledger &led) { led = ledger{}; }

long double lineamount(const node &item, int quantity) {
    return static_cast<long double>(item.price) * quantity;
}

namespace {

// The amount's cents as money() prints them, read back from that very
// text so that they cannot differ from it; false past the money bound.
bool showncents(long double amount, long long &cents) {
    // Far past the bound, the text would not even fit a long long.
    if (!(std::fabs(amount) < 1e15L)) return false;
    const std::string text = money(amount);
    long long value = 0;
    for (char ch : text)
        if (ch >= '0' && ch <= '9') value = value * 10 + (ch - '0');
    if (value > moneybound) return false;
    cents = text[0] == '-' ? -value : value;
    return true;
}

bool within(long long cents) { return cents >= -moneybound && cents <= moneybound; }

}  // namespace

bool amountcanhold(const node &item, int quantity) {
    // The bound lies far inside single precision, so an amount within it
    // is finite there too.
    long long cents;
    return showncents(lineamount(item, quantity), cents);
}

long long linecents(const node &item, int quantity) {
    long long cents = 0;
    showncents(lineamount(item, quantity), cents);
    return cents;
}

bool salecanhold(const ledger &led, long long cents) {
    // Each figure within the bound on its own, whatever a journal said, so
    // that their sums cannot overflow.
    for (long long figure : {led.totalcash, led.periodbefore, led.grandbefore, cents})
        if (!within(figure)) return false;
    long long day = led.totalcash + cents, period = led.periodbefore + day;
    return within(day) && within(period) && within(led.grandbefore + period);
}

std::string cardshown(const std::string &field) { return field.empty() ? terminalcard : "****" + field; }

void recordcash(ledger &led, catalogue &cat, const node &item, int quantity) {
    long long amount = linecents(item, quantity);
    led.totalcash += amount;
    led.orders.push_back({item.serial, quantity, amount, -1, static_cast<std::int16_t>(item.vat)});
    led.orders.back().made = item.made;
    updatefood(cat, item.serial, item.quantity - quantity);
}

void recordcard(ledger &led, catalogue &cat, const node &item, int quantity, std::string card) {
    led.cards.push_back({std::move(card), linecents(item, quantity)});
    recordcash(led, cat, item, quantity);
    led.orders.back().card = cardcount(led) - 1;
}

void joincards(ledger &led, std::size_t from) {
    if (led.cards.size() <= from + 1) return;
    for (std::size_t i = from + 1; i < led.cards.size(); ++i) led.cards[from].amount += led.cards[i].amount;
    led.cards.resize(from + 1);
    for (order &o : led.orders)
        if (o.card > static_cast<int>(from)) o.card = static_cast<int>(from);
}

node *stockedfor(const catalogue &cat, const order &sold) {
    node *item = findfood(cat, sold.serial);
    return item && item->made == sold.made ? item : nullptr;
}

void recordvoid(ledger &led, catalogue &cat, int number) {
    order &sold = led.orders[static_cast<std::size_t>(number - 1)];
    sold.voided = true;
    order back = sold;
    // The minus signs carry through: a sale of 3 becomes -3, and taking -3 from a stock of 7 below
    // makes it 10.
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
