#include "counter/carry.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/signals.h"
#include "console/text.h"
#include "journal/archives.h"
#include "journal/reader.h"

namespace ovenlark {

namespace {

// The clock of now, HH:MM, for a line that names when.
std::string clocknow() {
    time_t now = time(nullptr);
    struct tm tm;
    char buf[8] = "";
    if (localtime_r(&now, &tm)) strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

}  // namespace

void carryreplayed(carryfigures &c, const replayresult &res) {
    c.z = res.lastz;
    c.grandtotal = res.grandtotal;
    c.receipt = res.lastreceipt;
    c.net = res.sums.net;
    c.netcash = res.sums.cash;
    c.netcard = res.sums.card;
    c.voids = res.sums.voids;
    c.voidsum = res.sums.voidsum;
}

bool carryfromfile(int fd, carryfigures &c, catalogue &cat, std::string &err, const filecalls &fs,
                   std::string *lastday) {
    ledger led;
    std::map<int, long long> gross;
    long long sales = 0;
    replayresult res = replay(
        fd, openperiod(), cat, led,
        [&](const replayed &r) {
            if (r.how == verdict::skipped) return;
            const std::string &event = r.row.event();
            if (event == "sale" || event == "void") gross[r.vat < 0 ? -1 : r.vat] += r.cents;
            if (event == "sale") ++sales;
            // What an earlier carry brought into the period goes on with it.
            carryfigures before;
            if (event == "carry" && carryfromrow(r.row.fields, before)) {
                sales += before.sales;
                for (const taxline &t : before.taxes) gross[t.vat] += t.gross;
            }
        },
        fs);
    if (!res.problem.empty()) {
        err = res.problem;
        return false;
    }
    carryreplayed(c, res);
    c.sales = sales;
    c.taxes = taxlinesof(gross);
    c.daytakings = res.begun ? led.totalcash : 0;
    c.dayorders = res.begun ? ordercount(led) : 0;
    if (res.chained) {
        c.from.chained = true;
        c.from.seq = res.headseq;
        c.from.hex = res.headchain;
    }
    if (lastday) *lastday = res.begun ? res.lastday : "";
    return true;
}

bool carryfromarchive(shop &s, const std::string &path) {
    const filecalls &fs = *s.jr.fs;
    std::string err;
    std::vector<archive> archives = listarchives(fs, path, err);
    if (archives.empty() || s.jr.fd < 0) return false;
    // The newest archive that is one: a rotation's, whose last close is the
    // Z its name gives. A file that only takes an archive's name (a higher
    // Z, or none) is passed over, so that no name restarts the Z numbers.
    carryfigures c;
    catalogue cat;
    std::string lastday;
    int fd = -1;
    bool read = false;
    const archive *found = nullptr;
    for (auto a = archives.rbegin(); a != archives.rend() && !found; ++a) {
        fd = fs.open(a->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
        if (fd < 0) continue;
        c = carryfigures{};
        clearfood(cat);
        lastday.clear();
        read = carryfromfile(fd, c, cat, err, fs, &lastday) && c.z == a->z;
        if (read) {
            found = &*a;
        } else {
            fs.close(fd);
            fd = -1;
        }
    }
    if (!found) return false;
    const archive &newest = *found;
    journalreader r;
    journalform form = journalform::old;
    if (read && startreading(r, fs, fd).empty()) form = r.form;
    chainlink head;
    if (read && chainedform(form)) {
        head.seq = c.from.seq;
        std::snprintf(head.chain, sizeof head.chain, "%s", c.from.hex.c_str());
    }
    if (read) c.from = continuesfrom(fs, fd, form, head);
    fs.close(fd);
    if (!read) return false;
    // The archive's day goes on only when it is today's; else today opens.
    if (lastday != localdate(time(nullptr))) {
        c.daytakings = c.dayorders = 0;
        if (s.opening.fromfile)
            loadcatalogue(cat, s.opening.items);
        else
            seedfood(cat);
    }
    c.lost = "the journal after the archive " + newest.name + " is missing; a new one began at " + clocknow();
    warn("ovenlark: the journal " + path + " was missing: it carries on from " + newest.name);
    s.jr.version = OVENLARK_VERSION;
    // The new file's chain goes on from the archive's last row.
    s.jr.head = head;
    return journalcarry(s.jr, c, cat);
}

namespace {

// The day the till holds, as it stood before the rows still to come: the
// stock their sales took and their voids gave back is undone in cat, and
// their orders are left out of the figures.
void heldday(const shop &s, const std::vector<journalrow> &pending, carryfigures &c, catalogue &cat) {
    for (const node *n = s.cat.list; n; n = n->next) {
        insertend(cat, n->serial, n->name, n->quantity, n->price);
        setvat(cat, n->serial, n->vat);
    }
    int orders = ordercount(s.led);
    for (const journalrow &r : pending) {
        if (r.event != "sale" && r.event != "void") continue;
        int serial = 0, quantity = 0;
        if (wholenumber(r.serial, serial) && wholenumber(r.quantity, quantity))
            if (node *item = findfood(cat, serial)) item->quantity += quantity;
        if (orders > s.led.carriedorders) --orders;
    }
    std::map<int, long long> gross;
    long long card = 0, total = s.led.totalcash;
    for (int i = s.led.carriedorders; i < ordercount(s.led); ++i) {
        const order &o = s.led.orders[static_cast<std::size_t>(i)];
        long long cardamount = o.card >= 0 ? s.led.cards[static_cast<std::size_t>(o.card)].amount : 0;
        if (i >= orders) {
            total -= o.amount;
            continue;
        }
        card += cardamount;
        gross[o.vat < 0 ? -1 : o.vat] += o.amount;
        if (o.isvoid)
            ++c.voids, c.voidsum += o.amount;
        else
            ++c.sales;
    }
    c.net = c.daytakings = total;
    c.netcard = card;
    c.netcash = total - card;
    c.dayorders = orders;
    c.taxes = taxlinesof(gross);
}

}  // namespace

void wirecarry(shop &s, const replayresult &started) {
    long long lastz = started.lastz, grandtotal = started.grandtotal, receipt = started.lastreceipt;
    // What the signal path carries, should the journal be emptied and a
    // signal end the till before a row makes it again.
    s.jr.signalz = lastz;
    s.jr.signalgrandtotal = grandtotal;
    s.jr.signalreceipt = receipt;
    auto kept = std::make_shared<catalogue>();
    s.jr.carrier = [&s, lastz, grandtotal, receipt, kept](int fd, journalform, bool emptied,
                                                          const std::vector<journalrow> &pending,
                                                          carryfigures &c, const catalogue *&cat) {
        cat = kept.get();
        std::string err;
        clearfood(*kept);
        // The day's orders so far are in the earlier file from now on: no
        // void at the till may take one, as none may after a restart.
        auto earlier = [&s](const carryfigures &carried) {
            long long n = std::min<long long>(carried.dayorders, ordercount(s.led));
            if (n > s.led.carriedorders) s.led.carriedorders = static_cast<int>(n);
        };
        if (!emptied && carryfromfile(fd, c, *kept, err, *s.jr.fs)) {
            earlier(c);
            return true;
        }
        // The earlier rows are gone: what the till holds is carried, the
        // day as its ledger has it, and the rest of the period is lost.
        c = carryfigures{};
        c.z = lastz;
        c.grandtotal = grandtotal;
        c.receipt = receipt;
        clearfood(*kept);
        heldday(s, pending, c, *kept);
        c.lost = (emptied ? "the journal was emptied at " + clocknow()
                          : "the earlier journal could not be read at " + clocknow() + " (" + err + ")") +
                 "; this period's rows before it are lost, but for this day's takings and orders";
        earlier(c);
        return true;
    };
}

}  // namespace ovenlark
