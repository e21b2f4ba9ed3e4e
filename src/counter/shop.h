// Everything a run keeps: the catalogue, the ledger and the settings.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "catalogue.h"
#include "journal.h"
#include "ledger.h"

namespace ovenlark {

// What the sale listener is told, to hold against the ledger: the sale as
// the customer made it, and the stock before it.
struct sale {
    int serial;
    int quantity;
    int stockbefore;
    bool bycard;
};

struct shop {
    catalogue cat;
    ledger led;
    std::optional<int> admin_password;
    std::string admin_password_hash;  // checked in its place when set
    journal jr;                       // off unless opened
    // Where the admin panel lives; the main menu only knows how to enter it.
    std::function<void(console &, shop &)> admin;
    // Told of every sale once it is recorded; for checking tools.
    std::function<void(const shop &, const sale &)> onsale;
};

}  // namespace ovenlark
