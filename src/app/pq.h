// The head office's server through libpq, PostgreSQL's own C client: a
// connection with a bounded wait, and one statement with text parameters at
// a time. Nothing else of libpq is used outside this file.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ovenlark {

// How long a connection may take unless the connection string says.
inline constexpr int connectseconds = 10;

// What the connection string holds that the program refuses or needs:
// false with why set when libpq cannot read it.
struct conninfo {
    bool password = false;  // it names a password
    bool timeout = false;   // it sets connect_timeout
    std::string database;   // its dbname, or empty (libpq's default)
};
bool readconninfo(const std::string &text, conninfo &out, std::string &why);

// A statement's outcome: its rows as text (a null is empty), or why the
// server refused it, or that the connection is gone.
struct pqreply {
    enum { ok, refused, lost } status = ok;
    std::string message;   // the server's or libpq's first line
    std::string sqlstate;  // of a refusal
    std::string detail;
    std::string constraint;  // the constraint a refusal names
    std::vector<std::vector<std::string>> rows;
};

struct pqlink;
struct pqconnection {
    std::unique_ptr<pqlink, void (*)(pqlink *)> link{nullptr, nullptr};
    std::string database;  // as the server names it
};

// Connects; empty, or why it could not (within the timeout).
std::string pqconnect(pqconnection &c, const std::string &text);
// Runs one statement with its text parameters.
pqreply pqrun(pqconnection &c, const std::string &sql, const std::vector<std::string> &params = {});
// Runs a script of statements without parameters, in one transaction.
pqreply pqscript(pqconnection &c, const std::string &sql);
// The same, where the script's one COPY ... FROM STDIN takes data (COPY's
// text format): the statements before it, the data and the statements
// after it go in one transaction and two round trips. The first refusal,
// else the last statement's reply.
pqreply pqcopyscript(pqconnection &c, const std::string &sql, const std::string &data);
// The same in two halves, so that the caller works while the server does:
// pqcopysend sends the script and the data and returns once they are sent
// (false, with r, when the server refused what came before the COPY or
// the connection broke); pqcopyreply then waits for its reply.
bool pqcopysend(pqconnection &c, const std::string &sql, const std::string &data, pqreply &r);
pqreply pqcopyreply(pqconnection &c);
// The text as an SQL string literal, quoted for the connection.
std::string pqliteral(pqconnection &c, const std::string &text);

}  // namespace ovenlark
