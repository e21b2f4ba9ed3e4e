// The end-of-day report: a day's takings, sales, card payments, catalogue
// changes, hours, runs and problems, from the journal alone.
#pragma once

#include <string>
#include <vector>

#include "counter/resume.h"
#include "journal/archives.h"

namespace ovenlark {

// The report of the day (YYYY-MM-DD) from the journal at the path, opened
// read-only. Returns the exit status: 0 with the report in out, or 2 with
// one line in err and nothing in out.
int dayreport(const std::string &path, const std::string &day, std::string &out, std::string &err);

// The report of the day over several tills' journals: a section for each,
// then the shop's, which adds them up. As dayreport otherwise.
int shopreport(const std::vector<std::string> &paths, const std::string &day, std::string &out,
               std::string &err);

// The Z's closed in the month (YYYY-MM) or the year (YYYY), by their close
// rows' dates, over several tills' journals: a section for each, then the
// shop's, which adds them up. Returns 0 with it in out, or 2 with one line
// in err.
int ztotalsreport(const std::vector<std::string> &paths, const std::string &period, std::string &out,
                  std::string &err);

// A journal the head office wrote out for the report, its archives beside
// it: its path, and the names its heading gives the journal and its owner.
struct reportfile {
    std::string path, name, owner;
};

// The day report over such journals, each with its archives: as
// shopreport, each headed by its name.
int shopreportof(const std::vector<reportfile> &files, const std::string &day, std::string &out,
                 std::string &err);
// The month's or year's Z's over such journals: as ztotalsreport.
int ztotalsreportof(const std::vector<reportfile> &files, const std::string &period, std::string &out,
                    std::string &err);
// Z number z of such a journal, or of one of its archives: as zreprint.
int zreprintof(const reportfile &file, long long z, std::string &out, std::string &err);

// Z number z of the journal, reprinted with DUPLICATE in its heading.
// Returns 0 with it in out, or 2 with one line in err when there is none.
int zreprint(const std::string &path, long long z, std::string &out, std::string &err);

// The archives of the journal at the path that may hold rows of the date
// (YYYY-MM-DD), oldest first: those closed on it, and the first closed
// after it.
std::vector<archive> archivesfor(const std::string &path, const std::string &day);

// The report of the open period, every row since the last close, from the
// journal open at fd (named path), as a close prints it before its Z.
// Returns the one-line problem when the file cannot be read through, or
// empty with the report in out; res holds what the replay found, so that
// the close reads the file only once for both.
// When taxes is given, it gets the period's gross and tax by rate as the
// report's tax lines show them, for the close row.
std::string periodreport(int fd, const std::string &path, std::string &out, replayresult &res,
                         std::vector<taxline> *taxes = nullptr);

}  // namespace ovenlark
