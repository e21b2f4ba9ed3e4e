/*
 * Runs the admin side of the till: a login screen, then a numbered menu that comes back after each
 * choice until 0 is entered. adminlogin hands over to adminmenu only when login returns true. The
 * menu takes its choices from two tables of label and function, so printing and dispatch share the
 * same rows. The screens work on the one shop passed down by reference and show its ledger and
 * catalogue. The four corrections of the second table are listed and accepted only while tilladmin
 * is on.
 */
#include "admin/admin.h"
#include "console/signals.h"
#include "counter/counter.h"

namespace ovenlark {

// Holds a listing on the screen until one entry is read. The number is thrown away, so another
// entry than 1 goes back as well.
void backprompt(console &c) {
    br(c, 2);
    pre(c, 4);
    printline(c, "1. <-- back  \n");
    pre(c, 5);
    discard(c);
    readnumber(c);
}

namespace {

void totalcash(console &c, shop &s) {
    cls(c);
    middle1(c);
    pre(c, 4);
    // The amount is held in cents and becomes text only here. The temporary string lives to the
    // end of the statement, which keeps c_str valid for the call.
    print(c, "Todays Total Cash : %s  \n", centstext(s.led.totalcash).c_str());
    pause(c, 2000);
}

void viewcardpay(console &c, shop &s) {
    if (cardcount(s.led) != 0) {
        cls(c);
        br(c, 3);
        pre(c, 4);
        printline(c, " ____________________________");
        pre(c, 4);
        printline(c, "|   Card NO.   |   Money $   |");
        pre(c, 4);
        printline(c, "------------------------------");
        pre(c, 4);
        for (const cardpayment &p : s.led.cards) {
            print(c, "|  %s  | %s |\n", p.card.c_str(), centstext(p.amount).c_str());
            pre(c, 4);
            printline(c, "------------------------------");
            pre(c, 4);
            pause(c, 150);
        }
        pause(c, 1500);
    } else {
        cls(c);
        middle1(c);
        pre(c, 4);
        printline(c, "No Card History");
    }
    // Both branches end in this pause, so a card history stays up for 1500 twice and the empty
    // notice once.
    pause(c, 1500);
}

void instantlist(console &c, shop &s) {
    cls(c);
    foodlist(c, s.cat);
    pause(c, 1000);
    backprompt(c);
}

void itemcounter(console &c, shop &s) {
    // Counted once, before the animation, so the last number counted up and the total below agree.
    int n = countitem(s.cat);
    cls(c);
    for (int i = 1; i <= n; ++i) {
        middle1(c);
        pre(c, 4);
        print(c, "Item Counting ");
        print(c, " %d ", i);
        // The wait grows with the catalogue: 40 items add up to 6000 of pauses before the total
        // appears.
        pause(c, 150);
        cls(c);
    }
    cls(c);
    middle1(c);
    pre(c, 4);
    print(c, "Total Item Item is --> %d  \n", n);
    pause(c, 2000);
}

void orderpreview(console &c, shop &s) {
    cls(c);
    br(c, 2);
    pre(c, 2);
    print(c, "\n\t\t");
    print(c, "______________________________________________________ ");
    print(c, "\n\t\t");
    print(c, "|  Order No.  |   Item Name   |  Quantity |  In Stock |");
    print(c, "\n\t\t");
    print(c, "------------------------------------------------------");
    // The orders in an earlier journal file are not the till's to show.
    for (auto i = static_cast<std::size_t>(s.led.carriedorders); i < s.led.orders.size(); ++i)
        order_view(c, s.cat, s.led.orders[i].serial, s.led.orders[i].quantity, static_cast<int>(i) + 1);
    backprompt(c);
}

// One menu row. The number in the label is plain text, so it must be kept in step with the row's
// place in its table.
struct entry {
    const char *label;
    // Null for the backup, the one entry that needs to know where backups go.
    void (*run)(console &, shop &);
};

// The menu as listed; choice n runs entry n.
const entry entries[] = {
    {" 1. Total Cash Today \n", totalcash},    {" 2. View Card Pay \n", viewcardpay},
    {" 3. Add Bakery Item \n", additem},       {" 4. Delete Item \n", deleteitem},
    {" 5. Instant Item List \n", instantlist}, {" 6. Item Counter \n", itemcounter},
    {" 7. Backup System\n", nullptr},          {" 8. Instant Order Preview\n", orderpreview},
};
const int entrycount = sizeof entries / sizeof entries[0];
// The till's own corrections, after the eight, with till_admin on.
const entry tillentries[] = {
    {" 9. Void An Order\n", voidorder},
    {"10. Change Item Price\n", changeitemprice},
    {"11. Day So Far (X)\n", daysofarscreen},
    {"12. Reprint Receipt\n", reprintreceipt},
};
const int tillentrycount = sizeof tillentries / sizeof tillentries[0];

}  // namespace

// Loops until 0 is read; after a choice has run, or was refused, the screen is cleared and the
// menu drawn again.
void adminmenu(console &c, shop &s, const backupplace &place) {
    for (;;) {
        cls(c);
        br(c, 3);
        pre(c, 4);
        echo(c, ">>>> Admin Panel <<<<   \n\n");
        for (const entry &e : entries) {
            pre(c, 4);
            printline(c, e.label);
            pause(c, 250);
        }
        // With tilladmin off the condition fails at once and no row is printed; the dispatch below
        // tests the same flag, so 9 to 12 are then refused too.
        for (int i = 0; s.tilladmin && i < tillentrycount; ++i) {
            pre(c, 4);
            printline(c, tillentries[i].label);
            pause(c, 250);
        }
        pre(c, 4);
        printline(c, " 0. Main Menu \n");
        print(c, "Enter Your From 1-0: ");
        pause(c, 250);
        discard(c);
        std::optional<int> choice = readnumber(c);
        if (choice && *choice == 0) return;
        if (choice && *choice >= 1 && *choice <= entrycount) {
            const entry &e = entries[*choice - 1];
            if (e.run)
                e.run(c, s);
            else
                backupreport(c, s, place);
        } else if (choice && s.tilladmin && *choice > entrycount && *choice <= entrycount + tillentrycount) {
            // The second table is numbered on from the first: with eight entries before it, choice
            // 10 gives 10 - 8 - 1 = 1, the price change.
            tillentries[*choice - entrycount - 1].run(c, s);
        } else {
            br(c, 2);
            pre(c, 4);
            print(c, "Please Select From List :  ");
            pause(c, 500);
        }
    }
}

// The login screen until the right password (true) or 1 (false).
static bool login(console &c, shop &s) {
    for (;;) {
        cls(c);
        if (locked(s.lock)) print(c, "No admin password is configured, so the panel stays locked.\n");
        middle1(c);
        pre(c, 4);
        print(c, "1. Main Menu\n\n\t");
        pause(c, 300);
        print(c, "Please Enter Password or ( 1 to Back in Main Menu ) : ");
        discard(c);
        std::optional<int> typed = readsecret(c);
        // The password is tested first, so a password of 1 opens the panel.
        unlock v = typed ? tryopen(s.lock, *typed) : unlock::shut;
        // All outcomes are worked out before typed is emptied below. If the password is 1, open
        // and back are both true, and open has to be tested first.
        bool open = v == unlock::open, back = typed && *typed == 1;
        bool wrong = typed && !open && !back && v != unlock::nomemory;
        typed.reset();
        // Each try is noted, never what was typed.
        if (open || wrong) journallogin(s.jr, open);
        if (open) return true;
        if (back) return false;
        // Not a wrong password: the try could not be judged.
        if (v == unlock::nomemory) {
            warn("ovenlark: out of memory to check the admin password; the panel stays shut");
            continue;
        }
        // Reached by a wrong number and by an entry that gave no number; only the wrong number has
        // left a journal row.
        br(c, 2);
        pre(c, 4);
        print(c, "Please Enter Correct Choice");
    }
}

void adminlogin(console &c, shop &s, const backupplace &place) {
    bool opened;
    {
        // Hidden from the moment the screen opens, so that a password typed
        // ahead is never shown and never taken.
        secretinput hide(c);
        opened = login(c, s);
    }
    // Called after the block above has closed, so that the menu's own prompts do not run under
    // secretinput.
    if (opened) adminmenu(c, s, place);
}

}  // namespace ovenlark
