#include "app/carried.h"

#include <fcntl.h>
#include <unistd.h>

#include "journal/archives.h"
#include "journal/reader.h"
#include "journal/rotation.h"

namespace ovenlark {

namespace {

// The continues as a line shows it: the seq and the chain's first four
// digits ("3:9f2c…"); an older file's "sha256:9f2c…".
std::string shortcontinues(const continuation &c) {
    std::string head = c.hex.substr(0, 4) + "\u2026";
    return c.chained ? std::to_string(c.seq) + ":" + head : "sha256:" + head;
}

// Whether an archive of the journal (the file read may be an archive
// itself) ends with the row the carry continues; for an unchained one, has
// the bytes it names. A rotation's archive is named for the carried Z, or
// for the next one when the close of an unchained file follows the carry.
bool earlierhere(const std::string &journalpath, const carryfigures &c) {
    const filecalls &fs = systemfiles();
    std::string err;
    for (const archive &a : listarchives(fs, journalofarchive(journalpath), err)) {
        if (a.z != c.z && !(!c.from.chained && a.z == c.z + 1)) continue;
        int fd = fs.open(a.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
        if (fd < 0) continue;
        bool found = false;
        if (c.from.chained) {
            journalreader r;
            chainlink last;
            if (startreading(r, fs, fd).empty())
                for (journalline l; nextline(r, l);)
                    if (l.kind == linekind::whole) last = l.link;
            found = last.seq == c.from.seq && c.from.hex == last.chain;
        } else {
            continuation end;
            found = unchainedend(fs, fd, end) && end.hex == c.from.hex && end.lines == c.from.lines;
        }
        fs.close(fd);
        if (found) return true;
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
