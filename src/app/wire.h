// Joins the layers: the counter's main menu reaches the admin panel only
// through the hook that this sets.
#pragma once

#include "admin/admin.h"

namespace ovenlark {

// Makes main-menu choice 2 open the admin login, with backups going to place.
// place must outlive every run of s.
void wireadmin(shop &s, const backupplace &place);

}  // namespace ovenlark
