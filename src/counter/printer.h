// The receipt printer: bytes sent to a device, a file or a CUPS raw queue,
// never holding the till up for longer than a bound.
#pragma once

#include <string>
#include <string_view>

#include "console/files.h"

namespace ovenlark {

// A receipt_printer of cups:QUEUE names a CUPS queue; any other, a path.
inline constexpr char cupsprefix[] = "cups:";
// The program that queues a job, run by its full path.
inline constexpr char lppath[] = "/usr/bin/lp";

// Whether the text may name a CUPS queue: 1 to 127 letters, digits, "-",
// "_" and ".", so that it can never be read as an option of lp.
bool queuename(std::string_view name);

// Sends the bytes to where the setting names. A device or file is opened
// without following a link, without creating it and without blocking, and
// takes them all in one write or none: a full or stopped printer is a
// failure, never a wait. A queue gets them through lp -s -d QUEUE -o raw,
// run without a shell, in a fixed environment (PATH, LC_ALL=C, and the
// till's own CUPS_SERVER when it has one), with its output thrown away; it
// is waited for at most boundms, then left to be reaped later. Returns
// empty when the bytes were taken (by the device, or queued by lp), else
// one line saying why not.
std::string sendtoprinter(const filecalls &fs, const std::string &place, const std::string &bytes,
                          int boundms = 1000);

// Reaps the lp runs that ended after their bound; never waits. Returns how
// many are still running.
int reapprinters();

}  // namespace ovenlark
