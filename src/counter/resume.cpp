#include "counter/resume.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "console/terminal.h"
#include "console/text.h"
#include "journal/close.h"
#include "journal/reader.h"

namespace ovenlark {

namespace {

// A card payment's card field: its last digits, one to four, or empty
// when the shop's own terminal took the card.
bool cardfield(const std::string &text) {
    if (text.size() > 4) return false;
    for (char ch : text)
        if (!digit(ch)) return false;
    return true;
}

// Whether the stock the sale leaves still fits a count. The live till
// never gets near it; a hand-made row could.
bool stockcanhold(const node &item, int quantity) {
    std::int64_t left = std::int64_t{item.quantity} - quantity;
    return left >= INT32_MIN && left <= INT32_MAX;
}

void skipped(replayed &r, std::string why);
void mismatched(replayed &r, const std::string &what);

}  // namespace

namespace {

// The replay's whole state, kept for one pass over the file.
struct replayer {
    const scope &which;
    catalogue &cat;
    ledger &led;
    const std::function<void(const replayed &)> &listener;
    replayresult &res;
    long lastclose = 0;  // the line of the last close; rows after it are the open period
    long zfrom = 0;      // for a Z's period, the line of the close before it
    // What the period since the last close came to, and whether every one
    // of its rows was told, so that its close can be checked against it.
    takings periodsums;
    bool periodwhole = true;
    bool scanning = false;  // a first reading, that only finds the last close

    bool chained = false;
    // The run of the last start row: with one till per journal, runs do
    // not interleave, so no other run needs remembering.
    std::string run, runday;
    long period = 0;  // closes so far
    std::string prevday;
    std::unique_ptr<chainqueue> links;  // checks each whole row's link, when chained
    long long lastnet = 0;              // the last close's grand total, to check the next against

    // The day the catalogue and ledger hold.
    bool active = false, closed = false;
    std::string statedate;
    long stateperiod = 0;
    bool opening = false;  // its first start's item rows may still come
    long openingitems = 0;
    std::string openingrun;

    replayer(const scope &w, catalogue &c, ledger &l, const std::function<void(const replayed &)> &t,
             replayresult &r)
        : which(w), cat(c), led(l), listener(t), res(r) {}

    // The opening catalogue is the seed unless item rows gave one.
    void endopening() {
        if (opening && openingitems == 0) seedfood(cat);
        opening = false;
    }

    void newday(const readrow &row, const std::string &date) {
        endopening();
        active = true;
        closed = false;
        statedate = date;
        stateperiod = period;
        ++res.days;
        res.lastday = date;
        resetledger(led);
        if (row.event() == "start") {
            clearfood(cat);
            opening = true;
            openingitems = 0;
            openingrun = row.run();
        } else {
            seedfood(cat);
        }
    }

    // A Z must match its rows: each figure the close wrote, against what
    // the period's rows give, summed as the close summed them.
    void checkz(replayed &r, int z) {
        const readrow &row = r.row;
        const takings &t = periodsums;
        struct {
            const char *what;
            int column;
            long long gives;
        } figs[] = {{"net", jnet, t.net},
                    {"cash", jnetcash, t.cash},
                    {"card", jnetcard, t.card},
                    {"voids' sum", jvoidsum, t.voidsum}};
        std::string wrong;
        for (auto &f : figs)
            if (row.field(f.column) != centstext(f.gives))
                wrong += (wrong.empty() ? "" : "; ") + std::string("Z ") + std::to_string(z) + " says " +
                         f.what + " " + row.field(f.column) + "; its rows give " + centstext(f.gives);
        if (row.field(jvoids) != std::to_string(t.voids))
            wrong += (wrong.empty() ? "" : "; ") + std::string("Z ") + std::to_string(z) + " says " +
                     row.field(jvoids) + " void(s); its rows give " + std::to_string(t.voids);
        // Its own sums: the cash expected is the float and its cash, the
        // difference the counted cash less that.
        long long openingfloat = 0, cash = 0, expected = 0, counted = 0;
        if (centsof(row.field(jfloat), openingfloat) && centsof(row.field(jnetcash), cash) &&
            centsof(row.field(jexpected), expected) && centsof(row.field(jcounted), counted)) {
            struct {
                const char *what;
                int column;
                long long gives;
                const char *from;
            } sums[] = {
                {"cash expected", jexpected, openingfloat + cash, "its float and cash give"},
                {"difference", jdifference, counted - expected, "its counted and expected cash give"}};
            for (auto &f : sums)
                if (row.field(f.column) != centstext(f.gives))
                    wrong += (wrong.empty() ? "" : "; ") + std::string("Z ") + std::to_string(z) + " says " +
                             f.what + " " + row.field(f.column) + "; " + f.from + " " + centstext(f.gives);
        }
        if (wrong.empty()) return;
        res.wrongz.emplace_back(row.line, wrong);
        mismatched(r, wrong);
    }

    void close(replayed &r, bool told) {
        const readrow &row = r.row;
        long long net = 0, total = 0;
        int z = 0, voids = 0;
        bool figures = centsof(row.field(jnet), net) && centsof(row.field(jgrandtotal), total) &&
                       wholenumber(row.field(jz), z) && z >= 1 && wholenumber(row.field(jvoids), voids);
        if (!figures) {
            r.how = verdict::skipped;
            r.why = "its figures are no close's";
            return;
        }
        if (told && z != res.lastz + 1)
            r.how = verdict::mismatched, r.why = "its Z number does not follow the last";
        if (told && total != lastnet + net)
            r.how = verdict::mismatched, r.why += std::string(r.why.empty() ? "" : "; ") +
                                                  "its grand total is not the last one plus its net";
        // Named by --verify too, as a Z that its rows do not give.
        if (told && !r.why.empty()) res.wrongz.emplace_back(row.line, r.why);
        if (told && periodwhole) checkz(r, z);
        periodsums = takings{};
        periodwhole = true;
        res.lastz = z;
        res.grandtotal = lastnet = total;
        res.periodbefore = 0;
        // Found by the first reading; the second must not move it back.
        if (scanning && which.z && z == which.z && !res.zline) {
            res.zline = row.line;
            res.zrow = row.fields;
            zfrom = lastclose;
        }
        if (scanning) lastclose = row.line;
        ++period;
        run.clear();
        if (active) closed = true;
    }

    // Each line after the header, as the journal's reader tells it: only a
    // whole row is played; every other line is skipped, and told.
    std::string stamp;
    // Adds a sale or void out of scope to the period's earlier net, by the
    // amount its row wrote, for the till's bound on the period.
    void notebefore(const journalline &l) {
        std::string_view amount;
        if (l.split) {
            if (l.fields.size() > static_cast<std::size_t>(jamount)) amount = l.fields[jamount];
        } else {
            std::string_view v(l.text);
            std::size_t at = 0;
            for (int i = 0; i < jamount; ++i) {
                std::size_t comma = v.find(',', at);
                if (comma == std::string_view::npos) return;
                at = comma + 1;
            }
            amount = v.substr(at, std::min(v.find(',', at), v.size()) - at);
        }
        // Longer than the bound's text is past it, and could not be read
        // into cents without overflow.
        long long cents;
        if (!amount.empty() && amount.size() <= 16 && centsof(amount, cents) && cents >= -moneybound &&
            cents <= moneybound)
            res.periodbefore = std::clamp(res.periodbefore + cents, -moneybound - 1, moneybound + 1);
    }

    // A receipt's sale rows, held until its payment row tells whether they
    // count: they were written in one write with it, so they stand together.
    std::vector<journalline> pendingsales;
    bool flushing = false;
    std::string orphan;         // while flushing sales whose payment row is missing: why they are skipped
    long long paidreceipt = 0;  // the receipt whose sales were flushed to count, and what they came to
    long paidlines = 0;
    long long paidcents = 0;
    std::size_t paidcards = 0;  // the ledger's card entries before them

    static std::string receiptof(journalline &l) {
        splitfields(l);
        std::size_t at = static_cast<std::size_t>(jreceipt);
        return at < l.fields.size() ? l.fields[at] : std::string();
    }

    // Plays the held sale rows: as they are, or skipped when no payment
    // row of theirs follows.
    void flushpending(readrow &row, bool missing) {
        if (pendingsales.empty()) return;
        std::vector<journalline> held;
        held.swap(pendingsales);
        std::string number = receiptof(held.front());
        orphan = missing ? "a sale of receipt " + number + ", whose payment row is missing" : "";
        paidreceipt = 0;
        wholenumber(number, paidreceipt);
        paidlines = 0;
        paidcents = 0;
        flushing = true;
        for (journalline &h : held) take(h, row);
        flushing = false;
        orphan.clear();
        if (missing) paidreceipt = 0;
    }

    // Holds a receipt's sale row, or plays the held ones before any other
    // row. Returns whether the row was held.
    bool holdsale(journalline &l, readrow &row) {
        if (flushing) return false;
        const bool whole = l.kind == linekind::whole;
        // Only the newest form has receipt numbers.
        if (whole && l.form == newestform && l.event == "sale" && !receiptof(l).empty()) {
            if (!pendingsales.empty() && receiptof(pendingsales.front()) != receiptof(l))
                flushpending(row, true);
            pendingsales.push_back(l);
            journalline &c = pendingsales.back();
            c.time = c.fields[0];
            c.run = c.fields.size() > 1 ? std::string_view(c.fields[1]) : std::string_view();
            c.event = c.fields.size() > 2 ? std::string_view(c.fields[2]) : std::string_view();
            return true;
        }
        if (pendingsales.empty()) return false;
        bool pays = whole && l.event == "payment" && receiptof(l) == receiptof(pendingsales.front()) &&
                    static_cast<std::size_t>(jsales) < l.fields.size() &&
                    l.fields[static_cast<std::size_t>(jsales)] == std::to_string(pendingsales.size());
        flushpending(row, !pays);
        return false;
    }

    void take(journalline &l, readrow &row) {
        if (holdsale(l, row)) return;
        stamp.assign(l.time);
        const bool stamped = isstamp(stamp);
        const std::string event(l.event);
        const bool whole = l.kind == linekind::whole, torn = l.kind == linekind::torn;
        const char *unfit = nullptr;
        if (!whole)
            unfit = l.why;
        else if (!orphan.empty())
            unfit = orphan.c_str();
        else if (!isrunid(l.run))
            unfit = "its run id is not one the till writes";
        // A file that follows an earlier one chains on from its last row.
        if (links && whole && l.line == 2) links->front.prev = links->filling.from.prev = chainstartof(l);
        if (links && whole) links->take(l.text, l.link, l.line);
        // Receipt numbers run on across the whole file and its carry, in
        // scope or not: the next receipt follows the last one, even one
        // whose payment row a power cut took, so that none is given twice.
        if ((!unfit || !orphan.empty()) &&
            (event == "payment" || event == "carry" || (event == "sale" && l.form == newestform))) {
            splitfields(l);
            long long n = 0;
            std::size_t at = static_cast<std::size_t>(jreceipt);
            if (at < l.fields.size() && wholenumber(l.fields[at], n) && n > res.lastreceipt)
                res.lastreceipt = n;
        }

        bool nostart = l.run != run || run.empty();
        const std::string *date = &prevday;
        if (unfit) {
            if (!nostart)
                date = &runday;
            else if (stamped)
                prevday.assign(stamp, 0, 10);
        } else if (event == "start") {
            run = l.run;
            runday.assign(stamp, 0, 10);
            date = &runday;
            nostart = false;
        } else if (!nostart || (event == "void" && !run.empty())) {
            date = &runday;  // a void belongs to the day that is open
        } else {
            prevday.assign(stamp, 0, 10);
        }
        if (date != &prevday) prevday = *date;
        bool inscope = which.every  ? true
                       : which.open ? l.line > lastclose
                       : which.z    ? l.line > zfrom && l.line < res.zline
                                    : *date == which.date;
        bool told = !scanning && inscope && (which.ownrun.empty() || l.run != which.ownrun);
        if (!told && !unfit && event != "close") periodwhole = false;
        if (!told && (unfit || (event != "close" && event != "carry"))) {
            if (!unfit && !scanning && (event == "sale" || event == "void")) notebefore(l);
            return;
        }
        // A Z's period is read up to its close: the rest is not its.
        if (which.z && !scanning && l.line >= res.zline) return;
        splitfields(l);
        row.line = l.line;
        row.fields.swap(l.fields);

        replayed r(row, unfit ? verdict::skipped : verdict::applied, unfit ? unfit : "", nostart);
        r.torn = torn;
        if (!unfit && event == "close") {
            close(r, told);
        } else if (!unfit && event == "carry" && !told) {
            carryon(r, false);
        } else if (told && !unfit) {
            bool sameday = active && statedate == *date && stateperiod == period;
            if (event == "void" || event == "item") {
                if (!sameday || (event == "item" && !(opening && row.run() == openingrun))) {
                    r.how = verdict::skipped;
                    r.why =
                        event == "void" ? "a void with no open day" : "an item row outside a day's opening";
                }
            } else if (!sameday) {
                newday(row, *date);
                r.newday = true;
            }
            if (r.how != verdict::skipped) {
                if (opening && !(event == "item" || event == "carry" || (event == "start" && r.newday)))
                    endopening();
                play(r);
            }
        }
        if (!told) return;
        if (r.how == verdict::skipped) ++res.counts.skipped;
        if (r.how == verdict::mismatched) ++res.counts.mismatched;
        if (torn) ++res.counts.torn;
        if (flushing && r.how != verdict::skipped && event == "sale") {
            // A day may begin at the first of them, which empties the card list.
            if (paidlines++ == 0) paidcards = led.cards.size() - (row.field(jpayment) == "card" ? 1 : 0);
            paidcents += r.cents;
        }
        if (r.how != verdict::skipped && (event == "sale" || event == "void")) {
            takings &t = res.sums;
            t.net += r.cents;
            (row.field(jpayment) == "card" ? t.card : t.cash) += r.cents;
            if (event == "void") ++t.voids, t.voidsum += r.cents;
            takings &p = periodsums;
            p.net += r.cents;
            (row.field(jpayment) == "card" ? p.card : p.cash) += r.cents;
            if (event == "void") ++p.voids, p.voidsum += r.cents;
        }
        if (listener) listener(r);
    }

    // A carry row: the file follows an earlier one, whose figures go on.
    // The next Z follows its Z number and grand total; its open period's
    // figures count with the period's own rows (in a day's scope, only
    // its day's takings and orders do, and the rest is the period's
    // earlier net). Told, its day's takings and orders go on in the ledger.
    void carryon(replayed &r, bool told) {
        carryfigures c;
        if (!carryfromrow(r.row.fields, c)) return skipped(r, "its figures are no carry's");
        res.lastz = c.z;
        res.grandtotal = lastnet = c.grandtotal;
        if (scanning) return;
        if (!told) {
            res.periodbefore += c.net;
            return;
        }
        bool day = !which.open && !which.z && !which.every;
        takings &p = periodsums;
        p.net += c.net, p.cash += c.netcash, p.card += c.netcard;
        p.voids += c.voids, p.voidsum += c.voidsum;
        if (!day) {
            takings &t = res.sums;
            t.net += c.net, t.cash += c.netcash, t.card += c.netcard;
            t.voids += c.voids, t.voidsum += c.voidsum;
        } else {
            res.periodbefore += c.net - c.daytakings;
        }
        // Each carried order is kept as an empty place: no day has a
        // million orders, and a hand-made row must not take the memory.
        if (c.dayorders > 1000000 || !salecanhold(led, c.daytakings))
            return skipped(r, "a carry whose day would not fit");
        led.totalcash += c.daytakings;
        led.orders.resize(led.orders.size() + static_cast<std::size_t>(c.dayorders), order{0, 0});
        led.carriedorders = ordercount(led);
    }

    void play(replayed &r);
    void playnothing(replayed &) {}
    void playcarry(replayed &r) { carryon(r, true); }
    void playvoid(replayed &r);
    void playitem(replayed &r);
    void playadd(replayed &r);
    void playdelete(replayed &r);
    void playsale(replayed &r);
    void playpayment(replayed &r);
    void playprice(replayed &r);
};

// The row does not fit: it is skipped, for this reason.
void skipped(replayed &r, std::string why) {
    r.how = verdict::skipped;
    r.why = std::move(why);
}

// The row is applied, but what it says differs from the replay: this, too.
void mismatched(replayed &r, const std::string &what) {
    r.how = verdict::mismatched;
    r.why += (r.why.empty() ? "" : "; ") + what;
}

void replayer::playitem(replayed &r) {
    const readrow &row = r.row;
    float price;
    int vat = -1;
    const std::string name = unguardformula(row.field(jname));
    if (!wholenumber(row.field(jserial), r.serial)) return skipped(r, "its serial is no whole number");
    if (!wholenumber(row.field(jquantity), r.quantity) || r.quantity < 0)
        return skipped(r, "its stock is no count");
    if (pricefield(row.field(jamount), price) != priceread::ok) return skipped(r, "its price is no price");
    if (!row.field(jvat).empty() && !vatfield(row.field(jvat), vat)) return skipped(r, "its rate is no rate");
    if (name.empty() || namefield(name) != name) return skipped(r, "its name is not one an item can have");
    if (findfood(cat, r.serial)) return skipped(r, "an item row of a serial already there");
    insertend(cat, r.serial, name.c_str(), r.quantity, price);
    setvat(cat, r.serial, vat);
    ++openingitems;
    r.itemname = name;
    r.vat = vat;
}

void replayer::playvoid(replayed &r) {
    // The older form has no void.
    if (!chained) return skipped(r, "an unknown event");
    const readrow &row = r.row;
    int number = 0;
    if (!wholenumber(row.field(jorder), number)) return skipped(r, "its order is no whole number");
    std::string n = std::to_string(number);
    if (number < 1 || number > ordercount(led))
        return skipped(r, "a void of order " + n + ", which is not there");
    if (number <= led.carriedorders)
        return skipped(r, "a void of order " + n + ", which is in an earlier file");
    const order &sold = led.orders[static_cast<std::size_t>(number - 1)];
    if (sold.isvoid) return skipped(r, "a void of order " + n + ", which is a void");
    if (sold.voided) return skipped(r, "a void of order " + n + ", which is already voided");
    const std::string &payment = row.field(jpayment), &card = row.field(jcard);
    bool bycard = sold.card >= 0;
    if (!wholenumber(row.field(jserial), r.serial) || r.serial != sold.serial ||
        payment != (bycard ? "card" : "cash") ||
        (bycard ? cardshown(card) != led.cards[static_cast<std::size_t>(sold.card)].card : !card.empty()))
        return skipped(r, "a void that does not match order " + n);
    node *item = stockedfor(cat, sold);
    if (item && !stockcanhold(*item, -sold.quantity)) return skipped(r, "a void whose stock would not fit");
    r.itemname = item ? item->name : unguardformula(row.field(jname));
    r.quantity = -sold.quantity;
    r.cents = -sold.amount;
    r.vat = sold.vat;
    r.voided = number;
    if (row.field(jquantity) != std::to_string(r.quantity))
        mismatched(
            r, "quantity " + row.field(jquantity) + " written, " + std::to_string(r.quantity) + " replayed");
    // As the void command writes it: the sale's amount with the sign turned.
    std::string sale = centstext(sold.amount);
    std::string amount = sale[0] == '-' ? sale.substr(1) : "-" + sale;
    if (row.field(jamount) != amount)
        mismatched(r, "amount " + row.field(jamount) + " written, " + amount + " replayed");
    recordvoid(led, cat, number);
    r.order = ordercount(led);
    std::string stock = item ? std::to_string(item->quantity) : "";
    if (row.field(jstock) != stock)
        mismatched(r, "stock " + row.field(jstock) + " written, " + (item ? stock : "none") + " replayed");
}

// What each event does to the day, by its name: the one table of them.
struct eventplay {
    std::string_view event;
    void (replayer::*play)(replayed &);
};
constexpr eventplay events[] = {
    {"start", &replayer::playnothing},
    {"end", &replayer::playnothing},
    {"backup", &replayer::playnothing},
    {"login", &replayer::playnothing},
    {"wrongpassword", &replayer::playnothing},
    {"item", &replayer::playitem},
    {"void", &replayer::playvoid},
    {"sale", &replayer::playsale},
    {"add", &replayer::playadd},
    {"delete", &replayer::playdelete},
    {"carry", &replayer::playcarry},
    {"payment", &replayer::playpayment},
    {"copy", &replayer::playnothing},
    {"printfail", &replayer::playnothing},
    {"price", &replayer::playprice},
    {"x", &replayer::playnothing},
};

// Plays one row of the day; fills in what it came to.
void replayer::play(replayed &r) {
    const std::string &event = r.row.event();
    for (const eventplay &e : events)
        if (e.event == event) return (this->*e.play)(r);
    skipped(r, "an unknown event");
}

// A receipt's payment: its sale rows, just played, count with it; a card
// basket is one card payment for its total.
void replayer::playpayment(replayed &r) {
    const readrow &row = r.row;
    long long number = 0;
    if (!wholenumber(row.field(jreceipt), number) || number < 1)
        return skipped(r, "its receipt is no receipt number");
    if (number != paidreceipt)
        return skipped(r, "a payment of receipt " + row.field(jreceipt) + " with no sales");
    paidreceipt = 0;
    const std::string &payment = row.field(jpayment);
    if (!(payment == "cash" && row.field(jcard).empty()) &&
        !(payment == "card" && cardfield(row.field(jcard))))
        return skipped(r, "its payment is neither cash nor a card");
    if (payment == "card") joincards(led, paidcards);
    if (row.field(jsales) != std::to_string(paidlines))
        mismatched(r, "sales " + row.field(jsales) + " written, " + std::to_string(paidlines) + " replayed");
    if (row.field(jamount) != centstext(paidcents))
        mismatched(r, "amount " + row.field(jamount) + " written, " + centstext(paidcents) + " replayed");
}

void replayer::playadd(replayed &r) {
    const readrow &row = r.row;
    if (!wholenumber(row.field(jserial), r.serial)) return skipped(r, "its serial is no whole number");
    const std::string name = unguardformula(row.field(jname));
    float price;
    if (!wholenumber(row.field(jquantity), r.quantity)) return skipped(r, "its quantity is no whole number");
    if (pricefield(row.field(jamount), price) != priceread::ok) return skipped(r, "its price is no price");
    // As the add dialog takes a name, so that no journal puts on the
    // screens what no keeper could have typed.
    if (name.empty() || namefield(name) != name) return skipped(r, "its name is not one an item can have");
    if (findfood(cat, r.serial))
        return skipped(r, "an add of serial " + std::to_string(r.serial) + ", which is already there");
    insertend(cat, r.serial, name.c_str(), r.quantity, price);
    r.itemname = name;
}

void replayer::playdelete(replayed &r) {
    const readrow &row = r.row;
    if (!wholenumber(row.field(jserial), r.serial)) return skipped(r, "its serial is no whole number");
    node *item = findfood(cat, r.serial);
    if (!item) return skipped(r, "a delete of serial " + std::to_string(r.serial) + ", which is not there");
    r.itemname = item->name;
    if (unguardformula(row.field(jname)) != item->name) mismatched(r, "the name differs");
    deletefood(cat, r.serial);
}

// A new price and rate: later sales use them, as the till's did.
void replayer::playprice(replayed &r) {
    // Only the newest form has the old figures' columns.
    if (!chained) return skipped(r, "an unknown event");
    const readrow &row = r.row;
    if (!wholenumber(row.field(jserial), r.serial)) return skipped(r, "its serial is no whole number");
    node *item = findfood(cat, r.serial);
    if (!item)
        return skipped(r, "a price change of serial " + std::to_string(r.serial) + ", which is not there");
    float price;
    int vat = -1;
    if (pricefield(row.field(jamount), price) != priceread::ok || price < 0)
        return skipped(r, "its price is no price");
    if (!row.field(jvat).empty() && !vatfield(row.field(jvat), vat)) return skipped(r, "its rate is no rate");
    r.itemname = item->name;
    r.vat = vat;
    if (unguardformula(row.field(jname)) != item->name) mismatched(r, "the name differs");
    if (row.field(joldamount) != pricetext(item->price))
        mismatched(
            r, "old price " + row.field(joldamount) + " written, " + pricetext(item->price) + " replayed");
    if (row.field(joldvat) != vattext(item->vat))
        mismatched(r, "old rate " + row.field(joldvat) + " written, " + vattext(item->vat) + " replayed");
    item->price = price;
    item->vat = vat;
}

void replayer::playsale(replayed &r) {
    const readrow &row = r.row;
    if (!wholenumber(row.field(jserial), r.serial)) return skipped(r, "its serial is no whole number");
    node *item = findfood(cat, r.serial);
    if (!item) return skipped(r, "a sale of serial " + std::to_string(r.serial) + ", which is not there");
    r.itemname = item->name;
    const std::string name = unguardformula(row.field(jname));
    int stock;
    const std::string &payment = row.field(jpayment), &card = row.field(jcard);
    if (!wholenumber(row.field(jquantity), r.quantity)) return skipped(r, "its quantity is no whole number");
    if (!wholenumber(row.field(jstock), stock)) return skipped(r, "its stock is no whole number");
    if (!(payment == "cash" && card.empty()) && !(payment == "card" && cardfield(card)))
        return skipped(r, "its payment is neither cash nor a card");
    // No till wrote such a sale. (Version 1.0.0 did sell negative
    // quantities; those are replayed as it counted them. No till that
    // chains its rows sold one: such a sale would pay the customer.)
    if (r.quantity == 0 || (chained && r.quantity < 0) || !stockcanhold(*item, r.quantity) ||
        !amountcanhold(*item, r.quantity) || !salecanhold(led, linecents(*item, r.quantity)))
        return skipped(r, "a sale the till refuses");
    // Recomputed exactly as the live sale computed it.
    std::string amount = money(lineamount(*item, r.quantity));
    r.cents = linecents(*item, r.quantity);
    if (name != item->name) mismatched(r, "the name differs");
    if (amount != row.field(jamount))
        mismatched(r, "amount " + row.field(jamount) + " written, " + amount + " replayed");
    if (payment == "card")
        recordcard(led, cat, *item, r.quantity, cardshown(card));
    else
        recordcash(led, cat, *item, r.quantity);
    if (long long receipt = 0;
        wholenumber(row.field(jreceipt), receipt) && receipt > 0 && receipt <= UINT32_MAX)
        led.orders.back().receipt = static_cast<unsigned>(receipt);
    r.vat = item->vat;
    r.order = ordercount(led);
    if (item->quantity != stock)
        mismatched(
            r, "stock " + row.field(jstock) + " written, " + std::to_string(item->quantity) + " replayed");
}

}  // namespace

const std::string &readrow::field(int column) const {
    static const std::string none;
    return column >= 0 && static_cast<std::size_t>(column) < fields.size()
               ? fields[static_cast<std::size_t>(column)]
               : none;
}

// Reads the file once, line by line, giving each to the replayer.
static void pass(int fd, replayer &p, const filecalls &fs) {
    journalreader reader;
    if (std::string problem = startreading(reader, fs, fd); !problem.empty()) {
        p.res.problem = problem;
        return;
    }
    p.res.norows = reader.norows;
    if (reader.norows) return;
    p.chained = chainedform(reader.form);
    if (p.chained && !p.scanning && p.which.checkchain) {
        p.links = std::make_unique<chainqueue>();
        // A Z's period names the breaks in it alone.
        p.links->front.notbefore = p.links->filling.from.notbefore = p.which.z ? p.zfrom + 1 : 0;
    }
    p.res.chained = p.chained;
    journalline line;
    readrow row;
    while (nextline(reader, line)) p.take(line, row);
    // Sale rows the file ends after, with no payment row: a power cut's.
    p.flushpending(row, true);
    if (std::string problem = readerror(reader); !problem.empty()) p.res.problem = problem;
}

replayresult replay(int fd, const scope &which, catalogue &cat, ledger &led,
                    const std::function<void(const replayed &)> &listener, const filecalls &fs) {
    seedfood(cat);
    resetledger(led);
    replayresult res;
    long lastclose = 0, zfrom = 0, zline = 0;
    std::vector<std::string> zrow;
    if (which.open || which.z) {
        // The open period starts after the last close, and a Z's after the
        // close before it, which only a first reading of the whole file
        // finds.
        replayer first(which, cat, led, nullptr, res);
        first.scanning = true;
        pass(fd, first, fs);
        lastclose = first.lastclose;
        zfrom = first.zfrom;
        zline = res.zline;
        zrow = std::move(res.zrow);
        if (!res.problem.empty() || (which.z && !zline)) return res;
        res = replayresult{};
        res.zline = zline;
        res.zrow = std::move(zrow);
    }
    replayer p(which, cat, led, listener, res);
    p.lastclose = lastclose;
    p.zfrom = zfrom;
    pass(fd, p, fs);
    if (p.links) {
        res.chainbreak = p.links->finish();
        if (which.z && res.chainbreak > zline) res.chainbreak = 0;
        res.headseq = p.links->front.prev.seq;
        res.headchain = p.links->front.prev.chain;
    }
    p.endopening();
    res.closedafter = p.active && p.closed;
    res.begun = p.active && !p.closed;
    return res;
}

zfigures periodz(const replayresult &res, long long openingfloat) {
    zfigures z;
    z.z = res.lastz + 1;
    z.net = res.sums.net;
    z.netcash = res.sums.cash;
    z.netcard = res.sums.card;
    z.voids = res.sums.voids;
    z.voidsum = res.sums.voidsum;
    z.openingfloat = openingfloat;
    z.expected = openingfloat + z.netcash;
    return z;
}

std::string replayday(int fd, const std::string &day, catalogue &cat, ledger &led, replaycounts &counts, bool,
                      const std::function<void(const replayed &)> &listener) {
    replayresult res = replay(fd, dayscope(day), cat, led, listener);
    counts = res.counts;
    return res.problem;
}

dayresume::~dayresume() {
    if (worker.joinable()) worker.join();
}

static void resumework(dayresume &r) {
    try {
        r.result = replay(r.fd, r.today, *r.cat, *r.led);
    } catch (...) {
        r.failure = std::current_exception();
    }
}

void startresume(dayresume &r, const journal &j, catalogue &cat, ledger &led) {
    if (j.fd < 0) return;
    r.fd = j.fd;
    r.cat = &cat;
    r.led = &led;
    r.today = dayscope(localdate(time(nullptr)));
    r.today.ownrun = j.run;
    // Every signal goes to the main thread, whose handlers give the terminal
    // back; this one only reads the file and builds the day.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        r.worker = std::thread(resumework, std::ref(r));
    } catch (const std::system_error &) {
        // No thread to be had (no memory for its stack): finish replays
        // the day itself, before the menu.
        r.pending = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool finishresume(dayresume &r, const journal &) {
    if (r.pending) {
        r.pending = false;
        resumework(r);
    } else if (r.worker.joinable()) {
        r.worker.join();
    } else {
        return false;
    }
    if (r.failure) std::rethrow_exception(r.failure);
    const replayresult &res = r.result;
    // Each held line fits the 88 columns of the window it shows above.
    if (!res.problem.empty())
        warn(("ovenlark: the day resumed from what the journal gave: " + res.problem).substr(0, 88));
    else if (res.counts.skipped || res.counts.mismatched)
        warn("ovenlark: the day resumed; " + std::to_string(res.counts.skipped) + " row(s) skipped, " +
             std::to_string(res.counts.mismatched) + " mismatched: ovenlark --report lists them");
    if (res.chainbreak)
        warn("ovenlark: the journal's chain breaks at line " + std::to_string(res.chainbreak) +
             ": ovenlark --verify tells more");
    return res.begun;
}

}  // namespace ovenlark
