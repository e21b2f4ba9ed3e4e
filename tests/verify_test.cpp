// ovenlark --verify over journals the program wrote, each broken one way:
// the first line where the file goes wrong is named with its kind, a power
// cut's torn line is no break, and only a head kept outside the file
// catches a chain recomputed after an edit or rows cut off its end.
#include "app/verify.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "asked.h"
#include "chain.h"
#include "harness.h"
#include "journal/format.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// A journal of five rows the program wrote: start, three sales, end.
struct written {
    runfolders f;
    std::string path = f.work + "/journal.csv";
    std::vector<std::string> lines;  // each with its line end; the header first
    written() {
        launch l;
        l.dir = f.work;
        l.env["OVENLARK_JOURNAL"] = path;
        l.input = "1\n3\n1\n1\n1\n1\n1\n3\n1\n1\n1\n1\n1\n3\n1\n1\n1\n1\n3\n";
        outcome o = runprogram(l);
        EXPECT_EQ(o.status, 1) << o.err;
        std::string text = slurp(path);
        for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            lines.push_back(text.substr(from, nl + 1 - from));
        EXPECT_EQ(lines.size(), 6u) << text;
    }
    void save(const std::vector<std::string> &with) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string &l : with) out << l;
    }
    outcome verify(std::vector<std::string> more = {}) const {
        launch l;
        l.dir = f.work;
        l.args = {"--verify", "--journal", "journal.csv"};
        l.args.insert(l.args.end(), more.begin(), more.end());
        return runprogram(l);
    }
    // SEQ:HEX of a line, as a close prints it.
    static std::string headof(const std::string &line, std::size_t digits = 16) {
        std::vector<std::string> fields;
        std::string body = line.substr(0, line.size() - 1);
        splitrow(body, fields, newestform);
        return fields[fields.size() - 2] + ":" + fields.back().substr(0, digits);
    }
};

// The line with its chain made again from the one before, as someone who
// edited the file could.
std::string rechained(const std::string &line, const std::string &prevchain) {
    std::string body = line.substr(0, line.rfind(',') + 1);
    char chain[65];
    chainof(prevchain.data(), body.data(), body.size(), chain);
    return body + chain + "\n";
}
std::string chainofline(const std::string &line) { return line.substr(line.rfind(',') + 1, 64); }

}  // namespace

// The man page's recipe recomputes the chain of the journal the program
// wrote, and agrees with --verify.
TEST(Verify, AJournalTheProgramWroteIsIntactByTheManPagesRecipe) {
    written w;
    outcome o = w.verify();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "intact: rows 1 to 5, head " + written::headof(w.lines[5]) + "\n");
    // The recipe, as the manual gives it.
    std::string man = slurp(OVENLARK_SOURCE "/man/ovenlark.1");
    std::size_t from = man.find("import hashlib");
    ASSERT_NE(from, std::string::npos);
    std::string recipe = man.substr(from, man.find(".EE", from) - from);
    for (std::size_t at; (at = recipe.find("\\e")) != std::string::npos;) recipe.replace(at, 2, "\\");
    std::ofstream(w.f.work + "/check.py") << recipe;
    if (system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 to run the recipe";
    launch l;
    l.dir = w.f.work;
    l.program = "/usr/bin/env";
    l.args = {"python3", "check.py", "journal.csv"};
    outcome p = runprogram(l);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "intact, head " + written::headof(w.lines[5]) + "\n") << p.err;
}

TEST(Verify, EachKindOfBreakIsFoundAtItsLine) {
    written w;
    const std::vector<std::string> &l = w.lines;
    std::string altered = l[3];
    altered[altered.find(",Cookies,") + 1] = 'c';
    std::string torn = l[3].substr(0, 60) + "\n";
    std::string widened = l[3];
    widened.replace(widened.find(",Cookies,"), 9, ",Cook,ies,");  // a field more
    struct {
        const char *what;
        std::vector<std::string> file;
        int status;
        std::string said;
    } cases[] = {
        {"a byte changed in a middle row",
         {l[0], l[1], l[2], altered, l[4], l[5]},
         1,
         "line 4: altered, or the row before it was\n"},
        {"a row removed", {l[0], l[1], l[3], l[4], l[5]}, 1, "row 2 is missing before line 3\n"},
        {"two rows removed", {l[0], l[1], l[4], l[5]}, 1, "rows 2 to 3 are missing before line 3\n"},
        {"two rows swapped", {l[0], l[1], l[3], l[2], l[4], l[5]}, 1, "line 3: out of order\n"},
        {"a row repeated", {l[0], l[1], l[2], l[2], l[3], l[4], l[5]}, 1, "line 4: out of order\n"},
        {"a row of a field more",
         {l[0], l[1], l[2], widened, l[4], l[5]},
         1,
         "line 4: edited: more fields than a row has\n"},
        // A torn line is a note wherever it stands; the chain goes around it.
        {"a row cut short in the middle",
         {l[0], l[1], torn, l[3], l[4], l[5]},
         1,
         "row 2 is missing before line 4\n"},
        {"a torn row the till ended",
         {l[0], l[1], l[2], torn, l[3], l[4], l[5]},
         0,
         "intact: rows 1 to 5, head " + written::headof(l[5]) +
             "\nline 4: torn by a power cut, ended by the till; not a break\n"},
        {"a last row cut short",
         {l[0], l[1], l[2], l[3], l[4], l[5].substr(0, 70)},
         0,
         "intact: rows 1 to 4, head " + written::headof(l[4]) +
             "\nline 6: torn by a power cut; not a break\n"},
        {"a last row without its line end",
         {l[0], l[1], l[2], l[3], l[4], l[5].substr(0, l[5].size() - 1)},
         0,
         "intact: rows 1 to 5, head " + written::headof(l[5]) + "\n"},
        {"the header alone", {l[0]}, 0, "intact: no rows yet\n"},
        // No power cut leaves what is no row's start.
        {"a line of text put in",
         {l[0], l[1], l[2], "hello, I was here\n", l[3], l[4], l[5]},
         1,
         "line 4: edited: no time\n"},
        {"an empty line put in",
         {l[0], l[1], l[2], "\n", l[3], l[4], l[5]},
         1,
         "line 4: edited: an empty line\n"},
    };
    for (auto &k : cases) {
        w.save(k.file);
        outcome o = w.verify();
        EXPECT_EQ(o.status, k.status) << k.what << ": " << o.err;
        EXPECT_EQ(o.out, k.said) << k.what;
    }
}

// Cut back or chained again after an edit, the file is intact in itself;
// the head a close printed finds both out.
TEST(Verify, OnlyTheHeadCatchesARecomputedChainOrACutEnd) {
    written w;
    std::vector<std::string> l = w.lines;
    std::string head = written::headof(l[5]), full = written::headof(l[5], 64);
    EXPECT_EQ(w.verify({"--head", head}).status, 0);
    EXPECT_EQ(w.verify({"--head", full}).status, 0);
    EXPECT_EQ(w.verify({"--head", written::headof(l[3])}).status, 0);  // an older head holds too
    const std::string cut = "the journal was rewritten or cut before row 5\n";

    w.save({l[0], l[1], l[2], l[3], l[4]});  // the last row removed
    EXPECT_EQ(w.verify().status, 0);
    outcome o = w.verify({"--head", head});
    EXPECT_EQ(o.status, 1);
    // One verdict: a journal that fails its head is not called intact.
    EXPECT_EQ(o.out, cut);

    // A sale's amount changed, and every chain after it made again.
    std::string edited = l[3];
    edited.replace(edited.find(",Cookies,3,2162.49,"), 19, ",Cookies,3,2100.49,");
    std::vector<std::string> again = {l[0], l[1], l[2]};
    std::string prev = chainofline(l[2]);
    for (const std::string &line : {edited, l[4], l[5]}) {
        again.push_back(rechained(line, prev));
        prev = chainofline(again.back());
    }
    w.save(again);
    EXPECT_EQ(w.verify().status, 0) << w.verify().out;
    o = w.verify({"--head", head});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, cut);
    EXPECT_EQ(w.verify({"--head", written::headof(l[2])}).status, 0);  // the rows before the edit hold
}

// A row with a quoted field is read by its quotes: its commas are not all
// between fields.
TEST(Verify, ARowWithQuotesIsReadByItsQuotes) {
    written w;
    std::vector<std::string> l = w.lines;
    std::string quoted = l[3];
    quoted.replace(quoted.find(",Cookies,"), 9, ",\"Cook,ies\",");
    std::vector<std::string> again = {l[0], l[1], l[2]};
    std::string prev = chainofline(l[2]);
    for (const std::string &line : {quoted, l[4], l[5]}) {
        again.push_back(rechained(line, prev));
        prev = chainofline(again.back());
    }
    w.save(again);
    outcome o = w.verify();
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out.rfind("intact: rows 1 to 5, ", 0), 0u) << o.out;
}

TEST(Verify, NoJournalNotAJournalOrABadHeadEndWithStatusTwo) {
    written w;
    struct {
        const char *what;
        std::string file;  // empty: no file
        std::vector<std::string> args;
        const char *said;
    } cases[] = {
        {"no journal", "", {}, "there is no journal at"},
        {"not a journal", "name,price\nBun,1\n", {}, "is not a journal"},
        {"a head of row 0", w.lines[0], {"--head", "0:0123456789abcdef"}, "is no head"},
        {"a head of 15 digits", w.lines[0], {"--head", "1:0123456789abcde"}, "is no head"},
        {"a head of 65 digits", w.lines[0], {"--head", "1:" + std::string(65, 'a')}, "is no head"},
        {"a head in capitals", w.lines[0], {"--head", "1:0123456789ABCDEF"}, "is no head"},
        {"a head without its number", w.lines[0], {"--head", ":0123456789abcdef"}, "is no head"},
        {"a head with a sign", w.lines[0], {"--head", "+1:0123456789abcdef"}, "is no head"},
        {"a head with a leading zero",
         w.lines[0],
         {"--head", "06:0123456789abcdef"},
         "--head 06:0123456789abcdef is no head: a seq has no leading zero; give it as SEQ:HEX"},
    };
    for (auto &k : cases) {
        std::remove(w.path.c_str());
        if (!k.file.empty()) w.save({k.file});
        outcome o = w.verify(k.args);
        EXPECT_EQ(o.status, 2) << k.what;
        EXPECT_EQ(o.out, "") << k.what;
        EXPECT_EQ(occurrences(o.err, "\n"), 1) << k.what << ": " << o.err;
        EXPECT_NE(o.err.find(k.said), std::string::npos) << k.what << ": " << o.err;
    }
}

TEST(Verify, AnOlderJournalHasNoChain) {
    written w;
    w.save({oldheader, "2024-05-01T08:00:00.000+00:00,aa,start,,,,,,,,1.1.0\n"});
    outcome o = w.verify();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "no chain: made by an older version\n");
    // A head kept from a chained journal is not found in it.
    EXPECT_EQ(w.verify({"--head", "1:0123456789abcdef"}).status, 1);
}

namespace {

// A shop of one till whose day sold 2 Rye loaf in cash (7.00) and a Scone by
// card (2.25), with its journal as the till wrote it, lines kept apart.
struct shopday {
    tempdir dir;
    std::string conf = dir.file("ovenlark.conf"), path = dir.file("journal.csv");
    std::vector<std::string> lines;
    shopday() {
        std::ofstream(conf) << "catalogue = catalogue.csv\njournal = journal.csv\nopening_float = 100\n"
                               "admin_password = 42\n";
        chmod(conf.c_str(), 0600);
        std::ofstream(dir.file("catalogue.csv")) << "serial,name,price,stock,vat\n11,Rye loaf,3.5,40,7\n"
                                                    "12,Scone,2.25,10,\n";
        outcome o = till("1\n11\n2\n1\n1\n1\n12\n1\n1\n2\n1234567\n4321\n1\n0\n3\n");
        EXPECT_EQ(o.status, 1) << o.err;
        std::string text = slurp(path);
        for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            lines.push_back(text.substr(from, nl + 1 - from));
    }
    std::map<std::string, std::string> env() const { return {{"OVENLARK_CONFIG", conf}, {"TZ", "UTC0"}}; }
    outcome till(const std::string &input) const {
        launch l;
        l.input = input;
        l.env = env();
        l.env["OVENLARK_PAUSE_SCALE"] = "0";
        return runprogram(l);
    }
    outcome command(const std::vector<std::string> &args) const {
        launch l;
        l.env = env();
        l.args = args;
        return runprogram(l);
    }
    void save(const std::vector<std::string> &with) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string &l : with) out << l;
    }
    // The first line of the event, from 0 the header.
    std::size_t lineof(const std::string &event) const {
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (lines[i].find("," + event + ",") != std::string::npos) return i;
        return 0;
    }
};

// A row as a forger writes it after the line before: the time and run of
// that line, the columns from event to grandtotal, the seq given, and a
// chain recomputed correctly from the line before's.
std::string forged(const std::string &before, const std::string &columns, const std::string &seq) {
    std::vector<std::string> f;
    splitrow(before.substr(0, before.size() - 1), f, newestform);
    std::string body = f[0] + "," + f[1] + "," + columns + "," + seq + ",";
    return body + sha256hex(f.back() + body) + "\n";
}

}  // namespace

// A row whose seq is not a row's number (06, x, 0, empty), with a chain
// recomputed as the definition says, is an edit wherever it stands: --verify
// names it, with or without a head, the report lists it and counts it not,
// and neither the till nor the close counts it.
TEST(Forgery, ARowWithoutACanonicalSeqIsABreakThatNothingCounts) {
    shopday shop;
    ASSERT_GE(shop.lines.size(), 6u);
    const std::vector<std::string> real = shop.lines;
    const std::size_t scone = shop.lineof("sale") + 1, end = shop.lineof("end");
    ASSERT_NE(real[scone].find(",Scone,"), std::string::npos) << real[scone];
    const std::string head = written::headof(real.back());
    // A void of the cash order; a close that moves the morning's cash out.
    const std::string voidcols = "void,11,Rye loaf,-2,-7.00,cash,,40,forged,1" + std::string(19, ',');
    const std::string closecols =
        "close,,,,,,,,,,,1,7.00,7.00,0.00,0,0.00,100.00,107.00,107.00,0.00,7.00,,,,,,,";
    struct where {
        const char *what;
        std::string columns;
        std::size_t before;  // the forged line goes in before this one
    } places[] = {
        {"a void at the end", voidcols, real.size()},
        {"a void in the middle", voidcols, end},
        {"a close in the middle", closecols, scone},
    };
    for (const where &p : places) {
        for (const char *seq : {"06", "x", "0", ""}) {
            std::vector<std::string> file(real.begin(), real.begin() + static_cast<long>(p.before));
            file.push_back(forged(file.back(), p.columns, seq));
            file.insert(file.end(), real.begin() + static_cast<long>(p.before), real.end());
            const std::string what = std::string(p.what) + ", seq \"" + seq + "\"";
            const std::string line = "line " + std::to_string(p.before + 1);
            shop.save(file);

            outcome v = shop.command({"--verify"});
            EXPECT_EQ(v.status, 1) << what << ": " << v.out << v.err;
            EXPECT_EQ(v.out, line + ": edited: its seq is not a row's number\n") << what;
            EXPECT_EQ(shop.command({"--verify", "--head", head}).status, 1) << what;

            outcome r = shop.command({"--report"});
            EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_NE(r.out.find("\n  " + line + ": skipped: edited: its seq is not a row's number\n"),
                      std::string::npos)
                << what << r.out;
            EXPECT_NE(r.out.find("\nTotal                         9.25\n"), std::string::npos)
                << what << r.out;

            // The till's admin choice 1: the takings of the day.
            outcome t = shop.till("2\n42\n1\n0\n3\n");
            EXPECT_NE(t.out.find("Todays Total Cash : 9.25  \n"), std::string::npos) << what << t.out;

            asked c = runasked({"--close", "--counted", "107"}, shop.env(), {{"Admin password: ", "42"}});
            EXPECT_EQ(c.status, 0) << what << ": " << c.err << c.terminal;
            EXPECT_NE(c.out.find("\n  Net takings                            9.25\n"), std::string::npos)
                << what << c.out;
            EXPECT_NE(c.out.find("\n  Cash expected                        107.00\n"), std::string::npos)
                << what << c.out;
            EXPECT_NE(c.out.find("\nZ 1\n"), std::string::npos) << what << c.out;
        }
    }
}

namespace {

// The lines with every row numbered and chained again from the first, as
// a forger who removed or changed rows would leave them.
std::vector<std::string> rechainall(std::vector<std::string> lines) {
    std::string prev(64, '0');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string &l = lines[i];
        std::size_t chainat = l.rfind(','), seqat = l.rfind(',', chainat - 1);
        std::string body = l.substr(0, seqat + 1) + std::to_string(i) + ",";
        prev = sha256hex(prev + body);
        l = body + prev + "\n";
    }
    return lines;
}

}  // namespace

// A Z must match its rows: a sale taken out after the close, and the chain
// made again, leaves a Z whose figures its rows do not give. --verify names
// the close's line and the figure; the day report and the Z's reprint list
// it under Problems.
TEST(Forgery, AZThatItsRowsDoNotGiveIsNamed) {
    shopday shop;
    asked c = runasked({"--close", "--counted", "109.25"}, shop.env(), {{"Admin password: ", "42"}});
    ASSERT_EQ(c.status, 0) << c.err << c.terminal;
    std::string text = slurp(shop.path);
    std::vector<std::string> lines;
    for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl + 1 - from));
    EXPECT_EQ(shop.command({"--verify"}).status, 0);
    std::size_t rye = 0, close = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].find(",sale,11,") != std::string::npos) rye = i;
        if (lines[i].find(",close,") != std::string::npos) close = i;
    }
    ASSERT_TRUE(rye && close) << text;
    lines.erase(lines.begin() + static_cast<long>(rye));
    shop.save(rechainall(lines));
    const std::string said = "Z 1 says net 9.25; its rows give 2.25; Z 1 says cash 7.00; its rows give 0.00";

    outcome v = shop.command({"--verify"});
    EXPECT_EQ(v.status, 1) << v.err;
    EXPECT_EQ(v.out, "line " + std::to_string(close) + ": " + said + "\n");

    outcome r = shop.command({"--report"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find("line " + std::to_string(close) + ": mismatched: Z 1 says net 9.25; its rows give 2.25"),
        std::string::npos)
        << r.out;

    outcome z = shop.command({"--report", "--z", "1"});
    EXPECT_EQ(z.status, 0) << z.err;
    EXPECT_NE(z.out.find("\n  Z 1 says net 9.25; its rows give 2.25\n"), std::string::npos) << z.out;
}

// One trust rule for every read-only open: a journal others can write is
// refused by each of them, and root reads any user's own journal.
TEST(Forgery, EveryReaderTrustsAJournalByOneRule) {
    shopday shop;
    const std::vector<std::vector<std::string>> readers = {{"--report"}, {"--verify"}, {"--catalogue"}};
    chmod(shop.path.c_str(), 0666);
    for (const auto &args : readers) {
        outcome o = shop.command(args);
        EXPECT_EQ(o.status, 2) << args[0] << ": " << o.out;
        EXPECT_NE(o.err.find("can be written by others than its owner"), std::string::npos)
            << args[0] << o.err;
    }
    chmod(shop.path.c_str(), 0600);
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the journal to another user";
    ASSERT_EQ(chown(shop.path.c_str(), 1000, 1000), 0);
    for (const auto &args : readers) {
        outcome o = shop.command(args);
        EXPECT_EQ(o.status, 0) << args[0] << ": " << o.err;
    }
}
