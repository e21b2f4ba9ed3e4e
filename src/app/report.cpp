#include "app/report.h"

#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/carried.h"
#include "app/commands.h"
#include "app/office.h"
#include "app/zreport.h"
#include "console/files.h"
#include "counter/resume.h"
#include "journal/archives.h"
#include "journal/format.h"
#include "journal/reader.h"
#include "journal/values.h"

namespace ovenlark {

namespace {

constexpr std::size_t width = 80;
constexpr std::size_t barwidth = 40;
constexpr std::size_t listedproblems = 50;
const char block[] = "\u2588";

std::string trimmed(std::string text) {
    std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// The bytes of the character at i: a lead byte and its continuations.
std::size_t charlength(const std::string &text, std::size_t i) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) >> 6) == 2) ++n;
    return n;
}

// The cells a terminal gives the text, by wcwidth: a wide (CJK) character
// takes two, a combining one none. Without a UTF-8 locale to ask, one a
// character.
std::size_t columnsof(const std::string &text) {
    static const locale_t utf8 = [] {
        locale_t l = nullptr;
        for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (!l) l = newlocale(LC_CTYPE_MASK, name, nullptr);
        return l;
    }();
    std::size_t cells = 0;
    locale_t before = utf8 ? uselocale(utf8) : nullptr;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = charlength(text, i);
        wchar_t wc = 0;
        std::mbstate_t state{};
        int shown = -1;
        if (utf8 && std::mbrtowc(&wc, text.data() + i, length, &state) == length) shown = wcwidth(wc);
        cells += shown < 0 ? 1 : static_cast<std::size_t>(shown);
        i += length;
    }
    if (utf8) uselocale(before);
    return cells;
}

// The text and blanks after it to fill that many columns: a name's
// characters may take more than one byte, and more than one cell, each.
std::string padded(const std::string &text, std::size_t columns) {
    std::size_t taken = columnsof(text);
    return taken >= columns ? text : text + std::string(columns - taken, ' ');
}

// Adds the line, broken at blanks into lines of at most 80 columns; the
// rest of a broken line is indented.
void addline(std::string &out, const std::string &line) {
    std::string rest = line;
    while (columnsof(rest) > width) {
        std::size_t cols = 0, cut = rest.size(), lastblank = 0;
        for (std::size_t i = 0, length; i < rest.size(); i += length) {
            length = charlength(rest, i);
            std::size_t cells = columnsof(rest.substr(i, length));
            if (cols + cells > width) {
                cut = i;
                break;
            }
            if (rest[i] == ' ' && cols > 4) lastblank = i;
            cols += cells;
        }
        if (lastblank > 0) cut = lastblank;
        std::string head = rest.substr(0, cut);
        out += trimmed(head) + "\n";
        std::size_t from = rest.find_first_not_of(' ', cut);
        rest = "    " + (from == std::string::npos ? "" : rest.substr(from));
    }
    out += rest + "\n";
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// HH:MM of a row's time, with its date when that is not the day's.
std::string clockof(const std::string &time, const std::string &day) {
    std::string hhmm = time.substr(11, 5);
    return time.compare(0, 10, day) == 0 ? hhmm : time.substr(0, 10) + " " + hhmm;
}

struct itemline {
    int serial;
    std::string name;
    long long quantity = 0;
    long long cents = 0;
};

struct hourline {
    std::string label;
    long long cents = 0;
};

struct runline {
    std::string start = "--:--", end = "--:--", how = "no end row: the till stopped without one";
    std::string id;
    // A run that wrote a carry and only the rows that open a file (a
    // rotating close's): it has no end row, and stopped as it should.
    bool carried = false, opening = true;
    bool ended = false;
};

// A rate in hundredths of a percent as text: 20.00%, 7.50%.
std::string ratetext(int vat) { return ratepercent(vat); }

// A price row's rate as the catalogue changes show it: 7.5%, or none.
std::string shownrate(const std::string &field) { return field.empty() ? "none" : plain(field) + "%"; }

// Everything the report shows of one journal, gathered row by row.
struct figures {
    std::string day, path, owner;
    long cashsales = 0, cardsales = 0;
    long copies = 0;  // receipts printed again
    takings sums;
    std::vector<itemline> items;
    std::unordered_map<std::string, std::size_t> itemat;
    std::map<int, long long> taxes;  // gross cents by rate; -1 for no rate
    // The shop's tax by rate: the sum of its tills' tax lines, each rounded
    // as its own report printed it, not the tax of the summed gross.
    std::map<int, long long> tilltaxes;
    bool shopsum = false;
    std::vector<std::string> cards, changes, voids, problems, wrongtries;
    std::vector<long> torn;  // the lines a power cut tore: notes, not problems
    long unlisted = 0;
    std::vector<hourline> hours;
    std::unordered_map<std::string, std::size_t> hourat;
    std::vector<runline> runs;
    std::unordered_map<std::string, std::size_t> runat;
    // The runs and the closes in the order they come: a run's index, or
    // -1 - a close's index in zs.
    std::vector<long> order;
    std::vector<zfigures> zs;
    std::string head;  // SEQ:HEX of the last whole row, or how there is none
    long chainbreak = 0;
    // The scope is a period (the open one, or a Z's), whose sums hold the
    // carried figures; and what each carry row brought, a line each.
    bool period = false;
    std::vector<std::string> carried;

    void problem(const std::string &text) {
        if (problems.size() < listedproblems)
            problems.push_back(text);
        else
            ++unlisted;
    }

    runline &runof(const readrow &row) {
        auto [it, added] = runat.emplace(row.run(), runs.size());
        if (added) {
            order.push_back(static_cast<long>(runs.size()));
            runs.emplace_back();
            runs.back().id = row.run();
        }
        return runs[it->second];
    }

    void additem(int serial, const std::string &name, long long quantity, long long cents) {
        auto [it, added] = itemat.emplace(std::to_string(serial) + '\0' + name, items.size());
        if (added) items.push_back(itemline{serial, name});
        itemline &item = items[it->second];
        item.quantity += quantity;
        item.cents += cents;
    }

    // A carry row: what it brought, and the problem when the earlier file
    // is not here. A period's sums hold its figures; a day's do not.
    void takecarry(const readrow &row, const std::string &when) {
        carryfigures c;
        if (!carryfromrow(row.fields, c)) return;
        if (std::string p = carryproblem(path, when, c); !p.empty()) problem(plain(p));
        carried.push_back(plain(carriedline(when, c)) + (period ? "" : "; not in the totals above"));
        if (period)
            for (const taxline &t : c.taxes) taxes[t.vat] += t.gross;
    }

    void take(const replayed &r) {
        const readrow &row = r.row;
        if (r.torn) {
            if (torn.size() < listedproblems) torn.push_back(row.line);
            return;
        }
        if (r.how != verdict::applied)
            problem(format("line %ld: %s: ", row.line, r.how == verdict::skipped ? "skipped" : "mismatched") +
                    plain(r.why));
        if (r.how == verdict::skipped) return;
        const std::string &event = row.event();
        std::string when = clockof(row.time(), day);
        if (event == "close") {
            zfigures z;
            if (zfromrow(row.fields, z)) {
                order.push_back(-1 - static_cast<long>(zs.size()));
                zs.push_back(z);
            } else {
                problem(format("line %ld: a close whose figures cannot be read", row.line));
            }
            return;
        }
        if (event == "carry") takecarry(row, when);
        if (event == "wrongpassword") wrongtries.push_back(when);
        // A void is written by its own command, not by a run of the till.
        if (event != "void") {
            runline &run = runof(row);
            if (event == "carry") run.carried = true;
            if (event != "start" && event != "carry" && event != "item") run.opening = false;
            if (event == "start") run.start = when;
            if (event == "end") {
                run.end = when;
                run.ended = true;
                std::string note = unguardformula(row.field(jnote));
                std::size_t semi = note.find("; ");
                run.how = plain(note.substr(0, semi));
                // Each further part (failed writes, rows written late) a line of its own.
                for (std::size_t at = semi; at != std::string::npos;) {
                    std::size_t next = note.find("; ", at + 2);
                    problem(format("run %s: ", plain(row.run()).c_str()) +
                            plain(note.substr(at + 2, next == std::string::npos ? next : next - at - 2)));
                    at = next;
                }
            }
        }
        std::string name = plain(trimmed(r.itemname));
        if (event == "add")
            changes.push_back(
                format("  %-5s  add     %11d  ", when.c_str(), r.serial) + name +
                format("  (quantity %d, price %s)", r.quantity, plain(row.field(jamount)).c_str()));
        if (event == "delete")
            changes.push_back(format("  %-5s  delete  %11d  ", when.c_str(), r.serial) + name);
        if (event == "copy") ++copies;
        if (event == "printfail")
            problem(format("line %ld: receipt %s was not printed: ", row.line,
                           plain(row.field(jreceipt)).c_str()) +
                    plain(unguardformula(row.field(jnote))));
        // A receipt paid by card is one card payment, for its total.
        if (event == "payment" && row.field(jpayment) == "card")
            cards.push_back(format("  %-5s  %-8s  %16s", when.c_str(),
                                   plain(cardshown(row.field(jcard))).c_str(),
                                   plain(row.field(jamount)).c_str()));
        if (event == "price")
            changes.push_back(format("  %-5s  price   %11d  ", when.c_str(), r.serial) + name +
                              format("  (price %s to %s, rate %s to %s)",
                                     plain(row.field(joldamount)).c_str(), plain(row.field(jamount)).c_str(),
                                     shownrate(row.field(joldvat)).c_str(),
                                     shownrate(row.field(jvat)).c_str()));
        if (event != "sale" && event != "void") return;
        bool bycard = row.field(jpayment) == "card";
        long long cents = r.cents;
        if (event == "sale") ++(bycard ? cardsales : cashsales);
        if (event == "void")
            voids.push_back(format("  %-5s %5d %11d  ", when.c_str(), r.voided, r.serial) + padded(name, 24) +
                            format(" %10s %-4s  ", centstext(r.cents).c_str(), bycard ? "card" : "cash") +
                            plain(unguardformula(row.field(jnote))));
        additem(r.serial, name, r.quantity, cents);
        taxes[r.vat < 0 ? -1 : r.vat] += cents;
        if (bycard && (event == "void" || row.field(jreceipt).empty()))
            cards.push_back(format("  %-5s  %-8s  %16s", when.c_str(),
                                   plain(cardshown(row.field(jcard))).c_str(), centstext(r.cents).c_str()));
        auto [h, fresh] = hourat.emplace(row.time().substr(0, 13), hours.size());
        if (fresh) hours.push_back(hourline{row.time().substr(11, 2) + ":00"});
        hours[h->second].cents += cents;
    }
};

void section(std::string &out, const char *title, const std::string &heading,
             const std::vector<std::string> &lines) {
    out += "\n";
    addline(out, title);
    if (lines.empty()) {
        addline(out, "  none");
        return;
    }
    if (!heading.empty()) addline(out, heading);
    for (const std::string &l : lines) addline(out, l);
}

// The totals, the items sold and the tax: what a shop's tills add up to.
void rendersums(std::string &out, const figures &f) {
    addline(out, format("Total %28s", centstext(f.sums.net).c_str()));
    addline(out, format("Cash  %8ld sale(s) %11s", f.cashsales, centstext(f.sums.cash).c_str()));
    addline(out, format("Card  %8ld sale(s) %11s", f.cardsales, centstext(f.sums.card).c_str()));
    addline(out, format("Voids %8ld void(s) %11s", f.sums.voids, centstext(f.sums.voidsum).c_str()));
    if (f.copies) addline(out, format("Copies %7ld receipt(s) printed again", f.copies));

    std::vector<std::string> lines;
    for (const itemline &i : f.items)
        lines.push_back(format("  %11d  ", i.serial) + padded(i.name, 24) +
                        format(" %11lld %16s", i.quantity, centstext(i.cents).c_str()));
    section(out, "Items sold", format("  %11s  %-24s %11s %16s", "Serial", "Name", "Quantity", "Amount"),
            lines);
    lines.clear();
    for (const auto &[vat, gross] : f.taxes) {
        if (vat < 0) continue;
        long long tax = f.shopsum ? f.tilltaxes.at(vat) : taxof(gross, vat);
        lines.push_back(format("  %-8s %16s %16s %16s", ratetext(vat).c_str(), centstext(gross).c_str(),
                               centstext(tax).c_str(), centstext(gross - tax).c_str()));
    }
    if (auto none = f.taxes.find(-1); none != f.taxes.end())
        lines.push_back(format("  %-8s %16s", "no rate", centstext(none->second).c_str()));
    section(out, "Tax", format("  %-8s %16s %16s %16s", "Rate", "Gross", "Tax", "Net"), lines);
}

std::string render(const figures &f) {
    std::string out;
    addline(out, "Day report for " + f.day);
    addline(out, "Journal: " + plain(f.path));
    addline(out, "Owner: " + f.owner);
    addline(out, "Chain head: " + f.head);
    out += "\n";
    rendersums(out, f);
    if (!f.carried.empty()) out += "\n";
    for (const std::string &line : f.carried) addline(out, line);
    section(out, "Voids",
            format("  %-5s %5s %11s  %-24s %10s %-4s  %s", "Time", "Order", "Serial", "Name", "Amount",
                   "Paid", "Reason"),
            f.voids);
    section(out, "Card payments", format("  %-5s  %-8s  %16s", "Time", "Card", "Amount"), f.cards);
    section(out, "Catalogue changes", format("  %-5s  %-6s  %11s  %s", "Time", "Change", "Serial", "Name"),
            f.changes);

    long long most = 0;
    for (const hourline &h : f.hours) most = std::max(most, h.cents);
    std::vector<std::string> lines;
    for (const hourline &h : f.hours) {
        std::size_t len = 0;
        if (h.cents > 0 && most > 0)
            len = std::max<std::size_t>(
                1, static_cast<std::size_t>(
                       static_cast<double>(h.cents) / static_cast<double>(most) * barwidth + 0.5));
        std::string bar;
        for (std::size_t i = 0; i < len; ++i) bar += block;
        lines.push_back("  " + h.label + " " + bar + std::string(barwidth - len + 1, ' ') +
                        centstext(h.cents));
    }
    section(out, "Takings by hour", "", lines);

    // The runs, and each close's Z block where it falls among them.
    lines.clear();
    for (long at : f.order) {
        if (at >= 0) {
            const runline &r = f.runs[static_cast<std::size_t>(at)];
            lines.push_back(format("  %-5s  %-5s  ", r.start.c_str(), r.end.c_str()) + r.how);
            continue;
        }
        std::string z = zblock(f.zs[static_cast<std::size_t>(-1 - at)], false);
        for (std::size_t from = 0, nl; (nl = z.find('\n', from)) != std::string::npos; from = nl + 1)
            lines.push_back("  " + z.substr(from, nl - from));
    }
    section(out, "Runs", format("  %-5s  %-5s  %s", "Start", "End", "How it ended"), lines);

    lines.clear();
    if (f.chainbreak)
        lines.push_back(
            format("  the journal's chain breaks at line %ld: ovenlark --verify tells more", f.chainbreak));
    if (!f.wrongtries.empty()) {
        std::string tries = format("  %zu wrong password(s) at the login:", f.wrongtries.size());
        for (std::size_t i = 0; i < f.wrongtries.size(); ++i) tries += (i ? ", " : " ") + f.wrongtries[i];
        lines.push_back(tries);
    }
    for (const std::string &p : f.problems) lines.push_back("  " + p);
    if (f.unlisted) lines.push_back(format("  ... and %ld more", f.unlisted));
    section(out, "Problems", "", lines);
    // A torn line is what a power cut leaves: skipped, and never a break.
    if (!f.torn.empty()) {
        lines.clear();
        for (long line : f.torn)
            lines.push_back(format("  line %ld: torn by a power cut; skipped, not a break", line));
        section(out, "Notes", "", lines);
    }
    return out;
}

// Whose the journal is: the owner's name and uid.
std::string ownerof(uid_t uid) {
    struct passwd pw, *found = nullptr;
    char buf[4096];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found)
        return plain(found->pw_name) + format(" (uid %u)", static_cast<unsigned>(uid));
    return format("uid %u", static_cast<unsigned>(uid));
}

// The journal's path from the root, tidied of "." and ".." where the file
// is there to resolve it.
std::string absolute(const std::string &path) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real)) return real;
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

}  // namespace

std::vector<archive> archivesfor(const std::string &path, const std::string &day) {
    // An archive holds only rows from before its close: none of a date
    // after its own. And once an archive is closed after the date, the
    // files after it begin after the date.
    std::string listed;
    std::vector<archive> found;
    for (const archive &a : listarchives(systemfiles(), path, listed)) {
        if (a.date < day) continue;
        found.push_back(a);
        if (a.date > day) break;
    }
    return found;
}

namespace {

// Opens a journal for the report through the journal's one reader: the
// descriptor, or -1 with err set.
int openforreport(const std::string &path, const std::string &where, struct stat &st, std::string &err) {
    return openreader(systemfiles(), path, "--report", where, st, err);
}

// What the replay tells of the whole scope: its sums, the chain's break
// and the head.
void takeresult(figures &f, const replayresult &res) {
    f.sums = res.sums;
    f.chainbreak = res.chainbreak;
    if (!res.chained)
        f.head = "none: made by an older version";
    else if (res.headseq > 0)
        f.head = format("%lld:", res.headseq) + res.headchain.substr(0, 16);
    else
        f.head = "none: no rows yet";
}

// Whether a till holds the journal now: an exclusive flock on its file, as
// /proc/locks lists it ("1: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE",
// the device's numbers in hex). Only read, never taken, so that a report
// can never make a till's start fail.
bool heldbyatill(const struct stat &st) {
    const filecalls &fs = systemfiles();
    int fd = fs.open("/proc/locks", O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    std::string locks;
    char buf[4096];
    for (ssize_t n; (n = fs.read(fd, buf, sizeof buf)) > 0;) locks.append(buf, static_cast<std::size_t>(n));
    fs.close(fd);
    std::string file = format(" %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                              static_cast<unsigned long long>(st.st_ino));
    for (std::size_t from = 0; from < locks.size();) {
        std::size_t nl = std::min(locks.find('\n', from), locks.size());
        std::string_view line(locks.data() + from, nl - from);
        // A line with "->" is a waiter, which holds nothing yet.
        if (line.find(" FLOCK ") != line.npos && line.find(" WRITE ") != line.npos &&
            line.find("->") == line.npos && line.find(file) != line.npos)
            return true;
        from = nl + 1;
    }
    return false;
}

// One journal's day from its descriptor (st its file's), read into f
// (day, path and owner set). Returns 0, or 2 with err set.
int dayfrom(int fd, const struct stat &st, figures &f, std::string &err) {
    f.head = "none: no rows yet";
    catalogue cat;
    ledger led;
    replayresult res = replay(fd, dayscope(f.day), cat, led, [&f](const replayed &r) { f.take(r); });
    if (!res.problem.empty()) {
        err = "ovenlark: --report: the journal " + f.path + ": " + res.problem;
        return 2;
    }
    if (res.norows) {
        // What a crash while the file was made can leave: the till makes it
        // whole at its next start, and until then the day has no sales.
        f.problem("the journal holds only the start of its header: no rows yet");
        return 0;
    }
    // The last run with no end row is the till that holds the journal.
    if (!f.runs.empty() && f.runs.back().how == runline().how && heldbyatill(st))
        f.runs.back().how = "running";
    takeresult(f, res);
    for (runline &r : f.runs)
        if (!r.ended && r.carried && r.opening) r.how = "began the journal after a rotating close";
    // A run with no end row stopped without one, its last rows perhaps
    // lost, unless its till still runs.
    for (std::size_t i = 0; i < f.runs.size(); ++i)
        if (!f.runs[i].ended && f.runs[i].how != "running" && !(f.runs[i].carried && f.runs[i].opening))
            f.problem(
                format("run %s: no end row: the till stopped without one", plain(f.runs[i].id).c_str()));
    return 0;
}

// Which named file another named one reads already, by device and inode:
// the same file named again (read by the first naming it), or an archive
// of a journal named (read by that journal; marked in asarchive). Its
// reader's index, or -1.
std::vector<long> readelsewhere(const std::vector<std::string> &paths, std::vector<bool> &asarchive) {
    const filecalls &fs = systemfiles();
    std::vector<std::pair<dev_t, ino_t>> own(paths.size());
    std::vector<bool> opened(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        struct stat st;
        opened[i] = fs.stat(paths[i].c_str(), &st) == 0;
        if (opened[i]) own[i] = {st.st_dev, st.st_ino};
    }
    std::vector<long> by(paths.size(), -1);
    asarchive.assign(paths.size(), false);
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (std::size_t j = 0; j < i && opened[i] && by[i] < 0; ++j)
            if (opened[j] && own[j] == own[i]) by[i] = by[j] < 0 ? static_cast<long>(j) : by[j];
    for (std::size_t j = 0; j < paths.size(); ++j) {
        if (by[j] >= 0) continue;
        std::string listed;
        for (const archive &a : listarchives(fs, paths[j], listed)) {
            struct stat st;
            if (fs.stat(a.path.c_str(), &st) != 0) continue;
            for (std::size_t i = 0; i < paths.size(); ++i)
                // One that reads others already stays a reader.
                if (i != j && by[i] < 0 && opened[i] && own[i] == std::make_pair(st.st_dev, st.st_ino) &&
                    std::find(by.begin(), by.end(), static_cast<long>(i)) == by.end()) {
                    by[i] = static_cast<long>(j);
                    asarchive[i] = true;
                }
        }
    }
    return by;
}

// Reads each journal named into its till's tally through read; a file
// named that another named one reads already (the same file, or one of its
// archives) is read once, and a note on its reader's tally says so. False
// when one could not be read (err is set then).
template <class tally, class reading>
bool readtills(const std::vector<std::string> &paths, std::vector<tally> &tills, std::vector<bool> &again,
               reading read) {
    std::vector<bool> asarchive;
    std::vector<long> by = readelsewhere(paths, asarchive);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        again[i] = by[i] >= 0;
        if (!again[i] && read(paths[i], tills[i]) != 0) return false;
    }
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (again[i])
            tills[static_cast<std::size_t>(by[i])].problem(
                asarchive[i] ? "the archive " + plain(paths[i]) + " is named too: it is read once"
                             : "the journal is named again as " + plain(paths[i]) + ": it is read once");
    return true;
}

// Adds the sums of one file's rows to those of another's.
void addsums(takings &to, const takings &from) {
    to.net += from.net;
    to.cash += from.cash;
    to.card += from.card;
    to.voids += from.voids;
    to.voidsum += from.voidsum;
}

// One journal's day, with its archives', read into f. Returns 0, or 2
// with err set.
int readday(const std::string &path, const std::string &day, figures &f, std::string &err) {
    f.day = day;
    f.path = absolute(path);
    struct stat st;
    int fd = openforreport(path, f.path, st, err);
    if (fd < 0) return 2;
    f.owner = ownerof(st.st_uid);
    // The day's rows in the journal's archives first, in their order.
    takings before;
    for (const archive &a : archivesfor(path, day)) {
        struct stat ast;
        int afd = openforreport(a.path, absolute(a.path), ast, err);
        if (afd < 0) {
            close(fd);
            return 2;
        }
        catalogue cat;
        ledger led;
        replayresult res = replay(afd, dayscope(day), cat, led, [&f](const replayed &r) { f.take(r); });
        close(afd);
        if (!res.problem.empty()) {
            err = "ovenlark: --report: the archive " + absolute(a.path) + ": " + res.problem;
            close(fd);
            return 2;
        }
        if (res.chainbreak)
            f.problem(format("the archive %s's chain breaks at line %ld: ovenlark --verify tells more",
                             a.name.c_str(), res.chainbreak));
        addsums(before, res.sums);
    }
    int status = dayfrom(fd, st, f, err);
    close(fd);
    addsums(f.sums, before);
    return status;
}

// Adds one till's figures to the shop's.
void addup(figures &shop, const figures &f) {
    shop.cashsales += f.cashsales;
    shop.cardsales += f.cardsales;
    shop.sums.net += f.sums.net;
    shop.sums.cash += f.sums.cash;
    shop.sums.card += f.sums.card;
    shop.sums.voids += f.sums.voids;
    shop.sums.voidsum += f.sums.voidsum;
    shop.copies += f.copies;
    for (const itemline &i : f.items) shop.additem(i.serial, i.name, i.quantity, i.cents);
    for (const auto &[vat, gross] : f.taxes) {
        shop.taxes[vat] += gross;
        shop.tilltaxes[vat] += vat < 0 ? 0 : taxof(gross, vat);
    }
    shop.shopsum = true;
}

// The shop's closes: each till's Z's of the day, one line each with its
// float, cash expected, counted, difference and grand total, "no close"
// for a till with none; then the shop's, the sums of its tills', its grand
// total the sum of each till's latest.
void rendercloses(std::string &out, const std::vector<const figures *> &tills) {
    std::vector<std::string> lines;
    zfigures shop;
    for (std::size_t i = 0; i < tills.size(); ++i)
        lines.push_back(format("  Till %zu: ", i + 1) + plain(tills[i]->path));
    lines.push_back(format("  %-4s %6s %12s %12s %12s %12s %12s", "Till", "Z", "Float", "Expected", "Counted",
                           "Difference", "Grand total"));
    for (std::size_t i = 0; i < tills.size(); ++i) {
        const std::vector<zfigures> &zs = tills[i]->zs;
        if (zs.empty()) lines.push_back(format("  %-4zu %s", i + 1, "no close"));
        for (const zfigures &z : zs) {
            lines.push_back(format("  %-4zu %6lld %12s %12s %12s %12s %12s", i + 1, z.z,
                                   centstext(z.openingfloat).c_str(), centstext(z.expected).c_str(),
                                   centstext(z.counted).c_str(), centstext(z.difference).c_str(),
                                   centstext(z.grandtotal).c_str()));
            shop.openingfloat += z.openingfloat;
            shop.expected += z.expected;
            shop.counted += z.counted;
            shop.difference += z.difference;
        }
        if (!zs.empty()) shop.grandtotal += zs.back().grandtotal;
    }
    lines.push_back(format("  %-4s %6s %12s %12s %12s %12s %12s", "Shop", "",
                           centstext(shop.openingfloat).c_str(), centstext(shop.expected).c_str(),
                           centstext(shop.counted).c_str(), centstext(shop.difference).c_str(),
                           centstext(shop.grandtotal).c_str()));
    section(out, "Closes", "", lines);
}

}  // namespace

int dayreport(const std::string &path, const std::string &day, std::string &out, std::string &err) {
    return shopreport({path}, day, out, err);
}

namespace {

// The tills' day reports, then the shop's when there are several; a till
// marked again is one named twice, and is left out.
std::string shoptext(const std::vector<figures> &tills, const std::vector<bool> &again,
                     const std::string &day) {
    std::string text;
    figures shop;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < tills.size(); ++i) {
        if (again[i]) continue;
        if (!text.empty()) text += "\n";
        text += render(tills[i]);
        addup(shop, tills[i]);
        ++counted;
    }
    // Several tills: their sum, the shop's, and each till's closes.
    if (counted > 1) {
        text += "\n";
        addline(text, format("Shop report for %s: %zu journals", day.c_str(), counted));
        text += "\n";
        rendersums(text, shop);
        std::vector<const figures *> counting;
        for (std::size_t i = 0; i < tills.size(); ++i)
            if (!again[i]) counting.push_back(&tills[i]);
        rendercloses(text, counting);
    }
    return text;
}

}  // namespace

int shopreport(const std::vector<std::string> &paths, const std::string &day, std::string &out,
               std::string &err) {
    out.clear();
    std::vector<figures> tills(paths.size());
    std::vector<bool> again(paths.size());
    if (!readtills(paths, tills, again,
                   [&](const std::string &path, figures &f) { return readday(path, day, f, err); }))
        return 2;
    out = shoptext(tills, again, day);
    return 0;
}

int shopreportof(const std::vector<reportfile> &files, const std::string &day, std::string &out,
                 std::string &err) {
    out.clear();
    std::vector<figures> tills(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (readday(files[i].path, day, tills[i], err) != 0) return 2;
        tills[i].path = files[i].name;
        tills[i].owner = files[i].owner;
    }
    out = shoptext(tills, std::vector<bool>(files.size()), day);
    return 0;
}

namespace {

// The report of the open period of the journal at fd, every row since its
// last close, into f (day, path and owner set) and out.
std::string rendperiod(int fd, figures &f, std::string &out, replayresult &res) {
    catalogue cat;
    ledger led;
    f.period = true;
    res = replay(fd, openperiod(), cat, led, [&f](const replayed &r) { f.take(r); });
    if (!res.problem.empty()) return res.problem;
    // The period may hold more than one day: its sums are all of theirs.
    takeresult(f, res);
    out = render(f);
    return "";
}

// Where the Z's figures and those its rows give differ: a problem line
// for each, "Z 1 says net 781.22; its rows give 921.68".
void comparez(figures &f, const zfigures &z, const takings &t) {
    struct {
        const char *what;
        long long says, gives;
    } figs[] = {{"net", z.net, t.net},
                {"cash", z.netcash, t.cash},
                {"card", z.netcard, t.card},
                {"voids' sum", z.voidsum, t.voidsum}};
    for (auto &g : figs)
        if (g.says != g.gives)
            f.problem(format("Z %lld says %s %s; its rows give %s", z.z, g.what, centstext(g.says).c_str(),
                             centstext(g.gives).c_str()));
    // Its own sums, as the replay checks them.
    if (z.expected != z.openingfloat + z.netcash)
        f.problem(format("Z %lld says cash expected %s; its float and cash give %s", z.z,
                         centstext(z.expected).c_str(), centstext(z.openingfloat + z.netcash).c_str()));
    if (z.difference != z.counted - z.expected)
        f.problem(format("Z %lld says difference %s; its counted and expected cash give %s", z.z,
                         centstext(z.difference).c_str(), centstext(z.counted - z.expected).c_str()));
    if (z.voids != t.voids)
        f.problem(format("Z %lld says %lld void(s); its rows give %ld", z.z, z.voids, t.voids));
}

}  // namespace

namespace {

// Whether the journal open at fd holds a close row of Z number z.
bool holdsz(int fd, long long z) {
    journalreader src;
    if (!startreading(src, systemfiles(), fd).empty()) return false;
    for (journalline l; nextline(src, l);) {
        if (l.kind != linekind::whole || l.event != "close") continue;
        splitfields(l);
        zfigures figs;
        if (zfromrow(l.fields, figs) && figs.z == z) return true;
    }
    return false;
}

// Z number z of the journal open at fd, which the heading names where and
// whose owner is owner. Returns 0 with it in out, or 2 with err set.
int zreprintfrom(int fd, const std::string &where, const std::string &owner, long long z, std::string &out,
                 std::string &err) {
    // The close row first, for the date that heads the report; then the
    // period that Z closed, read from the journal itself as a stream: the
    // same report the close printed before its Z.
    zfigures figs;
    bool found = false;
    journalreader src;
    std::string problem = startreading(src, systemfiles(), fd);
    for (journalline l; problem.empty() && !found && nextline(src, l);) {
        if (l.kind != linekind::whole || l.event != "close") continue;
        splitfields(l);
        found = zfromrow(l.fields, figs) && figs.z == z;
    }
    figures f;
    f.path = where;
    f.owner = owner;
    f.day = figs.time.substr(0, std::min<std::size_t>(figs.time.size(), 10));
    catalogue cat;
    ledger led;
    f.period = true;
    replayresult res = replay(fd, zperiod(z), cat, led, [&f](const replayed &r) { f.take(r); });
    if (!res.problem.empty()) {
        err = "ovenlark: --report: the journal " + where + ": " + res.problem;
        return 2;
    }
    if (!found || !res.zline) {
        err = format("ovenlark: --report: there is no Z %lld in the journal ", z) + where;
        return 2;
    }
    takeresult(f, res);
    comparez(f, figs, res.sums);
    out = render(f) + "\n" + zblock(figs, true);
    return 0;
}

}  // namespace

namespace {

// Z number z of the journal, or of its archives, newest first, when the
// journal lacks it. Headed by name and owner where they are given.
int zreprintnamed(const std::string &path, const std::string &name, const std::string &owner, long long z,
                  std::string &out, std::string &err) {
    out.clear();
    std::string where = name.empty() ? absolute(path) : name;
    struct stat st;
    int fd = openforreport(path, where, st, err);
    if (fd < 0) return 2;
    if (!holdsz(fd, z)) {
        std::string listed;
        std::vector<archive> archives = listarchives(systemfiles(), path, listed);
        for (auto a = archives.rbegin(); a != archives.rend(); ++a) {
            std::string there = name.empty() ? absolute(a->path) : name;
            struct stat ast;
            std::string unread;
            int afd = openforreport(a->path, there, ast, unread);
            if (afd < 0) continue;
            if (holdsz(afd, z)) {
                close(fd);
                int status =
                    zreprintfrom(afd, there, owner.empty() ? ownerof(ast.st_uid) : owner, z, out, err);
                close(afd);
                return status;
            }
            close(afd);
        }
    }
    int status = zreprintfrom(fd, where, owner.empty() ? ownerof(st.st_uid) : owner, z, out, err);
    close(fd);
    return status;
}

}  // namespace

int zreprint(const std::string &path, long long z, std::string &out, std::string &err) {
    return zreprintnamed(path, "", "", z, out, err);
}

int zreprintof(const reportfile &file, long long z, std::string &out, std::string &err) {
    return zreprintnamed(file.path, file.name, file.owner, z, out, err);
}

std::string periodreport(int fd, const std::string &path, std::string &out, replayresult &res,
                         std::vector<taxline> *taxes) {
    figures f;
    // Headed by the day of the close; a row of another date shows its date.
    f.day = localdate(time(nullptr));
    f.path = absolute(path);
    struct stat st;
    f.owner = fstat(fd, &st) == 0 ? ownerof(st.st_uid) : "unknown";
    std::string problem = rendperiod(fd, f, out, res);
    if (taxes) *taxes = taxlinesof(f.taxes);
    return problem;
}

namespace {

// What the Z's closed in a month or a year add up to in one journal,
// gathered close by close: their own figures, and each Z's tax lines as
// its reprint rounds them.
struct ztotals {
    std::string path, owner, head;
    long chainbreak = 0;
    long count = 0;
    long long first = 0, last = 0;
    long long net = 0, cash = 0, card = 0, voids = 0, voidsum = 0;
    long long grandtotal = 0;                            // the last Z's
    std::map<int, std::pair<long long, long long>> tax;  // gross and tax by rate; -1 for no rate
    std::vector<std::string> lines;                      // one for each Z
    std::vector<long> zrows;                             // each Z's close row, by its line
    std::vector<std::string> problems;
    long unlisted = 0;

    void problem(const std::string &text) {
        if (problems.size() < listedproblems)
            problems.push_back(text);
        else
            ++unlisted;
    }

    // Adds one Z, and the tax lines of its period's gross by rate.
    void addz(const zfigures &z, long row, const std::map<int, long long> &gross) {
        if (!count++) first = z.z;
        last = z.z;
        net += z.net, cash += z.netcash, card += z.netcard, voids += z.voids, voidsum += z.voidsum;
        grandtotal = z.grandtotal;
        // The close row's own tax lines where it has them; an older
        // close's from its period's rows.
        for (const taxline &l : z.taxes) {
            auto &line = tax[l.vat < 0 ? -1 : l.vat];
            line.first += l.gross;
            line.second += l.vat < 0 ? 0 : l.tax;
        }
        for (const auto &[vat, g] : z.taxes.empty() ? gross : std::map<int, long long>{}) {
            auto &line = tax[vat];
            line.first += g;
            line.second += vat < 0 ? 0 : taxof(g, vat);
        }
        lines.push_back(format("  %6lld  %-10s %16s %16s", z.z, z.time.substr(0, 10).c_str(),
                               centstext(z.net).c_str(), centstext(z.difference).c_str()));
        zrows.push_back(row);
    }

    // Adds the Z's of one of the till's files, which follow those before.
    void addfile(const ztotals &f) {
        if (!f.count) return;
        if (!count) first = f.first;
        last = f.last;
        addtill(f);
        grandtotal = f.grandtotal;
        lines.insert(lines.end(), f.lines.begin(), f.lines.end());
    }

    // Adds one till's to the shop's: the tax lines as its till summed them,
    // the grand total as it stood at the period's end.
    void addtill(const ztotals &t) {
        count += t.count;
        net += t.net, cash += t.cash, card += t.card, voids += t.voids, voidsum += t.voidsum;
        grandtotal += t.grandtotal;
        for (const auto &[vat, line] : t.tax) {
            tax[vat].first += line.first;
            tax[vat].second += line.second;
        }
    }
};

// Whether the row's time is in the month (YYYY-MM) or year (YYYY): its
// local date, as the row wrote it, begins with it.
bool inperiod(const std::string &time, const std::string &period) {
    return time.size() > period.size() && time.compare(0, period.size(), period) == 0 &&
           time[period.size()] == '-';
}

// The Z's count and sums, the grand total and the tax by rate.
void renderzsums(std::string &out, const ztotals &t, bool shop) {
    std::string zs = format("Z's   %8ld close(s)", t.count);
    if (t.count && !shop) zs += format(": Z %lld to Z %lld", t.first, t.last);
    addline(out, zs);
    addline(out, format("Total %28s", centstext(t.net).c_str()));
    addline(out, format("Cash  %28s", centstext(t.cash).c_str()));
    addline(out, format("Card  %28s", centstext(t.card).c_str()));
    addline(out, format("Voids %8lld void(s) %11s", t.voids, centstext(t.voidsum).c_str()));
    addline(out, format("Grand total %22s", centstext(t.grandtotal).c_str()));
    std::vector<std::string> lines;
    for (const auto &[vat, line] : t.tax)
        if (vat >= 0)
            lines.push_back(format("  %-8s %16s %16s %16s", ratetext(vat).c_str(),
                                   centstext(line.first).c_str(), centstext(line.second).c_str(),
                                   centstext(line.first - line.second).c_str()));
    if (auto none = t.tax.find(-1); none != t.tax.end())
        lines.push_back(format("  %-8s %16s", "no rate", centstext(none->second.first).c_str()));
    section(out, "Tax", format("  %-8s %16s %16s %16s", "Rate", "Gross", "Tax", "Net"), lines);
}

// One journal's month or year: its heading, sums, Z lines and problems.
std::string renderztotals(const ztotals &t, const std::string &title) {
    std::string out;
    addline(out, title);
    addline(out, "Journal: " + plain(t.path));
    addline(out, "Owner: " + t.owner);
    addline(out, "Chain head: " + t.head);
    out += "\n";
    renderzsums(out, t, false);
    section(out, "Closes", format("  %6s  %-10s %16s %16s", "Z", "Date", "Net", "Difference"), t.lines);
    std::vector<std::string> lines;
    if (t.chainbreak)
        lines.push_back(
            format("  the journal's chain breaks at line %ld: ovenlark --verify tells more", t.chainbreak));
    for (const std::string &p : t.problems) lines.push_back("  " + p);
    if (t.unlisted) lines.push_back(format("  ... and %ld more", t.unlisted));
    section(out, "Problems", "", lines);
    return out;
}

// One journal's Z's of the period from its descriptor, in one pass of the
// replay over the whole file: the listener sums each period's gross by rate
// from its sales and voids, and each close in the month or year takes those
// as its tax lines. Returns 0, or 2 with err set.
int zsfrom(int fd, const std::string &period, ztotals &t, std::string &err, long long *before = nullptr) {
    std::map<int, long long> gross;  // since the last close, by rate
    long long none = 0;
    long long &lastz = before ? *before : none;  // the last close's number, for a gap, across files
    auto listener = [&](const replayed &r) {
        const std::string &event = r.row.event();
        if (event == "sale" || event == "void") {
            if (r.how != verdict::skipped) gross[r.vat < 0 ? -1 : r.vat] += r.cents;
            return;
        }
        // A carry goes on from the earlier file: its Z number, and its
        // period's gross by rate, which the next Z closes. After the files
        // read before it, their last Z stands, so that an archive missing
        // between them shows as a gap.
        if (carryfigures c; event == "carry" && r.how != verdict::skipped && carryfromrow(r.row.fields, c)) {
            if (!lastz) lastz = c.z;
            for (const taxline &line : c.taxes) gross[line.vat] += line.gross;
            return;
        }
        if (event != "close") return;
        bool mine = inperiod(r.row.time(), period);
        zfigures z;
        // A close the replay skips does not end its period.
        if (r.how == verdict::skipped || !zfromrow(r.row.fields, z)) {
            if (mine) t.problem(format("line %ld: a close whose figures cannot be read", r.row.line));
            if (r.how != verdict::skipped) {
                gross.clear();
                wholenumber(r.row.field(jz), lastz);
            }
            return;
        }
        if (mine && z.z != lastz + 1)
            t.problem(lastz ? format("a gap in the Z numbers: Z %lld follows Z %lld", z.z, lastz)
                            : format("a gap in the Z numbers: the journal's first Z is Z %lld", z.z));
        if (mine) t.addz(z, r.row.line, gross);
        lastz = z.z;
        gross.clear();
    };
    scope every = wholefile();
    every.checkchain = true;
    catalogue cat;
    ledger led;
    replayresult res = replay(fd, every, cat, led, listener);
    if (!res.problem.empty()) {
        err = "ovenlark: --report: the journal " + t.path + ": " + res.problem;
        return 2;
    }
    if (res.norows) t.problem("the journal holds only the start of its header: no rows yet");
    // A Z whose figures its period's rows do not give, as the replay found it.
    for (const auto &[line, why] : res.wrongz)
        if (std::binary_search(t.zrows.begin(), t.zrows.end(), line)) t.problem(plain(why));
    t.chainbreak = res.chainbreak;
    if (res.norows)
        t.head = "none: no rows yet";
    else if (!res.chained)
        t.head = "none: made by an older version";
    else if (res.headseq > 0)
        t.head = format("%lld:", res.headseq) + res.headchain.substr(0, 16);
    else
        t.head = "none: no rows yet";
    return 0;
}

// One journal's Z's of the period, with its archives', read into t.
// Returns 0, or 2 with err set.
int readzs(const std::string &path, const std::string &period, ztotals &t, std::string &err) {
    t.path = absolute(path);
    struct stat st;
    int fd = openforreport(path, t.path, st, err);
    if (fd < 0) return 2;
    t.owner = ownerof(st.st_uid);
    // Its archives first, oldest first, so that the Z numbers run on
    // across them and a missing one shows as a gap.
    long long lastz = 0;
    std::string listed;
    for (const archive &a : listarchives(systemfiles(), path, listed)) {
        struct stat ast;
        std::string where = absolute(a.path);
        int afd = openforreport(a.path, where, ast, err);
        if (afd < 0) return 2;
        ztotals one;
        one.path = where;
        int status = zsfrom(afd, period, one, err, &lastz);
        close(afd);
        if (status != 0) return status;
        t.addfile(one);
        if (one.chainbreak)
            one.problem(format("the archive %s's chain breaks at line %ld: ovenlark --verify tells more",
                               a.name.c_str(), one.chainbreak));
        for (const std::string &p : one.problems) t.problem(p);
    }
    ztotals mine;
    mine.path = t.path;
    int status = zsfrom(fd, period, mine, err, &lastz);
    close(fd);
    if (status != 0) return status;
    t.addfile(mine);
    for (const std::string &p : mine.problems) t.problem(p);
    t.unlisted += mine.unlisted;
    t.head = mine.head;
    t.chainbreak = mine.chainbreak;
    return 0;
}

}  // namespace

namespace {

// The tills' months or years, then the shop's when there are several; a
// till marked again is one named twice, and is left out.
std::string ztotalstext(const std::vector<ztotals> &tills, const std::vector<bool> &again,
                        const std::string &title, const std::string &period) {
    std::string text;
    ztotals shop;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < tills.size(); ++i) {
        if (again[i]) continue;
        if (!text.empty()) text += "\n";
        text += renderztotals(tills[i], title);
        shop.addtill(tills[i]);
        ++counted;
    }
    if (counted > 1) {
        text += "\n";
        addline(text, format("Shop report for %s: %zu journals", period.c_str(), counted));
        text += "\n";
        renderzsums(text, shop, true);
    }
    return text;
}

}  // namespace

int ztotalsreport(const std::vector<std::string> &paths, const std::string &period, std::string &out,
                  std::string &err) {
    out.clear();
    std::string title = (period.size() == 7 ? "Month report for " : "Year report for ") + period;
    std::vector<ztotals> tills(paths.size());
    std::vector<bool> again(paths.size());
    if (!readtills(paths, tills, again,
                   [&](const std::string &path, ztotals &t) { return readzs(path, period, t, err); }))
        return 2;
    out = ztotalstext(tills, again, title, period);
    return 0;
}

int ztotalsreportof(const std::vector<reportfile> &files, const std::string &period, std::string &out,
                    std::string &err) {
    out.clear();
    std::string title = (period.size() == 7 ? "Month report for " : "Year report for ") + period;
    std::vector<ztotals> tills(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (readzs(files[i].path, period, tills[i], err) != 0) return 2;
        tills[i].path = files[i].name;
        tills[i].owner = files[i].owner;
    }
    out = ztotalstext(tills, std::vector<bool>(files.size()), title, period);
    return 0;
}

namespace {

// Whether the text is a year as YYYY, from 0001.
bool isyear(const std::string &text) {
    if (text.size() != 4 || text == "0000") return false;
    for (char ch : text)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// Whether the text is a month as YYYY-MM, 01 to 12.
bool ismonth(const std::string &text) {
    if (text.size() != 7 || text[4] != '-' || !isyear(text.substr(0, 4))) return false;
    if (text[5] < '0' || text[5] > '1' || text[6] < '0' || text[6] > '9') return false;
    int month = (text[5] - '0') * 10 + (text[6] - '0');
    return month >= 1 && month <= 12;
}

}  // namespace

int printout(const std::string &text, const char *what) {
    // A reader that has gone, as head leaves a pipe, is a failed write
    // (status 3), not a death by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // A text larger than the buffer is written past it, so only the
    // stream's error mark tells that a write failed.
    std::fwrite(text.data(), 1, text.size(), stdout);
    int error = errno;
    if (std::fflush(stdout) != 0) error = errno;
    if (!std::ferror(stdout)) return 0;
    std::fprintf(stderr, "ovenlark: %s: cannot write to standard output: %s\n", what, std::strerror(error));
    return 3;
}

int reportrun(commandline &cl) {
    std::string day = cl.argument ? cl.argument : localdate(time(nullptr));
    std::string out, err;
    int status = 2;
    std::vector<std::string> paths = cl.journals;
    if (paths.empty() && cl.set && !cl.set->journal.empty() && !cl.office) paths.push_back(cl.set->journal);
    long long z = 0;
    int asked = (cl.z ? 1 : 0) + (cl.month ? 1 : 0) + (cl.year ? 1 : 0);
    if (asked > 1) {
        err = "ovenlark: --report takes one of --z, --month and --year";
    } else if (cl.office && !cl.journals.empty()) {
        err = "ovenlark: --report --office reads the head office's rows, not a --journal";
    } else if (!cl.office && (cl.shop || cl.till)) {
        err = std::string("ovenlark: --report: --") + (cl.shop ? "shop" : "till") +
              " is for the head office's rows (--office)";
    } else if (cl.month || cl.year) {
        std::string period = cl.month ? cl.month : cl.year;
        if (cl.month && !ismonth(period))
            err = "ovenlark: --report: --month " + plain(period) + " is no month (give it as YYYY-MM)";
        else if (cl.year && !isyear(period))
            err = "ovenlark: --report: --year " + plain(period) + " is no year (give it as YYYY)";
        else if (cl.office)
            status = officereport(cl, "", period, 0, out, err);
        else if (paths.empty())
            err = "ovenlark: --report: no journal is named, or it is off: there is nothing to report";
        else
            status = ztotalsreport(paths, period, out, err);
    } else if (cl.z) {
        std::string path = cl.office ? "" : onejournal(cl, "--report --z", err);
        char *end = nullptr;
        errno = 0;
        z = std::strtoll(cl.z, &end, 10);
        if (!*cl.z || *end || errno || z < 1)
            err = "ovenlark: --report: --z " + plain(cl.z) + " is no Z number (a whole number from 1)";
        else if (cl.office && !cl.till)
            err = "ovenlark: --report --office --z needs --till T: a Z is one till's";
        else if (cl.office)
            status = officereport(cl, "", "", z, out, err);
        else if (!path.empty())
            status = zreprint(path, z, out, err);
    } else if (!isdate(day)) {
        err = "ovenlark: --report: " + plain(day) + " is no date (give it as YYYY-MM-DD)";
    } else if (cl.office) {
        status = officereport(cl, day, "", 0, out, err);
    } else if (paths.empty()) {
        err = "ovenlark: --report: no journal is named, or it is off: there is nothing to report";
    } else {
        status = shopreport(paths, day, out, err);
    }
    if (status != 0) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return status;
    }
    return printout(out, "--report");
}

}  // namespace ovenlark
