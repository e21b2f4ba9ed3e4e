// The rotation at a close: the closed journal moved aside as an archive
// and a new one begun that carries on its Z number, grand total, receipt
// number, chain and catalogue; and the rotation a crash left undone,
// finished before any other row.
#pragma once

#include <string>

#include "console/files.h"
#include "journal/close.h"
#include "journal/writer.h"

namespace ovenlark {

// Rotates the journal j, open for an owner's command, after the close z:
// written in j already (closehere false), or to be written as the new
// file's first row after its carry and items (closehere true, for a file
// of the oldest form, which has no columns for a close). Returns the
// complaint, or empty.
std::string rotateclosed(journal &j, zfigures &z, bool closehere);

// Finishes what a rotation left undone at the journal at the path: a last
// row that is a close that rotates, whose file is still at the name, or an
// archive not yet made read-only. A journal that cannot be opened for it
// (missing, in use, another user's when anyowner is false) has nothing to
// finish here. Returns the complaint when the rotation cannot be finished,
// or empty.
std::string finishrotation(const std::string &path, bool anyowner, const filecalls &fs = systemfiles());

}  // namespace ovenlark
