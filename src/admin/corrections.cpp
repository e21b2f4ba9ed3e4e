// The till's corrections in the admin panel (till_admin): a void, a new
// price and rate, the day so far (X) and a receipt printed again, each by
// the counter's one rule for it, so that the owner's commands agree.
#include "counter/corrections.h"

#include <string>

#include "admin/admin.h"
#include "console/text.h"

namespace ovenlark {

namespace {

// A message under the dialog, kept on screen for a moment.
void tell(console &c, const std::string &text, int ms) {
    br(c, 2);
    pre(c, 2);
    print(c, "%s", text.c_str());
    pause(c, ms);
}

// A message on a screen of its own, for a dialog that cannot begin.
void refusescreen(console &c, const std::string &text) {
    cls(c);
    middle1(c);
    pre(c, 2);
    print(c, "%s", text.c_str());
    pause(c, 2000);
}

// Asks until the answer is 1 to most (2 unless told).
int oneortwo(console &c, int most = 2) {
    for (;;) {
        discard(c);
        std::optional<int> answer = readnumber(c);
        if (answer && *answer >= 1 && *answer <= most) return *answer;
        br(c, 2);
        pre(c, 4);
        print(c, "Enter Choice from List : ");
    }
}

// A line of text, its line end left behind.
std::string askline(console &c, const char *prompt) {
    br(c, 2);
    pre(c, 4);
    print(c, "%s", prompt);
    discard(c);
    std::string typed = readline(c);
    discard(c);
    return typed;
}

// A rate in hundredths of a percent as the screens show it: 7.5%, or none.
std::string rateshown(int vat) { return vat < 0 ? "none" : vattext(vat) + "%"; }

// How the void shows the order: as --void shows it.
std::string ordershown(const voidentry &v) {
    return "Order " + std::to_string(v.order) + ": " + std::to_string(v.quantity) + " x " +
           std::string(trim(v.name)) + " (serial " + std::to_string(v.serial) + "), " + v.amount + ", " +
           (v.card ? "card " + cardshown(v.lastfour) : "cash");
}

}  // namespace

void voidorder(console &c, shop &s) {
    if (s.jr.fd >= 0 && !chainedform(s.jr.form))
        return refusescreen(c, "Cannot void: the journal was made by an older version; start a new journal");
    cls(c);
    middle1(c);
    pre(c, 2);
    print(c, "Enter Order No To Void ( 0 to Back ) : ");
    long long number = 0;
    for (;;) {
        discard(c);
        std::optional<int> typed = readnumber(c);
        if (typed == 0) return;
        // The day at the till is always begun.
        std::string wrong = typed ? voidrefusal(s.led, true, *typed) : "that is no order's number";
        if (wrong.empty()) {
            number = *typed;
            break;
        }
        tell(c, "Cannot void: " + wrong, 1500);
        br(c, 2);
        pre(c, 2);
        print(c, "Enter Order No To Void ( 0 to Back ) : ");
    }
    const order &o = *dayorder(s.led, number);
    const node *item = stockedfor(s.cat, o);
    voidentry shown = voidof(s.led, number, item ? std::string(item->name) : soldname(s.jr.fd, number));
    cls(c);
    middle1(c);
    pre(c, 2);
    printline(c, ordershown(shown) + "\n");
    pre(c, 4);
    printline(c, "1. Void This Order \n");
    pre(c, 4);
    printline(c, "2. Admin Menu \n");
    // A line of a receipt of several may go with the whole receipt.
    const unsigned receipt = o.receipt;
    const bool several = receiptorders(s.led, receipt).size() > 1;
    if (several) {
        pre(c, 4);
        printline(c, "3. Void Whole Receipt " + std::to_string(receipt) + " \n");
        print(c, "Press 1 to void it, 2 to go back and 3 for the whole receipt :");
    } else {
        print(c, "Press 1 to void it and 2 to go back :");
    }
    int answer = oneortwo(c, several ? 3 : 2);
    if (answer == 2) return;
    if (answer == 3) {
        if (std::string wrong = receiptvoidrefusal(s.led, receipt); !wrong.empty())
            return tell(c, "Cannot void: " + wrong, 2000);
    }
    std::string reason;
    for (;;) {
        reason = askline(c, " Enter Reason ( at most 64 bytes ) :  ");
        std::string wrong = reasonrefusal(reason, 64);
        if (wrong.empty()) break;
        tell(c, "Cannot void: " + wrong, 1000);
    }
    if (!journalhasroom(s.jr)) return tell(c, "Journal Can not be Written ", 2000);
    if (answer == 3) {
        std::vector<voidentry> voids;
        bool ondisk = tillvoidreceipt(s, receipt, reason, voids);
        return tell(c,
                    "Receipt " + std::to_string(receipt) + " voided: " + std::to_string(voids.size()) +
                        " order(s)." + (ondisk ? "" : " The journal has not taken it yet."),
                    2000);
    }
    voidentry v;
    bool ondisk = tillvoid(s, number, reason, v);
    tell(c,
         "Order " + std::to_string(number) + " voided: " + std::to_string(-v.quantity) + " x " +
             std::string(trim(v.name)) + ", -" + v.amount + ", " +
             (v.card ? "card " + cardshown(v.lastfour) : std::string("cash")) + "." +
             (ondisk ? "" : " The journal has not taken it yet."),
         2000);
}

void changeitemprice(console &c, shop &s) {
    if (!newestjournal(s.jr))
        return refusescreen(c, "Cannot change a price: the journal was made by an older version; rotate it");
    cls(c);
    middle1(c);
    pre(c, 2);
    print(c, "Enter Serial No of the Item To Change ( 0 to Back ) : ");
    node *item = nullptr;
    for (;;) {
        discard(c);
        std::optional<int> serial = readnumber(c);
        if (serial == 0) return;
        if ((item = serial ? findfood(s.cat, *serial) : nullptr)) break;
        br(c, 2);
        pre(c, 2);
        print(c, "Please Enter Correct Number :  ");
        pause(c, 500);
    }
    br(c, 2);
    pre(c, 4);
    print(c, "%s: price %s, rate %s", std::string(trim(item->name)).c_str(), money(item->price).c_str(),
          rateshown(item->vat).c_str());
    float price = 0;
    for (;;) {
        std::string typed(trim(askline(c, " Enter New Price :  ")));
        std::string wrong = pricerefusal(typed, price);
        if (wrong.empty()) break;
        tell(c, "Cannot change: " + wrong, 1000);
    }
    int vat = item->vat;
    // The rate is the catalogue file's to give; without one, it stays.
    while (s.opening.fromfile) {
        std::string typed(trim(askline(c, " Enter New VAT Rate ( empty keeps it ) :  ")));
        if (typed.empty() || vatfield(typed, vat)) break;
        tell(c, "Cannot change: the rate is not a percentage from 0 to 100 with at most two decimals", 1000);
    }
    bool ondisk = changeprice(s, item->serial, price, vat);
    br(c, 2);
    pre(c, 4);
    printline(c, ondisk ? "Price Changed Successfully......."
                        : "Price Changed; the journal has not taken it yet.......");
    pause(c, 2000);
}

void daysofarscreen(console &c, shop &s) {
    zfigures x;
    printcounts printed;
    std::string problem = daysofar(s, x, &printed);
    cls(c);
    br(c, 2);
    pre(c, 3);
    echo(c, ">>>> Day So Far (X) <<<<   \n\n");
    if (!problem.empty()) {
        pre(c, 2);
        printline(c, ("The journal cannot be read: " + problem).substr(0, 70));
        backprompt(c);
        return;
    }
    // An X changes no figure: not synced.
    if (newestjournal(s.jr)) journalx(s.jr, x);
    // The voids' line adds their count before their sum.
    struct {
        const char *label;
        long long cents, count;
    } rows[] = {{"Net Takings", x.net, -1},
                {"Cash", x.netcash, -1},
                {"Card", x.netcard, -1},
                {"Voids", x.voidsum, x.voids},
                {"Opening Float", x.openingfloat, -1},
                {"Cash In The Drawer Now", x.expected, -1}};
    for (const auto &r : rows) {
        pre(c, 3);
        std::string count = r.count < 0 ? "" : std::to_string(r.count);
        print(c, "%-24s %5s %16s\n", r.label, count.c_str(), centstext(r.cents).c_str());
    }
    print(c, "\n");
    pre(c, 3);
    print(c, "%-8s %14s %14s %14s\n", "Rate", "Gross", "Tax", "Net");
    // Room for eight rates within the window's 30 lines.
    const std::size_t shown = 8;
    for (std::size_t i = 0; i < x.taxes.size() && i < shown; ++i) {
        const taxline &t = x.taxes[i];
        pre(c, 3);
        if (t.vat < 0)
            print(c, "%-8s %14s\n", "no rate", centstext(t.gross).c_str());
        else
            print(c, "%-8s %14s %14s %14s\n", ratepercent(t.vat).c_str(), centstext(t.gross).c_str(),
                  centstext(t.tax).c_str(), centstext(t.gross - t.tax).c_str());
    }
    if (x.taxes.size() > shown) {
        pre(c, 3);
        print(c, "... and %zu more rate(s): ovenlark --report lists them\n", x.taxes.size() - shown);
    }
    if (x.taxes.empty()) {
        pre(c, 3);
        print(c, "none\n");
    }
    // The receipts, when the till numbers them: printed, and printed again.
    if (numbered(s.receipts)) {
        print(c, "\n");
        pre(c, 3);
        print(c, "%-24s %5lld\n", "Receipts Printed", printed.receipts - printed.failed);
        pre(c, 3);
        print(c, "%-24s %5lld\n", "Receipts Not Printed", printed.failed);
        pre(c, 3);
        print(c, "%-24s %5lld\n", "Copies Printed", printed.copies);
    }
    pause(c, 1000);
    backprompt(c);
}

void reprintreceipt(console &c, shop &s) {
    if (!s.reprint) return refusescreen(c, "No Receipt Printer Is Set ");
    cls(c);
    middle1(c);
    pre(c, 2);
    print(c, "Enter Receipt No To Print Again ( 0 to Back ) : ");
    for (;;) {
        discard(c);
        std::optional<int> number = readnumber(c);
        if (number == 0) return;
        if (number && *number > 0) {
            std::string why;
            if (s.reprint(*number, why))
                tell(c, "Receipt " + std::to_string(*number) + " Printed Again, Marked DUPLICATE", 2000);
            else
                tell(c, "Cannot print receipt " + std::to_string(*number) + " again: " + why, 2000);
            return;
        }
        br(c, 2);
        pre(c, 2);
        print(c, "Please Enter Correct Number :  ");
        pause(c, 500);
    }
}

}  // namespace ovenlark
