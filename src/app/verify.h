// ovenlark --verify: the journal's chain checked row by row, and the head
// that a close printed, when one is given, found in it.
#pragma once

#include <string>

#include "console/files.h"

namespace ovenlark {

// Verifies the journal at the path, read-only and without a lock. head is
// the --head text (SEQ:HEX), or null. Returns the exit status: 0 with the
// verdict in out (intact, or made by an older version), 1 with the first
// break in out, 2 with one line in err (no journal, not a journal, a bad
// head). Every read goes through fs.
int verifyjournal(const std::string &path, const char *head, std::string &out, std::string &err,
                  const filecalls &fs = systemfiles());

}  // namespace ovenlark
