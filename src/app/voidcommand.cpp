// ovenlark --void N [--reason TEXT]: gives order N of the open day back by
// compensation, as fiscal tills do: a void row with the opposite sign, and
// nothing removed.
#include <cstdio>
#include <string>
#include <vector>

#include "app/asking.h"
#include "app/commands.h"
#include "app/owner.h"
#include "console/text.h"
#include "counter/corrections.h"
#include "counter/resume.h"

namespace ovenlark {

namespace {

int refuse(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return 2;
}

// What a reason may be: the journal keeps it, the report prints it.
std::string badreason(const std::string &reason) { return reasonrefusal(reason, 200); }

// What the open day's orders were, as its sale rows told them.
struct sold {
    std::string name, amount, lastfour, receipt;
};

}  // namespace

int confirmvoid(const std::string &question, const char *what, const char *given, std::string &reason) {
    bool toolong = false;
    std::optional<std::string> yes = askline(question.c_str(), toolong);
    if (!yes || (*yes != "yes" && *yes != "y")) {
        closeasking();
        std::fprintf(stderr, "ovenlark: %s: nothing was voided\n", what);
        return 1;
    }
    reason = given ? given : "";
    while (!given) {
        std::optional<std::string> typed = askline("Reason: ", toolong);
        if (!typed) {
            closeasking();
            return refuse(std::string("ovenlark: ") + what + ": no reason was typed; nothing was voided");
        }
        std::string wrong = toolong ? "the reason is longer than 64 bytes" : badreason(*typed);
        if (wrong.empty()) {
            reason = *typed;
            break;
        }
        std::fprintf(stderr, "ovenlark: %s: %s\n", what, wrong.c_str());
    }
    closeasking();
    return -1;
}

int voidrun(commandline &cl) {
    // A missing or bad number is a missing value, told as the options' are.
    std::optional<int> number;
    if (cl.argument) number = parsenumber(cl.argument);
    if (!number || *number < 1)
        return refuse(
            "ovenlark: --void: give the order's number, as admin choice 8 shows it; "
            "ovenlark --help tells more");
    if (cl.reason)
        if (std::string wrong = badreason(cl.reason); !wrong.empty())
            return refuse("ovenlark: --void: " + wrong);
    std::string err, path = onejournal(cl, "--void", err);
    if (path.empty()) return refuse(err);
    journal j;
    if (std::string complaint = openownjournal(j, path, "void"); !complaint.empty()) return refuse(complaint);

    catalogue cat;
    ledger led;
    std::vector<sold> orders;  // the last day's, by number from 1
    replayresult res = replay(j.fd, openperiod(), cat, led, [&orders](const replayed &r) {
        if (r.newday) orders.clear();
        if (r.how == verdict::skipped || (r.row.event() != "sale" && r.row.event() != "void")) return;
        if (orders.size() < static_cast<std::size_t>(r.order))
            orders.resize(static_cast<std::size_t>(r.order));
        if (r.order >= 1)
            orders[static_cast<std::size_t>(r.order - 1)] = {r.itemname, r.row.field(jamount),
                                                             r.row.field(jcard), r.row.field(jreceipt)};
    });
    if (!res.problem.empty()) return refuse("ovenlark: --void: the journal " + path + ": " + res.problem);
    const std::string n = std::to_string(*number);
    if (std::string wrong = voidrefusal(led, res.begun, *number); !wrong.empty())
        return refuse("ovenlark: --void: " + wrong);
    // A copy: the void's own order row, added below, may move the orders.
    const order o = *dayorder(led, *number);

    if (std::string complaint = askpassword(cl.set->lock, j); !complaint.empty()) return refuse(complaint);
    const sold &what = orders[static_cast<std::size_t>(*number - 1)];
    bool bycard = o.card >= 0;
    std::string shown = "Order " + n + ": " + std::to_string(o.quantity) + " x " + what.name + " (serial " +
                        std::to_string(o.serial) + "), " + what.amount + ", " +
                        (bycard ? "card " + cardshown(what.lastfour) : std::string("cash")) + "\n";
    std::string reason;
    if (int status = confirmvoid(shown + "Void it? Type yes to void it: ", "--void", cl.reason, reason);
        status >= 0)
        return status;

    voidentry v;
    v.order = *number;
    v.serial = o.serial;
    v.name = what.name;
    v.quantity = o.quantity;
    v.amount = what.amount;
    v.card = bycard;
    v.lastfour = what.lastfour;
    v.reason = reason;
    // A line of a receipt is voided on its own, and says which receipt.
    if (!what.receipt.empty() && !wholenumber(what.receipt, v.receipt)) v.receipt = 0;
    recordvoid(led, cat, *number);
    // Not o: recording the void may have moved the orders o stood in.
    if (const node *item = stockedfor(cat, led.orders[static_cast<std::size_t>(*number - 1)]))
        v.stock = item->quantity;
    if (!journalvoid(j, v)) return 2;  // the reason is on standard error
    std::printf("Order %s voided: %d x %s, -%s, %s.\n", n.c_str(), -v.quantity, v.name.c_str(),
                v.amount.c_str(), bycard ? ("card " + cardshown(v.lastfour)).c_str() : "cash");
    return printout("", "--void");
}

}  // namespace ovenlark
