#include "report.h"

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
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
#include <unordered_map>
#include <vector>

#include "commands.h"
#include "files.h"
#include "resume.h"

namespace ovenlark {

namespace {

constexpr std::size_t width = 80;
constexpr std::size_t barwidth = 40;
constexpr std::size_t listedproblems = 50;
const char block[] = "\u2588";

// The text with every byte that could steer a terminal shown as '?':
// controls, UTF-8 C1 controls and bytes that are not UTF-8.
std::string plain(const std::string &text) {
    std::string out;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length ? length : 1) {
        length = shownlength(text, i);
        if (length)
            out.append(text, i, length);
        else
            out += '?';
    }
    return out;
}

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
    double amount = 0;
};

struct hourline {
    std::string label;
    double amount = 0;
};

struct runline {
    std::string start = "--:--", end = "--:--", how = "no end row: the till stopped without one";
};

// Everything the report shows, gathered row by row.
struct figures {
    std::string day;
    long cashsales = 0;  // the card sales are the card payments listed
    double cash = 0, card = 0;
    std::vector<itemline> items;
    std::unordered_map<std::string, std::size_t> itemat;
    std::vector<std::string> cards, changes, problems;
    long unlisted = 0;
    std::vector<hourline> hours;
    std::unordered_map<std::string, std::size_t> hourat;
    std::vector<runline> runs;
    std::unordered_map<std::string, std::size_t> runat;

    void problem(const std::string &text) {
        if (problems.size() < listedproblems)
            problems.push_back(text);
        else
            ++unlisted;
    }

    runline &runof(const readrow &row) {
        auto [it, added] = runat.emplace(row.run(), runs.size());
        if (added) runs.emplace_back();
        return runs[it->second];
    }

    void take(const replayed &r) {
        const readrow &row = r.row;
        if (r.how != verdict::applied)
            problem(format("line %ld: %s: ", row.line, r.how == verdict::skipped ? "skipped" : "mismatched") +
                    plain(r.why));
        if (r.how == verdict::skipped) return;
        const std::string &event = row.event();
        runline &run = runof(row);
        if (event == "start") run.start = clockof(row.time(), day);
        if (event == "end") {
            run.end = clockof(row.time(), day);
            std::string note = unguardformula(row.field(jnote));
            std::size_t semi = note.find("; ");
            run.how = plain(note.substr(0, semi));
            if (semi != std::string::npos)
                problem(format("run %s: ", plain(row.run()).c_str()) + plain(note.substr(semi + 2)));
        }
        std::string name = plain(trimmed(r.itemname));
        if (event == "add")
            changes.push_back(
                format("  %-5s  add     %11d  ", clockof(row.time(), day).c_str(), r.serial) + name +
                format("  (quantity %d, price %s)", r.quantity, plain(row.field(jamount)).c_str()));
        if (event == "delete")
            changes.push_back(format("  %-5s  delete  %11d  ", clockof(row.time(), day).c_str(), r.serial) +
                              name);
        if (event != "sale") return;
        bool bycard = row.field(jpayment) == "card";
        (bycard ? card : cash) += r.amount;
        if (!bycard) ++cashsales;
        auto [it, added] = itemat.emplace(std::to_string(r.serial) + '\0' + name, items.size());
        if (added) items.push_back(itemline{r.serial, name});
        itemline &item = items[it->second];
        item.quantity += r.quantity;
        item.amount += r.amount;
        if (bycard)
            cards.push_back(format("  %-5s  ****%-4s  %16s", clockof(row.time(), day).c_str(),
                                   row.field(jcard).c_str(), money(r.amount).c_str()));
        auto [h, fresh] = hourat.emplace(row.time().substr(0, 13), hours.size());
        if (fresh) hours.push_back(hourline{row.time().substr(11, 2) + ":00"});
        hours[h->second].amount += r.amount;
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

std::string render(const figures &f, const std::string &path, double total) {
    std::string out;
    addline(out, "Day report for " + f.day);
    addline(out, "Journal: " + plain(path));
    out += "\n";
    addline(out, format("Total %28s", money(total).c_str()));
    addline(out, format("Cash  %8ld sale(s) %11s", f.cashsales, money(f.cash).c_str()));
    addline(out, format("Card  %8ld sale(s) %11s", static_cast<long>(f.cards.size()), money(f.card).c_str()));

    std::vector<std::string> lines;
    for (const itemline &i : f.items)
        lines.push_back(format("  %11d  ", i.serial) + padded(i.name, 24) +
                        format(" %11lld %16s", i.quantity, money(i.amount).c_str()));
    section(out, "Items sold", format("  %11s  %-24s %11s %16s", "Serial", "Name", "Quantity", "Amount"),
            lines);
    section(out, "Card payments", format("  %-5s  %-8s  %16s", "Time", "Card", "Amount"), f.cards);
    section(out, "Catalogue changes", format("  %-5s  %-6s  %11s  %s", "Time", "Change", "Serial", "Name"),
            f.changes);

    double most = 0;
    for (const hourline &h : f.hours) most = std::max(most, h.amount);
    lines.clear();
    for (const hourline &h : f.hours) {
        std::size_t len = 0;
        if (h.amount > 0 && most > 0)
            len = std::max<std::size_t>(1, static_cast<std::size_t>(h.amount / most * barwidth + 0.5));
        std::string bar;
        for (std::size_t i = 0; i < len; ++i) bar += block;
        lines.push_back("  " + h.label + " " + bar + std::string(barwidth - len + 1, ' ') + money(h.amount));
    }
    section(out, "Takings by hour", "", lines);

    lines.clear();
    for (const runline &r : f.runs)
        lines.push_back(format("  %-5s  %-5s  ", r.start.c_str(), r.end.c_str()) + r.how);
    section(out, "Runs", format("  %-5s  %-5s  %s", "Start", "End", "How it ended"), lines);

    lines.clear();
    for (const std::string &p : f.problems) lines.push_back("  " + p);
    if (f.unlisted) lines.push_back(format("  ... and %ld more", f.unlisted));
    section(out, "Problems", "", lines);
    return out;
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

// Whether the file holds no more than the start of a header, NULs after
// it included: nothing at all, or less than the first line of either form.
bool onlyheaderstart(int fd, const struct stat &st) {
    if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > headerof(journalform::chained).size())
        return false;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    ssize_t n = pread(fd, text.data(), text.size(), 0);
    if (n != static_cast<ssize_t>(text.size())) return false;
    std::size_t start = text.find('\0');
    if (start == std::string::npos) start = text.size();
    if (text.find_first_not_of('\0', start) != std::string::npos) return false;
    for (journalform form : {journalform::old, journalform::chained}) {
        std::string_view header = headerof(form);
        if (text.size() <= header.size() && text != header &&
            header.substr(0, start) == text.substr(0, start))
            return true;
    }
    return false;
}

}  // namespace

int dayreport(const std::string &path, const std::string &day, std::string &out, std::string &err) {
    out.clear();
    std::string where = absolute(path);
    // Read-only, and never waiting on a FIFO put in the journal's place.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        err = errno == ENOENT
                  ? "ovenlark: --report: there is no journal at " + where
                  : "ovenlark: --report: cannot open the journal " + where + ": " + std::strerror(errno);
        return 2;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        err = "ovenlark: --report: the journal " + where + " is not a regular file";
        return 2;
    }
    // Rows that anyone could have written are no day's figures: the till
    // refuses such a journal, and so does its report.
    if (std::string wrong = othercouldwrite(st, where); !wrong.empty()) {
        close(fd);
        err = "ovenlark: --report: the journal " + where + " " + wrong;
        return 2;
    }
    figures f;
    f.day = day;
    catalogue cat;
    ledger led;
    if (onlyheaderstart(fd, st)) {
        // What a crash while the file was made can leave: the till makes it
        // whole at its next start, and until then the day has no sales.
        close(fd);
        seedfood(cat);
        resetledger(led);
        f.problem("the journal holds only the start of its header: no rows yet");
        out = render(f, where, led.totalcash);
        return 0;
    }
    replaycounts counts;
    std::string problem = replayday(fd, day, cat, led, counts, true, [&f](const replayed &r) { f.take(r); });
    close(fd);
    if (!problem.empty()) {
        err = "ovenlark: --report: the journal " + where + ": " + problem;
        return 2;
    }
    out = render(f, where, led.totalcash);
    return 0;
}

std::string periodreport(int fd, const std::string &path, std::string &out) {
    figures f;
    // Headed by the day of the close; a row of another date shows its date.
    f.day = localdate(time(nullptr));
    catalogue cat;
    ledger led;
    replayresult res = replay(fd, openperiod(), cat, led, [&f](const replayed &r) { f.take(r); });
    if (!res.problem.empty()) return res.problem;
    // The period may hold more than one day: its total is all of theirs.
    out = render(f, absolute(path), static_cast<double>(res.sums.net) / 100);
    return "";
}

int printout(const std::string &text, const char *what) {
    // A reader that has gone, as head leaves a pipe, is a failed write
    // (status 3), not a death by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) == 0) return 0;
    std::fprintf(stderr, "ovenlark: %s: cannot write to standard output: %s\n", what, std::strerror(errno));
    return 3;
}

int reportrun(commandline &cl) {
    std::string day = cl.argument ? cl.argument : localdate(time(nullptr));
    std::string out, err;
    int status = 2;
    if (!isdate(day)) {
        err = "ovenlark: --report: " + plain(day) + " is no date (give it as YYYY-MM-DD)";
    } else {
        std::string path = onejournal(cl, "--report", err);
        if (!path.empty()) status = dayreport(path, day, out, err);
    }
    if (status != 0) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return status;
    }
    return printout(out, "--report");
}

}  // namespace ovenlark
