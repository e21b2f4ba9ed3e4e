// ovenlark --receipt N [--text]: receipt N again from the journal, marked
// DUPLICATE; and ovenlark --void-receipt R: every line of receipt R given
// back in one write, as --void gives one back.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/asking.h"
#include "app/commands.h"
#include "app/owner.h"
#include "app/till.h"
#include "console/text.h"
#include "counter/corrections.h"
#include "counter/payment.h"
#include "counter/printer.h"
#include "counter/resume.h"
#include "journal/archives.h"
#include "journal/reader.h"

namespace ovenlark {

namespace {

// Hands back the status 2, so a caller tells its complaint and ends in one return statement.
int refuse(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return 2;
}

// The number after the command: a whole number from 1.
bool receiptnumber(const commandline &cl, long long &number) {
    // The null test comes first because the command may be given without a number. Zero and
    // negative numbers are refused here, so the code after it can count on number being at least
    // 1.
    return cl.argument && wholenumber(cl.argument, number) && number >= 1;
}

// What a reason may be: the journal keeps it, the report prints it.
std::string badreason(const std::string &reason) { return reasonrefusal(reason, 200); }

// Receipt number as the journal open at fd has it, else as its archives
// have it, the newest first: a rotation moves a day's receipts aside. why
// is the journal's own when none has it.
bool findreceipt(int fd, const std::string &path, long long number, const receiptsetup &setup, receipt &r,
                 std::string &why) {
    // Only this call writes to why. The archive searches below write to ignored, so a miss
    // everywhere still reports what the journal itself said.
    if (receiptfromjournal(fd, number, setup, r, why)) return true;
    std::string listed;
    std::vector<archive> archives = listarchives(systemfiles(), path, listed);
    for (auto a = archives.rbegin(); a != archives.rend(); ++a) {
        struct stat st;
        std::string err, ignored;
        int at = openreader(systemfiles(), a->path, "--receipt", a->path, st, err);
        // An archive that cannot be opened is passed over without a word and the search goes on to
        // the next older one.
        if (at < 0) continue;
        bool found = receiptfromjournal(at, number, setup, r, ignored);
        // Closed before found is tested, so neither the return nor the next turn of the loop
        // leaves a descriptor open.
        systemfiles().close(at);
        if (found) return true;
    }
    return false;
}

}  // namespace

int receiptrun(commandline &cl) {
    long long number = 0;
    if (!receiptnumber(cl, number))
        return refuse("ovenlark: --receipt: give the receipt's number; ovenlark --help tells more");
    std::string err, path = onejournal(cl, "--receipt", err);
    if (path.empty()) return refuse(err);
    receiptsetup setup;
    takereceipts(setup, *cl.set);
    receipt r;
    std::string why;
    // This branch returns before the printer setting is looked at, so --text works on a till with
    // no printer set.
    if (cl.text) {
        // Only read: no lock, no row, no copy counted.
        struct stat st;
        int fd = openreader(systemfiles(), path, "--receipt", path, st, err);
        if (fd < 0) return refuse(err);
        bool found = findreceipt(fd, path, number, setup, r, why);
        systemfiles().close(fd);
        if (!found) return refuse("ovenlark: --receipt: " + why);
        return printout(receipttext(r, setup.width), "--receipt");
    }
    if (setup.printer.empty())
        return refuse("ovenlark: --receipt: no receipt_printer is set; --receipt N --text writes it out");
    // A printer's reader that goes away is a failure to tell, not a death.
    std::signal(SIGPIPE, SIG_IGN);
    journal j;
    if (std::string complaint = openownjournal(j, path, "receipt"); !complaint.empty())
        return refuse(complaint);
    if (!newestonly(j, "print a copy")) return 2;
    if (!findreceipt(j.fd, path, number, setup, r, why)) return refuse("ovenlark: --receipt: " + why);
    // Printing comes before the journal row: journalcopy is reached only when sendreceipt had no
    // complaint, and a failed print leaves a journalprintfail row instead. If journalcopy then
    // fails, the status is 2 although the paper is already out.
    why = sendreceipt(setup, r);
    if (!why.empty()) {
        journalprintfail(j, number, why);
        return refuse("ovenlark: --receipt: receipt " + std::to_string(number) + " was not printed: " + why);
    }
    if (!journalcopy(j, number)) return 2;
    std::printf("Receipt %lld printed again, marked DUPLICATE.\n", number);
    return printout("", "--receipt");
}

// Works in two passes: the replay and the loop after it gather and check the receipt's lines
// without changing anything, then, once the password and the confirmation are given, each line is
// voided in memory and all go to the journal in one call.
int voidreceiptrun(commandline &cl) {
    long long number = 0;
    if (!receiptnumber(cl, number))
        return refuse("ovenlark: --void-receipt: give the receipt's number; ovenlark --help tells more");
    if (cl.reason)
        if (std::string wrong = badreason(cl.reason); !wrong.empty())
            return refuse("ovenlark: --void-receipt: " + wrong);
    std::string err, path = onejournal(cl, "--void-receipt", err);
    if (path.empty()) return refuse(err);
    journal j;
    if (std::string complaint = openownjournal(j, path, "void"); !complaint.empty()) return refuse(complaint);
    if (!newestonly(j, "void a receipt")) return 2;

    catalogue cat;
    ledger led;
    struct sold {
        // Counted from 1, so order 3 is led.orders[2]; hence the "- 1" wherever it is used as an
        // index.
        int order = 0;
        std::string name, amount, lastfour;
    };
    std::vector<sold> lines;  // the open day's lines of the receipt
    const std::string wanted = std::to_string(number);
    replayresult res = replay(j.fd, openperiod(), cat, led, [&](const replayed &r) {
        // Tested before the filter below, so the row that opens a day empties the list whatever
        // its event is. A receipt from an earlier day therefore ends with no lines and is refused
        // as not in the open day.
        if (r.newday) lines.clear();
        if (r.how == verdict::skipped || r.row.event() != "sale" || r.row.field(jreceipt) != wanted) return;
        lines.push_back({r.order, r.itemname, r.row.field(jamount), r.row.field(jcard)});
    });
    if (!res.problem.empty())
        return refuse("ovenlark: --void-receipt: the journal " + path + ": " + res.problem);
    if (!res.begun || lines.empty())
        return refuse("ovenlark: --void-receipt: the open day has no receipt " + wanted);
    std::string shown = "Receipt " + wanted + ":\n";
    for (const sold &s : lines) {
        // Read only after the whole replay, so voided also reflects void rows that came later than
        // the sale.
        const order &o = led.orders[static_cast<std::size_t>(s.order - 1)];
        // One voided line refuses the whole receipt before the password is asked. With orders 4, 5
        // and 6 on it and 5 already voided, nothing is written, and 4 and 6 are left to --void.
        if (o.voided)
            return refuse("ovenlark: --void-receipt: order " + std::to_string(s.order) + " of receipt " +
                          wanted + " is already voided; void the others one by one with --void");
        shown += "  Order " + std::to_string(s.order) + ": " + std::to_string(o.quantity) + " x " + s.name +
                 ", " + s.amount + ", " +
                 (o.card >= 0 ? "card " + cardshown(s.lastfour) : std::string("cash")) + "\n";
    }

    if (std::string complaint = askpassword(cl.set->lock, j); !complaint.empty()) return refuse(complaint);
    std::string reason;
    // A status of -1 means go on; zero or more ends the command with nothing voided. This call
    // also closes the terminal that askpassword left open.
    if (int status = confirmvoid(shown + "Void every line of it? Type yes to void them: ", "--void-receipt",
                                 cl.reason, reason);
        status >= 0)
        return status;

    std::vector<voidentry> voids;
    for (const sold &s : lines) {
        const order o = led.orders[static_cast<std::size_t>(s.order - 1)];
        voidentry v;
        v.order = s.order;
        v.serial = o.serial;
        v.name = s.name;
        v.quantity = o.quantity;
        v.amount = s.amount;
        v.card = o.card >= 0;
        v.lastfour = s.lastfour;
        v.reason = reason;
        v.receipt = number;
        recordvoid(led, cat, s.order);
        // Looked up after recordvoid, so the stock noted is the one after this line's void. Two
        // lines of the same item each carry the quantity as it stood at their own turn.
        if (const node *item = stockedfor(cat, led.orders[static_cast<std::size_t>(s.order - 1)]))
            v.stock = item->quantity;
        voids.push_back(std::move(v));
    }
    // led and cat belong to this run alone, so a failure here drops the voids made in them, and no
    // order is reported as voided.
    if (!journalvoids(j, voids)) return 2;  // the reason is on standard error
    for (const voidentry &v : voids)
        std::printf("Order %lld voided: %d x %s, -%s, %s.\n", v.order, -v.quantity, v.name.c_str(),
                    v.amount.c_str(), v.card ? ("card " + cardshown(v.lastfour)).c_str() : "cash");
    return printout("", "--void-receipt");
}

}  // namespace ovenlark
