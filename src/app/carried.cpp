#include "app/carried.h"

#include <fcntl.h>
#include <unistd.h>

#include "journal/archives.h"
#include "journal/reader.h"

namespace ovenlark {

namespace {

// The continues as a line shows it: the seq and the chain's first four
// digits ("3:9f2c…"); an older file's "sha256:9f2c…".
std::string shortcontinues(const continuation &c) {
    std::string head = c.hex.substr(0, 4) + "\u2026";
    return c.chained ? std::to_string(c.seq) + ":" + head : "sha256:" + head;
}

// Whether an archive of the journal ends with the row the carry continues.
bool earlierhere(const std::string &journalpath, const carryfigures &c) {
    if (!c.from.chained) return false;
    const filecalls &fs = systemfiles();
    std::string err;
    for (const archive &a : listarchives(fs, journalpath, err)) {
        if (a.z != c.z) continue;
        int fd = fs.open(a.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
        if (fd < 0) continue;
        journalreader r;
        chainlink last;
        if (startreading(r, fs, fd).empty())
            for (journalline l; nextline(r, l);)
                if (l.kind == linekind::whole) last = l.link;
        fs.close(fd);
        if (last.seq == c.from.seq && c.from.hex == last.chain) return true;
    }
    return false;
}

}  // namespace

std::string carryproblem(const std::string &journalpath, const std::string &clock, const carryfigures &c) {
    if (!c.lost.empty()) return c.lost + " (continues " + shortcontinues(c.from) + ")";
    if (earlierhere(journalpath, c)) return "";
    return "the journal was made again at " + clock +
           "; this period's rows before it are in a file that is not here (continues " +
           shortcontinues(c.from) + ")";
}

std::string carriedline(const std::string &clock, const carryfigures &c) {
    return "Carried from an earlier file at " + clock + ": net " + centstext(c.net) + " (cash " +
           centstext(c.netcash) + ", card " + centstext(c.netcard) + "), " + std::to_string(c.sales) +
           " sale(s), " + std::to_string(c.voids) + " void(s) " + centstext(c.voidsum) + "; after Z " +
           std::to_string(c.z) + ", grand total " + centstext(c.grandtotal) + "; the day's " +
           std::to_string(c.dayorders) + " order(s) " + centstext(c.daytakings);
}

}  // namespace ovenlark
