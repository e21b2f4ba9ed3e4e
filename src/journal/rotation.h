// A rotating close's file steps: the closed journal moved aside as an
// archive in its folder, and a new journal, begun with a carry row, put at
// its name. Every step is taken from the folder's descriptor an owner's
// command keeps, through the file calls, in the order PostgreSQL's
// durable_rename keeps, so that at every moment the journal's name holds
// either the old file or the new one whole.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "journal/close.h"
#include "journal/reader.h"
#include "journal/writer.h"

namespace ovenlark {

// The name a rotation writes the new journal under before it takes the
// journal's name: one per journal, so that a crash leaves one stale file at
// most, which the next rotation removes first.
std::string rotationtemp(const std::string &journalname);

// The fields of the file's last whole row (laid out as the newest form's),
// read from its tail; false when it has none.
bool lastwholerow(const filecalls &fs, int fd, std::vector<std::string> &fields);

// What a file of the oldest form is continued by: its bytes' SHA-256 and
// its count of lines, the header included. False when it cannot be read.
bool unchainedend(const filecalls &fs, int fd, continuation &c);

// Rotates the journal j, opened by an owner's command and locked: a new
// file gets the start, carry and item rows (and, when closehere, the close
// row of z itself, for an older file that has no columns for it), the old
// file's owner, group and mode, and is synced; the old file gets the
// archive's name (the close's date and z's number), the new one the
// journal's name, each synced in the folder; then the archive is made
// read-only. Each step checks first that the names still hold the files
// the close locked. Returns the complaint, or empty; on a failure before
// the new file has the journal's name, the folder is as it was, but for
// an archive link a crash may leave beside the journal, which the next
// rotation takes as its own.
std::string rotatefile(journal &j, const carryfigures &c, const catalogue &cat, zfigures &z, bool closehere);

// Makes the archive at the name in the folder read-only (0400), when its
// last whole row is the one the carry continues. Returns the complaint, or
// empty (also when the name holds no such archive).
std::string lockarchive(const filecalls &fs, int folder, const std::string &name, const continuation &from);

}  // namespace ovenlark
