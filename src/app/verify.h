// ovenlark --verify: the journal's chain checked row by row, and the head
// that a close printed, when one is given, found in it.
#pragma once

#include <string>

#include "console/files.h"
#include "journal/chain.h"
#include "journal/close.h"

namespace ovenlark {

// Verifies the journal at the path, read-only and without a lock. head is
// the --head text (SEQ:HEX), or null. Returns the exit status: 0 with the
// verdict in out (intact, or made by an older version), 1 with the first
// break in out, 2 with one line in err (no journal, not a journal, a bad
// head). Every read goes through fs.
// When v is given, it tells what the file begins and ends with, for the
// link between a journal's files.
struct verifiedfile {
    bool headanywhere = false;  // the head may be in another file: not seeing it here is no break
    bool headseen = false;
    chainlink first, last;  // the link the chain starts from, and the last row's
    bool carried = false;   // its second row is a carry, which continues this
    continuation continues;
    long long carryz = 0;
    carryfigures carry;  // the carry's figures, when carried
    continuation end;    // for a file of the oldest form: its SHA-256 and lines
};
int verifyjournal(const std::string &path, const char *head, std::string &out, std::string &err,
                  const filecalls &fs = systemfiles(), verifiedfile *v = nullptr);

// Verifies the journal at the path and each of its archives in order: each
// file's chain, and that each file's carry continues the file before it.
// As verifyjournal, the head found in any of them; with no archives, the
// same as verifyjournal.
int verifyjournals(const std::string &path, const char *head, std::string &out, std::string &err,
                   const filecalls &fs = systemfiles());

}  // namespace ovenlark
