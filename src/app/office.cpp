#include "app/office.h"

#include <cstdio>
#include <string>

#if OVENLARK_LIBPQ
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/pq.h"
#include "app/report.h"
#include "console/files.h"
#include "journal/format.h"
#include "journal/reader.h"
#include "journal/values.h"
#endif

namespace ovenlark {

#if !OVENLARK_LIBPQ

namespace {
// Every office command says the same.
int withoutlibpq(const char *what) {
    std::fprintf(stderr, "ovenlark: %s: %s\n", what, nolibpq);
    return 2;
}
}  // namespace

int officeinitrun(commandline &) { return withoutlibpq("--office-init"); }
int shiprun(commandline &) { return withoutlibpq("--ship"); }
int officeverifyrun(commandline &) { return withoutlibpq("--verify --office"); }
int officereport(const commandline &, const std::string &, const std::string &, long long, std::string &,
                 std::string &err) {
    err = std::string("ovenlark: --report --office: ") + nolibpq;
    return 2;
}

#else

namespace {

// A command's outcome: its status, its lines for standard output and its
// one line for standard error.
struct told {
    int status = 0;
    std::string out, err;
};

told fail(int status, const std::string &what, const std::string &why) {
    return {status, "", "ovenlark: " + what + ": " + why};
}

// Prints what the command found and returns its status.
int tell(const told &t, const char *what) {
    if (!t.err.empty()) std::fprintf(stderr, "%s\n", t.err.c_str());
    if (t.out.empty()) return t.status;
    int written = printout(t.out, what);
    return written ? written : t.status;
}

// The office setting judged, and connected to: 0, or the status with err
// set (2 for a bad setting, 6 for a server out of reach).
int connectoffice(const commandline &cl, const std::string &what, pqconnection &c, told &t) {
    const std::string office = cl.set ? cl.set->office : "";
    if (office.empty()) {
        t = fail(2, what, std::string("the setting ") + officekey + " names no head office database");
        return 2;
    }
    conninfo info;
    std::string why;
    if (!readconninfo(office, info, why)) {
        t = fail(2, what, std::string("the setting ") + officekey + " is no libpq connection string: " + why);
        return 2;
    }
    if (info.password) {
        t = fail(2, what,
                 std::string("the setting ") + officekey +
                     " holds a password, which a settings file must not: use ~/.pgpass, a peer login or a "
                     "client certificate");
        return 2;
    }
    if (std::string no = pqconnect(c, office); !no.empty()) {
        t = fail(6, what, "cannot reach the head office: " + no + "; a later run catches up");
        return 6;
    }
    return 0;
}

// A statement's failure as the command tells it: 6 when the connection is
// gone, else status.
told failed(const pqreply &r, const std::string &what, const std::string &doing, int status = 1) {
    if (r.status == pqreply::lost)
        return fail(6, what,
                    "the connection to the head office was lost: " + r.message + "; a later run catches up");
    return fail(status, what, doing + ": " + r.message);
}

std::string filename(const std::string &path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The till a command works for: --till, else the till setting.
std::string tillof(const commandline &cl) { return cl.till ? cl.till : cl.set ? cl.set->till : ""; }

// --office-init.
told officeinit(const commandline &cl) {
    const std::string what = "--office-init";
    pqconnection c;
    told t;
    if (connectoffice(cl, what, c, t)) return t;
    pqreply v = pqrun(c, "SELECT to_regclass('ovenlark.version') IS NOT NULL");
    if (v.status != pqreply::ok) return failed(v, what, "cannot read the database", 2);
    const std::string in = " in database " + c.database;
    if (v.rows.at(0).at(0) == "t") {
        pqreply got = pqrun(c, "SELECT coalesce(max(version), 0) FROM ovenlark.version");
        if (got.status != pqreply::ok) return failed(got, what, "cannot read the schema's version", 2);
        const std::string have = got.rows.at(0).at(0);
        if (have != std::to_string(officeversion))
            return fail(2, what,
                        "the head office schema" + in + " is version " + have + ", not " +
                            std::to_string(officeversion) + ": nothing changed");
        return {0,
                "the head office schema version " + std::to_string(officeversion) + " is already" + in +
                    ": nothing changed\n",
                ""};
    }
    pqreply made = pqscript(c, officesql);
    if (made.status != pqreply::ok) return failed(made, what, "the schema was not made", 2);
    return {0, "the head office schema version " + std::to_string(officeversion) + " is made" + in + "\n",
            ""};
}

// A PostgreSQL array literal of the texts, each quoted.
std::string arrayof(const std::vector<std::string> &texts) {
    std::string out = "{";
    for (const std::string &t : texts) {
        if (out.size() > 1) out += ',';
        out += '"';
        for (char ch : t) {
            if (ch == '"' || ch == '\\') out += '\\';
            out += ch;
        }
        out += '"';
    }
    return out + "}";
}

std::string hexof(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// How a parsed column is read from its field: a field that does not read
// as its kind is stored as null; the body keeps it as written.
enum class kind { text, guarded, whole, money, amount, rate };
struct parsedcolumn {
    const char *column;  // in the rows table
    const char *field;   // in the journal's header
    kind as;
    const char *type;
};
const parsedcolumn parsed[] = {
    {"run", "run", kind::text, "text"},
    {"event", "event", kind::text, "text"},
    {"serial", "serial", kind::whole, "integer"},
    {"name", "name", kind::guarded, "text"},
    {"quantity", "quantity", kind::whole, "integer"},
    {"amount", "amount", kind::amount, "numeric"},
    {"payment", "payment", kind::text, "text"},
    {"card", "card", kind::text, "text"},
    {"stock", "stock", kind::whole, "integer"},
    {"note", "note", kind::guarded, "text"},
    {"\"order\"", "order", kind::whole, "integer"},
    {"vat", "vat", kind::rate, "numeric"},
    {"z", "z", kind::whole, "integer"},
    {"net", "net", kind::money, "numeric"},
    {"netcash", "netcash", kind::money, "numeric"},
    {"netcard", "netcard", kind::money, "numeric"},
    {"voids", "voids", kind::whole, "integer"},
    {"voidsum", "voidsum", kind::money, "numeric"},
    {"float", "float", kind::money, "numeric"},
    {"expected", "expected", kind::money, "numeric"},
    {"counted", "counted", kind::money, "numeric"},
    {"difference", "difference", kind::money, "numeric"},
    {"grandtotal", "grandtotal", kind::money, "numeric"},
};
constexpr std::size_t parsedcount = sizeof parsed / sizeof parsed[0];

// The field as its column stores it; empty for null.
std::string parsedvalue(const parsedcolumn &p, const std::string &f) {
    long long number = 0;
    int rate = 0;
    float price = 0;
    switch (p.as) {
        case kind::text:
            return f;
        case kind::guarded:
            return unguardformula(f);
        case kind::whole:
            return wholenumber(f, rate) ? f : "";
        case kind::money:
            return centsof(f, number) ? f : "";
        case kind::amount:  // a price in an item row, else money
            return centsof(f, number) || pricefield(f, price) == priceread::ok ? f : "";
        case kind::rate:
            return vatfield(f, rate) ? f : "";
    }
    return "";
}

// The statement that stores a batch: one array for each column, so that
// a batch is one round trip and one transaction.
std::string insertsql() {
    std::string columns = "chainid, till, file, seq, chain, prev_chain, body, time, day";
    std::string from = "unnest($4::bigint[], $5::text[], $6::text[], $7::text[], $8::text[]";
    std::string names = "seq, chain, prev, body, t";
    std::string values =
        "$1, $2, $3, u.seq, u.chain, u.prev, decode(u.body, 'hex'), u.t::timestamptz, left(u.t, 10)::date";
    for (std::size_t i = 0; i < parsedcount; ++i) {
        const std::string n = "$" + std::to_string(9 + i), u = "u.c" + std::to_string(i);
        columns += std::string(", ") + parsed[i].column;
        from += ", " + n + "::text[]";
        names += ", c" + std::to_string(i);
        values += ", nullif(" + u + ", '')::" + parsed[i].type;
    }
    return "INSERT INTO ovenlark.\"row\" (" + columns + ") SELECT " + values + " FROM " + from + ") AS u(" +
           names + ") ON CONFLICT (chainid, seq, chain) DO NOTHING";
}

// Rows a batch sends at most: few round trips, and a bounded statement.
constexpr std::size_t batchrows = 500;

// A batch of rows, column by column.
struct batch {
    std::vector<std::string> seq, chain, prev, body, time;
    std::vector<std::string> columns[parsedcount];
    long long first = 0, last = 0;
    void add(const journalline &l, const char prevchain[64]) {
        journalline copy = l;
        splitfields(copy);
        if (!first) first = copy.link.seq;
        last = copy.link.seq;
        seq.push_back(std::to_string(copy.link.seq));
        chain.emplace_back(copy.link.chain, 64);
        prev.emplace_back(prevchain, 64);
        body.push_back(hexof(std::string_view(copy.text).substr(0, copy.text.rfind(',') + 1)));
        time.emplace_back(copy.time);
        for (std::size_t i = 0; i < parsedcount; ++i) {
            int at = journalfield(newestform, parsed[i].field);
            columns[i].push_back(
                parsedvalue(parsed[i], at >= 0 && static_cast<std::size_t>(at) < copy.fields.size()
                                           ? copy.fields[static_cast<std::size_t>(at)]
                                           : ""));
        }
    }
    std::size_t size() const { return seq.size(); }
    void clear() { *this = batch{}; }
};

// The seq a refusal names, from its detail: "Key (chainid, seq)=(1, 57)",
// "Failing row contains (1, 57, ...)"; 0 when none.
long long refusedseq(const std::string &detail) {
    std::size_t open = detail.find("=(");
    if (open == std::string::npos) open = detail.find("contains (");
    if (open == std::string::npos) return 0;
    std::size_t comma = detail.find(", ", open);
    if (comma == std::string::npos) return 0;
    long long seq = 0;
    std::size_t at = comma + 2, end = at;
    while (end < detail.size() && detail[end] >= '0' && detail[end] <= '9') ++end;
    if (!wholenumber(std::string_view(detail).substr(at, end - at), seq)) return 0;
    // The foreign key names the row before.
    return detail.find("prevseq") != std::string::npos ? seq + 1 : seq;
}

// Why the server refused a row, in the owner's words.
std::string refusal(const pqreply &r) {
    if (r.sqlstate == "42501") return "this login may not store that till's rows (row-level security)";
    if (r.detail.find("(chainid, seq)=") != std::string::npos && r.sqlstate == "23505")
        return "it holds a different row at that seq (a fork)";
    if (r.sqlstate == "23503" && r.detail.find("prevseq") != std::string::npos)
        return "the row before it is not stored with the chain it follows (a gap or a fork)";
    if (r.sqlstate == "23514" && r.message.find("\"link\"") != std::string::npos)
        return "its chain is not the link of the row before and its bytes (an altered row)";
    return r.message;
}

// A stored chain of the till, as the one query for the heads gives it.
struct storedchain {
    std::string id, first, headchain, firstrun, file;
    long long headseq = 0;
};

// The whole rows of the file, in order, compared with the stored chains
// of rows 1 to upto: the first seq where the file's row is not the
// stored one (a row that is missing, another seq, another chain, or bytes
// that no longer give its chain); upto + 1 when all match. lacks tells
// that the file ended first.
long long firstdiffer(const std::string &path, const std::vector<std::string> &stored, long long upto,
                      bool &lacks, std::string &err) {
    lacks = false;
    struct stat st;
    int fd = openreader(systemfiles(), path, "--ship", path, st, err);
    if (fd < 0) return 0;
    journalreader r;
    std::string problem = startreading(r, systemfiles(), fd);
    chainlink prev;
    long long at = 1;
    journalline l;
    bool ended = false;
    while (problem.empty() && at <= upto) {
        if (!nextline(r, l)) {
            ended = true;
            break;
        }
        if (l.kind == linekind::torn) continue;
        bool same = l.kind == linekind::whole && l.link.seq == at &&
                    stored[static_cast<std::size_t>(at - 1)] == l.link.chain && follows(prev, l.text, l.link);
        if (!same) break;
        prev = l.link;
        ++at;
    }
    systemfiles().close(fd);
    lacks = ended;
    return at;
}

// The stored chains of rows 1 to upto of a chain, in order.
bool storedchains(pqconnection &c, const std::string &chainid, long long upto, std::vector<std::string> &out,
                  pqreply &r) {
    r = pqrun(c, "SELECT chain FROM ovenlark.\"row\" WHERE chainid = $1 AND seq <= $2 ORDER BY seq",
              {chainid, std::to_string(upto)});
    if (r.status != pqreply::ok) return false;
    out.clear();
    for (auto &row : r.rows) out.push_back(row[0]);
    return static_cast<long long>(out.size()) == upto;
}

// The file against the stored copy of its chain up to upto, told as the
// command names the first row that differs; empty when they match.
told comparewith(pqconnection &c, const std::string &what, const std::string &path,
                 const std::string &chainid, long long upto, const std::string &suffix) {
    std::vector<std::string> stored;
    pqreply r;
    if (!storedchains(c, chainid, upto, stored, r)) {
        if (r.status != pqreply::ok) return failed(r, what, "cannot read the stored rows", 2);
        return fail(
            1, what,
            "the head office's copy of " + filename(path) + " has a gap: run ovenlark --verify --office");
    }
    bool lacks = false;
    std::string err;
    long long at = firstdiffer(path, stored, upto, lacks, err);
    if (!err.empty()) return {2, "", err};
    if (at > upto) return {};
    const std::string name = filename(path);
    if (lacks)
        return fail(1, what,
                    "the head office holds row " + std::to_string(at) + " of " + name +
                        ", which the file lacks: the file was cut after it was shipped" + suffix);
    return fail(1, what,
                "the head office holds a different row " + std::to_string(at) + " of " + name +
                    ": the file was altered after it was shipped" + suffix);
}

// The one query for the heads the office holds of the till's chains, with
// each chain's first run and the file of this name in it.
bool headsof(pqconnection &c, const std::string &till, const std::string &name, std::vector<storedchain> &out,
             pqreply &r) {
    r = pqrun(c,
              "SELECT c.id, c.first, coalesce(h.seq, 0), coalesce(h.chain, ''),"
              " coalesce((SELECT run FROM ovenlark.\"row\" o WHERE o.chainid = c.id AND o.seq = 1), ''),"
              " coalesce((SELECT f.id::text FROM ovenlark.file f WHERE f.chainid = c.id AND f.name = $2), '')"
              " FROM ovenlark.chain c LEFT JOIN LATERAL (SELECT seq, chain FROM ovenlark.\"row\" r"
              " WHERE r.chainid = c.id ORDER BY seq DESC LIMIT 1) h ON true WHERE c.till = $1 ORDER BY c.id",
              {till, name});
    if (r.status != pqreply::ok) return false;
    out.clear();
    for (auto &row : r.rows) {
        storedchain s;
        s.id = row[0];
        s.first = row[1];
        wholenumber(row[2], s.headseq);
        s.headchain = row[3];
        s.firstrun = row[4];
        s.file = row[5];
        out.push_back(s);
    }
    return true;
}

// The journal's first whole row, read past any torn line before it.
struct opened {
    int fd = -1;
    journalreader r;
    journalline first;
    bool any = false;  // a whole row was found
    bool old = false;
};

// Opens the journal and reads up to its first whole row; 0, or the status
// with t set.
int openjournal(const std::string &path, const std::string &what, opened &o, told &t) {
    struct stat st;
    std::string err;
    o.fd = openreader(systemfiles(), path, what.c_str(), path, st, err);
    if (o.fd < 0) {
        t = {2, "", err};
        return 2;
    }
    std::string problem = startreading(o.r, systemfiles(), o.fd);
    if (!problem.empty()) {
        t = fail(2, what, path + ": " + problem);
        return 2;
    }
    if (o.r.norows) return 0;
    if (o.r.form == journalform::old) {
        o.old = true;
        return 0;
    }
    while (nextline(o.r, o.first))
        if (o.first.kind != linekind::torn) {
            o.any = true;
            break;
        }
    return 0;
}

struct closer {
    int fd;
    ~closer() {
        if (fd >= 0) systemfiles().close(fd);
    }
};

// --ship.
told ship(const commandline &cl) {
    const std::string what = "--ship";
    std::string err;
    std::string path = onejournal(cl, what.c_str(), err);
    if (path.empty()) return {2, "", err};
    const std::string till = cl.set ? cl.set->till : "", shop = cl.set ? cl.set->shop : "";
    if (till.empty() || shop.empty())
        return fail(
            2, what,
            std::string("the settings ") + tillkey + " and " + shopkey + " name the till and its shop");
    const std::string name = filename(path);
    opened o;
    told t;
    if (openjournal(path, what, o, t)) return t;
    closer done{o.fd};
    if (o.old) return {0, name + " has no chain (made by an older version): not shipped\n", ""};
    if (o.r.norows || !o.any) {
        if (std::string e = readerror(o.r); !e.empty()) return fail(2, what, path + ": " + e);
        if (!o.any && !o.r.norows && o.first.kind == linekind::broken)
            return fail(1, what, "line " + std::to_string(o.first.line) + " of " + name + ": " + o.first.why);
        return {0, name + " has no rows yet: nothing to ship\n", ""};
    }
    pqconnection c;
    if (connectoffice(cl, what, c, t)) return t;
    std::vector<storedchain> heads;
    pqreply r;
    if (!headsof(c, till, name, heads, r))
        return failed(r, what, "cannot read the heads the head office holds", 2);
    const std::string firstchain(o.first.link.chain, 64);
    storedchain here;
    for (const storedchain &s : heads) {
        if (s.first == firstchain) here = s;
        // Another first row of the same run: row 1 was altered.
        else if (!s.firstrun.empty() && s.firstrun == std::string(o.first.run) && o.first.link.seq == 1)
            return fail(1, what,
                        "the head office holds a different row 1 of " + name +
                            ": the file was altered after it was shipped");
    }
    const std::string where = " (database " + c.database + ", till " + till + ")";
    // Read on: the rows up to the head are checked in the file's own
    // chain, the head against the stored one, and the rows after it sent.
    chainlink prev;
    batch b;
    const std::string sql = insertsql();
    long long sentfirst = 0, sentlast = 0;
    std::string fileid = here.file;
    told broke;  // a break in the file's own chain after the head
    auto send = [&]() -> told {
        if (!b.size()) return {};
        if (here.id.empty()) {
            pqreply made =
                pqrun(c,
                      "WITH s AS (INSERT INTO ovenlark.shop (name) VALUES ($1) ON CONFLICT DO NOTHING),"
                      " t AS (INSERT INTO ovenlark.till (name, shop) VALUES ($2, $1) ON CONFLICT DO NOTHING),"
                      " c AS (INSERT INTO ovenlark.chain (till, first) VALUES ($2, $3)"
                      " ON CONFLICT (first) DO NOTHING RETURNING id)"
                      " SELECT id FROM c UNION ALL SELECT id FROM ovenlark.chain WHERE first = $3",
                      {shop, till, firstchain});
            if (made.status != pqreply::ok || made.rows.empty())
                return made.status == pqreply::lost
                           ? failed(made, what, "")
                           : fail(1, what,
                                  "the head office refused the chain of " + name + ": " + refusal(made));
            here.id = made.rows[0][0];
        }
        if (fileid.empty()) {
            pqreply made = pqrun(
                c,
                "WITH f AS (INSERT INTO ovenlark.file (chainid, till, name) VALUES ($1, $2, $3)"
                " ON CONFLICT (chainid, name) DO NOTHING RETURNING id)"
                " SELECT id FROM f UNION ALL SELECT id FROM ovenlark.file WHERE chainid = $1 AND name = $3",
                {here.id, till, name});
            if (made.status != pqreply::ok || made.rows.empty())
                return made.status == pqreply::lost
                           ? failed(made, what, "")
                           : fail(1, what, "the head office refused the file " + name + ": " + refusal(made));
            fileid = made.rows[0][0];
        }
        std::vector<std::string> params = {
            here.id,         till,           fileid, arrayof(b.seq), arrayof(b.chain), arrayof(b.prev),
            arrayof(b.body), arrayof(b.time)};
        for (auto &col : b.columns) params.push_back(arrayof(col));
        pqreply sent = pqrun(c, sql, params);
        if (sent.status != pqreply::ok) {
            if (sent.status == pqreply::lost) return failed(sent, what, "");
            long long seq = refusedseq(sent.detail);
            std::string rows = seq ? "row " + std::to_string(seq)
                                   : "rows " + std::to_string(b.first) + " to " + std::to_string(b.last);
            return fail(1, what, "the head office refused " + rows + " of " + name + ": " + refusal(sent));
        }
        if (!sentfirst) sentfirst = b.first;
        sentlast = b.last;
        b.clear();
        return {};
    };
    bool torn = false;
    bool have = true;
    journalline &l = o.first;
    for (; have; have = nextline(o.r, l)) {
        if (l.kind == linekind::torn) {
            torn = true;
            continue;
        }
        torn = false;
        long long expected = prev.seq + 1;
        bool whole = l.kind == linekind::whole && l.link.seq == expected && follows(prev, l.text, l.link);
        if (!whole || (l.link.seq == here.headseq && here.headchain != l.link.chain)) {
            if (expected <= here.headseq) return comparewith(c, what, path, here.id, here.headseq, "");
            broke = fail(
                1, what,
                "line " + std::to_string(l.line) + " of " + name + " breaks its chain (" +
                    (l.kind == linekind::broken ? std::string(l.why) : "altered, out of order or missing") +
                    "): rows after " + std::to_string(prev.seq) + " are not shipped; run ovenlark --verify");
            break;
        }
        if (l.link.seq > here.headseq) {
            b.add(l, prev.chain);
            if (b.size() >= batchrows)
                if (told s = send(); s.status) return s;
        }
        prev = l.link;
    }
    if (std::string e = readerror(o.r); !e.empty()) return fail(2, what, path + ": " + e);
    if (prev.seq < here.headseq) return comparewith(c, what, path, here.id, here.headseq, "");
    if (told s = send(); s.status) return s;
    if (broke.status) {
        if (sentfirst)
            broke.out = "shipped rows " + std::to_string(sentfirst) + " to " + std::to_string(sentlast) +
                        " of " + name + where + "\n";
        return broke;
    }
    std::string out = sentfirst ? "shipped rows " + std::to_string(sentfirst) + " to " +
                                      std::to_string(sentlast) + " of " + name + where + "\n"
                                : name + " is up to date at the head office: rows 1 to " +
                                      std::to_string(prev.seq) + where + "\n";
    if (torn) out += "its last line is torn: it is left for the next run\n";
    return {0, out, ""};
}

// --verify --office: each stored chain whole, checked by the server.
told verifyoffice(const commandline &cl) {
    const std::string what = "--verify --office";
    pqconnection c;
    told t;
    if (connectoffice(cl, what, c, t)) return t;
    const std::string till = tillof(cl);
    if (!cl.journals.empty()) {
        // The file against the stored copy of its chain.
        if (cl.journals.size() > 1) return fail(2, what, "takes one --journal");
        const std::string path = cl.journals[0], name = filename(path);
        if (till.empty())
            return fail(2, what, std::string("name the till: --till T, or the setting ") + tillkey);
        opened o;
        if (openjournal(path, what, o, t)) return t;
        closer done{o.fd};
        if (o.old)
            return {0, name + " has no chain (made by an older version): nothing is stored of it\n", ""};
        std::vector<storedchain> heads;
        pqreply r;
        if (!headsof(c, till, name, heads, r)) return failed(r, what, "cannot read the stored chains", 2);
        const storedchain *here = nullptr;
        for (const storedchain &s : heads)
            if (o.any && (s.first == o.first.link.chain ||
                          (s.firstrun == std::string(o.first.run) && !s.file.empty())))
                here = &s;
        if (!here) return fail(1, what, "the head office holds no copy of " + name + " of till " + till);
        told cmp = comparewith(c, what, path, here->id, here->headseq, "");
        if (cmp.status) return cmp;
        return {0,
                name + " matches the head office's copy: rows 1 to " + std::to_string(here->headseq) +
                    " (database " + c.database + ", till " + till + ")\n",
                ""};
    }
    pqreply r =
        pqrun(c,
              "SELECT c.till, c.id, coalesce(max(r.seq), 0), count(r.seq),"
              " (SELECT string_agg(f.name, ', ' ORDER BY f.id) FROM ovenlark.file f WHERE f.chainid = c.id),"
              " coalesce((SELECT min(s) FROM (SELECT 1 AS s WHERE NOT EXISTS (SELECT FROM ovenlark.\"row\" x"
              "   WHERE x.chainid = c.id AND x.seq = 1)"
              "  UNION ALL SELECT x.seq + 1 FROM ovenlark.\"row\" x WHERE x.chainid = c.id"
              "   AND x.seq < (SELECT max(seq) FROM ovenlark.\"row\" m WHERE m.chainid = c.id)"
              "   AND NOT EXISTS (SELECT FROM ovenlark.\"row\" n WHERE n.chainid = c.id AND n.seq = x.seq + "
              "1)) g), 0),"
              " coalesce((SELECT min(x.seq) FROM ovenlark.\"row\" x WHERE x.chainid = c.id AND"
              "  (x.chain <> encode(sha256(convert_to(x.prev_chain, 'UTF8') || x.body), 'hex') OR"
              "   (x.seq > 1 AND NOT EXISTS (SELECT FROM ovenlark.\"row\" p WHERE p.chainid = c.id"
              "    AND p.seq = x.seq - 1 AND p.chain = x.prev_chain)))), 0),"
              " coalesce((SELECT left(h.chain, 16) FROM ovenlark.\"row\" h WHERE h.chainid = c.id ORDER BY "
              "h.seq DESC LIMIT 1), '')"
              " FROM ovenlark.chain c LEFT JOIN ovenlark.\"row\" r ON r.chainid = c.id"
              " WHERE $1 = '' OR c.till = $1 GROUP BY c.id ORDER BY c.till, c.id",
              {till});
    if (r.status != pqreply::ok) return failed(r, what, "cannot check the stored chains", 2);
    told out;
    for (auto &row : r.rows) {
        std::string head =
            "till " + row[0] + ", chain " + row[1] + " (" + (row[4].empty() ? "no file" : row[4]) + "): ";
        if (row[5] != "0" && row[3] != "0") {
            out.out += head + "row " + row[5] + " is missing\n";
            out.status = 1;
        } else if (row[6] != "0") {
            out.out += head + "row " + row[6] + " does not follow the row before it\n";
            out.status = 1;
        } else if (row[3] == "0") {
            out.out += head + "no rows yet\n";
        } else {
            out.out += head + "whole: rows 1 to " + row[2] + ", head " + row[2] + ":" + row[7] + "\n";
        }
    }
    if (r.rows.empty())
        out.out = "the head office holds no rows" + (till.empty() ? std::string() : " of till " + till) +
                  " (database " + c.database + ")\n";
    return out;
}

// Rows a fetch of the report's cursor brings at most: memory stays bounded
// however many rows a chain holds.
constexpr int fetchrows = 10000;

// The value of a hex digit.
int hexdigit(char ch) { return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10; }

// A new file, already unlinked, in TMPDIR or /tmp, for a chain's rows: its
// descriptor, or -1 with err set.
int anonymousfile(std::string &err) {
    const filecalls &fs = systemfiles();
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/ovenlark-office-XXXXXX";
    int fd = fs.mkstemp(pattern.data());
    if (fd < 0) {
        err = "cannot make a temporary file in " + folderof(pattern) + ": " + std::strerror(errno);
        return -1;
    }
    fs.unlink(pattern.c_str());
    return fd;
}

// The stored rows of a chain, in seq order, written into fd after the
// chained journal's header as the till wrote them: each row its body and
// then its chain. Fetched through a cursor, fetchrows at a time. Empty, or
// why not, with r the failed statement's reply when one failed.
std::string writechain(pqconnection &c, const std::string &chainid, int fd, pqreply &r) {
    const filecalls &fs = systemfiles();
    auto put = [&](const std::string &bytes) {
        return writeall(fs, fd, bytes.data(), bytes.size())
                   ? std::string()
                   : std::string("cannot write a temporary file: ") + std::strerror(errno);
    };
    if (std::string no = put(std::string(headerof(journalform::chained))); !no.empty()) return no;
    r = pqrun(c,
              "DECLARE stored NO SCROLL CURSOR FOR SELECT body, chain FROM ovenlark.\"row\""
              " WHERE chainid = $1 ORDER BY seq",
              {chainid});
    if (r.status != pqreply::ok) return "cannot read the stored rows";
    const std::string fetch = "FETCH " + std::to_string(fetchrows) + " FROM stored";
    for (;;) {
        r = pqrun(c, fetch);
        if (r.status != pqreply::ok) return "cannot read the stored rows";
        if (r.rows.empty()) break;
        std::string text;
        for (const auto &row : r.rows) {
            // bytea as text: \x and two hex digits a byte.
            const std::string &hex = row[0];
            for (std::size_t i = 2; i + 1 < hex.size(); i += 2)
                text += static_cast<char>(hexdigit(hex[i]) << 4 | hexdigit(hex[i + 1]));
            text += row[1] + "\n";
        }
        if (std::string no = put(text); !no.empty()) return no;
    }
    r = pqrun(c, "CLOSE stored");
    return r.status == pqreply::ok ? "" : "cannot read the stored rows";
}

}  // namespace

int officereport(const commandline &cl, const std::string &day, const std::string &period, long long z,
                 std::string &out, std::string &err) {
    const std::string what = "--report --office";
    pqconnection c;
    told t;
    if (int status = connectoffice(cl, what, c, t)) {
        err = t.err;
        return status;
    }
    auto failing = [&](const pqreply &r, const std::string &doing) {
        told f = failed(r, what, doing, 2);
        err = f.err;
        return f.status;
    };
    // One snapshot for every chain read, so that tills shipping meanwhile
    // change nothing the report adds up.
    pqreply r = pqrun(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (r.status != pqreply::ok) return failing(r, "cannot read the head office");
    const std::string shop = cl.shop ? cl.shop : "", till = cl.till ? cl.till : "";
    r = pqrun(
        c,
        "SELECT c.id, c.till, (SELECT count(*) FROM ovenlark.chain d WHERE d.till = c.till), current_user"
        " FROM ovenlark.chain c JOIN ovenlark.till t ON t.name = c.till"
        " WHERE ($1 = '' OR t.shop = $1) AND ($2 = '' OR c.till = $2)"
        " AND EXISTS (SELECT FROM ovenlark.\"row\" x WHERE x.chainid = c.id) ORDER BY c.till, c.id",
        {shop, till});
    if (r.status != pqreply::ok) return failing(r, "cannot read the stored chains");
    if (r.rows.empty()) {
        err = "ovenlark: " + what + ": the head office holds no rows" +
              (till.empty() ? "" : " of till " + till) + (shop.empty() ? "" : " of shop " + shop) +
              " (database " + c.database + ")";
        return 2;
    }
    const std::vector<std::vector<std::string> > chains = r.rows;
    std::vector<reportfile> files;
    struct closeall {
        std::vector<reportfile> &files;
        ~closeall() {
            for (reportfile &f : files) systemfiles().close(f.fd);
        }
    } done{files};
    for (const auto &chain : chains) {
        reportfile f;
        f.fd = anonymousfile(err);
        if (f.fd < 0) {
            err = "ovenlark: " + what + ": " + err;
            return 2;
        }
        f.name =
            "database " + c.database + ", till " + chain[1] + (chain[2] == "1" ? "" : ", chain " + chain[0]);
        f.owner = "the head office, read as " + chain[3];
        files.push_back(f);
        if (std::string no = writechain(c, chain[0], f.fd, r); !no.empty()) {
            if (r.status != pqreply::ok) return failing(r, no);
            err = "ovenlark: " + what + ": " + no;
            return 2;
        }
    }
    pqrun(c, "COMMIT");
    if (!period.empty()) return ztotalsreportof(files, period, out, err);
    if (!z) return shopreportof(files, day, out, err);
    // A till's Z: from the chain that holds it, the latest first.
    int status = 2;
    for (std::size_t i = files.size(); i-- > 0 && status;) status = zreprintof(files[i], z, out, err);
    return status;
}

namespace {}  // namespace

int officeinitrun(commandline &cl) { return tell(officeinit(cl), "--office-init"); }
int shiprun(commandline &cl) { return tell(ship(cl), "--ship"); }
int officeverifyrun(commandline &cl) { return tell(verifyoffice(cl), "--verify"); }

#endif

}  // namespace ovenlark
