/*
 * Judges and carries out voids and price changes on the running shop, and sums up the open period.
 * The refusal functions only look and return a complaint; the functions that change the shop do
 * not ask them again, so a caller needs an empty answer first. A void keeps a fixed order: copy
 * the sale, find its name, change ledger and stock, read the new stock, write the row. Sold names
 * missing from the catalogue, and the period's figures when a journal is on, come from replaying
 * it into a throwaway catalogue and ledger.
 */
#include "counter/corrections.h"

#include <map>
#include <vector>

#include "counter/resume.h"

namespace ovenlark {

bool showntext(const std::string &text) {
    // A zero from shownlength has to end the walk, which would otherwise stand still at that byte.
    // Empty text passes.
    for (std::size_t at = 0, length = 0; at < text.size(); at += length)
        if ((length = text[at] == '\t' ? 1 : shownlength(text, at)) == 0) return false;
    return true;
}

std::string reasonrefusal(const std::string &reason, std::size_t most) {
    if (reason.empty()) return "the reason is empty";
    if (reason.size() > most) return "the reason is longer than " + std::to_string(most) + " bytes";
    if (!showntext(reason)) return "the reason holds a control byte other than a tab, or is not valid UTF-8";
    return "";
}

const order *dayorder(const ledger &led, long long number) {
    // The carried orders are empty places, kept so that later ones keep
    // their numbers.
    if (number <= led.carriedorders || number > static_cast<long long>(led.orders.size())) return nullptr;
    // Numbers start at 1 and places at 0: with 3 carried orders out of 5, only numbers 4 and 5 are
    // found, at places 3 and 4.
    return &led.orders[static_cast<std::size_t>(number - 1)];
}

std::string voidrefusal(const ledger &led, bool begun, long long number) {
    const std::string n = std::to_string(number);
    long long count = begun ? ordercount(led) : 0;
    if (!begun || number < 1 || number > count)
        return "the open day has no order " + n + " (it has " + std::to_string(count) + ")";
    // Its row is in the file this one carries on from, which this till no
    // longer writes.
    if (number <= led.carriedorders)
        return "order " + n + " is in an earlier journal file, which this journal only carries on from";
    // dayorder gives null for a number out of range or carried, so this dereference rests on the
    // refusals above.
    const order &o = *dayorder(led, number);
    if (o.isvoid) return "order " + n + " is itself a void";
    if (o.voided) return "order " + n + " is already voided";
    return "";
}

namespace {

// A card as the ledger holds it, as the journal keeps it: the last four
// digits, or empty for one the shop's terminal took.
std::string journalcard(const std::string &shown) {
    if (shown == terminalcard) return "";
    // "****1234" is kept as "1234"; a whole number such as 12345678 goes through lastfour below
    // and gives "5678".
    if (shown.rfind("****", 0) == 0) return shown.substr(4);
    int number = 0;
    return wholenumber(shown, number) ? lastfour(number) : shown;
}

}  // namespace

voidentry voidof(const ledger &led, long long number, const std::string &name) {
    const order &o = *dayorder(led, number);
    // Reason and stock are left for the caller, since the stock is known only once the void is
    // recorded.
    voidentry v;
    v.order = number;
    v.serial = o.serial;
    v.name = name;
    v.quantity = o.quantity;
    v.amount = centstext(o.amount);
    v.card = o.card >= 0;
    if (v.card) v.lastfour = journalcard(led.cards[static_cast<std::size_t>(o.card)].card);
    v.receipt = o.receipt;
    return v;
}

std::vector<long long> receiptorders(const ledger &led, unsigned receipt) {
    std::vector<long long> numbers;
    if (receipt == 0) return numbers;
    for (std::size_t i = static_cast<std::size_t>(led.carriedorders); i < led.orders.size(); ++i)
        if (led.orders[i].receipt == receipt && !led.orders[i].isvoid)
            numbers.push_back(static_cast<long long>(i) + 1);
    return numbers;
}

std::string receiptvoidrefusal(const ledger &led, unsigned receipt) {
    std::vector<long long> numbers = receiptorders(led, receipt);
    if (numbers.empty()) return "the open day has no receipt " + std::to_string(receipt);
    // One voided order refuses the whole receipt before anything has changed.
    for (long long n : numbers)
        if (led.orders[static_cast<std::size_t>(n - 1)].voided)
            return "order " + std::to_string(n) + " of receipt " + std::to_string(receipt) +
                   " is already voided; void the others one by one";
    return "";
}

bool tillvoidreceipt(shop &s, unsigned receipt, const std::string &reason, std::vector<voidentry> &voids) {
    voids.clear();
    // The numbers are gathered once, before the first void, so what recordvoid does to the ledger
    // cannot alter the list being walked.
    for (long long number : receiptorders(s.led, receipt)) {
        // A copy, because recordvoid changes the ledger and a pointer into its orders need not
        // outlive that.
        const order sold = *dayorder(s.led, number);
        const node *item = stockedfor(s.cat, sold);
        voidentry v = voidof(s.led, number, item ? std::string(item->name) : soldname(s.jr.fd, number));
        v.reason = reason;
        recordvoid(s.led, s.cat, static_cast<int>(number));
        // Looked up again after the void, so that the row carries the stock with the goods put
        // back.
        if (const node *back = stockedfor(s.cat, sold)) v.stock = back->quantity;
        voids.push_back(std::move(v));
    }
    // Ledger and stock have changed by now, and a false return does not undo them.
    return journalvoids(s.jr, voids);
}

std::string soldname(int fd, long long number) {
    if (fd < 0) return "";
    catalogue cat;
    ledger led;
    std::map<long long, std::string> names;  // the last day's, by number
    replay(fd, openperiod(), cat, led, [&names](const replayed &r) {
        // Order numbers are per day, so an earlier day's names must not answer for this one.
        if (r.newday) names.clear();
        if (r.how != verdict::skipped && (r.row.event() == "sale" || r.row.event() == "void") && r.order >= 1)
            names[r.order] = r.itemname;
    });
    auto at = names.find(number);
    return at == names.end() ? "" : at->second;
}

// Takes the same steps as tillvoidreceipt does for each order, but writes its single row at once.
bool tillvoid(shop &s, long long number, const std::string &reason, voidentry &v) {
    const order sold = *dayorder(s.led, number);
    const node *item = stockedfor(s.cat, sold);
    v = voidof(s.led, number, item ? std::string(item->name) : soldname(s.jr.fd, number));
    v.reason = reason;
    recordvoid(s.led, s.cat, static_cast<int>(number));
    if (const node *back = stockedfor(s.cat, sold)) v.stock = back->quantity;
    return journalvoid(s.jr, v);
}

bool newestjournal(const journal &j) { return j.fd < 0 || j.form == newestform; }

bool changeprice(shop &s, int serial, float price, int vat) {
    // The serial must be in the catalogue, as the result is used without a null check.
    node *item = findfood(s.cat, serial);
    pricechange c;
    c.serial = serial;
    c.name = item->name;
    // The old price and rate must be saved before the item is overwritten below.
    c.oldprice = item->price;
    c.oldvat = item->vat;
    c.newprice = price;
    c.newvat = vat;
    item->price = price;
    item->vat = vat;
    return journalprice(s.jr, c);
}

std::string daysofar(const shop &s, zfigures &x, printcounts *printed) {
    x = zfigures{};
    std::map<int, long long> gross;
    if (printed) *printed = printcounts{};
    if (s.jr.fd >= 0) {
        // Read as the close reads it, so that each figure is the one it
        // would print now.
        catalogue cat;
        ledger led;
        replayresult res = replay(s.jr.fd, openperiod(), cat, led, [&gross, printed](const replayed &r) {
            const std::string &event = r.row.event();
            if (r.how == verdict::skipped) return;
            if (event == "sale" || event == "void") gross[r.vat < 0 ? -1 : r.vat] += r.cents;
            // A period carried on from an earlier file brings its gross by rate.
            if (carryfigures c; event == "carry" && carryfromrow(r.row.fields, c))
                for (const taxline &t : c.taxes) gross[t.vat] += t.gross;
            // Gross is added above this return, so the tax lines do not depend on whether the
            // caller wants print counts.
            if (!printed) return;
            if (event == "payment") ++printed->receipts;
            if (event == "printfail") ++printed->failed;
            if (event == "copy") ++printed->copies;
        });
        if (!res.problem.empty()) return res.problem;
        x = periodz(res, s.openingfloat);
    } else {
        x.z = 1;
        for (const order &o : s.led.orders) {
            x.net += o.amount;
            (o.card >= 0 ? x.netcard : x.netcash) += o.amount;
            if (o.isvoid) ++x.voids, x.voidsum += o.amount;
            // Rates are the keys, with every negative one under -1: amounts of 1190 and 595 at
            // rate 1900 make gross[1900] 1785.
            gross[o.vat < 0 ? -1 : o.vat] += o.amount;
        }
    }
    if (s.jr.fd < 0) {
        x.openingfloat = s.openingfloat;
        // Card takings stay out: a float of 10000 and net cash of 2500 expect 12500.
        x.expected = x.openingfloat + x.netcash;
    }
    x.taxes = taxlinesof(gross);
    return "";
}

}  // namespace ovenlark
