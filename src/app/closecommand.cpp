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
#include "app/zreport.h"
#include "counter/printer.h"
#include "counter/receipt.h"
#include "counter/resume.h"

namespace ovenlark {

namespace {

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
    journal j;
    if (std::string complaint = openownjournal(j, path, "close"); !complaint.empty())
        return refuse(complaint);

    // One replay, of two readings, gives both the report and the figures.
    replayresult res;
    std::string report;
    if (std::string problem = periodreport(j.fd, path, report, res); !problem.empty())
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
    zfigures z;
    z.z = res.lastz + 1;
    z.net = res.sums.net;
    z.netcash = res.sums.cash;
    z.netcard = res.sums.card;
    z.voids = res.sums.voids;
    z.voidsum = res.sums.voidsum;
    z.openingfloat = cl.set->openingfloat;
    z.expected = z.openingfloat + z.netcash;
    z.counted = *counted;
    z.difference = z.counted - z.expected;
    z.grandtotal = res.grandtotal + z.net;
    if (!journalclose(j, z)) return 2;  // the reason is on standard error
    // The Z on the receipt printer too, when one is set; a failure there
    // is told and changes nothing of the close.
    if (!cl.set->printer.empty()) {
        std::signal(SIGPIPE, SIG_IGN);
        std::string why =
            sendtoprinter(systemfiles(), cl.set->printer, escpostext(zblock(z, false), cl.set->receiptwidth));
        if (!why.empty()) std::fprintf(stderr, "ovenlark: --close: the Z was not printed: %s\n", why.c_str());
    }
    return printout(report + "\n" + zblock(z, false), "--close");
}

}  // namespace ovenlark
