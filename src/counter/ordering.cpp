#include <cmath>

#include "counter/counter.h"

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

next cashreceipt(console &c, shop &s, const node &item, int q) {
    recordsale(s, item, q, false, std::nullopt);
    cls(c);
    middle1(c);
    pre(c, 4);
    print(c, "===>THANK YOU<===");
    br(c, 2);
    pre(c, 4);
    print(c, "Item Ordered Successfully ...");
    anotherdelicious(c, "Select: ");
    return oneortwo(c, true, "Please Choice from list : ") == 1 ? next::itemlist : next::mainmenu;
}

next cardentry(console &c, shop &s, const node &item, int q) {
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
    recordsale(s, item, q, true, cardno);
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
next terminalreceipt(console &c, shop &s, const node &item, int q) {
    recordsale(s, item, q, true, std::nullopt);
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

// From the quantity prompt to the end of the sale, for the item chosen.
next sell(console &c, shop &s, const node &item) {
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
    // order.
    if (item.quantity < q || !amountcanhold(item, q) || !salecanhold(s.led, linecents(item, q))) {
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
    br(c, 2);
    pre(c, 4);
    print(c, " 1. Cash ");
    br(c, 2);
    pre(c, 4);
    printline(c, " 2. Credit");
    print(c, "Select Method Of payment 1-2: ");
    if (oneortwo(c, true, "Enter Choice from List : ") == 1) return cashreceipt(c, s, item, q);
    return s.cardterminal ? terminalreceipt(c, s, item, q) : cardentry(c, s, item, q);
}

}  // namespace

void ordering(console &c, shop &s) {
    for (;;) {
        cls(c);
        print(c, "=> 0. Main Menu ");
        foodlist(c, s.cat);
        br(c, 2);
        pre(c, 3);
        discard(c);
        print(c, "Place Your Order: ");
        std::optional<int> serial = readnumber(c);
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
        if (sell(c, s, *item) == next::mainmenu) return;
    }
}

}  // namespace ovenlark
