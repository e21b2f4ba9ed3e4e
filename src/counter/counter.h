// The customer's side: start-up, the main menu and the ordering dialog.
#pragma once

#include "counter/shop.h"

namespace ovenlark {

// 18 frames from 15 % to 100 %, each shown for ms, with a second ms at 50
// and 90: 20 times ms in all.
void progressbar(console &c, const char *label, int ms);
void loadingbar(console &c);
void pwellcome(console &c);
void main_menu(console &c);
// The ordering dialog, from the item list until the way back to the main menu.
void ordering(console &c, shop &s);
// Starts a new day: an empty ledger and the catalogue file's items (noted
// in the journal as the day's opening), or the seed when no file is set.
void openday(shop &s);
// Start-up and the main menu loop; returns the exit status.
int run(console &c, shop &s);

}  // namespace ovenlark
