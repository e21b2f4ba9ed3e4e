/*
 * Takes a basket through payment and prints its receipt when a printer is set, or rebuilds an
 * earlier receipt from the journal and prints it again. A payment changes the ledger first, then
 * writes the journal, tells the sale listener and prints last, so a printer failure leaves the
 * sale standing. A reprint replays the journal into a scratch catalogue and ledger, not the shop's
 * own. Both paths send through one helper, which warns of a failure and journals it.
 */
#include "counter/payment.h"

#include <sys/time.h>

#include <ctime>

#include "console/signals.h"
#include "counter/printer.h"
#include "counter/resume.h"

namespace ovenlark {

namespace {

// The chain witness of the journal's last row, SEQ:HEX16; empty when the
// journal is off.
std::string witnessof(const journal &j) {
    if (j.fd < 0) return "";
    // While rows are held, the chain's end is heldhead; head would give the witness of an earlier
    // row.
    const chainlink &l = j.held.empty() ? j.head : j.heldhead;
    return std::to_string(l.seq) + ":" + std::string(l.chain, 16);
}

// The time a receipt shows when no journal row gave one.
std::string timenow() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm local;
    localtime_r(&tv.tv_sec, &local);
    char out[40];
    // Whole milliseconds: 5 s and 1999 us give 5001.
    isotime(out, static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000, local.tm_gmtoff);
    return out;
}

// The setup's own lines atop the receipt.
void heading(receipt &r, const receiptsetup &setup) {
    for (int i = 0; i < 4; ++i) r.shop[i] = setup.shoplines[i];
    r.till = setup.till;
}

// Sends the receipt; a failure is told once in a held line and journaled,
// and never stops the till.
bool printed(shop &s, const receipt &r, std::string &why) {
    why = sendreceipt(s.receipts, r);
    if (why.empty()) return true;
    warn("ovenlark: receipt " + std::to_string(r.number) + " was not printed: " + why);
    journalprintfail(s.jr, r.number, why);
    return false;
}

}  // namespace

// Sums every line with the serial, since one item may stand on several lines; 0 when none does.
long long inbasket(const std::vector<basketline> &lines, int serial) {
    long long n = 0;
    for (const basketline &l : lines)
        if (l.serial == serial) n += l.quantity;
    return n;
}

// A serial the catalogue lacks adds nothing, just as paylines skips such a line.
long long basketcents(const catalogue &cat, const std::vector<basketline> &lines) {
    long long cents = 0;
    for (const basketline &l : lines)
        if (const node *item = findfood(cat, l.serial)) cents += linecents(*item, l.quantity);
    return cents;
}

long long paylines(shop &s, const std::vector<basketline> &lines, const paying &how) {
    receiptpayment p;
    p.receipt = s.receipts.last + 1;
    // The journal keeps the last four digits at most, and nothing of a
    // card the terminal took.
    if (how.bycard) p.card = how.cardno ? lastfour(*how.cardno) : "";
    receipt r;
    heading(r, s.receipts);
    r.number = p.receipt;
    r.pay = how.bycard ? paykind::card : paykind::cash;
    r.card = p.card.value_or("");
    std::vector<sale> told;
    // Card entries from this index on belong to this basket, so joincards leaves earlier
    // customers' payments alone.
    const std::size_t firstcard = s.led.cards.size();
    for (const basketline &l : lines) {
        node *item = findfood(s.cat, l.serial);
        if (!item) continue;
        // Read before the ledger call; the journal line below reads item->quantity again after it,
        // so the two may differ.
        int before = item->quantity;
        r.lines.push_back(
            {item->name, l.quantity, linecents(*item, 1), linecents(*item, l.quantity), item->vat});
        std::string amount = money(lineamount(*item, l.quantity));
        if (how.bycard)
            recordcard(s.led, s.cat, *item, l.quantity,
                       how.cardno ? std::to_string(*how.cardno) : terminalcard);
        else
            recordcash(s.led, s.cat, *item, l.quantity);
        // Relies on the ledger call just made having appended this line's order at the back.
        s.led.orders.back().receipt = static_cast<unsigned>(p.receipt);
        // Adds the same cents the line prints, so the total always equals the sum of the printed
        // amounts.
        r.total += r.lines.back().cents;
        p.lines.push_back({item->serial, item->name, l.quantity, amount, item->quantity});
        told.push_back({item->serial, l.quantity, before, how.bycard});
    }
    // One card payment for the basket, as the customer made it.
    if (how.bycard) joincards(s.led, firstcard);
    p.total = centstext(r.total);
    if (how.given >= 0) p.given = centstext(how.given);
    // The number is used up from here on, whether or not the receipt prints.
    s.receipts.last = p.receipt;
    s.jr.signalreceipt = p.receipt;
    // In the journal, and on disk, before the success screen shows.
    journalpayment(s.jr, p);
    for (const sale &each : told)
        if (s.onsale) s.onsale(s, each);
    if (s.receipts.printer.empty()) return p.receipt;
    // Prefers the journal's own time, so that a later reprint can show the same one.
    r.time = s.jr.fd >= 0 && !s.jr.lasttime.empty() ? s.jr.lasttime : timenow();
    r.cashgiven = how.given;
    if (how.given >= 0) r.change = how.given - r.total;
    r.witness = witnessof(s.jr);
    r.drawer = s.receipts.drawer && !how.bycard;
    std::string why;
    // The result is dropped on purpose: the sale is already journaled, and printed has reported
    // any failure.
    printed(s, r, why);
    return p.receipt;
}

bool receiptfromjournal(int fd, long long number, const receiptsetup &setup, receipt &out, std::string &why) {
    catalogue cat;
    ledger led;
    const std::string wanted = std::to_string(number);
    std::vector<receiptline> lines;
    bool found = false;
    replayresult res = replay(fd, wholefile(), cat, led, [&](const replayed &r) {
        const readrow &row = r.row;
        // Once the payment row is found, later rows are ignored, so they cannot alter the finished
        // receipt.
        if (found || r.how == verdict::skipped || row.field(jreceipt) != wanted) return;
        if (row.event() == "sale") {
            const node *item = findfood(cat, r.serial);
            // An item no longer in the catalogue gets its unit price by division: 750 cents for 3
            // gives 250. A quantity of 0 gives 0 instead of dividing by zero.
            long long unit = item ? linecents(*item, 1) : r.quantity ? r.cents / r.quantity : 0;
            lines.push_back({r.itemname, r.quantity, unit, r.cents, r.vat});
        }
        if (row.event() != "payment") return;
        // The payment row completes the receipt, taking the sale rows gathered before it.
        found = true;
        out = receipt{};
        heading(out, setup);
        out.number = number;
        out.time = row.time();
        out.lines = std::move(lines);
        centsof(row.field(jamount), out.total);
        out.pay = row.field(jpayment) == "card" ? paykind::card : paykind::cash;
        out.card = row.field(jcard);
        long long given = -1;
        if (!row.field(jgiven).empty() && centsof(row.field(jgiven), given)) {
            out.cashgiven = given;
            out.change = given - out.total;
        }
        out.witness = row.field(jseq) + ":" + row.field(jchain).substr(0, 16);
        out.duplicate = true;
    });
    // A replay problem fails the call even if the receipt was found, so out counts only when true
    // is returned.
    if (!res.problem.empty()) {
        why = res.problem;
        return false;
    }
    if (!found) why = "the journal has no receipt " + wanted;
    return found;
}

std::string sendreceipt(const receiptsetup &setup, const receipt &r) {
    reapprinters();
    return sendtoprinter(systemfiles(), setup.printer, escpos(r, setup.width));
}

bool reprintreceipt(shop &s, long long number, std::string &why) {
    if (s.receipts.printer.empty()) {
        why = "no receipt printer is set";
        return false;
    }
    if (s.jr.fd < 0) {
        why = "the journal is off";
        return false;
    }
    receipt r;
    if (!receiptfromjournal(s.jr.fd, number, s.receipts, r, why)) return false;
    if (!printed(s, r, why)) return false;
    // Reached only after the printer took the bytes, so a failed copy is never journaled as made.
    journalcopy(s.jr, number);
    return true;
}

}  // namespace ovenlark
