// The one reader of the journal, for every tool that reads it: the resume
// at start-up, the report and its Z reprint, --verify, --close, --void and
// --catalogue. One read-only open with one trust rule, one rule for a file
// that holds only the start of a header, and one rule that tells each line
// after the header what it is:
//
// - a whole row: the form's count of fields, a row time, and in the
//   chained form a canonical seq (a whole number from 1, no leading zero)
//   and a 64-hex lowercase chain;
// - a torn line: a proper prefix of such a row (fewer fields, or a last
//   field that is a proper prefix of a chain), as a power cut leaves it.
//   The chain goes around it; it is a note, never a break;
// - a break: anything else. A line with the form's count and a chain but
//   a seq or time that is not canonical is an edit, never a tear.
//
// Every line is read through the file calls, so a test can fail any read;
// a CR before a line end is part of the line end.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/files.h"
#include "console/lines.h"
#include "journal/chain.h"
#include "journal/format.h"

namespace ovenlark {

// No row the till writes comes near this; a longer line is no row, and
// only its head is kept, so memory stays bounded whatever the file holds.
inline constexpr std::size_t longestrow = 4096;

// Whether the file's bytes (all of them) are only the start of a header of
// either form, without its line end, and NULs after it, as many as there
// are: what a crash while a journal is made can leave. Such a file, an
// empty one included, is a journal with no rows.
bool onlyheaderstart(std::string_view content);

// Opens the journal at the path for reading only, never waiting on a FIFO
// put in its place. A file that is not regular, or that someone other than
// the user or root owns or could write, is refused: its rows steer the
// figures. Root may read any user's own journal. what names the command
// ("--report") and where the file in a complaint. The descriptor, with st
// filled, or -1 with err set (missing tells that nothing is at the path).
int openreader(const filecalls &fs, const std::string &path, const char *what, const std::string &where,
               struct stat &st, std::string &err, bool *missing = nullptr);

enum class linekind { whole, torn, broken };

// One line after the header, read and told.
struct journalline {
    long line = 0;     // in the file; the header is line 1
    std::string text;  // without its line end
    bool ended = false;
    bool overlong = false;  // longer than any row: only its head is in text
    linekind kind = linekind::broken;
    journalform form = journalform::old;  // the form it was told in
    const char *why = "";                 // what a torn or broken line is
    chainlink link;                       // a whole row's, in the chained form
    // Its fields, quoting undone: filled by splitfields, or by the
    // classifier when the line has quotes.
    std::vector<std::string> fields;
    bool split = false;
    std::size_t count = 0;  // how many fields the line has, as far as it goes
    // The first fields as read, into text or fields.
    std::string_view time, run, event;
};

// Tells what the line (text, ended and overlong set) is in a journal of
// the form; fills kind, why, link, count and the first fields.
void classifyline(journalform form, journalline &l);
// Splits the line into its fields, unless the classifier did; a whole row
// of an older chained form is laid out as the newest form's (widenrow).
void splitfields(journalline &l);

// The journal's lines in order, from a descriptor open for reading.
struct journalreader {
    std::unique_ptr<linereader> lines = std::make_unique<linereader>();
    journalform form = newestform;
    bool norows = false;  // empty, or only the start of a header
    long line = 1;
};

// Reads the header. Empty when it is one (form set) or the file has no
// rows (norows set); else the one-line problem: "its first line is not the
// journal's header", or that it cannot be read.
std::string startreading(journalreader &r, const filecalls &fs, int fd);
// The next line, told; false at the end of the file or on a read error
// (readerror then tells it).
bool nextline(journalreader &r, journalline &l);
// The read error met, as "cannot read it: REASON"; empty when none.
std::string readerror(const journalreader &r);

// The last whole row of the journal of the form open at fd, by the one
// rule: a row with its line end, or a last line that lacks only that. Read
// from the file's last 64 KiB, or, when that holds none, from the whole
// file through the reader. False when it has none.
bool lastwholeline(const filecalls &fs, int fd, journalform form, journalline &out);

// The link a file's chain starts from: for a whole start row on its first
// line whose note names the chain it continues ("VERSION; continues
// SEQ:HEX") and whose seq follows that one, the earlier file's last row;
// otherwise seq 0 and 64 zeros. What the row continues goes to from.
chainlink chainstartof(journalline &first, continuation *from = nullptr);

}  // namespace ovenlark
