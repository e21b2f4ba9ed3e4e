#include "app/rotate.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "counter/carry.h"
#include "counter/resume.h"
#include "journal/archives.h"
#include "journal/reader.h"
#include "journal/rotation.h"

namespace ovenlark {

std::string rotateclosed(journal &j, zfigures &z, bool closehere) {
    carryfigures c;
    if (chainedform(j.form)) {
        c.from.chained = true;
        c.from.seq = j.head.seq;
        c.from.hex = j.head.chain;
    } else if (!unchainedend(*j.fs, j.fd, c.from)) {
        return "ovenlark: cannot rotate the journal " + j.path + ": cannot read it";
    }
    // A close ends the day: the new file carries no period and no day,
    // only the catalogue as the last day left it and the last receipt.
    catalogue cat;
    ledger led;
    long long sales = 0;
    replayresult res = replay(
        j.fd, closehere ? openperiod() : wholefile(), cat, led,
        [&sales](const replayed &r) { sales += r.row.event() == "sale" && r.how != verdict::skipped; },
        *j.fs);
    if (!res.problem.empty()) return "ovenlark: cannot rotate the journal " + j.path + ": " + res.problem;
    c.receipt = res.lastreceipt;
    if (closehere) {
        // The close follows in the new file: the carry holds the period
        // it closes, as the old file ended it, and the Z before it.
        carryreplayed(c, res);
        c.sales = sales;
        c.taxes = z.taxes;
    } else {
        c.z = z.z;
        c.grandtotal = z.grandtotal;
    }
    return rotatefile(j, c, cat, z, closehere);
}

std::string finishrotation(const std::string &path, bool anyowner, const filecalls &fs) {
    journal j;
    j.fs = &fs;
    j.ownercommand = "rotate";
    j.anyowner = anyowner;
    // A journal reached through a link is never rotated, so nothing waits.
    if (!openjournal(j, path).empty() || j.vialink) return "";
    std::vector<std::string> fields;
    zfigures z;
    if (chainedform(j.form) && lastwholerow(fs, j.fd, fields) &&
        fields[static_cast<std::size_t>(jevent)] == "close" && zfromrow(fields, z) && z.rotates) {
        std::string complaint = rotateclosed(j, z, false);
        if (!complaint.empty()) return complaint + " (the close's rotation is still to be done)";
        std::fprintf(stderr, "ovenlark: the journal %s: the rotation of Z %lld is finished\n", path.c_str(),
                     z.z);
        return "";
    }
    // The new file at the name, its carry second: the archive it
    // continues is made read-only, should a crash have come before.
    if (j.form != newestform) return "";
    journalreader r;
    if (!startreading(r, fs, j.fd).empty() || r.norows) return "";
    journalline l;
    if (!nextline(r, l) || l.kind != linekind::whole || l.event != "start") return "";
    if (!nextline(r, l) || l.kind != linekind::whole || l.event != "carry") return "";
    splitfields(l);
    carryfigures c;
    if (!carryfromrow(l.fields, c) || !c.from.chained) return "";
    std::string err;
    for (const archive &a : listarchives(fs, path, err))
        if (a.z == c.z)
            if (std::string complaint = lockarchive(fs, j.folder, a.name, c.from); !complaint.empty())
                return complaint;
    return "";
}

}  // namespace ovenlark
