#include "app/office.h"

#include <cstdio>
#include <string>

#if OVENLARK_LIBPQ
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "app/pq.h"
#include "app/report.h"
#include "catalogue/catalogue.h"
#include "console/files.h"
#include "journal/archives.h"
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
    {"receipt", "receipt", kind::whole, "integer"},
    {"given", "given", kind::money, "numeric"},
    {"sales", "sales", kind::whole, "integer"},
    {"taxes", "taxes", kind::text, "text"},
    {"continues", "continues", kind::text, "text"},
    {"oldamount", "oldamount", kind::amount, "numeric"},
    {"oldvat", "oldvat", kind::rate, "numeric"},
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

// The script that stores a batch: its rows copied into a temporary table
// of text columns, then inserted from it, parsed, into the rows table, an
// identical resend skipped; one transaction and two round trips. The
// chain, till and file ids are the server's numbers and the setting's
// name, quoted; opening is the seq of a row that opens its chain, or 0.
std::string storesql(pqconnection &c, const std::string &chainid, const std::string &till,
                     const std::string &fileid, long long opening) {
    std::string stage = "seq bigint, chain text, prev text, body text, t text";
    std::string columns = "chainid, till, file, seq, chain, prev_chain, body, time, day";
    std::string values = pqliteral(c, chainid) + "::bigint, " + pqliteral(c, till) + ", " +
                         pqliteral(c, fileid) +
                         "::bigint, u.seq, u.chain, u.prev, decode(u.body, 'hex'), u.t::timestamptz,"
                         " left(u.t, 10)::date";
    for (std::size_t i = 0; i < parsedcount; ++i) {
        const std::string u = "c" + std::to_string(i);
        stage += ", " + u + " text";
        columns += std::string(", ") + parsed[i].column;
        values += ", nullif(u." + u + ", '')::" + parsed[i].type;
    }
    // The row that opens a chain after a row the office lacks.
    columns += ", opens";
    values += ", u.seq = " + std::to_string(opening);
    return "CREATE TEMPORARY TABLE IF NOT EXISTS ovenlark_stage (" + stage +
           ") ON COMMIT DELETE ROWS; COPY ovenlark_stage FROM STDIN; INSERT INTO ovenlark.\"row\" (" +
           columns + ") SELECT " + values +
           " FROM ovenlark_stage u ON CONFLICT (chainid, seq, chain) DO NOTHING";
}

// Rows a batch sends at most: few transactions, and bounded memory.
constexpr std::size_t batchrows = 5000;

// One field in COPY's text format: its backslashes, tabs and line ends
// escaped.
void copyfield(std::string &out, std::string_view field) {
    for (char ch : field) {
        switch (ch) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += ch;
        }
    }
}

// A batch of rows, as COPY's text takes them, and each one's chain.
struct batch {
    std::string rows;
    std::vector<std::string> chain;
    long long first = 0, last = 0;
    void add(const journalline &l, const char prevchain[64]) {
        journalline copy = l;
        splitfields(copy);
        if (!first) first = copy.link.seq;
        last = copy.link.seq;
        chain.emplace_back(copy.link.chain, 64);
        rows += std::to_string(copy.link.seq);
        rows += '\t';
        rows.append(copy.link.chain, 64);
        rows += '\t';
        rows.append(prevchain, 64);
        rows += '\t';
        rows += hexof(std::string_view(copy.text).substr(0, copy.text.rfind(',') + 1));
        rows += '\t';
        copyfield(rows, copy.time);
        for (std::size_t i = 0; i < parsedcount; ++i) {
            int at = journalfield(newestform, parsed[i].field);
            rows += '\t';
            copyfield(rows,
                      parsedvalue(parsed[i], at >= 0 && static_cast<std::size_t>(at) < copy.fields.size()
                                                 ? copy.fields[static_cast<std::size_t>(at)]
                                                 : ""));
        }
        rows += '\n';
    }
    std::size_t size() const { return chain.size(); }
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
    // By the constraint: row-level security keeps the key out of the detail.
    if (r.sqlstate == "23505" && r.constraint == "row_pkey")
        return "it holds a different row at that seq (a fork)";
    if (r.sqlstate == "23503" && r.constraint == "follows")
        return "the row before it is not stored with the chain it follows (a gap or a fork)";
    if (r.sqlstate == "23503" && r.constraint == "opening")
        return "it follows a row the head office lacks, but its chain does not start there";
    if (r.sqlstate == "23514" && r.constraint == "link")
        return "its chain is not the link of the row before and its bytes (an altered row)";
    return r.message;
}

// The first seq of the batch at which the chain holds another row: the
// row a fork is refused at; 0 when none is found.
long long forkedseq(pqconnection &c, const std::string &chainid, const batch &b) {
    pqreply r = pqrun(c,
                      "SELECT seq, chain FROM ovenlark.\"row\" WHERE chainid = $1 AND seq BETWEEN $2 AND $3"
                      " ORDER BY seq",
                      {chainid, std::to_string(b.first), std::to_string(b.last)});
    if (r.status != pqreply::ok) return 0;
    for (const auto &row : r.rows) {
        long long seq = 0;
        if (!wholenumber(row[0], seq) || seq < b.first) continue;
        if (b.chain[static_cast<std::size_t>(seq - b.first)] != row[1]) return seq;
    }
    return 0;
}

// Why a query of the schema failed when the database holds another
// version of it ("; the head office schema is version 1, not 2"); empty
// when it is this one, or cannot be told.
std::string otherschema(pqconnection &c) {
    pqreply v = pqrun(c, "SELECT coalesce(max(version), 0) FROM ovenlark.version");
    if (v.status != pqreply::ok || v.rows.empty() || v.rows[0][0] == std::to_string(officeversion)) return "";
    return " (the head office schema is version " + v.rows[0][0] + ", not " + std::to_string(officeversion) +
           ": a program of its version ships to it)";
}

// The file against the stored copy of its chain: its whole rows, in order
// from its first (seq from, following before), compared with the stored
// chains of rows from to upto. The first seq where the file's row is not
// the stored one (a row that is missing, another seq, another chain, or
// bytes that no longer give its chain); upto + 1 when all match. lacks
// tells that the file ended first.
long long firstdiffer(const std::string &path, const chainlink &before,
                      const std::vector<std::string> &stored, long long upto, bool &lacks, std::string &err) {
    lacks = false;
    struct stat st;
    int fd = openreader(systemfiles(), path, "--ship", path, st, err);
    if (fd < 0) return 0;
    journalreader r;
    std::string problem = startreading(r, systemfiles(), fd);
    chainlink prev = before;
    const long long from = before.seq + 1;
    long long at = from;
    journalline l;
    bool ended = false;
    while (problem.empty() && at <= upto) {
        if (!nextline(r, l)) {
            ended = true;
            break;
        }
        if (l.kind == linekind::torn) continue;
        bool same = l.kind == linekind::whole && l.link.seq == at &&
                    stored[static_cast<std::size_t>(at - from)] == l.link.chain &&
                    follows(prev, l.text, l.link);
        if (!same) break;
        prev = l.link;
        ++at;
    }
    systemfiles().close(fd);
    lacks = ended;
    return at;
}

// The stored chains of rows from to upto of a chain, in order.
bool storedchains(pqconnection &c, const std::string &chainid, long long from, long long upto,
                  std::vector<std::string> &out, pqreply &r) {
    r = pqrun(c,
              "SELECT chain FROM ovenlark.\"row\" WHERE chainid = $1 AND seq BETWEEN $2 AND $3 ORDER BY seq",
              {chainid, std::to_string(from), std::to_string(upto)});
    if (r.status != pqreply::ok) return false;
    out.clear();
    for (auto &row : r.rows) out.push_back(row[0]);
    return static_cast<long long>(out.size()) == upto - from + 1;
}

// The file against the stored copy of its chain from the row after before
// up to upto, told as the command names the first row that differs; empty
// when they match.
told comparewith(pqconnection &c, const std::string &what, const std::string &path,
                 const std::string &chainid, const chainlink &before, long long upto) {
    std::vector<std::string> stored;
    pqreply r;
    if (upto <= before.seq) return {};
    if (!storedchains(c, chainid, before.seq + 1, upto, stored, r)) {
        if (r.status != pqreply::ok) return failed(r, what, "cannot read the stored rows", 2);
        return fail(
            1, what,
            "the head office's copy of " + filename(path) + " has a gap: run ovenlark --verify --office");
    }
    bool lacks = false;
    std::string err;
    long long at = firstdiffer(path, before, stored, upto, lacks, err);
    if (!err.empty()) return {2, "", err};
    if (at > upto) return {};
    const std::string name = filename(path);
    if (lacks)
        return fail(1, what,
                    "the head office holds row " + std::to_string(at) + " of " + name +
                        ", which the file lacks: the file was cut after it was shipped");
    return fail(1, what,
                "the head office holds a different row " + std::to_string(at) + " of " + name +
                    ": the file was altered after it was shipped");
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

// The row a file's first row follows: none (seq 0) for a first row of
// seq 1; else the row its start row's note names ("; continues SEQ:HEX"),
// which a file that follows an earlier one begins with. False when the
// first row names none it follows.
bool rowbefore(const journalline &first, chainlink &before) {
    before = chainlink{};
    if (first.link.seq == 1) return true;
    journalline l = first;
    splitfields(l);
    const int note = journalfield(newestform, "note");
    if (static_cast<std::size_t>(note) >= l.fields.size()) return false;
    const std::string &text = l.fields[static_cast<std::size_t>(note)];
    const std::string mark = "; continues ";
    std::size_t at = text.find(mark);
    if (at == std::string::npos) return false;
    // Up to the note's next part, if any.
    std::string_view names = std::string_view(text).substr(at + mark.size());
    names = names.substr(0, names.find(';'));
    continuation from;
    if (!continuesof(names, from) || !from.chained || from.seq != first.link.seq - 1 || from.hex.size() != 64)
        return false;
    before.seq = from.seq;
    std::memcpy(before.chain, from.hex.data(), 64);
    return follows(before, first.text, first.link);
}

// Where the office stands with one file of the till, as one query tells
// it: the chain the file belongs to (empty when none yet), its head, and
// how far the office already holds the file's own rows.
struct standing {
    std::string id;         // the chain's
    long long headseq = 0;  // the chain's last stored row
    std::string fileid;     // the file's, under its present name
    bool known = false;     // the office holds this file: a file of the chain starts at its first
                            // row, and the row stored there is its own or one its run wrote
    long long upto = 0;     // the file's rows the office holds: up to this seq
    std::string uptochain;  // the stored chain of row upto
    bool altered1 = false;  // another row 1 of the same run is stored
    bool opens = false;     // the chain starts at this file, after a row the office lacks
};

// The one query for the till's chains: each one's head, and whether it
// holds the file's first row or the row it follows; then the file's
// standing.
bool standingof(pqconnection &c, const std::string &till, const std::string &name, const journalline &first,
                const chainlink &before, standing &out, pqreply &r) {
    const std::string seq = std::to_string(first.link.seq), chain(first.link.chain, 64);
    r = pqrun(
        c,
        "SELECT c.id, coalesce(h.seq, 0),"
        " EXISTS (SELECT FROM ovenlark.\"row\" x WHERE x.chainid = c.id AND x.seq = $2 AND x.chain = $3),"
        " EXISTS (SELECT FROM ovenlark.\"row\" x WHERE x.chainid = c.id AND x.seq = $4 AND x.chain = $5),"
        " c.first = $3 AND c.fromseq = $2,"
        " EXISTS (SELECT FROM ovenlark.file f WHERE f.chainid = c.id AND f.firstseq = $2)"
        "  AND EXISTS (SELECT FROM ovenlark.\"row\" x WHERE x.chainid = c.id AND x.seq = $2"
        "  AND (x.chain = $3 OR x.run = $7)),"
        " coalesce((SELECT f.id::text FROM ovenlark.file f WHERE f.chainid = c.id AND f.firstseq = $2"
        "  AND f.name = $6), ''),"
        " least(h.seq, (SELECT min(f.firstseq) - 1 FROM ovenlark.file f WHERE f.chainid = c.id"
        "  AND f.firstseq > $2)),"
        " $2 = 1 AND EXISTS (SELECT FROM ovenlark.\"row\" o WHERE o.chainid = c.id AND o.seq = 1"
        "  AND o.run = $7)"
        " FROM ovenlark.chain c LEFT JOIN LATERAL (SELECT seq FROM ovenlark.\"row\" x"
        " WHERE x.chainid = c.id ORDER BY seq DESC LIMIT 1) h ON true WHERE c.till = $1 ORDER BY c.id",
        {till, seq, chain, std::to_string(before.seq), std::string(before.chain, 64), name,
         std::string(first.run)});
    if (r.status != pqreply::ok) return false;
    out = standing{};
    // The chain that holds the file's first row, else the one that holds
    // the row it follows, else one made for it that has no rows yet.
    const std::vector<std::string> *chosen = nullptr;
    for (int pass = 2; pass <= 4 && !chosen; ++pass)
        for (auto &row : r.rows)
            if (row[static_cast<std::size_t>(pass)] == "t" && (pass != 3 || before.seq > 0)) {
                chosen = &row;
                break;
            }
    for (auto &row : r.rows)
        if (row[8] == "t" && !chosen) out.altered1 = true;
    if (!chosen) return true;
    const auto &row = *chosen;
    out.id = row[0];
    wholenumber(row[1], out.headseq);
    out.known = row[5] == "t";
    out.fileid = row[6];
    out.opens = row[4] == "t" && before.seq > 0;
    long long upto = out.headseq;
    if (!row[7].empty()) wholenumber(row[7], upto);
    out.upto = out.known ? upto : 0;
    if (out.upto >= first.link.seq) {
        r = pqrun(c, "SELECT chain FROM ovenlark.\"row\" WHERE chainid = $1 AND seq = $2",
                  {out.id, std::to_string(out.upto)});
        if (r.status != pqreply::ok) return false;
        if (r.rows.empty())
            out.upto = 0;
        else
            out.uptochain = r.rows[0][0];
    }
    return true;
}

// A file of the till, opened up to its first whole row, with the row it
// follows: 0 with nothing to say; else the status, or 0 with a note in
// t.out (no rows, no chain).
int openshipped(const std::string &path, const std::string &what, opened &o, chainlink &before, told &t) {
    const std::string name = filename(path);
    if (openjournal(path, what, o, t)) return t.status;
    if (o.old) {
        t = {0, name + " has no chain (made by an older version): not shipped\n", ""};
        return -1;
    }
    if (o.r.norows || !o.any) {
        if (std::string e = readerror(o.r); !e.empty()) {
            t = fail(2, what, path + ": " + e);
            return 2;
        }
        if (!o.any && !o.r.norows && o.first.kind == linekind::broken) {
            t = fail(1, what, "line " + std::to_string(o.first.line) + " of " + name + ": " + o.first.why);
            return 1;
        }
        t = {0, name + " has no rows yet: nothing to ship\n", ""};
        return -1;
    }
    if (!rowbefore(o.first, before)) {
        t = fail(1, what,
                 "line " + std::to_string(o.first.line) + " of " + name + " starts at row " +
                     std::to_string(o.first.link.seq) +
                     " but does not follow the row its start names: run ovenlark --verify");
        return 1;
    }
    return 0;
}

// One file shipped: its rows the office holds checked, through the
// file's own chain and the stored row at the last of them, and the rows
// after them sent in batches.
told shipfile(pqconnection &c, const std::string &path, const std::string &till, const std::string &shop,
              const std::string &where) {
    const std::string what = "--ship", name = filename(path);
    opened o;
    chainlink before;
    told t;
    if (openshipped(path, what, o, before, t)) return t;
    closer done{o.fd};
    standing here;
    pqreply r;
    if (!standingof(c, till, name, o.first, before, here, r))
        return failed(r, what, "cannot read the heads the head office holds" + otherschema(c), 2);
    if (here.altered1)
        return fail(1, what,
                    "the head office holds a different row 1 of " + name +
                        ": the file was altered after it was shipped");
    const std::string firstchain(o.first.link.chain, 64);
    const long long firstseq = o.first.link.seq;
    bool opening = here.id.empty() ? before.seq > 0 : here.opens;
    // Read on: the rows up to upto are checked in the file's own chain,
    // the one at upto against the stored one, and the rows after it sent.
    chainlink prev = before;
    batch b;
    long long sentfirst = 0, sentlast = 0;
    bool made = false;  // the chain was made for this file, after a row the office lacks
    told broke;         // a break in the file's own chain after upto
    // A batch is stored while the next is read: sending one first takes
    // the reply to the one before.
    batch inflight;
    bool pending = false;
    auto refused = [&](const pqreply &sent, const batch &of) -> told {
        if (sent.status == pqreply::lost) return failed(sent, what, "");
        long long seq = refusedseq(sent.detail);
        if (!seq && sent.sqlstate == "23505" && sent.constraint == "row_pkey")
            seq = forkedseq(c, here.id, of);
        std::string rows = seq ? "row " + std::to_string(seq)
                               : "rows " + std::to_string(of.first) + " to " + std::to_string(of.last);
        return fail(1, what, "the head office refused " + rows + " of " + name + ": " + refusal(sent));
    };
    auto settle = [&]() -> told {
        if (!pending) return {};
        pending = false;
        pqreply sent = pqcopyreply(c);
        if (sent.status != pqreply::ok) return refused(sent, inflight);
        if (!sentfirst) sentfirst = inflight.first;
        sentlast = inflight.last;
        return {};
    };
    auto send = [&]() -> told {
        if (told s = settle(); s.status) return s;
        if (!b.size()) return {};
        if (here.id.empty()) {
            pqreply got = pqrun(
                c,
                "WITH s AS (INSERT INTO ovenlark.shop (name) VALUES ($1) ON CONFLICT DO NOTHING),"
                " t AS (INSERT INTO ovenlark.till (name, shop) VALUES ($2, $1) ON CONFLICT DO NOTHING),"
                " c AS (INSERT INTO ovenlark.chain (till, first, fromseq, fromprev) VALUES ($2, $3, $4, $5)"
                " ON CONFLICT (first) DO NOTHING RETURNING id)"
                " SELECT id FROM c UNION ALL SELECT id FROM ovenlark.chain WHERE first = $3",
                {shop, till, firstchain, std::to_string(before.seq + 1), std::string(before.chain, 64)});
            if (got.status != pqreply::ok || got.rows.empty())
                return got.status == pqreply::lost
                           ? failed(got, what, "")
                           : fail(1, what,
                                  "the head office refused the chain of " + name + ": " + refusal(got));
            here.id = got.rows[0][0];
            made = opening;
        }
        if (here.fileid.empty()) {
            pqreply got = pqrun(
                c,
                "WITH f AS (INSERT INTO ovenlark.file (chainid, till, firstseq, name, header)"
                " VALUES ($1, $2, $3, $4, $5) ON CONFLICT (chainid, firstseq, name) DO NOTHING RETURNING id)"
                " SELECT id FROM f UNION ALL SELECT id FROM ovenlark.file WHERE chainid = $1"
                " AND firstseq = $3 AND name = $4",
                {here.id, till, std::to_string(firstseq), name, std::string(headerof(o.r.form))});
            if (got.status != pqreply::ok || got.rows.empty())
                return got.status == pqreply::lost
                           ? failed(got, what, "")
                           : fail(1, what, "the head office refused the file " + name + ": " + refusal(got));
            here.fileid = got.rows[0][0];
        }
        pqreply sent;
        if (!pqcopysend(c, storesql(c, here.id, till, here.fileid, opening ? firstseq : 0), b.rows, sent))
            return refused(sent, b);
        inflight = std::move(b);
        b.clear();
        pending = true;
        return {};
    };
    const long long upto = here.upto;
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
        if (!whole || (l.link.seq == upto && here.uptochain != l.link.chain)) {
            if (expected <= upto) return comparewith(c, what, path, here.id, before, upto);
            broke = fail(
                1, what,
                "line " + std::to_string(l.line) + " of " + name + " breaks its chain (" +
                    (l.kind == linekind::broken ? std::string(l.why) : "altered, out of order or missing") +
                    "): rows after " + std::to_string(prev.seq) + " are not shipped; run ovenlark --verify");
            break;
        }
        if (l.link.seq > upto) {
            b.add(l, prev.chain);
            if (b.size() >= batchrows)
                if (told s = send(); s.status) return s;
        }
        prev = l.link;
    }
    if (std::string e = readerror(o.r); !e.empty()) return fail(2, what, path + ": " + e);
    if (prev.seq < upto) return comparewith(c, what, path, here.id, before, upto);
    if (told s = send(); s.status) return s;
    if (told s = settle(); s.status) return s;
    std::string out = sentfirst ? "shipped rows " + std::to_string(sentfirst) + " to " +
                                      std::to_string(sentlast) + " of " + name + where + "\n"
                                : "";
    if (made)
        out += name + " continues row " + std::to_string(before.seq) +
               " of a file the head office does not hold: stored as a chain of its own, which ovenlark "
               "--verify --office lists\n";
    if (broke.status) {
        broke.out = out;
        return broke;
    }
    if (!sentfirst)
        out = name + " is up to date at the head office: rows " + std::to_string(firstseq) + " to " +
              std::to_string(prev.seq) + where + "\n";
    if (torn) out += "its last line is torn: it is left for the next run\n";
    return {0, out, ""};
}

// --ship: the journal's archives, oldest first, then the journal, each
// through the one reader, so that each file finds the rows it follows
// stored; the first file refused ends the ship.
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
    std::vector<std::string> paths;
    for (const archive &a : listarchives(systemfiles(), path, err)) paths.push_back(a.path);
    if (!err.empty()) return fail(2, what, err);
    paths.push_back(path);
    pqconnection c;
    bool connected = false;
    told all;
    for (const std::string &p : paths) {
        // A file with nothing to ship needs no server.
        {
            opened o;
            chainlink before;
            told t;
            if (int status = openshipped(p, what, o, before, t)) {
                if (o.fd >= 0) systemfiles().close(o.fd);
                t.out = all.out + t.out;
                if (status > 0) return t;
                all = t;
                continue;
            }
            systemfiles().close(o.fd);
        }
        told t;
        if (!connected && connectoffice(cl, what, c, t)) {
            t.out = all.out;
            return t;
        }
        connected = true;
        t = shipfile(c, p, till, shop, " (database " + c.database + ", till " + till + ")");
        t.out = all.out + t.out;
        all = t;
        if (t.status) return t;
    }
    return all;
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
        chainlink before;
        int status = openshipped(path, what, o, before, t);
        closer done{o.fd};
        if (o.old)
            return {0, name + " has no chain (made by an older version): nothing is stored of it\n", ""};
        if (status) return t;
        standing here;
        pqreply r;
        if (!standingof(c, till, name, o.first, before, here, r))
            return failed(r, what, "cannot read the stored chains" + otherschema(c), 2);
        if (here.altered1)
            return fail(1, what,
                        "the head office holds a different row 1 of " + name +
                            ": the file was altered after it was shipped");
        if (!here.known)
            return fail(1, what, "the head office holds no copy of " + name + " of till " + till);
        told cmp = comparewith(c, what, path, here.id, before, here.upto);
        if (cmp.status) return cmp;
        return {0,
                name + " matches the head office's copy: rows " + std::to_string(o.first.link.seq) + " to " +
                    std::to_string(here.upto) + " (database " + c.database + ", till " + till + ")\n",
                ""};
    }
    pqreply r =
        pqrun(c,
              // Each row beside the one before it, in one pass: a gap, a
              // link that is not its bytes', or a row that does not follow
              // the one before (or, first, the row its chain starts after).
              "WITH w AS (SELECT r.chainid, r.seq, r.prev_chain,"
              " r.chain <> encode(sha256(convert_to(r.prev_chain, 'UTF8') || r.body), 'hex') AS badlink,"
              " lag(r.seq) OVER k AS pseq, lag(r.chain) OVER k AS pchain FROM ovenlark.\"row\" r"
              " WHERE $1 = '' OR r.till = $1 WINDOW k AS (PARTITION BY r.chainid ORDER BY r.seq)),"
              " g AS (SELECT w.chainid, max(w.seq) AS head, count(*) AS n,"
              " min(CASE WHEN w.pseq IS NULL THEN CASE WHEN w.seq > c.fromseq THEN c.fromseq END"
              "  WHEN w.seq > w.pseq + 1 THEN w.pseq + 1 END) AS missing,"
              " min(CASE WHEN w.badlink OR (w.pseq = w.seq - 1 AND w.prev_chain <> w.pchain)"
              "  OR (w.seq = c.fromseq AND w.prev_chain <> c.fromprev) THEN w.seq END) AS broken"
              " FROM w JOIN ovenlark.chain c ON c.id = w.chainid GROUP BY w.chainid)"
              " SELECT c.till, c.id, coalesce(g.head, 0), coalesce(g.n, 0),"
              " (SELECT string_agg(f.name, ', ' ORDER BY f.id) FROM ovenlark.file f WHERE f.chainid = c.id),"
              " coalesce(g.missing, 0), coalesce(g.broken, 0),"
              " coalesce((SELECT left(h.chain, 16) FROM ovenlark.\"row\" h WHERE h.chainid = c.id ORDER BY "
              "h.seq DESC LIMIT 1), ''), c.fromseq, left(c.fromprev, 16)"
              " FROM ovenlark.chain c LEFT JOIN g ON g.chainid = c.id"
              " WHERE $1 = '' OR c.till = $1 ORDER BY c.till, c.id",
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
            out.out += head + "whole: rows " + row[8] + " to " + row[2] + ", head " + row[2] + ":" + row[7];
            // A chain whose first file continues a file the office lacks.
            long long from = 1;
            if (wholenumber(row[8], from) && from > 1)
                out.out += "; its first file continues row " + std::to_string(from - 1) + ":" + row[9] +
                           ", which the head office does not hold";
            out.out += "\n";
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

// A private folder (0700) in TMPDIR or /tmp for a chain's files, and the
// files written there: removed, with them, on every way out.
struct tempfolder {
    std::string path;
    std::vector<std::string> names;
    std::vector<int> fds;
    tempfolder() = default;
    tempfolder(const tempfolder &) = delete;
    tempfolder &operator=(const tempfolder &) = delete;
    ~tempfolder() {
        const filecalls &fs = systemfiles();
        closefiles();
        for (const std::string &name : names) fs.unlink((path + "/" + name).c_str());
        if (!path.empty()) fs.unlinkat(AT_FDCWD, path.c_str(), AT_REMOVEDIR);
    }
    // Closes the files written, so that the report reads them whole.
    void closefiles() {
        for (int fd : fds) systemfiles().close(fd);
        fds.clear();
    }
    // Makes the folder: empty, or why not.
    std::string make() {
        const char *dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/ovenlark-office-XXXXXX";
        if (!systemfiles().mkdtemp(pattern.data()))
            return "cannot make a temporary folder in " + folderof(pattern) + ": " + std::strerror(errno);
        path = pattern;
        return "";
    }
    // A new file of the name in the folder: its descriptor, or -1 with err set.
    int add(const std::string &name, std::string &err) {
        int fd = systemfiles().open((path + "/" + name).c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            err = "cannot make a temporary file in " + path + ": " + std::strerror(errno);
            return -1;
        }
        names.push_back(name);
        fds.push_back(fd);
        return fd;
    }
};

// The journal's name a stored file's name gives: its own, or the journal's
// whose archive it is.
std::string journalnameof(const std::string &name) { return journalofarchive(name); }

// A stored name as a message shows it: each byte that could steer a
// terminal as '?'.
std::string shownname(const std::string &text) { return plain(text); }

// Whether a stored name may name a file in the folder: a bare name, no
// hidden one, and never "." or "..".
bool plainname(const std::string &name) {
    return !name.empty() && name[0] != '.' && name.size() <= NAME_MAX &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// A stored file of a chain as the report reads it back: the rows from
// firstseq up to the next file's, under the header they were written under
// and named by the name it last shipped under.
struct storedfile {
    long long firstseq = 0;
    std::string header, name;
};

// The stored rows of a chain, in seq order, each file's written into a
// file of its own (made by made when its first row comes: its descriptor,
// or -1 with why set) after its own
// header, as the till wrote them: each row its body and then its chain.
// Fetched through a cursor, fetchrows at a time. Empty, or why not, with r
// the failed statement's reply when one failed.
std::string writechain(pqconnection &c, const std::string &chainid, std::vector<storedfile> &files,
                       const std::function<int(const storedfile &, std::string &)> &made, pqreply &r) {
    const filecalls &fs = systemfiles();
    auto put = [&](int fd, const std::string &bytes) {
        return writeall(fs, fd, bytes.data(), bytes.size())
                   ? std::string()
                   : std::string("cannot write a temporary file: ") + std::strerror(errno);
    };
    r = pqrun(c,
              "DECLARE stored NO SCROLL CURSOR FOR SELECT body, chain, seq FROM ovenlark.\"row\""
              " WHERE chainid = $1 ORDER BY seq",
              {chainid});
    if (r.status != pqreply::ok) return "cannot read the stored rows";
    const std::string fetch = "FETCH " + std::to_string(fetchrows) + " FROM stored";
    std::size_t next = 0;  // the file whose first row comes next
    int into = -1;
    std::string text;
    for (;;) {
        r = pqrun(c, fetch);
        if (r.status != pqreply::ok) return "cannot read the stored rows";
        if (r.rows.empty()) break;
        for (const auto &row : r.rows) {
            long long seq = 0;
            wholenumber(row[2], seq);
            bool begins = false;
            while (next < files.size() && files[next].firstseq <= seq) {
                ++next;
                begins = true;
            }
            if (begins || into < 0) {
                if (into >= 0)
                    if (std::string no = put(into, text); !no.empty()) return no;
                text.clear();
                std::string err;
                storedfile &f = files[next ? next - 1 : 0];
                into = made(f, err);
                if (into < 0) return err;
                text = f.header;
            }
            // bytea as text: \x and two hex digits a byte.
            const std::string &hex = row[0];
            for (std::size_t i = 2; i + 1 < hex.size(); i += 2)
                text += static_cast<char>(hexdigit(hex[i]) << 4 | hexdigit(hex[i + 1]));
            text += row[1] + "\n";
        }
        if (into >= 0)
            if (std::string no = put(into, text); !no.empty()) return no;
        text.clear();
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
    // Each chain's files, written into a folder of its own under their
    // stored names, so that the newest reads as the till's journal and the
    // others as its archives: one till, as its own folder reads.
    std::deque<tempfolder> folders;
    std::vector<reportfile> files;
    std::vector<std::string> tills, ids, latest;  // each chain's till, id and newest file's name
    std::vector<std::size_t> count;               // each chain's files
    for (const auto &chain : chains) {
        r = pqrun(
            c,
            "SELECT firstseq, (array_agg(header ORDER BY id DESC))[1], (array_agg(name ORDER BY id DESC))[1]"
            " FROM ovenlark.file WHERE chainid = $1 GROUP BY firstseq ORDER BY firstseq",
            {chain[0]});
        if (r.status != pqreply::ok) return failing(r, "cannot read the stored files");
        std::vector<storedfile> stored;
        for (const auto &row : r.rows) {
            storedfile f;
            wholenumber(row[0], f.firstseq);
            f.header = row[1];
            f.name = row[2];
            stored.push_back(f);
        }
        if (stored.empty()) continue;
        latest.push_back(stored.back().name);
        // The newest under the journal's name; the others as its archives.
        const std::string journal = journalnameof(stored.back().name);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (i + 1 == stored.size()) stored[i].name = journal;
            if (!plainname(stored[i].name) ||
                (i + 1 < stored.size() && !isarchive(journal, stored[i].name))) {
                err = "ovenlark: " + what + ": till " + shownname(chain[1]) + "'s stored file " +
                      shownname(stored[i].name) + " is no archive of its journal " + shownname(journal) +
                      ": its rows cannot be read as the till's";
                return 2;
            }
        }
        tempfolder &folder = folders.emplace_back();
        if (std::string no = folder.make(); !no.empty()) {
            err = "ovenlark: " + what + ": " + no;
            return 2;
        }
        auto made = [&](const storedfile &s, std::string &why) {
            int fd = folder.add(s.name, why);
            if (fd < 0) why = "ovenlark: " + what + ": " + why;
            return fd;
        };
        if (std::string no = writechain(c, chain[0], stored, made, r); !no.empty()) {
            if (r.status != pqreply::ok) return failing(r, no);
            err = no.rfind("ovenlark: ", 0) == 0 ? no : "ovenlark: " + what + ": " + no;
            return 2;
        }
        // A newest file with no rows stored yet is its header alone.
        if (std::find(folder.names.begin(), folder.names.end(), journal) == folder.names.end()) {
            std::string why;
            int fd = folder.add(journal, why);
            if (fd < 0 ||
                !writeall(systemfiles(), fd, stored.back().header.data(), stored.back().header.size())) {
                err = "ovenlark: " + what + ": " +
                      (fd < 0 ? why : "cannot write a temporary file: " + std::string(std::strerror(errno)));
                return 2;
            }
        }
        folder.closefiles();
        reportfile f;
        f.path = folder.path + "/" + journal;
        f.owner = "the head office, read as " + chain[3];
        files.push_back(f);
        tills.push_back(chain[1]);
        ids.push_back(chain[0]);
        count.push_back(stored.size());
    }
    // Headed by the database and the till; by its newest file too when the
    // till has more than one, and its chain when it has more than one chain.
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::size_t ofthetill = 0, chainsofit = 0;
        for (std::size_t j = 0; j < files.size(); ++j)
            if (tills[j] == tills[i]) {
                ofthetill += count[j];
                ++chainsofit;
            }
        files[i].name = "database " + c.database + ", till " + tills[i] +
                        (ofthetill > 1 ? ", " + latest[i] : "") + (chainsofit > 1 ? ", chain " + ids[i] : "");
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
