// The head office: every till's journal shipped to a PostgreSQL database,
// whose schema checks the chain itself, and read back from it.
#pragma once

#include "app/commands.h"

namespace ovenlark {

// The schema, the text of share/ovenlark/office.sql, built in.
extern const char officesql[];
// Its version, as the schema's version table records it.
inline constexpr int officeversion = 2;

// What a command says when the program was built without libpq.
inline constexpr char nolibpq[] = "built without the head office (libpq)";

// ovenlark --office-init: makes the schema in the office database, once.
int officeinitrun(commandline &cl);
// ovenlark --ship: sends the journal's rows the office lacks.
int shiprun(commandline &cl);
// ovenlark --verify --office: the stored chains checked in SQL, and with
// --journal the file against the stored copy.
int officeverifyrun(commandline &cl);

// ovenlark --report --office: the day (YYYY-MM-DD), the month or year
// (period) or Z number z (not 0) of the tills the head office holds, or of
// --shop's or --till's, read from the stored rows through the same reader
// and replay as a file's report. Returns 0 with the report in out, or the
// status (2, or 6 for a server out of reach) with one line in err.
int officereport(const commandline &cl, const std::string &day, const std::string &period, long long z,
                 std::string &out, std::string &err);

}  // namespace ovenlark
