// The program's settings, from the environment and the configuration file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "counter/adminlock.h"

namespace ovenlark {

// The keys of the configuration file, each named only here.
inline constexpr char passwordkey[] = "admin_password";
inline constexpr char hashkey[] = "admin_password_hash";
inline constexpr char journalkey[] = "journal";
inline constexpr char cataloguekey[] = "catalogue";
inline constexpr char floatkey[] = "opening_float";
inline constexpr char terminalkey[] = "card_terminal";
inline constexpr char rotatekey[] = "journal_rotate";
inline constexpr char officekey[] = "office";
inline constexpr char tillkey[] = "till";
inline constexpr char shopkey[] = "shop";
inline constexpr char basketkey[] = "basket";
inline constexpr char changekey[] = "change";
inline constexpr char printerkey[] = "receipt_printer";
inline constexpr char receiptwidthkey[] = "receipt_width";
inline constexpr const char *shoplinekeys[] = {"receipt_line1", "receipt_line2", "receipt_line3",
                                               "receipt_line4"};
inline constexpr char drawerkey[] = "cash_drawer";
inline constexpr char tilladminkey[] = "till_admin";

struct settings {
    adminlock lock;
    double pausescale = 1;
    std::string journal;         // the sales journal's path; empty when it is off
    std::string configfile;      // the configuration file read, or empty
    std::string catalogue;       // the shop's catalogue file; empty: each new day starts from the seed
    long long openingfloat = 0;  // the cash in the drawer as a day opens, in cents
    bool cardterminal = false;   // cards are taken on the shop's own terminal: no number, no PIN
    bool rotateatclose = false;  // each close moves the journal aside and starts a new one
    // The head office: a libpq connection string, as written (only the
    // office commands judge it, so a bad one never stops a till), and the
    // till's and the shop's names there.
    std::string office, till, shop;
    bool basket = false;       // several items, one payment
    bool change = false;       // a cash payment asks the cash given and shows the change
    std::string printer;       // where receipts go: a path, or cups:QUEUE; empty when none
    int receiptwidth = 42;     // the receipt's characters a line: 32, 42 or 48
    std::string shoplines[4];  // the shop's name, address and tax number, atop each receipt
    bool cashdrawer = false;   // a cash receipt opens the drawer
    // The admin panel's corrections at the till: a void, a price change,
    // the day so far and a reprint.
    bool tilladmin = false;
};

// A sum of money as the owner types it: digits, then a point and at most two
// decimals or none, at most 12 digits before the point. In cents; nothing
// when it is no such sum.
std::optional<long long> centsfield(std::string_view text);

// Reads an environment variable; null when it is unset.
using environment = std::function<const char *(const char *)>;

// The configuration files looked for after OVENLARK_CONFIG, the working
// directory and the user's folder: the one installed beside the program,
// then the one in the compiled-in system folder.
using installedplaces = std::vector<std::string>;

// Fills the settings. Returns a one-line complaint when a setting is bad,
// naming the setting (and the file and line) but never a password or hash;
// empty when all is well.
std::string loadsettings(settings &out, const environment &env, const installedplaces &installed);

// The keys of the configuration file, as --help lists them.
std::string settingkeys();

// The user's state folder: $XDG_STATE_HOME when it is absolute, else
// ~/.local/state; empty when neither can be told.
std::string statehome(const environment &env);

}  // namespace ovenlark
