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

#include "console/lines.h"
#include "console/terminal.h"
#include "console/text.h"

namespace ovenlark {

namespace {

// No row the till writes comes near this; a longer line is no row, and
// only its head is kept, so memory stays bounded whatever the file holds.
constexpr std::size_t longestrow = 4096;

bool wholenumber(const std::string &text, int &out) {
    const char *end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, out);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

// A price as an add row writes it: the shortest text that reads back to
// the single-precision value (or, from version 1.0.0, two decimals).
bool pricefield(const std::string &text, float &out) {
    const char *end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, out);
    return !text.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

bool cardfield(const std::string &text) {
    if (text.empty() || text.size() > 4) return false;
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

// The headers this reader knows, without their line ends.
const std::string oldhead(oldheader, sizeof oldheader - 2),
    chainedhead(chainedheader, sizeof chainedheader - 2);
constexpr std::size_t oldfields = journalfields(journalform::old),
                      chainedfields = journalfields(journalform::chained);

// Without a branch per character: in a chain, digits and letters come at
// random, and a branch would guess wrong at every other one.
bool ishex(std::string_view text, std::size_t length) {
    static const struct table {
        unsigned char hex[256] = {};
        constexpr table() {
            for (int c = '0'; c <= '9'; ++c) hex[c] = 1;
            for (int c = 'a'; c <= 'f'; ++c) hex[c] = 1;
        }
    } digits;
    if (text.size() != length) return false;
    unsigned char all = 1;
    for (char ch : text) all &= digits.hex[static_cast<unsigned char>(ch)];
    return all;
}

// Whether the first line is the start of a header that a crash cut, NULs
// after it included: such a file is a journal with no rows yet.
bool headerstart(const std::string &line) {
    std::size_t nul = line.find('\0');
    std::string lead = line.substr(0, nul);
    if (nul != std::string::npos && line.find_first_not_of('\0', nul) != std::string::npos) return false;
    return chainedhead.compare(0, lead.size(), lead) == 0;
}

// A VAT rate as the journal writes it: a percentage from 0 to 100 with at
// most two decimals; empty is no rate.
bool vatfield(const std::string &text, int &out) {
    out = -1;
    if (text.empty()) return true;
    std::size_t dot = text.find('.');
    std::string whole = text.substr(0, dot), part = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 3 || part.size() > 2 || (dot != std::string::npos && part.empty()))
        return false;
    for (char ch : whole + part)
        if (!digit(ch)) return false;
    while (part.size() < 2) part += '0';
    out = std::stoi(whole) * 100 + std::stoi(part);
    return out <= 10000;
}

}  // namespace

bool isrunid(const std::string &text) { return ishex(text, 16); }

bool centsof(const std::string &text, long long &cents) {
    std::size_t at = text[0] == '-' ? 1 : 0, dot = text.find('.');
    // At most 18 digits, which a long long holds whatever they are.
    if (text.size() < at + 4 || dot != text.size() - 3 || text.size() - at > 19) return false;
    long long value = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (i == dot) continue;
        if (!digit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
    }
    cents = at ? -value : value;
    return true;
}

namespace {

// The chain, checked row by row: each whole row's seq must follow the one
// before and its chain must be the link of the chain before it and its own
// bytes. A break is named once: the check goes on from the row as written,
// so each row's check needs only the row before it.
struct chaincheck {
    long long prevseq = 0;
    char prevchain[65];
    long chainbreak = 0;

    chaincheck() {
        std::memset(prevchain, '0', 64);
        prevchain[64] = '\0';
    }
    // A whole row of the chained form: its last two fields are its seq and
    // its 64-hex chain. With hash false, only follows on from it.
    void check(const char *line, std::size_t length, long lineno, bool hash = true) {
        const char *chain = line + length - 64;
        const char *seqend = chain - 1, *seqat = seqend;
        while (seqat > line && seqat[-1] != ',') --seqat;
        long long seq = 0;
        auto r = std::from_chars(seqat, seqend, seq);
        bool numbered = seqat < seqend && r.ec == std::errc() && r.ptr == seqend;
        if (hash && chainbreak == 0) {
            char link[65];
            chainof(prevchain, line, length - 64, link);
            if (!numbered || seq != prevseq + 1 || std::memcmp(chain, link, 64) != 0) chainbreak = lineno;
        }
        if (!numbered) return;
        prevseq = seq;
        std::memcpy(prevchain, chain, 64);
    }
};

// The rows' links, checked on threads of their own while the rows are
// played: the digest costs more than the rest of the reading, and since
// each row's check needs only the row before it, batches of rows can be
// checked side by side. A few batches wait at most, so memory stays
// bounded. Without a thread, each row is checked at once.
struct chainqueue {
    struct batch {
        chaincheck from;  // the row before the batch, as its check starts
        std::string text;
        std::vector<std::pair<long, std::size_t>> rows;  // line number, end in text
    };
    chaincheck front;  // follows every row given: the head, and each batch's start
    batch filling;
    std::vector<batch> waiting, spare;
    long firstbreak = 0;
    bool done = false;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread> workers;
    static constexpr std::size_t batchrows = 4096;

    chainqueue() {
        unsigned cores = std::thread::hardware_concurrency();
        unsigned want = cores > 4 ? 3 : cores > 1 ? cores - 1 : 1;
        // Every signal stays with the thread that handles it, as the
        // resume's own thread does.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            while (workers.size() < want) workers.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        filling.from = front;
    }
    chainqueue(const chainqueue &) = delete;
    chainqueue &operator=(const chainqueue &) = delete;
    ~chainqueue() { finish(); }

    void take(const std::string &line, long lineno) {
        if (workers.empty()) return front.check(line.data(), line.size(), lineno);
        front.check(line.data(), line.size(), lineno, false);
        filling.text += line;
        filling.rows.emplace_back(lineno, filling.text.size());
        if (filling.rows.size() >= batchrows) handover();
    }
    void handover() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return waiting.size() < 2 * workers.size(); });
        waiting.push_back(std::move(filling));
        if (!spare.empty()) {
            filling = std::move(spare.back());
            spare.pop_back();
        } else {
            filling = batch{};
        }
        changed.notify_all();
        hold.unlock();
        filling.text.clear();
        filling.rows.clear();
        filling.from = front;
        filling.from.chainbreak = 0;
    }
    void work() {
        for (;;) {
            batch mine;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [this] { return !waiting.empty() || done; });
                if (waiting.empty()) return;
                mine = std::move(waiting.front());
                waiting.erase(waiting.begin());
                changed.notify_all();
            }
            std::size_t from = 0;
            for (auto [lineno, end] : mine.rows) {
                mine.from.check(mine.text.data() + from, end - from, lineno);
                from = end;
            }
            std::lock_guard<std::mutex> hold(lock);
            long b = mine.from.chainbreak;
            if (b && (firstbreak == 0 || b < firstbreak)) firstbreak = b;
            if (spare.size() < 2) spare.push_back(std::move(mine));
        }
    }
    // Waits until every row given is checked; the first break's line.
    long finish() {
        if (workers.empty()) return front.chainbreak;
        if (!filling.rows.empty()) handover();
        {
            std::lock_guard<std::mutex> hold(lock);
            done = true;
        }
        changed.notify_all();
        for (std::thread &t : workers) t.join();
        workers.clear();
        front.chainbreak = firstbreak;
        return firstbreak;
    }
};

// The replay's whole state, kept for one pass over the file.
struct replayer {
    const scope &which;
    catalogue &cat;
    ledger &led;
    const std::function<void(const replayed &)> &listener;
    replayresult &res;
    long lastclose = 0;     // the line of the last close; rows after it are the open period
    bool scanning = false;  // a first reading, that only finds the last close

    bool chained = false;
    std::size_t fields = oldfields;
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
        res.lastz = z;
        res.grandtotal = lastnet = total;
        res.periodbefore = 0;
        // Found by the first reading; the second must not move it back.
        if (scanning) lastclose = row.line;
        ++period;
        run.clear();
        if (active) closed = true;
    }

    // The fields the rows out of scope need, read without splitting them all:
    // a row with no quote in it is its commas' fields.
    std::string stamp;
    struct glance {
        std::string_view time, run, event, chain;
        std::size_t fields = 0;
        bool whole = false, split = false;
    };
    glance look(const std::string &line, readrow &row) {
        glance g;
        if (std::memchr(line.data(), '"', line.size())) {
            g.whole = splitrow(line, row.fields, chained ? journalform::chained : journalform::old);
            g.split = true;
            g.fields = row.fields.size();
            g.time = row.time(), g.run = row.run(), g.event = row.event(), g.chain = row.field(jchain);
            return g;
        }
        std::string_view v(line);
        g.fields = static_cast<std::size_t>(std::count(v.begin(), v.end(), ',')) + 1;
        g.whole = g.fields == fields;
        std::string_view *first[] = {&g.time, &g.run, &g.event};
        std::size_t at = 0;
        for (std::string_view *f : first) {
            if (at > v.size()) break;
            std::size_t comma = std::min(v.find(',', at), v.size());
            *f = v.substr(at, comma - at);
            at = comma + 1;
        }
        if (g.whole && chained) g.chain = v.substr(v.rfind(',') + 1);
        return g;
    }

    // Adds a sale or void out of scope to the period's earlier net, by the
    // amount its row wrote, for the till's bound on the period.
    void notebefore(const std::string &line, const glance &g, const readrow &row) {
        std::string amount;
        if (g.split) {
            amount = row.field(jamount);
        } else {
            std::size_t at = 0;
            for (int i = 0; i < jamount; ++i) {
                std::size_t comma = line.find(',', at);
                if (comma == std::string::npos) return;
                at = comma + 1;
            }
            amount = line.substr(at, line.find(',', at) - at);
        }
        // Longer than the bound's text is past it, and could not be read
        // into cents without overflow.
        long long cents;
        if (!amount.empty() && amount.size() <= 16 && centsof(amount, cents) && cents >= -moneybound &&
            cents <= moneybound)
            res.periodbefore = std::clamp(res.periodbefore + cents, -moneybound - 1, moneybound + 1);
    }

    void take(const std::string &line, bool ended, bool overlong, readrow &row) {
        const glance g = look(line, row);
        stamp.assign(g.time);
        const bool stamped = isstamp(stamp);
        const std::string_view event = g.event;
        // A last line that lacks only its line end counts as it will once
        // the till ends it; one cut anywhere else is torn, and stays so.
        const bool complete = g.whole && !overlong && (!chained || ishex(g.chain, 64));
        const char *unfit = nullptr;
        bool torn = false;
        if (!complete) {
            torn = !overlong && g.fields <= fields;
            unfit = !ended && !overlong ? "torn: the file ends inside it"
                    : overlong          ? "longer than any row"
                                        : "torn or edited: it does not fit the journal's columns";
        } else if (!stamped) {
            unfit = "torn or edited: no time";
        } else if (!ishex(g.run, 16)) {
            unfit = "its run id is not one the till writes";
        }
        if (chained && complete && !scanning) links->take(line, row.line);

        bool nostart = g.run != run || run.empty();
        const std::string *date = &prevday;
        if (unfit) {
            if (!nostart)
                date = &runday;
            else if (stamped)
                prevday.assign(stamp, 0, 10);
        } else if (event == "start") {
            run = g.run;
            runday.assign(stamp, 0, 10);
            date = &runday;
            nostart = false;
        } else if (!nostart || (event == "void" && !run.empty())) {
            date = &runday;  // a void belongs to the day that is open
        } else {
            prevday.assign(stamp, 0, 10);
        }
        if (date != &prevday) prevday = *date;
        bool told = !scanning && (which.open ? row.line > lastclose : *date == which.date) &&
                    (which.ownrun.empty() || g.run != which.ownrun);
        if (!told && (unfit || event != "close")) {
            if (!unfit && !scanning && (event == "sale" || event == "void")) notebefore(line, g, row);
            return;
        }
        if (!g.split) splitrow(line, row.fields, chained ? journalform::chained : journalform::old);

        replayed r(row, unfit ? verdict::skipped : verdict::applied, unfit ? unfit : "", nostart);
        if (!unfit && event == "close") {
            close(r, told);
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
                if (opening && !(event == "item" || (event == "start" && r.newday))) endopening();
                play(r);
            }
        }
        if (!told) return;
        if (r.how == verdict::skipped) ++res.counts.skipped;
        if (r.how == verdict::mismatched) ++res.counts.mismatched;
        if (torn) ++res.counts.torn;
        if (r.how != verdict::skipped && (event == "sale" || event == "void")) {
            takings &t = res.sums;
            t.net += r.cents;
            (row.field(jpayment) == "card" ? t.card : t.cash) += r.cents;
            if (event == "void") ++t.voids, t.voidsum += r.cents;
        }
        if (listener) listener(r);
    }

    void play(replayed &r);
    void playvoid(replayed &r);
    void playitem(replayed &r);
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
    int vat;
    const std::string name = unguardformula(row.field(jname));
    if (!wholenumber(row.field(jserial), r.serial)) return skipped(r, "its serial is no whole number");
    if (!wholenumber(row.field(jquantity), r.quantity) || r.quantity < 0)
        return skipped(r, "its stock is no count");
    if (!pricefield(row.field(jamount), price)) return skipped(r, "its price is no price");
    if (!vatfield(row.field(jvat), vat)) return skipped(r, "its rate is no rate");
    if (name.empty() || namefield(name) != name) return skipped(r, "its name is not one an item can have");
    if (findfood(cat, r.serial)) return skipped(r, "an item row of a serial already there");
    insertend(cat, r.serial, name.c_str(), r.quantity, price);
    setvat(cat, r.serial, vat);
    ++openingitems;
    r.itemname = name;
    r.vat = vat;
}

void replayer::playvoid(replayed &r) {
    const readrow &row = r.row;
    int number = 0;
    if (!wholenumber(row.field(jorder), number)) return skipped(r, "its order is no whole number");
    std::string n = std::to_string(number);
    if (number < 1 || number > ordercount(led))
        return skipped(r, "a void of order " + n + ", which is not there");
    const order &sold = led.orders[static_cast<std::size_t>(number - 1)];
    if (sold.isvoid) return skipped(r, "a void of order " + n + ", which is a void");
    if (sold.voided) return skipped(r, "a void of order " + n + ", which is already voided");
    const std::string &payment = row.field(jpayment), &card = row.field(jcard);
    bool bycard = sold.card >= 0;
    if (!wholenumber(row.field(jserial), r.serial) || r.serial != sold.serial ||
        payment != (bycard ? "card" : "cash") ||
        (bycard ? "****" + card != led.cards[static_cast<std::size_t>(sold.card)].card : !card.empty()))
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

// Plays one row of the day; fills in what it came to.
void replayer::play(replayed &r) {
    const readrow &row = r.row;
    const std::string &event = row.event();
    if (event == "start" || event == "end" || event == "backup" || event == "login" ||
        event == "wrongpassword")
        return;
    if (event == "item") return playitem(r);
    if (event == "void" && chained) return playvoid(r);
    bool sale = event == "sale", add = event == "add";
    if (!sale && !add && event != "delete") return skipped(r, "an unknown event");
    if (!wholenumber(row.field(jserial), r.serial)) return skipped(r, "its serial is no whole number");
    node *item = findfood(cat, r.serial);
    const std::string name = unguardformula(row.field(jname));
    if (add) {
        float price;
        if (!wholenumber(row.field(jquantity), r.quantity))
            return skipped(r, "its quantity is no whole number");
        if (!pricefield(row.field(jamount), price)) return skipped(r, "its price is no price");
        // As the add dialog takes a name, so that no journal puts on the
        // screens what no keeper could have typed.
        if (name.empty() || namefield(name) != name)
            return skipped(r, "its name is not one an item can have");
        if (item)
            return skipped(r, "an add of serial " + std::to_string(r.serial) + ", which is already there");
        insertend(cat, r.serial, name.c_str(), r.quantity, price);
        r.itemname = name;
        return;
    }
    if (!item)
        return skipped(r, "a " + event + " of serial " + std::to_string(r.serial) + ", which is not there");
    r.itemname = item->name;
    if (!sale) {
        if (name != item->name) mismatched(r, "the name differs");
        deletefood(cat, r.serial);
        return;
    }
    int stock;
    const std::string &payment = row.field(jpayment), &card = row.field(jcard);
    if (!wholenumber(row.field(jquantity), r.quantity)) return skipped(r, "its quantity is no whole number");
    if (!wholenumber(row.field(jstock), stock)) return skipped(r, "its stock is no whole number");
    if (!(payment == "cash" && card.empty()) && !(payment == "card" && cardfield(card)))
        return skipped(r, "its payment is neither cash nor a card");
    // No till wrote such a sale. (Version 1.0.0 did sell negative
    // quantities; those are replayed as it counted them.)
    if (r.quantity == 0 || !stockcanhold(*item, r.quantity) || !amountcanhold(*item, r.quantity) ||
        !salecanhold(led, linecents(*item, r.quantity)))
        return skipped(r, "a sale the till refuses");
    // Recomputed exactly as the live sale computed it.
    std::string amount = money(lineamount(*item, r.quantity));
    r.cents = linecents(*item, r.quantity);
    if (name != item->name) mismatched(r, "the name differs");
    if (amount != row.field(jamount))
        mismatched(r, "amount " + row.field(jamount) + " written, " + amount + " replayed");
    if (payment == "card")
        recordcard(led, cat, *item, r.quantity, "****" + card);
    else
        recordcash(led, cat, *item, r.quantity);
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

std::string localdate(long long unixseconds) {
    time_t t = static_cast<time_t>(unixseconds);
    struct tm tm;
    localtime_r(&t, &tm);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
    return out;
}

bool isdate(const std::string &text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    static const std::size_t digitsat[] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (std::size_t i : digitsat)
        if (!digit(text[i])) return false;
    int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)), d = std::stoi(text.substr(8, 2));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m < 1 || m > 12 || d < 1) return false;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Reads the file once, line by line, giving each to the replayer.
static void pass(int fd, replayer &p) {
    auto reader = std::make_unique<linereader>();
    reader->fd = fd;
    reader->longest = longestrow;
    std::string line;
    bool ended, overlong;
    readrow row;
    bool first = true;
    while (reader->next(line, ended, overlong)) {
        ++row.line;
        // A spreadsheet's CR LF: the CR is part of the line end.
        if (!line.empty() && line.back() == '\r' && !overlong) line.pop_back();
        if (first) {
            first = false;
            if (ended && (line == oldhead || line == chainedhead)) {
                p.chained = line == chainedhead;
                if (p.chained && !p.scanning) p.links = std::make_unique<chainqueue>();
                p.fields = p.chained ? chainedfields : oldfields;
                p.res.chained = p.chained;
                continue;
            }
            if (!ended && !overlong && headerstart(line)) return;
            p.res.problem = "its first line is not the journal's header";
            return;
        }
        p.take(line, ended, overlong, row);
    }
    if (reader->error) p.res.problem = std::string("cannot read it: ") + std::strerror(reader->error);
}

replayresult replay(int fd, const scope &which, catalogue &cat, ledger &led,
                    const std::function<void(const replayed &)> &listener) {
    seedfood(cat);
    resetledger(led);
    replayresult res;
    long lastclose = 0;
    if (which.open) {
        // The open period starts after the last close, which only a first
        // reading of the whole file finds.
        replayer first(which, cat, led, nullptr, res);
        first.scanning = true;
        pass(fd, first);
        lastclose = first.lastclose;
        if (!res.problem.empty()) return res;
        res = replayresult{};
    }
    replayer p(which, cat, led, listener, res);
    p.lastclose = lastclose;
    pass(fd, p);
    if (p.links) {
        res.chainbreak = p.links->finish();
        res.headseq = p.links->front.prevseq;
        res.headchain = p.links->front.prevchain;
    }
    p.endopening();
    res.closedafter = p.active && p.closed;
    res.begun = p.active && !p.closed;
    return res;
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
