// The day rebuilt from the journal: the rows are read as a stream, each is
// given to the day its run started on, and the chosen day's rows are played
// again on the seed catalogue and an empty ledger, as the live runs played
// them. Start-up rebuilds today with it; the end-of-day report reads a day.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "journal.h"
#include "ledger.h"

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

// The columns, found by name in the journal's header.
inline constexpr int jtime = journalfield("time"), jrun = journalfield("run"), jevent = journalfield("event"),
                     jserial = journalfield("serial"), jname = journalfield("name"),
                     jquantity = journalfield("quantity"), jamount = journalfield("amount"),
                     jpayment = journalfield("payment"), jcard = journalfield("card"),
                     jstock = journalfield("stock"), jnote = journalfield("note");
static_assert(jtime >= 0 && jrun >= 0 && jevent >= 0 && jserial >= 0 && jname >= 0 && jquantity >= 0 &&
                  jamount >= 0 && jpayment >= 0 && jcard >= 0 && jstock >= 0 && jnote >= 0,
              "a column the reader needs is not in the journal's header");

enum class verdict { applied, mismatched, skipped };

// What one row of the day came to.
struct replayed {
    const readrow &row;
    verdict how;
    std::string why;       // for a mismatched or skipped row
    bool nostart = false;  // its run has no start row: it counts by its own date
    double amount = 0;     // a sale's line amount, as the ledger added it
    std::string itemname;  // the name of the item a sale or delete found, or an add made
    int serial = 0, quantity = 0;
};

struct replaycounts {
    long skipped = 0;
    long mismatched = 0;
};

// The local date of the moment, as the journal writes dates: YYYY-MM-DD.
std::string localdate(long long unixseconds);
// Whether the text is a date of the calendar in that form.
bool isdate(const std::string &text);

// Reads the journal open at fd from its start and plays the day's rows on
// the catalogue (seeded first) and the ledger (emptied first). Each row of
// the day is told to the listener, when there is one. Returns a one-line
// reason when the file could not be read through, or, with needheader, when
// its first line is not the journal's header; empty when all was read.
std::string replayday(int fd, const std::string &day, catalogue &cat, ledger &led, replaycounts &counts,
                      bool needheader, const std::function<void(const replayed &)> &listener = nullptr);

// The day rebuilt at start-up, on a thread of its own while the loading bar
// shows. It touches only the shop's catalogue and ledger, which nothing
// else touches until finish; the journal's descriptor is only read.
struct dayresume {
    std::thread worker;
    replaycounts counts;
    std::string problem;
    std::exception_ptr failure;  // what the thread threw, such as bad_alloc
    dayresume() = default;
    dayresume(const dayresume &) = delete;
    dayresume &operator=(const dayresume &) = delete;
    ~dayresume();
};

// Starts rebuilding today into the catalogue and ledger; nothing when the
// journal is off.
void startresume(dayresume &r, const journal &j, catalogue &cat, ledger &led);
// Waits for it, then says on standard error what did not fit, once. Returns
// whether the day was rebuilt (and takes the seed's place).
bool finishresume(dayresume &r, const journal &j);

}  // namespace ovenlark
