// The head office's chain across a till's files: an archive and the journal
// that follows it ship as one chain and read back as the files report; a
// fork and a file that follows one the office lacks.
#include "officeserver.h"

#if OVENLARK_LIBPQ

namespace {

// A chained file written row by row, of either chained form, following
// after (a row of an earlier file) or nothing.
struct chainfile {
    journalform form;
    std::string text;
    chainlink prev;
    chainfile(journalform f, const chainlink &after = {}) : form(f), text(headerof(f)), prev(after) {}
    using fields = std::vector<std::pair<std::string journalrow::*, std::string>>;
    void add(const std::string &time, const std::string &run, const fields &set) {
        journalrow r;
        for (auto &[field, value] : set) r.*field = value;
        chainlink next;
        text += formatrow(form, time, run, r, prev, next);
        prev = next;
    }
};

using R = journalrow;

// An archive of the 1.2.0 form (a day, closed with Z 1, rows 1 to 5) and
// the journal of the newest form that follows it (rows 6 to 10): its start
// row names the archive's last row, its carry row the figures it carries.
struct twofiles {
    chainfile archive{journalform::chained};
    chainfile journal{newestform};
    explicit twofiles(const std::string &sold = "1") {
        const std::string a = "00000000000000aa", b = sold == "1" ? "00000000000000bb" : "00000000000000cc";
        archive.add("2024-05-01T08:00:00.000+00:00", a, {{&R::event, "start"}, {&R::note, "1.2.0"}});
        archive.add("2024-05-01T08:00:00.000+00:00", a,
                    {{&R::event, "item"},
                     {&R::serial, "1"},
                     {&R::name, "Rye\\Bread"},
                     {&R::quantity, "10"},
                     {&R::amount, "2.5"},
                     {&R::vat, "20"}});
        archive.add("2024-05-01T09:00:00.000+00:00", a,
                    {{&R::event, "sale"},
                     {&R::serial, "1"},
                     {&R::name, "Rye\\Bread"},
                     {&R::quantity, "2"},
                     {&R::amount, "5.00"},
                     {&R::payment, "cash"},
                     {&R::stock, "8"}});
        archive.add("2024-05-01T09:30:00.000+00:00", a, {{&R::event, "end"}, {&R::note, "exit"}});
        archive.add("2024-05-01T18:00:00.000+00:00", a,
                    {{&R::event, "close"},
                     {&R::z, "1"},
                     {&R::net, "5.00"},
                     {&R::netcash, "5.00"},
                     {&R::netcard, "0.00"},
                     {&R::voids, "0"},
                     {&R::voidsum, "0.00"},
                     {&R::openingfloat, "100.00"},
                     {&R::expected, "105.00"},
                     {&R::counted, "105.00"},
                     {&R::difference, "0.00"},
                     {&R::grandtotal, "5.00"}});
        const std::string continues = "5:" + std::string(archive.prev.chain, 64);
        journal.prev = archive.prev;
        journal.add("2024-05-02T08:00:00.000+00:00", b,
                    {{&R::event, "start"}, {&R::note, "1.4.0; continues " + continues}});
        journal.add("2024-05-02T08:00:00.000+00:00", b,
                    {{&R::event, "carry"},
                     {&R::continues, continues},
                     {&R::z, "1"},
                     {&R::grandtotal, "5.00"},
                     {&R::receipt, "0"},
                     {&R::net, "0.00"},
                     {&R::netcash, "0.00"},
                     {&R::netcard, "0.00"},
                     {&R::voids, "0"},
                     {&R::voidsum, "0.00"},
                     {&R::sales, "0"},
                     {&R::amount, "0.00"},
                     {&R::order, "0"}});
        journal.add("2024-05-02T08:00:00.000+00:00", b,
                    {{&R::event, "item"},
                     {&R::serial, "1"},
                     {&R::name, "Bread"},
                     {&R::quantity, "10"},
                     {&R::amount, "2.5"},
                     {&R::vat, "20"}});
        journal.add("2024-05-02T09:00:00.000+00:00", b,
                    {{&R::event, "sale"},
                     {&R::serial, "1"},
                     {&R::name, "Bread"},
                     {&R::quantity, sold},
                     {&R::amount, sold == "1" ? "2.50" : "5.00"},
                     {&R::payment, "card"},
                     {&R::card, "4321"},
                     {&R::stock, sold == "1" ? "9" : "8"}});
        journal.add("2024-05-02T09:30:00.000+00:00", b, {{&R::event, "end"}, {&R::note, "exit"}});
    }
};

const char archivename_[] = "journal-2024-05-01-z1.csv";

// The server of the office's tests, as a suite of its own.
struct OfficeChain : OfficeServer {};

}  // namespace

// An archive and the journal that follows it ship as one chain, each file
// under its own header and form, and ship again without a change; the
// office report of them is the files' report, figure for figure.
TEST_F(OfficeChain, AJournalAndItsArchiveShipAsOneChainAndReadBackAsTheFiles) {
    twofiles two;
    const std::string archive = till.f.work + "/" + archivename_;
    std::ofstream(archive, std::ios::binary) << two.archive.text;
    till.save(two.journal.text);
    outcome o = till.run({"--ship"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "shipped rows 1 to 5 of journal-2024-05-01-z1.csv (database postgres, till till1)\n"
              "shipped rows 6 to 10 of journal.csv (database postgres, till till1)\n");
    o = till.run({"--ship"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "journal-2024-05-01-z1.csv is up to date at the head office: rows 1 to 5 (database postgres, "
              "till till1)\n"
              "journal.csv is up to date at the head office: rows 6 to 10 (database postgres, till till1)\n");
    EXPECT_EQ(
        one(server, "SELECT count(*) || ' ' || (SELECT count(*) FROM ovenlark.chain) FROM ovenlark.\"row\""),
        "10 1");
    EXPECT_EQ(
        one(server, "SELECT string_agg(firstseq || ' ' || (header = '" + std::string(headerof(newestform)) +
                        "'), ', ' ORDER BY firstseq) FROM ovenlark.file"),
        "1 false, 6 true");
    EXPECT_EQ(
        one(server, "SELECT continues || ' ' || grandtotal FROM ovenlark.\"row\" WHERE event = 'carry'"),
        "5:" + std::string(two.archive.prev.chain, 64) + " 5.00");
    EXPECT_EQ(one(server, "SELECT amount || ' ' || vat FROM ovenlark.\"row\" WHERE seq = 8"), "2.50 20.00");
    // A field's backslash is stored as written.
    EXPECT_EQ(one(server, "SELECT name FROM ovenlark.\"row\" WHERE seq = 3"), "Rye\\Bread");

    outcome v = till.run({"--verify", "--office"});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(
        v.out.rfind("till till1, chain 1 (journal-2024-05-01-z1.csv, journal.csv): whole: rows 1 to 10, "
                    "head 10:",
                    0),
        0u)
        << v.out;
    v = till.run({"--verify", "--office", "--journal", till.journal});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out,
              "journal.csv matches the head office's copy: rows 6 to 10 (database postgres, till till1)\n");

    for (std::vector<std::string> when :
         {std::vector<std::string>{"2024-05-01"}, {"2024-05-02"}, {"--month", "2024-05"}, {"--z", "1"}}) {
        std::vector<std::string> office = {"--report", "--office", "--till", "till1"},
                                 file = {"--report", "--journal", till.journal};
        office.insert(office.end(), when.begin(), when.end());
        file.insert(file.end(), when.begin(), when.end());
        outcome r = till.run(office), f = till.run(file);
        ASSERT_EQ(r.status, 0) << joined(when) << r.err;
        ASSERT_EQ(f.status, 0) << joined(when) << f.err;
        EXPECT_EQ(figuresof(r.out), figuresof(f.out)) << joined(when) << r.out << f.out;
        EXPECT_NE(r.out.find(when[0] == "2024-05-02" ? "2.50" : "5.00"), std::string::npos) << r.out;
    }
    o = till.run({"--report", "--office", "2024-05-02"});
    EXPECT_NE(o.out.find("Journal: database postgres, till till1, journal.csv\n"), std::string::npos)
        << o.out;
    // The files read back leave nothing behind, a report or a refusal.
    const std::string tmp = till.f.made("tmp");
    ASSERT_EQ(entries(tmp), 0u);
    for (std::vector<std::string> when : {std::vector<std::string>{"2024-05-02"}, {"--z", "9"}}) {
        launch l;
        l.dir = till.f.work;
        l.home = till.f.home;
        l.env = {{"OVENLARK_CONFIG", till.f.conf}, {"TMPDIR", tmp}};
        l.args = {"--report", "--office", "--till", "till1"};
        l.args.insert(l.args.end(), when.begin(), when.end());
        outcome r = runprogram(l);
        EXPECT_EQ(r.status, when[0] == "--z" ? 2 : 0) << r.err;
        EXPECT_EQ(entries(tmp), 0u) << joined(when);
    }
}

// A journal shipped before a close moved it into an archive goes on being
// shipped as that archive: its rows after the head join the same file,
// under its new name, and the journal after it joins the chain.
TEST_F(OfficeChain, AJournalShippedBeforeItsRotationGoesOnAsItsArchive) {
    twofiles two;
    const std::vector<std::string> lines = linesof(two.archive.text);
    till.save(joined({lines.begin(), lines.begin() + 4}));
    outcome o = till.run({"--ship"});
    EXPECT_EQ(o.out, "shipped rows 1 to 3 of journal.csv (database postgres, till till1)\n") << o.err;
    const std::string archive = till.f.work + "/" + archivename_;
    std::ofstream(archive, std::ios::binary) << two.archive.text;
    till.save(two.journal.text);
    o = till.run({"--ship"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "shipped rows 4 to 5 of journal-2024-05-01-z1.csv (database postgres, till till1)\n"
              "shipped rows 6 to 10 of journal.csv (database postgres, till till1)\n");
    EXPECT_EQ(one(server,
                  "SELECT string_agg(name || ' ' || firstseq || ' ' || lastseq, ', ' ORDER BY firstseq, name)"
                  " FROM ovenlark.files"),
              "journal.csv 1 3, journal-2024-05-01-z1.csv 4 5, journal.csv 6 10");
    outcome r = till.run({"--report", "--office", "--month", "2024-05"}),
            f = till.run({"--report", "--month", "2024-05", "--journal", till.journal});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(figuresof(r.out), figuresof(f.out)) << r.out << f.out;
    r = till.run({"--report", "--office", "2024-05-01"});
    EXPECT_NE(r.out.find("Journal: database postgres, till till1, journal.csv\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Shop report"), std::string::npos) << r.out;
}

// A file named by --journal that is also an archive of a journal named is
// read once, as that journal's archive, whichever comes first: one till,
// its figures those of the journal with its archives, and a note says so.
TEST(OfficeChainFiles, AnArchiveNamedBesideItsJournalIsReadOnce) {
    twofiles two;
    tillfolder till;
    const std::string archive = archivename_;
    std::ofstream(till.f.work + "/" + archive, std::ios::binary) << two.archive.text;
    till.save(two.journal.text);
    const std::string note = "\n  the archive " + archive + " is named too: it is read once\n";
    for (std::vector<std::string> when : {std::vector<std::string>{"2024-05-01"}, {"--month", "2024-05"}}) {
        std::vector<std::string> alone = {"--report", "--journal", till.journal};
        alone.insert(alone.end(), when.begin(), when.end());
        outcome one = till.run(alone);
        ASSERT_EQ(one.status, 0) << one.err;
        for (bool archivefirst : {true, false}) {
            std::vector<std::string> both = {"--report", "--journal", archivefirst ? archive : till.journal,
                                             "--journal", archivefirst ? till.journal : archive};
            both.insert(both.end(), when.begin(), when.end());
            outcome o = till.run(both);
            ASSERT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out.find("Shop report"), std::string::npos) << o.out;
            std::string without = o.out;
            std::size_t at = without.find(note);
            ASSERT_NE(at, std::string::npos) << o.out;
            without.replace(at, note.size(), "\n  none\n");  // its only problem
            EXPECT_EQ(figuresof(without), figuresof(one.out)) << joined(when) << o.out << one.out;
        }
    }
}

// Two files that claim to follow one row: the second one's first row is
// refused by the server itself as a fork, and nothing of it is stored.
TEST_F(OfficeChain, TwoFilesFollowingOneRowAreAForkTheServerRefuses) {
    twofiles two, other("2");
    std::ofstream(till.f.work + "/" + archivename_, std::ios::binary) << two.archive.text;
    till.save(two.journal.text);
    ASSERT_EQ(till.run({"--ship"}).status, 0);
    tillfolder second;
    second.settings(server.conninfo("till1"));
    second.save(other.journal.text);
    outcome o = second.run({"--ship"});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(o.err,
              "ovenlark: --ship: the head office refused row 6 of journal.csv: it holds a different row at "
              "that seq (a fork)\n");
    EXPECT_EQ(one(server, "SELECT count(*) || ' ' || sum(amount) FROM ovenlark.\"row\" WHERE event = 'sale'"),
              "2 7.50");
    EXPECT_EQ(till.run({"--verify", "--office"}).status, 0);
}

// A journal that follows a file the office never got (moved aside by hand)
// is stored as a chain of its own, from its first row; --verify --office
// lists it, and the office report reads it as the file.
TEST_F(OfficeChain, AFileFollowingOneTheOfficeLacksIsStoredAndListed) {
    twofiles two;
    till.save(two.journal.text);
    outcome o = till.run({"--ship"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "shipped rows 6 to 10 of journal.csv (database postgres, till till1)\n"
              "journal.csv continues row 5 of a file the head office does not hold: stored as a chain of its "
              "own, which ovenlark --verify --office lists\n");
    o = till.run({"--ship"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "journal.csv is up to date at the head office: rows 6 to 10 (database postgres, till till1)\n");
    outcome v = till.run({"--verify", "--office"});
    EXPECT_EQ(v.status, 0) << v.err;
    const std::string before = std::string(two.archive.prev.chain, 16);
    EXPECT_NE(v.out.find("till till1, chain 1 (journal.csv): whole: rows 6 to 10, head 10:"),
              std::string::npos)
        << v.out;
    EXPECT_NE(
        v.out.find("; its first file continues row 5:" + before + ", which the head office does not hold\n"),
        std::string::npos)
        << v.out;
    EXPECT_EQ(one(server, "SELECT lacks FROM ovenlark.files"),
              "5:" + std::string(two.archive.prev.chain, 64));
    outcome r = till.run({"--report", "--office", "2024-05-02"}),
            f = till.run({"--report", "2024-05-02", "--journal", till.journal});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(figuresof(r.out), figuresof(f.out));
    // A first row past 1 that names no row it follows is not shipped.
    chainfile bare(newestform, two.archive.prev);
    bare.add("2024-05-03T08:00:00.000+00:00", "00000000000000dd",
             {{&R::event, "start"}, {&R::note, "1.4.0"}});
    till.save(bare.text);
    o = till.run({"--ship"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "ovenlark: --ship: line 2 of journal.csv starts at row 6 but does not follow the row its start "
              "names: run ovenlark --verify\n");
    // Only the chain's first row may follow a row the office lacks.
    pqreply refused =
        sql(server,
            "INSERT INTO ovenlark.\"row\" (chainid, seq, chain, prev_chain, body, till, file, opens)"
            " SELECT 1, 12, encode(sha256(convert_to(repeat('b', 64), 'UTF8') || "
            "convert_to('x,12,', 'UTF8')), 'hex'), repeat('b', 64), convert_to('x,12,', 'UTF8'),"
            " 'till1', 1, true",
            "till1");
    EXPECT_EQ(refused.sqlstate, "23503") << refused.message;
}

// --verify --office names a stored row that no longer follows the one
// before it (changed by the owner behind the server's checks, its link made
// again), and one that does not follow the row its chain starts after.
TEST_F(OfficeChain, VerifyOfficeNamesARowThatDoesNotFollow) {
    twofiles two;
    till.save(two.journal.text);
    ASSERT_EQ(till.run({"--ship"}).status, 0);
    auto relink = [&](int seq) {
        const std::string n = std::to_string(seq);
        return sql(server,
                   "SET session_replication_role = replica; UPDATE ovenlark.\"row\" SET prev_chain = "
                   "repeat('c', 64), chain = encode(sha256(convert_to(repeat('c', 64), 'UTF8') || body), "
                   "'hex') WHERE seq = " +
                       n)
            .status;
    };
    ASSERT_EQ(relink(8), pqreply::ok);
    outcome v = till.run({"--verify", "--office"});
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(v.out, "till till1, chain 1 (journal.csv): row 8 does not follow the row before it\n");
    ASSERT_EQ(relink(6), pqreply::ok);
    v = till.run({"--verify", "--office"});
    EXPECT_EQ(v.out, "till till1, chain 1 (journal.csv): row 6 does not follow the row before it\n");
}

// A schema of another version is refused, and nothing changes.
TEST_F(OfficeChain, ASchemaOfAnotherVersionIsRefused) {
    ASSERT_EQ(sql(server, "UPDATE ovenlark.version SET version = 1").status, pqreply::ok);
    till.settings(server.conninfo("office"));
    outcome o = till.run({"--office-init"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err,
              "ovenlark: --office-init: the head office schema in database postgres is version 1, not 2: "
              "nothing changed\n");
    // A ship to a schema laid out as version 1's says so (status 2).
    ASSERT_EQ(sql(server, "ALTER TABLE ovenlark.chain DROP COLUMN fromseq CASCADE").status, pqreply::ok);
    till.settings(server.conninfo("till1"));
    till.save(dayjournal(2));
    o = till.run({"--ship"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(
        o.err.find("(the head office schema is version 1, not 2: a program of its version ships to it): "),
        std::string::npos)
        << o.err;
}

#endif
