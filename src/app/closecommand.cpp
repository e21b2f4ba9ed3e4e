// ovenlark --close [--counted AMOUNT]: the close of the day (Z). Every
// figure goes into one close row, so that the next close's number and grand
// total come from the journal alone.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/asking.h"
#include "app/commands.h"
#include "app/owner.h"
#include "app/report.h"
#include "app/rotate.h"
#include "app/zreport.h"
#include "counter/printer.h"
#include "counter/receipt.h"
#include "counter/resume.h"

namespace ovenlark {

namespace {

// Gives back 2 so that a caller can report and leave in one statement; closerun returns the same 2
// when the close row cannot be written.
int refuse(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return 2;
}

}  // namespace

int closerun(commandline &cl) {
    std::optional<long long> counted;
    if (cl.counted && !(counted = centsfield(cl.counted)))
        return refuse("ovenlark: --close: --counted is not a sum of money such as 150 or 150.00");
    std::string err, path = onejournal(cl, "--close", err);
    if (path.empty()) return refuse(err);
    bool rotate = cl.rotate || cl.set->rotateatclose;
    // A rotation an earlier close asked for is finished before this one.
    // One that cannot be (a file in the way of its names) stops no close:
    // this one is made without a rotation, and says so.
    if (std::string complaint = finishrotation(path, true); !complaint.empty()) {
        if (cl.rotate) return refuse(complaint);
        std::fprintf(stderr, "%s; this close does not rotate\n", complaint.c_str());
        rotate = false;
    }
    journal j;
    if (std::string complaint = openownjournal(j, path, "close", rotate); !complaint.empty())
        return refuse(complaint);
    // A file of the oldest form has no columns for a close: its close is
    // the first row after the carry of the file that follows it.
    const bool closehere = j.form == journalform::old;
    if (rotate && j.vialink && cl.rotate)
        return refuse("ovenlark: --close: the journal " + path +
                      " is a link: name the file itself to rotate it; nothing was closed");
    // The setting alone never keeps a linked journal from its close.
    if (rotate && j.vialink) {
        std::fprintf(stderr, "ovenlark: --close: the journal %s is a link: this close does not rotate it\n",
                     path.c_str());
        rotate = false;
    }

    // One replay, of two readings, gives both the report and the figures.
    replayresult res;
    std::string report;
    std::vector<taxline> taxes;
    if (std::string problem = periodreport(j.fd, path, report, res, &taxes); !problem.empty())
        return refuse("ovenlark: --close: the journal " + path + ": " + problem);
    if (std::string complaint = askpassword(cl.set->lock, j); !complaint.empty()) return refuse(complaint);
    while (!counted) {
        bool toolong = false;
        std::optional<std::string> typed = askline("Cash counted in the drawer: ", toolong);
        if (!typed) {
            closeasking();
            return refuse("ovenlark: --close: no count was typed; nothing was closed");
        }
        if (!toolong) counted = centsfield(*typed);
        if (!counted)
            std::fprintf(stderr, "ovenlark: --close: that is not a sum of money such as 150 or 150.00\n");
    }
    closeasking();

    // Whole cents throughout, each sale counted as its amount shows it.
    zfigures z = periodz(res, cl.set->openingfloat);
    z.counted = *counted;
    z.difference = z.counted - z.expected;
    z.grandtotal = res.grandtotal + z.net;
    z.taxes = taxes;
    z.rotates = rotate;
    if (closehere) {
        if (std::string complaint = rotateclosed(j, z, true); !complaint.empty())
            return refuse(complaint + "; nothing was closed");
        return printout(report + "\n" + zblock(z, false), "--close");
    }
    if (!journalclose(j, z)) return 2;  // the reason is on standard error
    std::string rotated = rotate ? rotateclosed(j, z, false) : "";
    // The Z on the receipt printer too, when one is set; a failure there
    // is told and changes nothing of the close.
    if (!cl.set->printer.empty()) {
        std::signal(SIGPIPE, SIG_IGN);
        std::string why =
            sendtoprinter(systemfiles(), cl.set->printer, escpostext(zblock(z, false), cl.set->receiptwidth));
        if (!why.empty()) std::fprintf(stderr, "ovenlark: --close: the Z was not printed: %s\n", why.c_str());
    }
    int status = printout(report + "\n" + zblock(z, false), "--close");
    // The close is made: its rotation waits for the next start or close.
    if (!rotated.empty())
        std::fprintf(stderr,
                     "%s; the close is made, and the till's next start or the next close finishes it\n",
                     rotated.c_str());
    return status;
}

}  // namespace ovenlark
