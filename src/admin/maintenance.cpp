#include <cstring>

#include "admin/admin.h"
#include "console/text.h"
#include "counter/corrections.h"

namespace ovenlark {

void additem(console &c, shop &s) {
    cls(c);
    br(c, 3);
    pre(c, 4);
    print(c, " Enter Bakery Item Name :  ");
    discard(c);
    std::string line = readline(c);
    discard(c);
    // With the till's corrections on, an empty name is the way back.
    if (s.tilladmin && line.empty()) return;
    std::string name = namefield(line);
    // An item needs a name the screens can show: anything else asks again.
    while (name.empty()) {
        br(c, 2);
        pre(c, 4);
        print(c, " Enter Bakery Item Name :  ");
        line = readline(c);
        discard(c);
        if (s.tilladmin && line.empty()) return;
        name = namefield(line);
    }
    std::optional<int> quantity;
    while (!quantity) {
        br(c, 2);
        pre(c, 4);
        print(c, " Enter Item Quantity :  ");
        quantity = readnumber(c);
        discard(c);
    }
    int serial = 0;
    for (;;) {
        br(c, 2);
        pre(c, 4);
        print(c, " Enter Item Serial :  ");
        // A line with no number is used up by the read, so asking again waits.
        std::optional<int> typed = readnumber(c);
        if (!typed) continue;
        if (findfood(s.cat, *typed)) {
            cls(c);
            br(c, 5);
            pre(c, 3);
            print(c, " Bakery Item Serial Already Exist, Please Re-Enter  ");
            pause(c, 2000);
            continue;
        }
        serial = *typed;
        break;
    }
    discard(c);
    std::optional<float> price;
    while (!price) {
        br(c, 2);
        pre(c, 4);
        print(c, " Enter Item Price :  ");
        discard(c);
        price = readprice(c);
    }
    // So that no item of a shop with a catalogue file is left without a
    // rate by accident; the rate goes to the journal as a price row.
    int vat = -1;
    while (s.tilladmin && s.opening.fromfile && newestjournal(s.jr)) {
        br(c, 2);
        pre(c, 4);
        print(c, " Enter Item VAT Rate ( empty for none ) :  ");
        discard(c);
        std::string rate(trim(readline(c)));
        if (rate.empty() || vatfield(rate, vat)) break;
        vat = -1;
        br(c, 2);
        pre(c, 4);
        print(c, " The rate is not a percentage from 0 to 100 with at most two decimals");
    }
    br(c, 2);
    pre(c, 4);
    print(c, "Submitting your data");
    for (int i = 0; i < 4; ++i) {
        print(c, " .");
        pause(c, 500);
    }
    insertend(s.cat, serial, name.c_str(), *quantity, *price);
    journaladd(s.jr, serial, findfood(s.cat, serial)->name, *quantity, *price);
    if (vat >= 0) changeprice(s, serial, *price, vat);
    br(c, 2);
    pre(c, 4);
    printline(c, "Adding Item  Successfull.......");
    pause(c, 2000);
}

static void removalmessages(console &c, int serial) {
    cls(c);
    print(c, "\n\n\n\n\t\t\tDeleting Item %d ", serial);
    for (int i = 0; i < 4; ++i) {
        print(c, " .");
        pause(c, 400);
    }
    printline(c, "\n\n\n\n\t\t\tDeleted Successfully ");
    pause(c, 500);
}

void deleteitem(console &c, shop &s) {
    cls(c);
    middle1(c);
    pre(c, 2);
    print(c, "Enter Serial No of the Item To Delete : ");
    for (;;) {
        discard(c);
        std::optional<int> serial = readnumber(c);
        // With nothing left to delete, say so and go back to the admin menu.
        if (!s.cat.list) {
            printline(c, "\n\n\n\n\t\t\tCoffee Item Not Found");
            pause(c, 500);
            return;
        }
        if (const node *item = serial ? findfood(s.cat, *serial) : nullptr) {
            journaldelete(s.jr, *serial, item->name);
            deletefood(s.cat, *serial);
            removalmessages(c, *serial);
            return;
        }
        // 0 is the way back, as at the order prompt, unless an item has it.
        if (serial == 0) return;
        br(c, 2);
        pre(c, 2);
        print(c, "Please Enter Correct Number :  ");
        pause(c, 500);
    }
}

}  // namespace ovenlark
