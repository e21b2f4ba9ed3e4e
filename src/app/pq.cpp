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

}  // namespace ovenlark
