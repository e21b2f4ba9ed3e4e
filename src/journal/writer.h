// The sales journal: one CSV line for every event of the run, each line
// written whole in one append, chained to the row before it, and every
// sale, add and delete on disk before its success screen shows. One running
// till owns the file: it holds an exclusive lock on it for its whole run.
// What the keeper and an accountant rely on.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "console/files.h"
#include "journal/close.h"
#include "journal/format.h"

namespace ovenlark {

struct journal {
    volatile sig_atomic_t fd = -1;  // -1: the journal is off
    std::string path;
    std::string version;                  // for the start row of a journal made again
    char run[17] = {0};                   // this run's id
    volatile sig_atomic_t utcoffset = 0;  // seconds east of UTC, for the signal path
    int failures = 0;                     // writes or syncs that failed
    // Another till's journal, or another journal, took the path: this run's
    // rows go nowhere from then on, so that two tills never share a file.
    bool lost = false;
    // Root's owner commands (a void, a close) may write a journal another
    // user owns; the till itself never does.
    bool anyowner = false;
    // The owner's command that opened it ("void", "close"), or none for the
    // till. Such a command never makes a journal, and before each row it
    // checks again, on the folder's descriptor kept here, that the name
    // still holds the file it opened and locked.
    const char *ownercommand = nullptr;
    int folder = -1;       // the journal's folder, for an owner's command
    std::string name;      // the journal's last name in that folder
    bool vialink = false;  // the name was a link (the user's own or root's) when opened
    const filecalls *fs = &systemfiles();
    journalform form = newestform;  // the columns the file's header names
    std::string lasttime;           // the time the last rows were made with
    chainlink head;  // the last whole row's link (chained form), known at open from the file's tail
    // The signal path's end row after its time field, up to the signal's
    // name, and what follows the name up to seq: made ready when the
    // journal is opened or made again, so the handler only copies.
    char signaltail[64] = {0};
    char signalrest[32] = {0};
    // The till's rows that could not be written yet (a full disk, a
    // file-size limit, a failed sync), in order: their whole lines, chained
    // on from head, to be written before the next row, at exit, or by the
    // signal path as they stand. Changed only while signals wait.
    std::string held;
    long heldrows = 0;
    chainlink heldhead;    // the last held row's link
    bool holding = false;  // rows are held since a failure, which was told once
    // What the last good sync made stay: the file's size (-1: not known
    // yet, the size the first write finds) and its last row's link; and the
    // rows written since, to write again should a sync fail.
    off_t synced = -1;
    chainlink syncedhead;
    std::string unsynced;
    long unsyncedrows = 0;
    // What a carry holds when the journal is emptied and a signal ends the
    // till before a row could make it again: the Z number and grand total
    // (cents) it started from, and the last receipt number; -1 until the
    // till sets them. Plain numbers, for the signal path.
    volatile long long signalz = -1, signalgrandtotal = 0, signalreceipt = 0;
    // The rows written late, for the end row: how many, and the times of
    // the first and the last of them.
    long laterows = 0;
    std::string latefrom, lateto;
    // How the till carries an earlier file on into the one it makes again
    // after a deletion, a move or an emptying: fills the carry's figures
    // from the earlier file, still open at fd in its form (its rows gone
    // when emptied), and names the catalogue its item rows give, as it
    // stood before the rows still to come (pending: held, or being
    // written), which follow the carry. The writer fills what it
    // continues. Unset or false: a start row alone.
    std::function<bool(int fd, journalform form, bool emptied, const std::vector<journalrow> &pending,
                       carryfigures &c, const catalogue *&cat)>
        carrier;

    journal() = default;
    // It owns the descriptor, and a signal handler may point at it.
    journal(const journal &) = delete;
    journal &operator=(const journal &) = delete;
    ~journal();
};

// Opens the journal at the path and takes its run lock for the whole run,
// without waiting: a journal another till holds is refused. A missing one
// is made whole (0600, in its missing folders, 0700), as is one that holds
// only the start of a header, but never for an owner's command, which
// refuses both. Every step works from the folder's descriptor, and no link
// planted at the name is written through. A file that is not a journal, or
// that someone other than the user or root owns or could write, is refused
// and left alone; so is one found in its place when it is made again.
// Returns a one-line complaint, or empty.
std::string openjournal(journal &j, const std::string &path);
void closejournal(journal &j);

// The last four digits of the card number, as %d shows it, without a sign.
std::string lastfour(int cardno);
// A time as local ISO 8601 with milliseconds and the UTC offset; safe in a
// signal handler. Writes 29 characters and a NUL into out.
void isotime(char *out, long long unixms, long utcoffset);

// The events. Each returns false when it could not be written; the reason
// has gone to standard error then.
bool journalstart(journal &j, const char *version);
// A sale's card is none for cash; for a card, its last four digits
// (lastfour), or empty when the shop's own terminal took it.
bool journalsale(journal &j, int serial, const char *name, int quantity, const std::string &amount,
                 const std::optional<std::string> &card, int stock);
bool journaladd(journal &j, int serial, const char *name, int quantity, float price);
bool journaldelete(journal &j, int serial, const char *name);
bool journalbackup(journal &j, const std::string &total, const std::string &note);
bool journalend(journal &j, const std::string &note);
// The opening catalogue, one item row each in table order, in one write
// and one sync.
bool journalitems(journal &j, const catalogue &cat);
// A successful admin login (ok), or one wrong password; not synced.
bool journallogin(journal &j, bool ok);

// A void: the order as it was sold; the row carries it with the opposite
// sign. One write and one sync.
struct voidentry {
    long long order = 0;  // the voided order's number, as admin choice 8 numbers the day's orders
    int serial = 0;
    std::string name;
    int quantity = 0;          // as sold
    std::string amount;        // as sold, "240.46"
    bool card = false;         // paid by card
    std::string lastfour;      // the card's, for a card order; empty when the shop's terminal took it
    std::optional<int> stock;  // the item's stock after the void gave it back; none when it is gone
    std::string reason;
    long long receipt = 0;  // the voided order's receipt; 0 none
};
bool journalvoid(journal &j, const voidentry &v);

// A close (Z): its figures, written in whole cents; the row's link and
// time are filled in once it is written, so that no caller reads the file
// back to learn them.
bool journalclose(journal &j, zfigures &z);

// The events below need the newest form's columns. An older journal has
// none for them: each is refused there, with a line that says to rotate it
// into the newest form (--close --rotate), rather than written half.
bool newestonly(journal &j, const char *what);

// A file that follows an earlier one: its start row (whose note names the
// chain it continues), its carry row and the catalogue's item rows, in one
// write and one sync.
bool journalcarry(journal &j, const carryfigures &c, const catalogue &cat);
// What a file that follows the one open at fd, of the form given, whose
// last whole row is head, continues: that row's link, or for the oldest
// form, which has no chain, the SHA-256 of its bytes and its count of lines.
continuation continuesfrom(const filecalls &fs, int fd, journalform form, const chainlink &head);

// A receipt's payment: one sale row for each of its lines, as journalsale
// writes it with the receipt's number, then its payment row (the number,
// the total, how it was paid, the card's, the cash given, the count of
// lines), in one write and one sync. Its sale rows count only with it.
struct saleline {
    int serial = 0;
    std::string name;
    int quantity = 0;
    std::string amount;  // the line's, "240.46"
    int stock = 0;       // the item's stock after it
};
struct receiptpayment {
    long long receipt = 0;  // gapless for a till, from 1
    std::vector<saleline> lines;
    std::string total;                // the sum of the lines' amounts
    std::optional<std::string> card;  // as journalsale's
    std::string given;                // the cash given; empty when it was not asked
};
bool journalpayment(journal &j, const receiptpayment &p);
// A receipt printed again (copy), or one that could not be printed
// (printfail, with why); neither is synced, since no figure changes.
bool journalcopy(journal &j, long long receipt);
bool journalprintfail(journal &j, long long receipt, const std::string &why);
// A new price and rate for an item: later sales use them. Synced.
struct pricechange {
    int serial = 0;
    std::string name;
    float oldprice = 0, newprice = 0;
    int oldvat = -1, newvat = -1;  // hundredths of a percent; -1 none
};
bool journalprice(journal &j, const pricechange &c);
// An X: the open period's figures as the till showed them (net to
// expected, and taxes; z is the Z that will close it). Not synced.
bool journalx(journal &j, const zfigures &x);
// The voids of a whole receipt, in one write and one sync.
bool journalvoids(journal &j, const std::vector<voidentry> &voids);

// Makes the journal the one a fatal signal notes its end in. Its held
// rows are written first, in one write from memory made ready, and its
// end row links after them; when they cannot be, the end row links to the
// file's last row and the held rows are lost with the process.
void journalonsignal(journal *j);

// The most rows the till holds for a journal that cannot be written; the
// end row may go past it.
inline constexpr long mostheld = 10000;
// Whether a sale may be made: fewer than mostheld rows are held, after the
// held ones have been tried again.
bool journalhasroom(journal &j);
// Writes the rows still unwritten to fd (standard error at exit), in the
// journal's form, after one line that says what they are. Returns how many.
long journalleftover(journal &j, int fd);

}  // namespace ovenlark
