// The day rebuilt from the journal: the rows are read as a stream, grouped
// into days (the runs started on one local date between two closes), and the
// days in scope are played again on their opening catalogue and an empty
// ledger, as the live runs played them. Start-up rebuilds today with it; the
// report, the void, the close and the catalogue read a date or the open
// period.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "counter/ledger.h"
#include "journal/values.h"
#include "journal/writer.h"

namespace ovenlark {

// One row as read: its fields with the CSV quoting undone, and the text
// fields with the one apostrophe off that the journal put on them.
struct readrow {
    long line = 0;  // in the file; the header is line 1
    std::vector<std::string> fields;
    const std::string &field(int column) const;
    const std::string &time() const { return field(0); }
    const std::string &run() const { return field(1); }
    const std::string &event() const { return field(2); }
};

// The columns, found by name in the journal's header. Both headers begin
// with these eleven; the chained one goes on with the rest (empty in a row
// of the older header).
inline constexpr int jtime = journalfield("time"), jrun = journalfield("run"), jevent = journalfield("event"),
                     jserial = journalfield("serial"), jname = journalfield("name"),
                     jquantity = journalfield("quantity"), jamount = journalfield("amount"),
                     jpayment = journalfield("payment"), jcard = journalfield("card"),
                     jstock = journalfield("stock"), jnote = journalfield("note");
static_assert(jtime >= 0 && jrun >= 0 && jevent >= 0 && jserial >= 0 && jname >= 0 && jquantity >= 0 &&
                  jamount >= 0 && jpayment >= 0 && jcard >= 0 && jstock >= 0 && jnote >= 0,
              "a column the reader needs is not in the journal's header");
// Rows of every chained form are read laid out as the newest form's.
constexpr int chainedcolumn(const char *name) { return journalfield(newestform, name); }
inline constexpr int jorder = chainedcolumn("order"), jvat = chainedcolumn("vat"), jz = chainedcolumn("z"),
                     jnet = chainedcolumn("net"), jnetcash = chainedcolumn("netcash"),
                     jnetcard = chainedcolumn("netcard"), jvoids = chainedcolumn("voids"),
                     jvoidsum = chainedcolumn("voidsum"), jfloat = chainedcolumn("float"),
                     jexpected = chainedcolumn("expected"), jcounted = chainedcolumn("counted"),
                     jdifference = chainedcolumn("difference"), jgrandtotal = chainedcolumn("grandtotal"),
                     jreceipt = chainedcolumn("receipt"), jgiven = chainedcolumn("given"),
                     jsales = chainedcolumn("sales"), jtaxes = chainedcolumn("taxes"),
                     jcontinues = chainedcolumn("continues"), joldamount = chainedcolumn("oldamount"),
                     joldvat = chainedcolumn("oldvat"), jseq = chainedcolumn("seq"),
                     jchain = chainedcolumn("chain");

enum class verdict { applied, mismatched, skipped };

// What one row in scope came to.
struct replayed {
    const readrow &row;
    verdict how;
    std::string why;       // for a mismatched or skipped row
    bool nostart = false;  // its run has no start row: it counts by its own date
    bool newday = false;   // the row opens a day: catalogue and ledger were reset before it
    bool torn = false;     // a power cut's torn line: skipped, a note and never a problem
    long long cents = 0;   // a sale's line amount, a void's (negative) one, in cents as the ledger took them
    std::string itemname;  // the name of the item a sale, void or delete found, or an add or item made
    int serial = 0, quantity = 0;
    int vat = -1;   // a sale's or void's rate, hundredths of a percent; -1 none
    int order = 0;  // a sale's number in its day, a void's own; the voided order's in voided
    int voided = 0;

    replayed(const readrow &r, verdict h, std::string w, bool n)
        : row(r), how(h), why(std::move(w)), nostart(n) {}
};

// Sums in whole cents over the applied sales and voids told: each line's
// cents as the ledger took them, so that the report and the Z show what
// admin choice 1 shows and what the rows add up to.
struct takings {
    long long net = 0, cash = 0, card = 0;  // net of voids
    long voids = 0;
    long long voidsum = 0;  // 0 or negative
};

struct replaycounts {
    long skipped = 0;     // every row not applied, torn ones and bad run ids included
    long mismatched = 0;  // applied, but a written figure differs from the replayed one
    long torn = 0;        // of the skipped: a line the file ends inside, or cut short
};

// Which rows are told and played: every day of a date (before and after
// its closes), the open period (every row after the last close), or the
// period that close Z closed (the rows after the close before it, up to it).
struct scope {
    bool open = false;
    std::string date;  // YYYY-MM-DD, when neither open nor z nor every
    long long z = 0;
    // The rows of this run are left out: the till's own start row, written
    // before its resume reads the file, begins no day.
    std::string ownrun;
    bool every = false;      // every row of the file
    bool checkchain = true;  // false: the caller checks the chain itself
};
inline scope dayscope(const std::string &date) { return {false, date, 0, "", false}; }
inline scope openperiod() { return {true, "", 0, "", false}; }
inline scope zperiod(long long z) { return {false, "", z, "", false}; }
inline scope wholefile() { return {false, "", 0, "", true, false}; }

struct replayresult {
    std::string problem;   // the file could not be read through, or is not a journal; empty when all was read
    bool chained = false;  // the file's header is one of a chained form
    long days = 0;         // days with rows in scope
    std::string lastday;   // the date of the last of them, empty when none
    // The catalogue and ledger passed in hold the last day in scope as it
    // ended, even when a close came after it (the close's own reset waits
    // for the next day to begin). A new day starts from the catalogue
    // file, or the seed, when none is there or begun is false.
    bool closedafter = false;  // a close came after the last day in scope
    bool begun = false;        // a day in scope that no close has followed yet
    long long lastz = 0;       // the last close's in the file: Z number, 0 none
    long long grandtotal = 0;  // and its grand total, in cents
    // The sales and voids after the last close that are not in scope, in
    // cents as their rows wrote them: a till's earlier days of the period.
    long long periodbefore = 0;
    long long lastreceipt = 0;  // the last receipt number in the file (payment and carry rows), 0 none
    long long headseq = 0;      // the last whole row's seq, and its chain ("" in the older format)
    std::string headchain;
    long chainbreak = 0;  // the first line where the chain breaks (in a Z's period, from its start); 0 none
    bool norows = false;  // the file is empty, or holds only the start of a header
    // For a Z's period: the close row's line (0 when there is no such Z)
    // and its fields.
    long zline = 0;
    std::vector<std::string> zrow;
    replaycounts counts;  // over the rows told
    // Each close, told with the whole period before it, whose figures that
    // period's rows do not give: its line and what differs ("Z 1 says net
    // 781.22; its rows give 921.68"). The close's row is told as a mismatch.
    std::vector<std::pair<long, std::string>> wrongz;
    takings sums;  // over the rows told
};

// The figures a close of the period the replay read would have: the next
// Z number, the period's sums, the opening float and the cash expected.
zfigures periodz(const replayresult &res, long long openingfloat);

// Reads the journal open at fd from its start and plays the rows in scope
// on the catalogue and the ledger; each row in scope is told to the
// listener, when there is one. An empty file, or one holding only the start
// of a header (NULs after it included), is a journal with no rows. Every
// whole row is played, whatever its chain; every other line is skipped
// (and told, with its reason). The file is read through fs.
replayresult replay(int fd, const scope &which, catalogue &cat, ledger &led,
                    const std::function<void(const replayed &)> &listener = nullptr,
                    const filecalls &fs = systemfiles());

// The older call: a date's rows, with counts. Returns the one-line
// problem (a first line that is no header is one, needheader or not).
std::string replayday(int fd, const std::string &day, catalogue &cat, ledger &led, replaycounts &counts,
                      bool needheader, const std::function<void(const replayed &)> &listener = nullptr);

// The day rebuilt at start-up, on a thread of its own while the loading bar
// shows. It touches only the shop's catalogue and ledger, which nothing
// else touches until finish; the journal's descriptor is only read. When no
// thread can be made, finish replays on the calling thread.
struct dayresume {
    std::thread worker;
    bool pending = false;  // no thread could be made: finish does the work
    int fd = -1;
    catalogue *cat = nullptr;
    ledger *led = nullptr;
    scope today;
    replayresult result;
    std::exception_ptr failure;  // what the thread threw, such as bad_alloc
    dayresume() = default;
    dayresume(const dayresume &) = delete;
    dayresume &operator=(const dayresume &) = delete;
    ~dayresume();
};

// Starts rebuilding today into the catalogue and ledger; nothing when the
// journal is off.
void startresume(dayresume &r, const journal &j, catalogue &cat, ledger &led);
// Waits for it, then says on standard error what did not fit, once, in one
// line each. Returns whether today's day has begun (result.begun): the
// catalogue and ledger then hold it; otherwise a new day starts.
bool finishresume(dayresume &r, const journal &j);

}  // namespace ovenlark
