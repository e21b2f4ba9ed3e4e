/*
 * Draws the catalogue and order rows as text tables through the console's buffer, reading items
 * without changing them.
 */
#include "catalogue/catalogue.h"

namespace ovenlark {

static const char rule[] = "-------------------------------------------------------";

void foodlist(console &c, const catalogue &cat) {
    print(c, "\n\t\t");
    print(c, "______________________________________________________ ");
    print(c, "\n\t\t");
    print(c, "|  Item No.  |   Item Name   |  Price  |   In Stock   |");
    print(c, "\n\t\t");
    echo(c, rule);
    for (const node *p = cat.list; p; p = p->next) {
        print(c, "\n\t\t");
        // The string from money lives until print returns, so its c_str() stays valid.
        print(c, "|     %d      |    %s  |    %s   |    %d    |", p->serial, p->name, money(p->price).c_str(),
              p->quantity);
        print(c, "\n\t\t");
        echo(c, rule);
        // With a sleeping pauser this flushes first, so rows appear one by one.
        pause(c, 100);
    }
}

void order_view(console &c, const catalogue &cat, int serial, int quantity, int number) {
    const node *item = findfood(cat, serial);
    // An unknown serial draws nothing and skips the pause.
    if (!item) return;
    print(c, "\n\t\t");
    print(c, "|     %d      |    %s  |     %d     |     %d     |", number, item->name, quantity,
          item->quantity);
    print(c, "\n\t\t");
    echo(c, rule);
    pause(c, 100);
}

}  // namespace ovenlark
