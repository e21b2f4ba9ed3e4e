// Everything a run keeps: the catalogue, the ledger and the settings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "counter/adminlock.h"
#include "counter/cataloguefile.h"
#include "counter/ledger.h"
#include "journal/writer.h"

namespace ovenlark {

// What the sale listener is told, to hold against the ledger: the sale as
// the customer made it, and the stock before it.
struct sale {
    int serial;
    int quantity;
    int stockbefore;
    bool bycard;
};

// Where each new day's catalogue comes from.
struct openingstock {
    bool fromfile = false;  // the shop's catalogue file is set: its items, else the seed
    std::vector<stockitem> items;
    std::string problem;  // the file went bad, which a day already begun only warns of
};

// The receipts: how a payment is taken and where its receipt goes. All
// off unless set; with every one off the till numbers no receipt.
struct receiptsetup {
    bool basket = false;  // several items, one payment
    bool change = false;  // a cash payment asks the cash given
    bool drawer = false;  // a cash receipt opens the drawer first
    std::string printer;  // a path or cups:QUEUE; empty: none
    int width = 42;
    std::string shoplines[4];
    std::string till;
    long long last = 0;  // the last receipt number this till gave, from the journal at start
};
// Whether the till numbers its receipts, and so pays each sale through a
// payment row: when a basket, the change or a printer is set.
inline bool numbered(const receiptsetup &r) { return r.basket || r.change || !r.printer.empty(); }

struct shop {
    catalogue cat;
    openingstock opening;
    ledger led;
    adminlock lock;  // what opens the admin panel
    journal jr;      // off unless opened
    // The shop takes cards on its own payment terminal: a card sale asks
    // for no card number and no PIN.
    bool cardterminal = false;
    receiptsetup receipts;
    // The admin panel's corrections (till_admin): a void, a price change,
    // the day so far and a reprint, each without leaving the till.
    bool tilladmin = false;
    long long openingfloat = 0;  // the opening_float setting, in cents, which the X shows as a close would
    // Prints receipt number receipt again, marked DUPLICATE, and journals
    // the copy; false with why when it cannot. Empty when no receipt
    // printer is set.
    std::function<bool(long long receipt, std::string &why)> reprint;
    // Where the admin panel lives; the main menu only knows how to enter it.
    std::function<void(console &, shop &)> admin;
    // Told of every sale once it is recorded; for checking tools.
    std::function<void(const shop &, const sale &)> onsale;
};

}  // namespace ovenlark
