// The till's start, apart from the command line: the process readied, the
// settings read, the journal opened, the day's catalogue taken, then the run.
#pragma once

#include "counter/settings.h"
#include "counter/shop.h"

namespace ovenlark {

// Readies the process for a secret (no core dump, the standard descriptors
// open, out of memory and a stray exception ending with the terminal given
// back) and reads the settings. Returns 0, or the status to end with after
// its line on standard error.
int readysettings(settings &set);

// The receipts' settings, as the till and the owner's commands use them.
void takereceipts(receiptsetup &to, const settings &set);

// The till on those settings, from its journal to the farewell. Returns the
// exit status.
int runtill(settings &set);

}  // namespace ovenlark
