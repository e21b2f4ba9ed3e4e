#include <cmath>
#include <functional>
#include <vector>

#include "console/text.h"
#include "counter/counter.h"
#include "counter/payment.h"
#include "counter/settings.h"

namespace ovenlark {

namespace {

enum class next { itemlist, mainmenu };

// Asks until the answer is 1 or 2, printing the message after any other.
int oneortwo(console &c, bool discardfirst, const char *wrong) {
    for (;;) {
        if (discardfirst) discard(c);
        std::optional<int> answer = readnumber(c);
        if (answer && (*answer == 1 || *answer == 2)) return *answer;
        br(c, 2);
        pre(c, 4);
        print(c, "%s", wrong);
    }
}

void anotherdelicious(console &c, const char *select) {
    br(c, 2);
    pre(c, 4);
    print(c, "1. Wanna Buy Another Delicious ? ");
    br(c, 2);
    pre(c, 4);
    printline(c, "2. Main Menu ");
    br(c, 2);
    pre(c, 4);
    print(c, "%s", select);
}

// Records the sale, by card when bycard is set: with the number typed, or
// none when the shop's terminal took the card. Tells the listener with the
// stock as it was before.
void recordsale(shop &s, const node &item, int q, bool bycard, std::optional<int> cardno) {
    int before = item.quantity;
    if (bycard)
        recordcard(s.led, s.cat, item, q, cardno ? std::to_string(*cardno) : terminalcard);
    else
        recordcash(s.led, s.cat, item, q);
    // The journal keeps the last four digits at most, and nothing of a
    // card the terminal took.
    std::optional<std::string> card;
    if (bycard) card = cardno ? lastfour(*cardno) : "";
    // In the journal, and on disk, before the success screen shows. The
    // item is the catalogue's own, so its stock is already the new one.
    journalsale(s.jr, item.serial, item.name, q, money(lineamount(item, q)), card, item.quantity);
    if (s.onsale) s.onsale(s, sale{item.serial, q, before, bycard});
}

// Records the sale once its payment is taken: by card when bycard is set,
// with the card number typed or none.
using recorder = std::function<void(bool bycard, std::optional<int> cardno)>;

// The end of a paid sale's screen: thanks, and where to go next.
next thanked(console &c) {
    print(c, "===>THANK YOU<===");
    br(c, 2);
    pre(c, 4);
    print(c, "Item Ordered Successfully ...");
    anotherdelicious(c, "Select: ");
    return oneortwo(c, true, "Please Choice from list : ") == 1 ? next::itemlist : next::mainmenu;
}

next cashreceipt(console &c, const recorder &record) {
    record(false, std::nullopt);
    cls(c);
    middle1(c);
    pre(c, 4);
    return thanked(c);
}

next cardentry(console &c, const recorder &record) {
    // A card number that is no number, or too large to hold, is asked again.
    std::optional<int> cardno;
    while (!cardno) {
        cls(c);
        middle1(c);
        pre(c, 4);
        print(c, "Enter Your Card No : ");
        discard(c);
        cardno = readnumber(c);
    }
    {
        // Hidden before the prompt shows, so that a PIN typed ahead is dropped.
        secretinput hide(c);
        for (bool pinread = false; !pinread;) {
            br(c, 2);
            pre(c, 2);
            print(c, "Enter Your Card Pin [we never save your pin]  : ");
            discard(c);
            // The PIN is only read: it is neither kept nor compared.
            pinread = readsecret(c).has_value();
        }
    }
    record(true, cardno);
    br(c, 2);
    pre(c, 4);
    print(c, "Payment Success...");
    anotherdelicious(c, "select: ");
    return oneortwo(c, false, "Please Choice from list : ") == 1 ? next::itemlist : next::mainmenu;
}

// A card the shop's own terminal takes: nothing is asked, the sale is
// recorded, and the success shows on a screen of its own, as the cash
// receipt's does, with the card receipt's choices. Its read drops the rest
// of the payment method's line, as the cash receipt's does.
next terminalreceipt(console &c, const recorder &record) {
    record(true, std::nullopt);
    cls(c);
    middle1(c);
    pre(c, 4);
    print(c, "Payment Success...");
    anotherdelicious(c, "select: ");
    return oneortwo(c, true, "Please Choice from list : ") == 1 ? next::itemlist : next::mainmenu;
}

void refusequantity(console &c, const char *why) {
    cls(c);
    middle1(c);
    pre(c, 3);
    print(c, "%s", why);
    pause(c, 2000);
}

// With change on, a cash payment: the total, the cash given (asked again
// until it is money and no less than the total), then the change and the
// cash receipt's thanks on the same screen.
next changereceipt(console &c, shop &s, const std::vector<basketline> &lines) {
    long long total = basketcents(s.cat, lines);
    cls(c);
    middle1(c);
    pre(c, 4);
    print(c, "Total : %s", centstext(total).c_str());
    br(c, 2);
    pre(c, 4);
    print(c, "Cash Given : ");
    std::optional<long long> given;
    for (;;) {
        discard(c);
        given = centsfield(trim(readline(c)));
        if (given && *given >= total) break;
        br(c, 2);
        pre(c, 4);
        print(c, "%s", given ? "Less than the Total, Cash Given : " : "Not Money, Cash Given : ");
    }
    paylines(s, lines, paying{false, std::nullopt, *given});
    br(c, 2);
    pre(c, 4);
    print(c, "Change : %s", centstext(*given - total).c_str());
    br(c, 2);
    pre(c, 4);
    return thanked(c);
}

// The payment method, then its receipt screen.
next payment(console &c, shop &s, const recorder &record, const std::vector<basketline> &lines) {
    br(c, 2);
    pre(c, 4);
    print(c, " 1. Cash ");
    br(c, 2);
    pre(c, 4);
    printline(c, " 2. Credit");
    print(c, "Select Method Of payment 1-2: ");
    if (oneortwo(c, true, "Enter Choice from List : ") == 1)
        return s.receipts.change ? changereceipt(c, s, lines) : cashreceipt(c, record);
    return s.cardterminal ? terminalreceipt(c, record) : cardentry(c, record);
}

// Pays the lines under one receipt number.
recorder paysall(shop &s, const std::vector<basketline> &lines) {
    return [&s, &lines](bool bycard, std::optional<int> cardno) {
        paylines(s, lines, paying{bycard, cardno, -1});
    };
}

// The basket's lines and total, and what may be done with them; returns
// where to go on. Paying or emptying it leaves it empty.
next basketscreen(console &c, shop &s, std::vector<basketline> &basket) {
    cls(c);
    middle1(c);
    pre(c, 4);
    print(c, "Your Basket :");
    for (const basketline &l : basket)
        if (const node *item = findfood(s.cat, l.serial)) {
            br(c, 2);
            pre(c, 4);
            print(c, "%s  x %d  %s", item->name, l.quantity, money(lineamount(*item, l.quantity)).c_str());
        }
    br(c, 2);
    pre(c, 4);
    print(c, "Total : %s", centstext(basketcents(s.cat, basket)).c_str());
    br(c, 2);
    pre(c, 4);
    print(c, " 1. Add Another Item");
    br(c, 2);
    pre(c, 4);
    print(c, " 2. Pay");
    br(c, 2);
    pre(c, 4);
    printline(c, " 3. Empty Basket");
    print(c, "Select 1-3: ");
    std::optional<int> answer;
    for (;;) {
        discard(c);
        answer = readnumber(c);
        if (answer && *answer >= 1 && *answer <= 3) break;
        br(c, 2);
        pre(c, 4);
        print(c, "Enter Choice from List : ");
    }
    if (*answer == 1) return next::itemlist;
    if (*answer == 2) {
        std::vector<basketline> lines;
        lines.swap(basket);
        return payment(c, s, paysall(s, lines), lines);
    }
    // Nothing was recorded yet: the lines go back as they came.
    basket.clear();
    cls(c);
    middle1(c);
    pre(c, 3);
    print(c, "Basket Emptied ");
    pause(c, 2000);
    return next::itemlist;
}

// From the quantity prompt to the end of the sale, for the item chosen.
next sell(console &c, shop &s, const node &item, std::vector<basketline> &basket) {
    br(c, 2);
    pre(c, 4);
    print(c, "Enter Item Quantity : ");
    discard(c);
    // No number counts as no quantity at all.
    int q = readnumber(c).value_or(0);
    cls(c);
    // A negative quantity would pay the customer, and so would a negative
    // price, which the add dialog takes (-0 too, which would show -0.00).
    if (q <= 0 || std::signbit(lineamount(item, q))) {
        refusequantity(c, q == 0 ? "Quantity Can not be Zero " : "Quantity Can not be Negative ");
        cls(c);
        return next::itemlist;
    }
    // An amount beyond single precision, in which the shop's money is
    // reckoned, or one that takes the day, the period or the grand total
    // past the money bound, is refused like a stock that cannot serve the
    // order. What the basket already holds is not in stock any more.
    long long held = inbasket(basket, item.serial);
    if (item.quantity - held < q || !amountcanhold(item, q) ||
        !salecanhold(s.led, basketcents(s.cat, basket) + linecents(item, q))) {
        refusequantity(c, "Out of Stock ! ");
        return next::itemlist;
    }
    // A journal that cannot be written holds its rows in memory, up to a
    // bound; past it a sale would have no row, so none is made.
    if (!journalhasroom(s.jr)) {
        refusequantity(c, "Journal Can not be Written ");
        return next::itemlist;
    }
    middle1(c);
    pre(c, 4);
    print(c, "Choice item %s  its price is %s \n\n", item.name, money(lineamount(item, q)).c_str());
    pre(c, 4);
    printline(c, "1. Confirm to buy this \n");
    pre(c, 4);
    printline(c, "2. Item List \n");
    print(c, "Press 1 to confirm and 2 to back to list :");
    if (oneortwo(c, true, "Enter Choice from List : ") == 2) return next::itemlist;
    if (s.receipts.basket) {
        basket.push_back({item.serial, q});
        return basketscreen(c, s, basket);
    }
    std::vector<basketline> one = {{item.serial, q}};
    if (numbered(s.receipts)) return payment(c, s, paysall(s, one), one);
    return payment(
        c, s, [&](bool bycard, std::optional<int> cardno) { recordsale(s, item, q, bycard, cardno); }, one);
}

}  // namespace

void ordering(console &c, shop &s) {
    std::vector<basketline> basket;  // stays empty unless the basket is on
    for (;;) {
        cls(c);
        print(c, "=> 0. Main Menu ");
        foodlist(c, s.cat);
        br(c, 2);
        pre(c, 3);
        discard(c);
        print(c, "Place Your Order: ");
        std::optional<int> serial = readnumber(c);
        // A basket with lines is never left behind: 0 goes back to it.
        if (serial && *serial == 0 && !basket.empty()) {
            if (basketscreen(c, s, basket) == next::mainmenu) return;
            continue;
        }
        if (serial && *serial == 0) return;
        const node *item = serial ? findfood(s.cat, *serial) : nullptr;
        if (!item) {
            br(c, 2);
            pre(c, 4);
            echo(c, "Please Choice From List: ");
            br(c, 2);
            pause(c, 1000);
            continue;
        }
        if (sell(c, s, *item, basket) == next::mainmenu) return;
    }
}

}  // namespace ovenlark
