#include "app/owner.h"

#include <cstring>

#include "app/asking.h"
#include "catalogue/catalogue.h"

namespace ovenlark {

std::string openownjournal(journal &j, const std::string &path, const char *what, bool olderok) {
    // A journal is never made, nor made whole, by a command that only
    // writes beside one: a missing one, or one with no whole header, is
    // refused, and the file is checked again right before the row.
    j.ownercommand = what;
    // Root may void or close a till user's day; an append keeps the file's
    // owner and mode.
    j.anyowner = true;
    std::string complaint = openjournal(j, path);
    if (!complaint.empty()) return complaint;
    if (j.form == journalform::old && !olderok) {
        closejournal(j);
        return "ovenlark: the journal " + path +
               " was made by an older version; start a new journal to void or close";
    }
    return "";
}

std::string askpassword(const adminlock &lock, journal &j) {
    if (locked(lock)) return "ovenlark: no admin password is configured, so nothing can be voided or closed";
    std::string why;
    if (!openasking(why)) return "ovenlark: no terminal to ask the admin password on: /dev/tty: " + why;
    entry typed;
    // The type needs its namespace because the local entry named typed hides it.
    ovenlark::typed got = askhidden("Admin password: ", typed);
    // Text that is no number leaves this empty and counts as a wrong password, noted in the
    // journal; input that ended or failed is not noted.
    std::optional<int> number = got == typed::line ? numberof(typed) : std::nullopt;
    typed.wipe();
    if (got != typed::line) {
        closeasking();
        return "ovenlark: no password was typed";
    }
    bool open = number && opens(lock, *number);
    if (number) explicit_bzero(&*number, sizeof *number);
    if (!open) {
        closeasking();
        journallogin(j, false);
        return "ovenlark: wrong password";
    }
    return "";
}

std::optional<std::string> askline(const char *prompt, bool &toolong) {
    entry e;
    toolong = false;
    // An empty line typed gives an empty string, distinct from nothing.
    if (askshown(prompt, e) != typed::line) return std::nullopt;
    toolong = e.toolong;
    return textof(e);
}

}  // namespace ovenlark
