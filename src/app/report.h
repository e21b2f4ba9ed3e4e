// The end-of-day report: a day's takings, sales, card payments, catalogue
// changes, hours, runs and problems, from the journal alone.
#pragma once

#include <string>

namespace ovenlark {

// The report of the day (YYYY-MM-DD) from the journal at the path, opened
// read-only. Returns the exit status: 0 with the report in out, or 2 with
// one line in err and nothing in out.
int dayreport(const std::string &path, const std::string &day, std::string &out, std::string &err);

}  // namespace ovenlark
