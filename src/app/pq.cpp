#include "app/pq.h"

#include <libpq-fe.h>

#include <cstring>

namespace ovenlark {

struct pqlink {
    PGconn *conn;
};

namespace {

// libpq's messages end with a line end and may run on: the first line.
std::string firstline(const char *text) {
    std::string t = text ? text : "";
    std::size_t nl = t.find('\n');
    return nl == std::string::npos ? t : t.substr(0, nl);
}

// The outcome of a statement, its result freed.
pqreply replyof(PGconn *conn, PGresult *res) {
    pqreply out;
    ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
        for (int r = 0; r < PQntuples(res); ++r) {
            std::vector<std::string> row;
            for (int f = 0; f < PQnfields(res); ++f) row.emplace_back(PQgetvalue(res, r, f));
            out.rows.push_back(std::move(row));
        }
    } else {
        const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        out.sqlstate = state ? state : "";
        const char *primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        out.message = firstline(primary ? primary : PQerrorMessage(conn));
        const char *detail = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL) : nullptr;
        out.detail = firstline(detail);
        const char *constraint = res ? PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME) : nullptr;
        out.constraint = constraint ? constraint : "";
        // Gone: the link broke, or the server is shutting down or ended
        // this session (class 08, 57P01 to 57P03).
        bool gone = PQstatus(conn) != CONNECTION_OK || out.sqlstate.empty() ||
                    out.sqlstate.compare(0, 2, "08") == 0 || out.sqlstate.compare(0, 3, "57P") == 0;
        out.status = gone ? pqreply::lost : pqreply::refused;
    }
    PQclear(res);
    return out;
}

}  // namespace

bool readconninfo(const std::string &text, conninfo &out, std::string &why) {
    char *err = nullptr;
    PQconninfoOption *opts = PQconninfoParse(text.c_str(), &err);
    if (!opts) {
        why = err ? firstline(err) : "libpq cannot read it";
        PQfreemem(err);
        return false;
    }
    out = conninfo{};
    for (PQconninfoOption *o = opts; o->keyword; ++o) {
        if (!o->val) continue;
        if (std::strcmp(o->keyword, "password") == 0) out.password = true;
        if (std::strcmp(o->keyword, "connect_timeout") == 0) out.timeout = true;
        if (std::strcmp(o->keyword, "dbname") == 0) out.database = o->val;
    }
    PQconninfoFree(opts);
    return true;
}

std::string pqconnect(pqconnection &c, const std::string &text) {
    // The string's own keywords come after the default timeout, and so
    // win over it.
    const std::string seconds = std::to_string(connectseconds);
    const char *keys[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
    const char *values[] = {seconds.c_str(), "ovenlark", text.c_str(), nullptr};
    PGconn *conn = PQconnectdbParams(keys, values, 1);
    c.link = {new pqlink{conn}, [](pqlink *l) {
                  PQfinish(l->conn);
                  delete l;
              }};
    if (!conn) return "out of memory";
    if (PQstatus(conn) != CONNECTION_OK) return firstline(PQerrorMessage(conn));
    c.database = PQdb(conn);
    // Quiet: the server's notices are not the program's output.
    PQsetNoticeProcessor(
        conn, [](void *, const char *) {}, nullptr);
    return "";
}

pqreply pqrun(pqconnection &c, const std::string &sql, const std::vector<std::string> &params) {
    std::vector<const char *> values;
    for (const std::string &p : params) values.push_back(p.c_str());
    PGresult *res = PQexecParams(c.link->conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    return replyof(c.link->conn, res);
}

pqreply pqscript(pqconnection &c, const std::string &sql) {
    // Several statements in one PQexec run as one transaction.
    return replyof(c.link->conn, PQexec(c.link->conn, sql.c_str()));
}

namespace {

// The replies of the statements sent, up to the COPY (when upto is set)
// or to their end: the first refusal, else the last reply; copying tells
// that the COPY is reached.
pqreply repliesof(PGconn *conn, bool upto, bool &copying) {
    pqreply out, bad;
    bool refused = false;
    copying = false;
    while (PGresult *res = PQgetResult(conn)) {
        if (PQresultStatus(res) == PGRES_COPY_IN) {
            PQclear(res);
            copying = true;
            if (upto) break;
            // Not expected after the COPY: end it, sending nothing.
            PQputCopyEnd(conn, "no data");
            continue;
        }
        pqreply r = replyof(conn, res);
        if (r.status != pqreply::ok && !refused) {
            bad = r;
            refused = true;
        }
        out = r;
        if (PQstatus(conn) != CONNECTION_OK) break;
    }
    if (PQstatus(conn) != CONNECTION_OK && !refused) return replyof(conn, nullptr);
    return refused ? bad : out;
}

}  // namespace

bool pqcopysend(pqconnection &c, const std::string &sql, const std::string &data, pqreply &r) {
    PGconn *conn = c.link->conn;
    if (!PQsendQuery(conn, sql.c_str())) {
        r = replyof(conn, nullptr);
        return false;
    }
    bool copying = false;
    r = repliesof(conn, true, copying);
    if (!copying) {
        if (r.status == pqreply::ok) r = repliesof(conn, false, copying);
        if (r.status == pqreply::ok) r = {pqreply::refused, "the server took no rows", "", "", "", {}};
        return false;
    }
    bool sent = PQputCopyData(conn, data.data(), static_cast<int>(data.size())) == 1;
    if (PQputCopyEnd(conn, sent ? nullptr : "the rows could not be sent") != 1 || !sent) {
        r = repliesof(conn, false, copying);
        if (r.status == pqreply::ok) r = replyof(conn, nullptr);
        return false;
    }
    return true;
}

pqreply pqcopyreply(pqconnection &c) {
    bool copying = false;
    return repliesof(c.link->conn, false, copying);
}

pqreply pqcopyscript(pqconnection &c, const std::string &sql, const std::string &data) {
    pqreply r;
    return pqcopysend(c, sql, data, r) ? pqcopyreply(c) : r;
}

std::string pqliteral(pqconnection &c, const std::string &text) {
    char *quoted = PQescapeLiteral(c.link->conn, text.data(), text.size());
    std::string out = quoted ? quoted : "NULL";
    PQfreemem(quoted);
    return out;
}

}  // namespace ovenlark
