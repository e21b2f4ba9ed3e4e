// The shop keeper's side: the login, the admin menu and its functions.
#pragma once

#include <string>

#include "console/files.h"
#include "counter/shop.h"

namespace ovenlark {

// Where backups go, and through which calls.
struct backupplace {
    const filecalls *fs = &systemfiles();
    std::string dir = ".";
};

// The login screen; opens the admin menu for the right password.
void adminlogin(console &c, shop &s, const backupplace &place);
// The admin menu, until its choice 0.
void adminmenu(console &c, shop &s, const backupplace &place);

// Admin choice 3 and 4.
void additem(console &c, shop &s);
void deleteitem(console &c, shop &s);

// The till's corrections, admin choices 9 to 12 with till_admin on: a
// void, a new price and rate, the day so far (X), and a receipt again.
void voidorder(console &c, shop &s);
void changeitemprice(console &c, shop &s);
void daysofarscreen(console &c, shop &s);
void reprintreceipt(console &c, shop &s);
// The back prompt under a table: whatever is typed leads back.
void backprompt(console &c);

// Admin choice 7 and the parts of the backup.
void backuploader(console &c);
void backupreport(console &c, shop &s, const backupplace &place);
// The backup's name: the build date as Mmm dd yyyy, then ".txt".
std::string backupname();
// The backup's bytes, with CR LF line ends.
std::string backupcontent(const ledger &led);

}  // namespace ovenlark
