// The head office against a real PostgreSQL server of the machine's own
// version, started for each test on a Unix socket in a scratch folder with
// no TCP port, and stopped on every way out of the test.
#include "officeserver.h"

#if OVENLARK_LIBPQ

// A day ships once; a second ship and a second --office-init change nothing;
// rows added since go on after the head; a torn last line waits; and the
// till's lock does not hold the ship back.
TEST_F(OfficeServer, ADayShipsOnceAndNothingDoubles) {
    outcome again = till.run({"--office-init"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out,
              "the head office schema version 2 is already in database postgres: nothing changed\n");
    const std::string day = dayjournal(20);
    till.save(day);
    outcome o = till.run({"--ship"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "shipped rows 1 to 21 of journal.csv (database postgres, till till1)\n");
    o = till.run({"--ship"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "journal.csv is up to date at the head office: rows 1 to 21 (database postgres, till till1)\n");
    EXPECT_EQ(one(server, "SELECT count(*) FROM ovenlark.\"row\""), "21");
    EXPECT_EQ(one(server, "SELECT sales || ' ' || net || ' ' || card FROM ovenlark.day"), "20 50.00 25.00");

    // Beside a running till: its lock held, two more rows and a torn one.
    std::string more = dayjournal(23);
    std::vector<std::string> lines = linesof(more);
    till.save(joined({lines.begin(), lines.end() - 1}) + lines.back().substr(0, 40));
    int held = open(till.journal.c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    o = till.run({"--ship"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "shipped rows 22 to 23 of journal.csv (database postgres, till till1)\n"
              "its last line is torn: it is left for the next run\n");
    till.save(more);
    o = till.run({"--ship"});
    close(held);
    EXPECT_EQ(o.out, "shipped rows 24 to 24 of journal.csv (database postgres, till till1)\n") << o.err;
    EXPECT_EQ(one(server, "SELECT count(*) || ' ' || max(seq) FROM ovenlark.\"row\""), "24 24");

    outcome v = till.run({"--verify", "--office"});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_NE(v.out.find("till till1, chain 1 (journal.csv): whole: rows 1 to 24, head 24:"),
              std::string::npos)
        << v.out;
    v = till.run({"--verify", "--office", "--journal", till.journal});
    EXPECT_EQ(v.status, 0) << v.err;

    // A journal of an older version has no chain to ship.
    till.save(oldheader + std::string("2024-05-01T09:00:00.000+02:00,0123456789abcdef,start,,,,,,,,1.1.0\n"));
    o = till.run({"--ship"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "journal.csv has no chain (made by an older version): not shipped\n");
}

// A file changed after it was shipped is refused at the first row that
// differs, however it was changed; --verify --office --journal names it too.
TEST_F(OfficeServer, AFileChangedAfterItWasShippedIsRefusedAtItsRow) {
    const std::string day = dayjournal(8);
    const std::vector<std::string> lines = linesof(day);
    till.save(day);
    ASSERT_EQ(till.run({"--ship"}).status, 0);
    const std::string altered =
        "the head office holds a different row 5 of journal.csv: the file was altered "
        "after it was shipped";
    // Row 5 is line 6 (the header is line 1).
    std::vector<std::string> edited = lines, deleted = lines, recomputed = lines, cut = lines;
    edited[5].replace(edited[5].find(",2.50,"), 6, ",2.40,");
    deleted.erase(deleted.begin() + 5);
    cut.resize(8);
    {
        // Edited, then every chain after it made again.
        recomputed[5] = edited[5];
        std::string prev = recomputed[4].substr(recomputed[4].rfind(',') + 1, 64);
        for (std::size_t i = 5; i < recomputed.size(); ++i) {
            std::string body = recomputed[i].substr(0, recomputed[i].rfind(',') + 1);
            char chain[65];
            chainof(prev.data(), body.data(), body.size(), chain);
            recomputed[i] = body + chain + "\n";
            prev = chain;
        }
    }
    struct {
        const char *what;
        std::vector<std::string> lines;
        std::string says;
    } cases[] = {
        {"an altered row", edited, altered},
        {"a deleted row", deleted, altered},
        {"a recomputed chain", recomputed, altered},
        {"rows cut off the end", cut,
         "the head office holds row 8 of journal.csv, which the file lacks: the file was cut after it was "
         "shipped"},
    };
    for (auto &c : cases) {
        till.save(joined(c.lines));
        outcome o = till.run({"--ship"});
        EXPECT_EQ(o.status, 1) << c.what << o.out;
        EXPECT_EQ(o.err, "ovenlark: --ship: " + c.says + "\n") << c.what;
        outcome v = till.run({"--verify", "--office", "--journal", till.journal});
        EXPECT_EQ(v.status, 1) << c.what;
        EXPECT_EQ(v.err, "ovenlark: --verify --office: " + c.says + "\n") << c.what;
    }
    EXPECT_EQ(one(server, "SELECT count(*) FROM ovenlark.\"row\""), "9");
    till.save(day);
    EXPECT_EQ(till.run({"--ship"}).status, 0);
}

// The server itself refuses a row whose chain is not its link, a gap, a
// till's login storing another till's rows, and any change to a stored row.
TEST_F(OfficeServer, TheServerRefusesABadLinkAGapAnotherTillsRowsAndChanges) {
    till.save(dayjournal(3));
    ASSERT_EQ(till.run({"--ship"}).status, 0);
    const std::string body = "decode(encode(convert_to('x,9,', 'UTF8'), 'hex'), 'hex')";
    struct {
        const char *what, *user;
        std::string statement, sqlstate;
    } cases[] = {
        {"a chain that is not the link", "till1",
         "INSERT INTO ovenlark.\"row\" (chainid, seq, chain, prev_chain, body, till, file) SELECT 1, 5, "
         "repeat('a', 64), chain, convert_to('x,5,', 'UTF8'), 'till1', 1 FROM ovenlark.\"row\" WHERE seq = 4",
         "23514"},
        {"a gap", "till1",
         "INSERT INTO ovenlark.\"row\" (chainid, seq, chain, prev_chain, body, till, file) SELECT 1, 9, "
         "encode(sha256(convert_to(repeat('b', 64), 'UTF8') || " +
             body + "), 'hex'), repeat('b', 64), " + body + ", 'till1', 1",
         "23503"},
        {"another till's rows", "till2",
         "INSERT INTO ovenlark.\"row\" (chainid, seq, chain, prev_chain, body, till, file) SELECT 1, 9, "
         "encode(sha256(convert_to(repeat('b', 64), 'UTF8') || " +
             body + "), 'hex'), repeat('b', 64), " + body + ", 'till1', 1",
         "42501"},
        {"a change", "till1", "UPDATE ovenlark.\"row\" SET name = 'x'", "42501"},
        {"a delete", "till1", "DELETE FROM ovenlark.\"row\"", "42501"},
    };
    for (auto &c : cases) {
        pqreply r = sql(server, c.statement, c.user);
        EXPECT_EQ(r.status, pqreply::refused) << c.what;
        EXPECT_EQ(r.sqlstate, c.sqlstate) << c.what << ": " << r.message;
    }
    EXPECT_EQ(one(server, "SELECT count(*) FROM ovenlark.\"row\""), "4");
    // Through the program: till2's login shipping as till1.
    till.settings(server.conninfo("till2"), "till1");
    outcome o = till.run({"--ship"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "ovenlark: --ship: the head office refused the chain of journal.csv: this login may not store "
              "that till's rows (row-level security)\n");
}

// A server that goes away mid-ship, or is not there: status 6, and a later
// ship catches up with nothing lost or doubled.
TEST_F(OfficeServer, AServerGoneIsStatusSixAndALaterShipCatchesUp) {
    till.save(dayjournal(12000));
    // The server ends the session as row 7000 arrives, in the second batch.
    ASSERT_EQ(sql(server,
                  "CREATE FUNCTION ovenlark.cut() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$ "
                  "BEGIN IF NEW.seq = 7000 THEN PERFORM pg_terminate_backend(pg_backend_pid()); "
                  "PERFORM pg_sleep(5); END IF; RETURN NEW; END $$;"
                  "CREATE TRIGGER cut BEFORE INSERT ON ovenlark.\"row\" FOR EACH ROW EXECUTE FUNCTION "
                  "ovenlark.cut()")
                  .status,
              pqreply::ok);
    outcome o = till.run({"--ship"});
    EXPECT_EQ(o.status, 6) << o.err;
    EXPECT_NE(o.err.find("ovenlark: --ship: the connection to the head office was lost: "), std::string::npos)
        << o.err;
    EXPECT_EQ(one(server, "SELECT count(*) || ' ' || max(seq) FROM ovenlark.\"row\""), "5000 5000");
    ASSERT_EQ(sql(server, "DROP TRIGGER cut ON ovenlark.\"row\"").status, pqreply::ok);

    server.stop();
    o = till.run({"--ship"});
    EXPECT_EQ(o.status, 6) << o.err;
    EXPECT_EQ(o.err.find("ovenlark: --ship: cannot reach the head office: "), 0u) << o.err;
    ASSERT_TRUE(server.start());

    o = till.run({"--ship"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "shipped rows 5001 to 12001 of journal.csv (database postgres, till till1)\n");
    EXPECT_EQ(one(server, "SELECT count(*) || ' ' || max(seq) FROM ovenlark.\"row\""), "12001 12001");
    EXPECT_EQ(till.run({"--verify", "--office"}).status, 0);
}

// --verify --office finds a stored chain with a row taken out behind the
// server's checks (by its owner, with the checks switched off).
TEST_F(OfficeServer, VerifyOfficeNamesAMissingRow) {
    till.save(dayjournal(10));
    ASSERT_EQ(till.run({"--ship"}).status, 0);
    ASSERT_EQ(
        sql(server, "SET session_replication_role = replica; DELETE FROM ovenlark.\"row\" WHERE seq = 7")
            .status,
        pqreply::ok);
    outcome v = till.run({"--verify", "--office", "--till", "till1"});
    EXPECT_EQ(v.status, 1) << v.err;
    EXPECT_EQ(v.out, "till till1, chain 1 (journal.csv): row 7 is missing\n");
    v = till.run({"--verify", "--office", "--till", "till2"});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, "the head office holds no rows of till till2 (database postgres)\n");
}

// The office report runs the stored rows through the file report's reader
// and replay: the same figures as the files' reports, for every till, one
// shop's, one till's, a month, a year and a Z; read as a report login.
TEST_F(OfficeServer, TheOfficeReportGivesTheFileReportsFigures) {
    tillfolder second;
    till.save(closedday(false));
    second.save(closedday(true));
    ASSERT_EQ(till.run({"--ship"}).status, 0);
    second.settings(server.conninfo("till2"), "till2", "south");
    ASSERT_EQ(second.run({"--ship"}).status, 0);
    ASSERT_EQ(sql(server, "CREATE ROLE reader LOGIN IN ROLE ovenlark_report").status, pqreply::ok);
    till.settings(server.conninfo("reader"));
    const std::string a = till.journal, b = second.journal;
    struct {
        std::vector<std::string> office, file;
    } cases[] = {
        {{"2024-05-01"}, {"2024-05-01", "--journal", a, "--journal", b}},
        {{"2024-05-01", "--till", "till2"}, {"2024-05-01", "--journal", b}},
        {{"2024-05-01", "--shop", "north"}, {"2024-05-01", "--journal", a}},
        {{"--month", "2024-05"}, {"--month", "2024-05", "--journal", a, "--journal", b}},
        {{"--year", "2024", "--shop", "south"}, {"--year", "2024", "--journal", b}},
        {{"--z", "1", "--till", "till1"}, {"--z", "1", "--journal", a}},
        {{"--z", "1", "--till", "till2"}, {"--z", "1", "--journal", b}},
    };
    for (auto &c : cases) {
        std::vector<std::string> office = {"--report", "--office"}, file = {"--report"};
        office.insert(office.end(), c.office.begin(), c.office.end());
        file.insert(file.end(), c.file.begin(), c.file.end());
        outcome o = till.run(office), f = till.run(file);
        const std::string what = joined(c.office);
        ASSERT_EQ(o.status, 0) << what << o.err;
        ASSERT_EQ(f.status, 0) << what << f.err;
        EXPECT_EQ(figuresof(o.out), figuresof(f.out)) << what;
        EXPECT_NE(o.out.find("Total"), std::string::npos) << what;
        // Headed by the database and the till in place of the path.
        const std::string tillnamed =
            c.office.back() == "till2" || c.office.back() == "south" ? "till2" : "till1";
        EXPECT_NE(o.out.find("\nJournal: database postgres, till " + tillnamed + "\n"), std::string::npos)
            << what << o.out;
        EXPECT_NE(o.out.find("Owner: the head office, read as reader\n"), std::string::npos) << what;
    }
    // Every till's heading, in the order of their names.
    outcome o = till.run({"--report", "--office", "2024-05-01"});
    EXPECT_LT(o.out.find("Journal: database postgres, till till1\n"),
              o.out.find("Journal: database postgres, till till2\n"))
        << o.out;
    EXPECT_NE(o.out.find("  Till 2: database postgres, till till2\n"), std::string::npos) << o.out;
}

// A chain of more rows than one fetch brings is read whole, in seq order.
TEST_F(OfficeServer, TheOfficeReportReadsAChainLongerThanAFetch) {
    till.save(dayjournal(10050));
    ASSERT_EQ(till.run({"--ship"}).status, 0);
    till.settings(server.conninfo("office"));
    outcome o = till.run({"--report", "--office", "2024-05-01"});
    outcome f = till.run({"--report", "2024-05-01", "--journal", till.journal});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(figuresof(o.out), figuresof(f.out));
    EXPECT_NE(o.out.find("Chain head: 10051:"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Cash      5025 sale(s)"), std::string::npos) << o.out;
}

// What the office report refuses, with status 2: a Z without its till, a
// --journal beside --office, a till or shop the office holds no rows of.
TEST_F(OfficeServer, TheOfficeReportRefusesAZWithoutItsTillAndATillWithNoRows) {
    till.save(closedday(false));
    ASSERT_EQ(till.run({"--ship"}).status, 0);
    till.settings(server.conninfo("office"));
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--z", "1"}, "ovenlark: --report --office --z needs --till T: a Z is one till's\n"},
        {{"--z", "2", "--till", "till1"},
         "ovenlark: --report: there is no Z 2 in the journal database postgres, till till1\n"},
        {{"--journal", till.journal},
         "ovenlark: --report --office reads the head office's rows, not a --journal\n"},
        {{"2024-05-01", "--till", "till2"},
         "ovenlark: --report --office: the head office holds no rows of till till2 (database postgres)\n"},
        {{"2024-05-01", "--shop", "south"},
         "ovenlark: --report --office: the head office holds no rows of shop south (database postgres)\n"},
    };
    for (auto &c : cases) {
        std::vector<std::string> args = {"--report", "--office"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        outcome o = till.run(args);
        EXPECT_EQ(o.status, 2) << joined(c.args);
        EXPECT_EQ(o.err, c.err) << joined(c.args);
        EXPECT_EQ(o.out, "") << joined(c.args);
    }
    outcome o = till.run({"--report", "--z", "1", "--till", "till1", "--journal", till.journal});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "ovenlark: --report: --till is for the head office's rows (--office)\n");
}

#endif

// The office setting is judged only by the office commands: one with a
// password is refused there with status 2, and never stops a till.
TEST(Office, APasswordInTheOfficeSettingIsRefusedAndNeverStopsATill) {
    tillfolder t;
    t.settings("host=/nowhere user=till1 password=secret");
    t.save(dayjournal(2));
    outcome o = t.run({"--ship"});
    EXPECT_EQ(o.status, 2);
#if OVENLARK_LIBPQ
    EXPECT_EQ(o.err,
              "ovenlark: --ship: the setting office holds a password, which a settings file must not: use "
              "~/.pgpass, a peer login or a client certificate\n");
    EXPECT_EQ(o.err.find("secret"), std::string::npos);
    t.settings("host='unclosed");
    o = t.run({"--ship"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.find("ovenlark: --ship: the setting office is no libpq connection string: "), 0u)
        << o.err;
#else
    EXPECT_EQ(o.err, "ovenlark: --ship: built without the head office (libpq)\n");
#endif
    launch l;
    l.dir = t.f.work;
    l.env["OVENLARK_CONFIG"] = t.f.conf;
    l.input = "1\n3\n1\n1\n1\n3\n";
    outcome till = runprogram(l);
    EXPECT_EQ(till.status, 1) << till.err;
    EXPECT_NE(till.out.find("THANK YOU"), std::string::npos);
}
