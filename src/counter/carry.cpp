#include "counter/carry.h"

#include <ctime>
#include <map>

#include "console/signals.h"
#include "console/text.h"

namespace ovenlark {

namespace {

// The tax lines of gross amounts by rate, -1 for none, as a Z writes them.
std::vector<taxline> taxlines(const std::map<int, long long> &gross) {
    std::vector<taxline> lines;
    for (const auto &[vat, cents] : gross)
        if (vat >= 0) lines.push_back({vat, cents, taxof(cents, vat)});
    if (auto none = gross.find(-1); none != gross.end()) lines.push_back({-1, none->second, 0});
    return lines;
}

// The clock of now, HH:MM, for a line that names when.
std::string clocknow() {
    time_t now = time(nullptr);
    struct tm tm;
    char buf[8] = "";
    if (localtime_r(&now, &tm)) strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

}  // namespace

bool carryfromfile(int fd, carryfigures &c, std::string &err, const filecalls &fs) {
    catalogue cat;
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
    c.z = res.lastz;
    c.grandtotal = res.grandtotal;
    c.receipt = res.lastreceipt;
    c.net = res.sums.net;
    c.netcash = res.sums.cash;
    c.netcard = res.sums.card;
    c.voids = res.sums.voids;
    c.voidsum = res.sums.voidsum;
    c.sales = sales;
    c.taxes = taxlines(gross);
    c.daytakings = res.begun ? led.totalcash : 0;
    c.dayorders = res.begun ? ordercount(led) : 0;
    return true;
}

void wirecarry(shop &s, const replayresult &started) {
    long long lastz = started.lastz, grandtotal = started.grandtotal, receipt = started.lastreceipt;
    s.jr.carrier = [&s, lastz, grandtotal, receipt](int fd, journalform, bool emptied, carryfigures &c,
                                                    const catalogue *&cat) {
        cat = &s.cat;
        std::string err;
        if (!emptied && carryfromfile(fd, c, err, *s.jr.fs)) return true;
        // The earlier rows are gone: what the till holds is carried, the
        // day as its ledger has it, and the rest of the period is lost.
        c = carryfigures{};
        c.z = lastz;
        c.grandtotal = grandtotal;
        c.receipt = receipt;
        std::map<int, long long> gross;
        for (int i = s.led.carriedorders; i < ordercount(s.led); ++i) {
            const order &o = s.led.orders[static_cast<std::size_t>(i)];
            gross[o.vat < 0 ? -1 : o.vat] += o.amount;
            if (o.isvoid)
                ++c.voids, c.voidsum += o.amount;
            else
                ++c.sales;
        }
        for (const cardpayment &p : s.led.cards) c.netcard += p.amount;
        c.net = c.daytakings = s.led.totalcash;
        c.netcash = c.net - c.netcard;
        c.dayorders = ordercount(s.led);
        c.taxes = taxlines(gross);
        c.lost = (emptied ? "the journal was emptied at " + clocknow()
                          : "the earlier journal could not be read at " + clocknow() + " (" + err + ")") +
                 "; this period's rows before it are lost, but for this day's takings and orders";
        return true;
    };
}

}  // namespace ovenlark
