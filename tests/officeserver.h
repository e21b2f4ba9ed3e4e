// A throwaway PostgreSQL server of the machine's own version for the head
// office's tests, started on a Unix socket in a scratch folder with no TCP
// port and stopped on every way out; the tills that ship to it and the
// journals they ship.
#pragma once

#include <glob.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "journal/format.h"
#include "program.h"
#include "scratch.h"

#if OVENLARK_LIBPQ
#include "app/pq.h"
#endif

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// A journal of one day: a start row, then the sales, each chained.
inline std::string dayjournal(int sales) {
    std::string text = chainedheader;
    chainlink prev, next;
    journalrow start;
    start.event = "start";
    start.note = "1.2.0";
    const std::string run = "0123456789abcdef";
    text += formatrow(journalform::chained, "2024-05-01T09:00:00.000+02:00", run, start, prev, next);
    for (int i = 0; i < sales; ++i) {
        prev = next;
        journalrow r;
        r.event = "sale";
        r.serial = "1";
        r.name = "Cookies";
        r.quantity = "1";
        r.amount = "2.50";
        r.payment = i % 2 ? "card" : "cash";
        r.stock = "100";
        r.vat = "7";
        text += formatrow(journalform::chained, "2024-05-01T09:30:00.000+02:00", run, r, prev, next);
    }
    return text;
}

inline std::vector<std::string> linesof(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl + 1 - from));
    return lines;
}

inline std::string joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines) out += l;
    return out;
}

// A journal of a day with a close in it, each row chained: sales at two
// rates, a void, the close, and a sale after it. A second till sells more.
inline std::string closedday(bool more) {
    std::string text = chainedheader;
    chainlink prev;
    auto add = [&](const char *clock, const std::string &run, std::vector<std::string> fields) {
        journalrow r;
        std::string journalrow::*order[] = {
            &journalrow::event,      &journalrow::serial,       &journalrow::name,     &journalrow::quantity,
            &journalrow::amount,     &journalrow::payment,      &journalrow::card,     &journalrow::stock,
            &journalrow::note,       &journalrow::order,        &journalrow::vat,      &journalrow::z,
            &journalrow::net,        &journalrow::netcash,      &journalrow::netcard,  &journalrow::voids,
            &journalrow::voidsum,    &journalrow::openingfloat, &journalrow::expected, &journalrow::counted,
            &journalrow::difference, &journalrow::grandtotal};
        for (std::size_t i = 0; i < fields.size(); ++i) r.*order[i] = fields[i];
        chainlink next;
        text += formatrow(journalform::chained, std::string("2024-05-01T") + clock + ":00.000+00:00", run, r,
                          prev, next);
        prev = next;
    };
    // Each till's runs are its own.
    const std::string t = more ? "2" : "1", a = "000000000000" + t + "aaa", b = "000000000000" + t + "bbb",
                      c = "000000000000" + t + "ccc", d = "000000000000" + t + "ddd";
    add("08:00", a, {"start", "", "", "", "", "", "", "", "1.2.0"});
    add("08:00", a, {"item", "1", "Bread", "10", "2.5", "", "", "", "", "", "20"});
    add("08:00", a, {"item", "2", "Milk", "10", "1.2", "", "", "", "", "", "7.5"});
    add("09:00", a, {"sale", "1", "Bread", "2", "5.00", "cash", "", "8", ""});
    add("09:05", a, {"sale", "2", "Milk", "1", "1.20", "card", "4321", "9", ""});
    if (more) add("09:20", a, {"sale", "2", "Milk", "2", "2.40", "card", "1111", "7", ""});
    add("09:30", a, {"end", "", "", "", "", "", "", "", "exit"});
    add("10:00", b, {"void", "1", "Bread", "-2", "-5.00", "cash", "", "10", "stray keys", "1"});
    std::vector<std::string> z = {"close", "", "", "", "", "", "", "", "", "", "", "1"};
    for (const char *fig : {more ? "3.60" : "1.20", "0.00", more ? "3.60" : "1.20", "1", "-5.00", "100.00",
                            "100.00", "99.50", "-0.50", more ? "3.60" : "1.20"})
        z.push_back(fig);
    add("18:00", c, z);
    add("19:00", d, {"start", "", "", "", "", "", "", "", "1.2.0"});
    add("19:00", d, {"item", "1", "Bread", "10", "2.5", "", "", "", "", "", "20"});
    add("19:05", d, {"sale", "1", "Bread", "1", "2.50", "cash", "", "9", ""});
    add("19:30", d, {"end", "", "", "", "", "", "", "", "exit"});
    return text;
}

// The report without the lines that name where it was read from: the
// journal or the database and till, its owner, and each till's in Closes.
inline std::string figuresof(const std::string &report) {
    std::string out;
    for (const std::string &l : linesof(report))
        if (l.rfind("Journal: ", 0) != 0 && l.rfind("Owner: ", 0) != 0 && l.rfind("  Till ", 0) != 0)
            out += l;
    return out;
}

// The folder of the newest server binaries the machine has.
inline std::string serverbin() {
    glob_t g;
    std::string found;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i) found = g.gl_pathv[i];
    globfree(&g);
    return found.empty() ? "" : found.substr(0, found.size() - 6);
}

// Runs argv, as uid when not -1, and waits; its exit status.
inline int runwait(const std::vector<std::string> &argv, uid_t uid) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2}) dup2(null, fd);
        if (uid != static_cast<uid_t>(-1) &&
            (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 || setuid(uid) != 0))
            _exit(126);
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// A throwaway server: initdb and pg_ctl in a scratch folder, as the user
// nobody when the tests run as root (initdb refuses root), listening only
// on a socket in that folder. Its superuser is "office".
struct officeserver {
    std::string skip, bin;
    std::unique_ptr<tempdir> dir;
    uid_t uid = static_cast<uid_t>(-1);
    bool running = false;

    officeserver() {
        bin = serverbin();
        if (bin.empty()) {
            skip = "no PostgreSQL server binaries under /usr/lib/postgresql (apt-get install postgresql)";
            return;
        }
        if (geteuid() == 0) {
            struct passwd *p = getpwnam("nobody");
            if (!p) {
                skip = "running as root, and there is no user nobody to run the server as";
                return;
            }
            uid = p->pw_uid;
        }
        for (const std::string &base : {scratchroot(), std::string("/tmp")}) {
            dir = std::make_unique<tempdir>(base);
            if (uid != static_cast<uid_t>(-1)) {
                chmod(dir->path.c_str(), 0755);
                if (chown(dir->path.c_str(), uid, static_cast<gid_t>(-1)) != 0) continue;
            }
            if (runwait({bin + "initdb", "-D", dir->file("data"), "-U", "office", "--auth=trust", "-E",
                         "UTF8", "--no-locale", "--no-sync"},
                        uid) == 0)
                break;
            dir.reset();
        }
        if (!dir) {
            skip = "initdb failed in every scratch folder tried";
            return;
        }
        if (!start()) skip = "the server did not start: " + slurp(dir->file("log"));
    }
    ~officeserver() { stop(); }
    bool start() {
        running = runwait({bin + "pg_ctl", "-D", dir->file("data"), "-l", dir->file("log"), "-w", "-o",
                           "-c listen_addresses='' -c fsync=off -k " + dir->path, "start"},
                          uid) == 0;
        return running;
    }
    void stop() {
        if (running) runwait({bin + "pg_ctl", "-D", dir->file("data"), "-m", "immediate", "-w", "stop"}, uid);
        running = false;
    }
    std::string conninfo(const std::string &user, const std::string &db = "postgres") const {
        return "host=" + dir->path + " user=" + user + " dbname=" + db;
    }
};

// A till with its settings file and journal, shipping to the server.
struct tillfolder {
    runfolders f;
    std::string journal = f.work + "/journal.csv";
    void settings(const std::string &office, const std::string &till = "till1",
                  const std::string &shop = "north") {
        std::ofstream(f.conf, std::ios::trunc) << "office = " << office << "\ntill = " << till
                                               << "\nshop = " << shop << "\njournal = " << journal << "\n";
    }
    void save(const std::string &text) const {
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
    }
    outcome run(std::vector<std::string> args) const {
        launch l;
        l.dir = f.work;
        l.home = f.home;
        l.env["OVENLARK_CONFIG"] = f.conf;
        l.args = std::move(args);
        return runprogram(l);
    }
};

#if OVENLARK_LIBPQ
// The server's answer to one statement, as the owner unless told.
inline pqreply sql(const officeserver &s, const std::string &text, const std::string &user = "office") {
    pqconnection c;
    std::string no = pqconnect(c, s.conninfo(user));
    if (!no.empty()) return {pqreply::lost, no, "", "", "", {}};
    return pqscript(c, text);
}
inline std::string one(const officeserver &s, const std::string &text) {
    pqreply r = sql(s, text);
    return r.status == pqreply::ok && !r.rows.empty() ? r.rows[0][0] : "(" + r.message + ")";
}
#endif

// A server with the schema made and two tills' login roles.
struct OfficeServer : ::testing::Test {
    officeserver server;
    tillfolder till;
    void SetUp() override {
#if !OVENLARK_LIBPQ
        GTEST_SKIP() << "built without libpq";
#else
        if (!server.skip.empty()) {
            if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << server.skip;
            GTEST_SKIP() << server.skip;
        }
        till.settings(server.conninfo("office"));
        outcome o = till.run({"--office-init"});
        ASSERT_EQ(o.status, 0) << o.err;
        ASSERT_EQ(o.out, "the head office schema version 2 is made in database postgres\n");
        ASSERT_EQ(sql(server,
                      "CREATE ROLE till1 LOGIN IN ROLE ovenlark_till;"
                      "CREATE ROLE till2 LOGIN IN ROLE ovenlark_till")
                      .status,
                  pqreply::ok);
        till.settings(server.conninfo("till1"));
#endif
    }
};

}  // namespace
