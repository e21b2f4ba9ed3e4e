// The sales journal: one CSV line for every event of the run, each line
// written whole in one append, and every sale on disk before its success
// screen shows. What the keeper, an accountant or a second till rely on.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace ovenlark {

// The calls the journal makes on its file, so that tests can fail them.
struct journalfs {
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*fdatasync)(int fd);
};
const journalfs &systemjournalfs();

struct journal {
    int fd = -1;  // -1: the journal is off
    std::string path;
    char run[17] = {0};  // this run's id
    long utcoffset = 0;  // seconds east of UTC, found at start-up
    bool torn = false;   // a write was cut short: start the next on a new line
    int failures = 0;    // writes or syncs that failed
    const journalfs *fs = &systemjournalfs();
};

inline constexpr char journalheader[] =
    "time,run,event,serial,name,quantity,amount,payment,card,stock,note\n";

// Opens the journal at the path, creating it (and its missing folders, 0700)
// when it is not there. Returns a one-line complaint, or empty.
std::string openjournal(journal &j, const std::string &path);
void closejournal(journal &j);

// The folder a path names a file in: "." for a bare name.
std::string folderof(const std::string &path);

// One field as RFC 4180 has it: quoted when it holds a comma, a quote, CR
// or LF, with its quotes doubled.
std::string csvfield(const std::string &text);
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
bool journaladd(journal &j, int serial, const char *name, int quantity, const std::string &price);
bool journaldelete(journal &j, int serial, const char *name);
bool journalbackup(journal &j, const std::string &total, const std::string &note);
bool journalend(journal &j, const std::string &note);

// Makes the journal the one a fatal signal notes its end in.
void journalonsignal(journal *j);

}  // namespace ovenlark
