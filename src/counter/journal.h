// The sales journal: one CSV line for every event of the run, each line
// written whole in one append under an exclusive lock that every till
// sharing the file takes, and every sale, add and delete on disk before its
// success screen shows. What the keeper, an accountant or a second till
// rely on.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "files.h"

namespace ovenlark {

struct journal {
    volatile sig_atomic_t fd = -1;  // -1: the journal is off
    std::string path;
    std::string version;                  // for the start row of a journal made again
    char run[17] = {0};                   // this run's id
    volatile sig_atomic_t utcoffset = 0;  // seconds east of UTC, for the signal path
    int failures = 0;                     // writes or syncs that failed
    const filecalls *fs = &systemfiles();
    // The signal path's end row after its time field, up to the signal's
    // name: made ready when the journal is opened, so the handler only copies.
    char signaltail[64] = {0};

    journal() = default;
    // It owns the descriptor, and a signal handler may point at it.
    journal(const journal &) = delete;
    journal &operator=(const journal &) = delete;
    ~journal();
};

// The columns after the first two, which the journal fills itself: time and run.
struct journalrow {
    std::string event, serial, name, quantity, amount, payment, card, stock, note;
};

// The header, written out once; the column table below must match it.
inline constexpr char journalheader[] =
    "time,run,event,serial,name,quantity,amount,payment,card,stock,note\n";

struct journalcolumn {
    std::string_view name;
    std::string journalrow::*field;
    bool text;  // typed by a person: kept from reading as a formula
};
inline constexpr journalcolumn journalcolumns[] = {
    {"event", &journalrow::event, false},   {"serial", &journalrow::serial, false},
    {"name", &journalrow::name, true},      {"quantity", &journalrow::quantity, false},
    {"amount", &journalrow::amount, false}, {"payment", &journalrow::payment, false},
    {"card", &journalrow::card, false},     {"stock", &journalrow::stock, false},
    {"note", &journalrow::note, true},
};

// Whether the header is "time,run," and then the table's names, in order.
constexpr bool headermatchescolumns() {
    std::string_view header(journalheader, sizeof journalheader - 1);
    std::string_view lead = "time,run,";
    if (header.substr(0, lead.size()) != lead) return false;
    std::size_t at = lead.size();
    for (const journalcolumn &c : journalcolumns) {
        if (header.substr(at, c.name.size()) != c.name) return false;
        at += c.name.size();
        if (at >= header.size()) return false;
        char sep = &c == &journalcolumns[std::size(journalcolumns) - 1] ? '\n' : ',';
        if (header[at++] != sep) return false;
    }
    return at == header.size();
}
static_assert(headermatchescolumns(), "journalheader and journalcolumns disagree");

// The place of a column in a whole row, as the header names it; -1 for a
// name the header lacks. A reader finds its columns by name through this.
constexpr int journalfield(std::string_view name) {
    // A plain loop: the library's find is not a constant expression in
    // every build (the sanitizers').
    std::size_t at = 0;
    for (int place = 0; journalheader[at] != '\0'; ++place) {
        std::size_t end = at;
        while (journalheader[end] != ',' && journalheader[end] != '\n') ++end;
        if (std::string_view(journalheader + at, end - at) == name) return place;
        if (journalheader[end] == '\n') return -1;
        at = end + 1;
    }
    return -1;
}
// How many fields a whole row has: one more than the header's commas.
constexpr int headerfields() {
    int fields = 1;
    for (char ch : journalheader) fields += ch == ',';
    return fields;
}
inline constexpr int journalfields = headerfields();

// A row after its time field: ",run,event,...,note\n", each field as CSV has it.
std::string journaltail(const char *run, const journalrow &row);

// Opens the journal at the path, creating it 0600 (and its missing folders,
// 0700) when it is not there. A file that is not a journal, or that someone
// other than the user or root owns or could write, is refused and left
// alone; so is one found in its place when it is made again. Returns a
// one-line complaint, or empty.
std::string openjournal(journal &j, const std::string &path);
void closejournal(journal &j);

// One field as RFC 4180 has it: quoted when it holds a comma, a quote, CR
// or LF, with its quotes doubled.
std::string csvfield(const std::string &text);
// A text field that a spreadsheet would take as a formula (it starts with
// = + - @ tab or CR, after any apostrophes) gets one more leading apostrophe;
// unguardformula takes exactly that one off again.
std::string guardformula(const std::string &text);
std::string unguardformula(const std::string &text);
// The last four digits of the card number, as %d shows it, without a sign.
std::string lastfour(int cardno);
// A time as local ISO 8601 with milliseconds and the UTC offset; safe in a
// signal handler. Writes 29 characters and a NUL into out.
void isotime(char *out, long long unixms, long utcoffset);

// The events. Each returns false when it could not be written; the reason
// has gone to standard error then.
bool journalstart(journal &j, const char *version);
bool journalsale(journal &j, int serial, const char *name, int quantity, const std::string &amount,
                 std::optional<int> cardno, int stock);
bool journaladd(journal &j, int serial, const char *name, int quantity, float price);
bool journaldelete(journal &j, int serial, const char *name);
bool journalbackup(journal &j, const std::string &total, const std::string &note);
bool journalend(journal &j, const std::string &note);

// Makes the journal the one a fatal signal notes its end in.
void journalonsignal(journal *j);

}  // namespace ovenlark
