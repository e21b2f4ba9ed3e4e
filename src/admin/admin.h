// The shop keeper's side: the login, the admin menu and its functions.
#pragma once

#include <sys/types.h>

#include <string>

#include "shop.h"

namespace ovenlark {

// The file calls the backup makes, so that tests can make each one fail.
struct backupfs {
    int (*mkstemp)(char *pattern);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char *from, const char *to);
    int (*unlink)(const char *path);
};

// The real file calls.
const backupfs &systemfs();

// Where backups go, and through which calls.
struct backupplace {
    const backupfs *fs = &systemfs();
    std::string dir = ".";
};

// The login screen; opens the admin menu for the right password.
void adminlogin(console &c, shop &s, const backupplace &place);
// The admin menu, until its choice 0.
void adminmenu(console &c, shop &s, const backupplace &place);

// Admin choice 3 and 4.
void additem(console &c, shop &s);
void deleteitem(console &c, shop &s);

// Admin choice 7 and the parts of the backup.
void backuploader(console &c);
void backupreport(console &c, shop &s, const backupplace &place);
// The backup's name: the build date as Mmm dd yyyy, then ".txt".
std::string backupname();
// The backup's bytes, with CR LF line ends.
std::string backupcontent(const ledger &led);

}  // namespace ovenlark
