#include "resume.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>

#include "terminal.h"
#include "text.h"

namespace ovenlark {

namespace {

// No row the till writes comes near this; a longer line is no row, and
// only its head is kept, so memory stays bounded whatever the file holds.
constexpr std::size_t longestrow = 4096;

// The file's lines, read in chunks from its start.
struct linereader {
    int fd;
    off_t offset = 0;
    char chunk[64 * 1024];
    std::size_t at = 0, filled = 0;
    int error = 0;

    // The next line without its line end; false at the end of the file.
    // ended tells whether it had a line end, overlong whether it was cut.
    bool next(std::string &line, bool &ended, bool &overlong) {
        line.clear();
        ended = overlong = false;
        bool any = false;
        for (;;) {
            if (at == filled) {
                ssize_t n = pread(fd, chunk, sizeof chunk, offset);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    if (n < 0) error = errno;
                    return any;
                }
                offset += n;
                at = 0;
                filled = static_cast<std::size_t>(n);
            }
            any = true;
            const char *start = chunk + at;
            const void *nl = std::memchr(start, '\n', filled - at);
            std::size_t take =
                nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - start) : filled - at;
            std::size_t room = longestrow - std::min(line.size(), longestrow);
            if (take > room) overlong = true;
            line.append(start, std::min(take, room));
            at += take;
            if (nl) {
                ++at;
                ended = true;
                return true;
            }
        }
    }
};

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

// Plays one row of the day; fills in what it came to.
void play(replayed &r, catalogue &cat, ledger &led) {
    const readrow &row = r.row;
    const std::string &event = row.event();
    auto skip = [&](std::string why) {
        r.how = verdict::skipped;
        r.why = std::move(why);
    };
    auto mismatch = [&](const std::string &what) {
        r.how = verdict::mismatched;
        r.why += (r.why.empty() ? "" : "; ") + what;
    };
    if (event == "start" || event == "end" || event == "backup" || event == "login" ||
        event == "wrongpassword")
        return;
    bool sale = event == "sale", add = event == "add";
    if (!sale && !add && event != "delete") return skip("an unknown event");
    if (!wholenumber(row.field(jserial), r.serial)) return skip("its serial is no whole number");
    node *item = findfood(cat, r.serial);
    const std::string name = unguardformula(row.field(jname));
    if (add) {
        float price;
        if (!wholenumber(row.field(jquantity), r.quantity)) return skip("its quantity is no whole number");
        if (!pricefield(row.field(jamount), price)) return skip("its price is no price");
        // As the add dialog takes a name, so that no journal puts on the
        // screens what no keeper could have typed.
        if (name.empty() || namefield(name) != name) return skip("its name is not one an item can have");
        if (item) return skip("an add of serial " + std::to_string(r.serial) + ", which is already there");
        insertend(cat, r.serial, name.c_str(), r.quantity, price);
        r.itemname = name;
        return;
    }
    if (!item) return skip("a " + event + " of serial " + std::to_string(r.serial) + ", which is not there");
    r.itemname = item->name;
    if (!sale) {
        if (name != item->name) mismatch("the name differs");
        deletefood(cat, r.serial);
        return;
    }
    int stock;
    const std::string &payment = row.field(jpayment), &card = row.field(jcard);
    if (!wholenumber(row.field(jquantity), r.quantity)) return skip("its quantity is no whole number");
    if (!wholenumber(row.field(jstock), stock)) return skip("its stock is no whole number");
    if (!(payment == "cash" && card.empty()) && !(payment == "card" && cardfield(card)))
        return skip("its payment is neither cash nor a card");
    // No till wrote such a sale. (Version 1.0.0 did sell negative
    // quantities; those are replayed as it counted them.)
    if (r.quantity == 0 || !stockcanhold(*item, r.quantity) || !amountcanhold(*item, r.quantity))
        return skip("a sale the till refuses");
    // Recomputed exactly as the live sale computed it.
    std::string amount = money(lineamount(*item, r.quantity));
    r.amount = static_cast<double>(lineamount(*item, r.quantity));
    if (name != item->name) mismatch("the name differs");
    if (amount != row.field(jamount))
        mismatch("amount " + row.field(jamount) + " written, " + amount + " replayed");
    if (payment == "card")
        recordcard(led, cat, *item, r.quantity, "****" + card);
    else
        recordcash(led, cat, *item, r.quantity);
    if (item->quantity != stock)
        mismatch("stock " + row.field(jstock) + " written, " + std::to_string(item->quantity) + " replayed");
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

std::string replayday(int fd, const std::string &day, catalogue &cat, ledger &led, replaycounts &counts,
                      bool needheader, const std::function<void(const replayed &)> &listener) {
    seedfood(cat);
    resetledger(led);
    counts = {};
    auto reader = std::make_unique<linereader>();
    reader->fd = fd;
    std::string line, prevday;
    bool ended, overlong;
    readrow row;
    // The day each run belongs to: the date of its start row.
    std::unordered_map<std::string, std::string> rundays;
    // Either form's header, without its line end; rows are read in its columns.
    const std::string oldhead(oldheader, sizeof oldheader - 2),
        chainedhead(chainedheader, sizeof chainedheader - 2);
    journalform form = journalform::old;
    bool first = true;
    while (reader->next(line, ended, overlong)) {
        ++row.line;
        if (first) {
            first = false;
            if ((line == oldhead || line == chainedhead) && ended) {
                form = line == oldhead ? journalform::old : journalform::chained;
                continue;
            }
            if (needheader) return "its first line is not the journal's header";
        }
        bool fit = splitrow(line, row.fields, form) && ended && !overlong;
        bool stamped = isstamp(row.time());
        auto known = rundays.find(row.run());
        std::string rowday;
        bool nostart = known == rundays.end();
        if (!nostart) {
            rowday = known->second;
        } else if (fit && stamped && !row.run().empty() && row.event() == "start") {
            rowday = rundays[row.run()] = row.time().substr(0, 10);
            nostart = false;
        } else {
            // A run without its start row counts by its own date; a row
            // with no date at all goes with the row before it.
            rowday = stamped ? row.time().substr(0, 10) : prevday;
        }
        prevday = rowday;
        if (rowday != day) continue;
        const char *unfit = !ended     ? "torn: the file ends inside it"
                            : overlong ? "longer than any row"
                            : !fit     ? "torn or edited: it does not fit the journal's columns"
                            : !stamped || row.run().empty() ? "torn or edited: no time or no run"
                                                            : nullptr;
        replayed r{row, unfit ? verdict::skipped : verdict::applied, unfit ? unfit : "", nostart, 0, "", 0,
                   0};
        if (!unfit) play(r, cat, led);
        if (r.how == verdict::skipped) ++counts.skipped;
        if (r.how == verdict::mismatched) ++counts.mismatched;
        if (listener) listener(r);
    }
    if (reader->error) return std::string("cannot read it: ") + std::strerror(reader->error);
    if (first && needheader) return "its first line is not the journal's header";
    return "";
}

dayresume::~dayresume() {
    if (worker.joinable()) worker.join();
}

void startresume(dayresume &r, const journal &j, catalogue &cat, ledger &led) {
    if (j.fd < 0) return;
    int fd = j.fd;
    std::string today = localdate(time(nullptr));
    // Every signal goes to the main thread, whose handlers give the terminal
    // back; this one only reads the file and builds the day.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    r.worker = std::thread([&r, fd, today, &cat, &led] {
        try {
            r.problem = replayday(fd, today, cat, led, r.counts, false);
        } catch (...) {
            r.failure = std::current_exception();
        }
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool finishresume(dayresume &r, const journal &j) {
    if (!r.worker.joinable()) return false;
    r.worker.join();
    if (r.failure) std::rethrow_exception(r.failure);
    if (!r.problem.empty()) {
        warn("ovenlark: journal " + j.path + ": " + r.problem + "; the day resumed from what was read");
    } else if (r.counts.skipped || r.counts.mismatched) {
        warn("ovenlark: journal " + j.path + ": the day resumed with " + std::to_string(r.counts.skipped) +
             " row(s) skipped and " + std::to_string(r.counts.mismatched) +
             " mismatched; ovenlark --report lists them");
    }
    return true;
}

}  // namespace ovenlark
