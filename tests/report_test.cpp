// The built program over a day: a restart that carries the day on, and the
// end-of-day report made from the journal the program wrote.
#include "app/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "chain.h"
#include "harness.h"
#include "journal/format.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// A fresh home and working folder, its own configuration, UTC.
struct till {
    tempdir home;
    std::string conf = home.file("ovenlark.conf");
    explicit till(const std::string &settings = "journal = journal.csv\n") {
        std::ofstream(conf) << settings;
        chmod(conf.c_str(), 0600);
    }
    outcome run(const std::string &input, std::vector<std::string> args = {}) const {
        launch l;
        l.dir = home.path;
        l.input = input;
        l.args = std::move(args);
        l.env["HOME"] = home.path;
        l.env["OVENLARK_CONFIG"] = conf;
        l.env["TZ"] = "UTC0";
        return runprogram(l);
    }
    std::string journal() const { return home.file("journal.csv"); }
};

std::vector<std::string> linesof(const std::string &text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        out.push_back(text.substr(from, nl - from));
    return out;
}

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Whether a line holds these words in a row, blanks aside.
bool hasline(const std::string &text, const std::vector<std::string> &run) {
    for (const std::string &l : linesof(text)) {
        std::vector<std::string> w = words(l);
        if (std::search(w.begin(), w.end(), run.begin(), run.end()) != w.end()) return true;
    }
    return false;
}

// The cells a terminal gives a line: two for a CJK character, one for any
// other.
std::size_t cells(const std::string &line) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(line[i]);
        if ((ch >> 6) == 2) continue;
        unsigned code = ch;
        if (ch >= 0xe0 && ch < 0xf0 && i + 2 < line.size())
            code = (ch & 0x0fu) << 12 | (static_cast<unsigned char>(line[i + 1]) & 0x3fu) << 6 |
                   (static_cast<unsigned char>(line[i + 2]) & 0x3fu);
        n += (code >= 0x2e80 && code <= 0xa4cf) || (code >= 0xac00 && code <= 0xd7a3) ? 2 : 1;
    }
    return n;
}

// Plain text within 80 columns.
void expectplain(const std::string &text) {
    for (const std::string &l : linesof(text)) {
        EXPECT_LE(cells(l), 80u) << l;
        for (char ch : l) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) << l;
    }
}

const char sales[] =
    "1\n3\n2\n1\n1\n1\n"              // 2 Brownies, cash
    "1\n1\n1\n2\n1234567\n4321\n2\n"  // 1 Cookies, card
    "2\n5081936\n3\nPie  \n10\n30\n2.5\n4\n6\n0\n"
    "1\n30\n3\n1\n1\n2\n3\n";  // 3 Pie, cash

}  // namespace

TEST(DayProgram, ARestartCarriesTheDayOn) {
    till t;
    outcome first = t.run(sales);
    ASSERT_EQ(first.status, 1) << first.err;
    outcome second = t.run("2\n5081936\n1\n2\n8\n1\n0\n3\n");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "");
    EXPECT_NE(second.out.find("Todays Total Cash : 868.79  \n"), std::string::npos);
    EXPECT_NE(second.out.find("|  ****4567  | 720.83 |\n"), std::string::npos);
    EXPECT_NE(second.out.find("|     3      |    Pie    |     3     |     7     |"), std::string::npos);
}

// A price finer than a cent comes back exact, so a resumed sale of it is
// no mismatch and the takings stay as they were.
TEST(DayProgram, APriceFinerThanACentComesBackExact) {
    till t;
    const std::string panel = "2\n5081936\n1\n0\n3\n";
    outcome first = t.run("2\n5081936\n3\nTart\n10\n31\n0.125\n0\n1\n31\n3\n1\n1\n2\n" + panel);
    ASSERT_EQ(first.status, 1) << first.err;
    outcome second = t.run(panel);
    EXPECT_EQ(second.err, "");
    auto total = [](const std::string &out) {
        std::size_t at = out.rfind("Todays Total Cash : ");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    ASSERT_NE(total(first.out), "");
    EXPECT_EQ(total(second.out), total(first.out));
}

TEST(DayProgram, TheReportAddsUpTheJournalTheProgramWrote) {
    till t;
    ASSERT_EQ(t.run(sales).status, 1);
    std::string journal = slurp(t.journal());
    std::string day = journal.substr(journal.find('\n') + 1, 10);
    std::size_t card = journal.find(",sale,1,");
    std::string clock = journal.substr(card - 46 + 11, 5);
    // A row edited by hand, and a run of another day.
    journal.replace(journal.find(",Brownies   ,2,"), 15, ",Brownies   ,x,");
    std::ofstream(t.journal(), std::ios::binary)
        << journal << "2099-01-01T00:00:00.000+00:00,zz,start,,,,,,,,1.0.0\n";
    outcome panel = t.run("2\n5081936\n1\n0\n3\n");
    EXPECT_NE(panel.err.find("1 row(s) skipped"), std::string::npos) << panel.err;
    std::string total = panel.out.substr(panel.out.find("Todays Total Cash : ") + 20);
    total = total.substr(0, total.find(' '));
    EXPECT_EQ(total, "728.33");
    // A till killed mid-row.
    std::ofstream(t.journal(), std::ios::app) << day << "T23:59:00.000+00:00,ab,sale,3,Brow";
    std::string before = slurp(t.journal());

    outcome o = t.run("", {"--report", day});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    expectplain(o.out);
    EXPECT_EQ(o.out.rfind("Day report for " + day + "\nJournal: " + t.journal() + "\n", 0), 0u) << o.out;
    // The same total as the panel's.
    EXPECT_TRUE(hasline(o.out, {"Total", total}) && o.out.find("\nTotal ") != std::string::npos) << o.out;
    EXPECT_TRUE(hasline(o.out, {"Cash", "1", "sale(s)", "7.50"})) << o.out;
    EXPECT_TRUE(hasline(o.out, {"Card", "1", "sale(s)", "720.83"})) << o.out;
    EXPECT_TRUE(hasline(o.out, {"1", "Cookies", "1", "720.83"})) << o.out;
    EXPECT_TRUE(hasline(o.out, {"30", "Pie", "3", "7.50"})) << o.out;
    EXPECT_FALSE(hasline(o.out, {"3", "Brownies"})) << o.out;
    EXPECT_TRUE(hasline(o.out, {clock, "****4567", "720.83"})) << o.out;
    EXPECT_TRUE(hasline(o.out, {"add", "30", "Pie", "(quantity", "10,", "price"})) << o.out;
    EXPECT_TRUE(hasline(o.out, {"delete", "6", "Pancakes"})) << o.out;
    EXPECT_NE(o.out.find(":00 \u2588"), std::string::npos) << o.out;
    EXPECT_EQ(occurrences(o.out, "  exit\n"), 2) << o.out;
    EXPECT_NE(o.out.find("skipped: its quantity is no whole number"), std::string::npos) << o.out;
    // A torn line is a note, never a problem.
    EXPECT_EQ(o.out.find("skipped: torn"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nNotes\n  line "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(": torn by a power cut; skipped, not a break\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("2099"), std::string::npos) << o.out;

    outcome empty = t.run("", {"--report", "2001-01-01"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_TRUE(hasline(empty.out, {"Total", "0.00"})) << empty.out;
    EXPECT_TRUE(hasline(empty.out, {"Card", "0", "sale(s)", "0.00"})) << empty.out;
    // The journal is only read.
    EXPECT_EQ(slurp(t.journal()), before);
}

TEST(DayProgram, AStartWithRowsThatDoNotFitSaysSoOnce) {
    struct {
        const char *row, *told;
    } cases[] = {
        {"sale,99,Bun,1,1.00,cash,,0,", "1 row(s) skipped, 0 mismatched"},
        {"sale,9,Cold drinks,1,1.00,cash,,72,", "0 row(s) skipped, 1 mismatched"},
    };
    for (auto &k : cases) {
        till t;
        ASSERT_EQ(t.run("3\n").status, 1);
        std::string journal = slurp(t.journal());
        std::string day = journal.substr(journal.find('\n') + 1, 10);
        std::ofstream(t.journal(), std::ios::app)
            << nextrow(journal, day + "T09:00:00.000+00:00,00000000000000ab," + k.row);
        outcome o = t.run("3\n");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(occurrences(o.err, "\n"), 1) << o.err;
        // One line of the 88-column window it is held for.
        EXPECT_LE(o.err.size(), 89u) << o.err;
        EXPECT_NE(o.err.find(k.told), std::string::npos) << o.err;
    }
}

TEST(DayProgram, TheReportRefusesWhatIsNoDayOfAJournal) {
    struct {
        const char *what;
        std::string settings;
        std::vector<std::string> args;
        std::string journal;  // the file's content, when it is made
        const char *said;
    } cases[] = {
        {"a date that is no date",
         "journal = journal.csv\n",
         {"--report", "2024-02-30"},
         oldheader,
         "no date"},
        {"a date in another form", "journal = journal.csv\n", {"--report", "1.5.2024"}, oldheader, "no date"},
        {"no journal named", "", {"--report"}, "", "no journal"},
        {"the journal off", "journal = off\n", {"--report", "2024-05-01"}, oldheader, "no journal"},
        {"a missing file", "journal = nothere.csv\n", {"--report"}, oldheader, "there is no journal at"},
        {"not a journal",
         "journal = journal.csv\n",
         {"--report"},
         "name,price\n",
         "not the journal's header"},
        {"a folder", "journal = journal.csv\n", {"--report"}, "", "is not a regular file"},
    };
    for (auto &k : cases) {
        till t(k.settings);
        if (std::string(k.what) == "a folder")
            mkdir(t.journal().c_str(), 0700);
        else if (!k.journal.empty())
            std::ofstream(t.journal(), std::ios::binary) << k.journal;
        outcome o = t.run("", k.args);
        EXPECT_EQ(o.status, 2) << k.what;
        EXPECT_EQ(o.out, "") << k.what;
        EXPECT_EQ(occurrences(o.err, "\n"), 1) << k.what << ": " << o.err;
        EXPECT_NE(o.err.find(k.said), std::string::npos) << k.what << ": " << o.err;
    }
}

// A report stays within 80 columns and plain, whatever the names and sums.
TEST(DayReport, LongNamesAndHugeSumsStayWithinTheColumns) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    std::string start = "2024-05-01T08:00:00.000+00:00,00000000000000aa,";
    std::ofstream(path, std::ios::binary)
        << oldheader << start << "start,,,,,,,,1.0.0\n"
        << start << "add,2147483647," << std::string(24, 'W') << ",2147483647,3e+38,,,,\n"
        << start << "sale,2147483647," << std::string(24, 'W') << ",1," << money(3e38f)
        << ",card,9999,2147483646,\n"
        // Twelve characters of two bytes each: padded by what they show.
        << start
        << "add,40,\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9,3,1,,,,\n"
        << start
        << "sale,40,\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9,1,1.00,cash,,2,"
           "\n"
        // A name no keeper could have typed is skipped, and never shown.
        << start << "add,7,\x1b[2JPie,3,1,,,,\n"
        << start << "end,,,,,,,,\x1b]0;x\x07\n";
    std::string out, err;
    EXPECT_EQ(dayreport(path, "2024-05-01", out, err), 0) << err;
    expectplain(out);
    EXPECT_NE(out.find(std::string(24, 'W')), std::string::npos) << out;
    // The add line is longer than 80 columns: it goes on, indented by four.
    EXPECT_NE(out.find("(quantity 2147483647,\n    price 3e+38)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("line 7: skipped: its name is not one an item can have"), std::string::npos) << out;
    // The item lines keep to the columns of their heading.
    std::size_t heading = 0, accented = 0;
    for (const std::string &l : linesof(out)) {
        std::size_t cols = 0;
        for (char ch : l) cols += (static_cast<unsigned char>(ch) >> 6) != 2;
        if (l.find("Serial  Name") != std::string::npos && l.find("Quantity") != std::string::npos)
            heading = cols;
        if (l.find("\u00e9\u00e9 ") != std::string::npos && l.find("1.00") != std::string::npos)
            accented = cols;
    }
    EXPECT_NE(heading, 0u) << out;
    EXPECT_EQ(accented, heading) << out;
    EXPECT_NE(out.find("?]0;x?"), std::string::npos) << out;
}

// One line for each item sold, by serial and name: its sales add up, and a
// serial given to another item after a delete gets a line of its own.
TEST(DayReport, AnItemsSalesAddUpOnItsOwnLine) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    std::string at = "2024-05-01T08:00:00.000+00:00,00000000000000aa,";
    std::ofstream(path, std::ios::binary) << oldheader << at << "start,,,,,,,,1.0.0\n"
                                          << at << "sale,3,Brownies   ,2,140.46,cash,,44,\n"
                                          << at << "sale,3,Brownies   ,1,70.23,card,4321,43,\n"
                                          << at << "delete,3,Brownies   ,,,,,,\n"
                                          << at << "add,3,Fudge,5,2.5,,,,\n"
                                          << at << "sale,3,Fudge,2,5.00,cash,,3,\n";
    std::string out, err;
    ASSERT_EQ(dayreport(path, "2024-05-01", out, err), 0) << err;
    EXPECT_TRUE(hasline(out, {"3", "Brownies", "3", "210.69"})) << out;
    EXPECT_TRUE(hasline(out, {"3", "Fudge", "2", "5.00"})) << out;
}

// A wide name takes two cells a character: the item lines keep the
// heading's columns and the 80 columns.
TEST(DayReport, WideNamesKeepTheColumns) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    const std::string wide = "\u86cb\u7cd5\u9762\u5305\u997c\u5e72\u751c\u70b9";  // eight, 24 bytes
    std::string at = "2024-05-01T08:00:00.000+00:00,00000000000000aa,";
    std::ofstream(path, std::ios::binary) << oldheader << at << "start,,,,,,,,1.0.0\n"
                                          << at << "add,2147483647," << wide << ",20,1.5,,,,\n"
                                          << at << "sale,2147483647," << wide << ",1,1.50,card,9999,19,\n";
    std::string out, err;
    ASSERT_EQ(dayreport(path, "2024-05-01", out, err), 0) << err;
    expectplain(out);
    std::size_t heading = 0, item = 0;
    for (const std::string &l : linesof(out)) {
        if (l.find("Serial  Name") != std::string::npos && l.find("Quantity") != std::string::npos)
            heading = cells(l);
        if (l.find(wide + " ") != std::string::npos && l.find("1.50") != std::string::npos) item = cells(l);
    }
    EXPECT_NE(heading, 0u) << out;
    EXPECT_EQ(item, heading) << out;
}

// The report's layout: bars rounded to the nearest block, a time of
// another date shown with its date, how a run ended kept short with its
// failed writes under Problems, and fifty problems listed before a count.
TEST(DayReport, BarsDatesRunsAndProblemsKeepTheirLayout) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    std::string a = "2024-04-30T23:50:00.000+00:00,00000000000000aa,",
                b = "2024-05-01T00:10:00.000+00:00,00000000000000aa,",
                c = "2024-05-01T01:10:00.000+00:00,00000000000000aa,";
    std::ofstream f(path, std::ios::binary);
    f << oldheader << a << "start,,,,,,,,1.0.0\n"
      << a << "add,50,Cake,10,35.13,,,,\n"
      << a << "add,51,Tart,10,20.13,,,,\n"
      << b << "sale,50,Cake,1,35.13,card,4321,9,\n"
      << c << "sale,51,Tart,1,20.13,cash,,9,\n";
    f << c << "end,,,,,,,,exit; 2 journal write(s) failed\n";
    std::string d = "2024-04-30T23:55:00.000+00:00,00000000000000bb,";
    f << d << "start,,,,,,,,1.0.0\n";
    for (int i = 0; i < 52; ++i) f << d << "sale,99,Bun,1,1.00,cash,,0,\n";
    f.close();
    std::string out, err;
    ASSERT_EQ(dayreport(path, "2024-04-30", out, err), 0) << err;
    EXPECT_TRUE(hasline(out, {"2024-05-01", "00:10", "****4321", "35.13"})) << out;
    std::vector<std::string> lines = linesof(out);
    auto blocks = [&](const std::string &label) {
        for (const std::string &l : lines)
            if (l.rfind("  " + label + " ", 0) == 0) return occurrences(l, "\u2588");
        return -1;
    };
    EXPECT_EQ(blocks("00:00"), 40) << out;
    EXPECT_EQ(blocks("01:00"), 23) << out;
    EXPECT_NE(out.find("\n  23:50  2024-05-01 01:10  exit\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  run 00000000000000aa: 2 journal write(s) failed\n"), std::string::npos) << out;
    // Fifty problems, the run's failed writes among them, and then their count.
    std::size_t problems =
        static_cast<std::size_t>(std::find(lines.begin(), lines.end(), "Problems") - lines.begin());
    EXPECT_EQ(lines.size() - problems, 52u) << out;
    EXPECT_NE(out.find("\n  ... and 4 more\n"), std::string::npos) << out;
}

// The last run with no end row is a till still running while a till holds
// the journal's lock, which the report reads and never takes; an earlier
// run with none, or any once the lock is gone, stopped without one.
TEST(DayReport, TheRunOfATillThatHoldsTheJournalIsRunning) {
    tempdir dir;
    std::string path = dir.file("j.csv"), other = dir.file("other.csv");
    std::ofstream(path, std::ios::binary)
        << oldheader << "2024-05-01T08:00:00.000+00:00,00000000000000aa,start,,,,,,,,1.1.0\n"
        << "2024-05-01T09:00:00.000+00:00,00000000000000bb,start,,,,,,,,1.1.0\n";
    std::ofstream(other) << oldheader;
    const std::string first = "\n  08:00  --:--  no end row: the till stopped without one\n",
                      stopped = "\n  09:00  --:--  no end row: the till stopped without one\n",
                      running = "\n  09:00  --:--  running\n";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC), otherfd = open(other.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(otherfd, 0);
    struct {
        const char *what;
        int fd, lock;  // a lock to take first, or 0
        const std::string &said;
    } cases[] = {
        {"no lock", -1, 0, stopped},
        {"another file's lock", otherfd, LOCK_EX, stopped},
        {"a shared lock, no till's", fd, LOCK_SH, stopped},
        {"a till's lock", fd, LOCK_EX, running},
        {"the lock given back", fd, LOCK_UN, stopped},
    };
    for (auto &k : cases) {
        if (k.lock) {
            ASSERT_EQ(flock(k.fd, k.lock | LOCK_NB), 0) << k.what;
        }
        std::string out, err;
        ASSERT_EQ(dayreport(path, "2024-05-01", out, err), 0) << err;
        EXPECT_NE(out.find(first), std::string::npos) << k.what << out;
        EXPECT_NE(out.find(k.said), std::string::npos) << k.what << out;
        // A stopped run without its end row is a problem; a running one is not.
        EXPECT_EQ(occurrences(out, ": no end row: the till stopped without one\n"), k.said == running ? 1 : 2)
            << k.what << out;
    }
    close(fd);
    close(otherfd);
}

// A file that a crash left while it was being made, with nothing or only the
// start of its header (NULs after it included), is a day with no sales.
TEST(DayReport, AJournalWithOnlyTheStartOfItsHeaderIsADayWithNoSales) {
    const std::string header = oldheader, chained = chainedheader;
    for (const std::string &content :
         {std::string(), header.substr(0, 10), header.substr(0, 8) + std::string(header.size() - 8, '\0'),
          header.substr(0, header.size() - 1), chained.substr(0, 80),
          chained.substr(0, 70) + std::string(chained.size() - 70, '\0')}) {
        tempdir dir;
        std::string path = dir.file("j.csv");
        std::ofstream(path, std::ios::binary) << content;
        std::string out, err;
        EXPECT_EQ(dayreport(path, "2024-05-01", out, err), 0) << content.size() << ": " << err;
        EXPECT_TRUE(hasline(out, {"Total", "0.00"})) << out;
        EXPECT_NE(out.find("only the start of its header"), std::string::npos) << out;
    }
    for (const std::string &content :
         {header.substr(0, 8) + "x", header.substr(0, 8) + std::string(4, '\0') + "x"}) {
        tempdir dir;
        std::string path = dir.file("j.csv");
        std::ofstream(path, std::ios::binary) << content;
        std::string out, err;
        EXPECT_EQ(dayreport(path, "2024-05-01", out, err), 2) << content;
    }
}

// A FIFO in the journal's place is refused at once: the report never waits
// for a writer.
TEST(DayProgram, TheReportRefusesAFifoWithoutWaiting) {
    till t;
    ASSERT_EQ(mkfifo(t.journal().c_str(), 0600), 0);
    launch l;
    l.dir = t.home.path;
    l.args = {"--report", "2024-05-01"};
    l.env["HOME"] = t.home.path;
    l.env["OVENLARK_CONFIG"] = t.conf;
    l.seconds = 5;
    outcome o = runprogram(l);
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("is not a regular file"), std::string::npos) << o.err;
}

// A reader that has gone before the report is written: status 3 and a line
// on standard error, not a death by SIGPIPE.
TEST(DayProgram, TheReportIntoAClosedPipeEndsWithStatusThree) {
    // A report that fits the output's buffer, and one written past it.
    for (int adds : {0, 200}) {
        till t;
        std::string input = "2\n5081936\n";
        for (int i = 0; i < adds; ++i)
            input += "3\nItem" + std::to_string(i) + "\n5\n" + std::to_string(100 + i) + "\n1.5\n";
        ASSERT_EQ(t.run(input + "0\n3\n").status, 1);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        std::string errpath = t.home.file("err");
        runfolders fresh;
        pid_t pid = fork();
        if (pid == 0) {
            int errfd = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(ends[1], 1);
            dup2(errfd, 2);
            if (chdir(t.home.path.c_str()) != 0) _exit(126);
            std::map<std::string, std::string> env = fresh.env();
            env["HOME"] = t.home.path;
            env["OVENLARK_CONFIG"] = t.conf;
            setonly(env);
            signal(SIGPIPE, SIG_DFL);
            execl(OVENLARK_BINARY, OVENLARK_BINARY, "--report", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        int ws = 0;
        waitpid(pid, &ws, 0);
        EXPECT_FALSE(WIFSIGNALED(ws)) << WTERMSIG(ws);
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 3) << ws;
        EXPECT_NE(slurp(errpath).find("cannot write to standard output"), std::string::npos)
            << slurp(errpath);
    }
}

namespace {

// A journal of the new format, each row chained as the till chains it.
struct chained {
    std::string text = chainedheader;
    chainlink prev;
    std::string day = "2024-05-01";  // the date of the rows that follow
    void row(const std::string &clock, const std::string &run, const std::vector<std::string> &fields) {
        journalrow r;
        std::string journalrow::*order[] = {&journalrow::event,    &journalrow::serial, &journalrow::name,
                                            &journalrow::quantity, &journalrow::amount, &journalrow::payment,
                                            &journalrow::card,     &journalrow::stock,  &journalrow::note,
                                            &journalrow::order,    &journalrow::vat};
        for (std::size_t i = 0; i < fields.size() && i < std::size(order); ++i) r.*order[i] = fields[i];
        chainlink next;
        text += formatrow(journalform::chained, day + "T" + clock + ":00.000+00:00", run, r, prev, next);
        prev = next;
    }
    void close(const std::string &clock, const std::string &run, const std::vector<std::string> &z) {
        journalrow r;
        r.event = "close";
        std::string journalrow::*figs[] = {
            &journalrow::z,       &journalrow::net,        &journalrow::netcash,      &journalrow::netcard,
            &journalrow::voids,   &journalrow::voidsum,    &journalrow::openingfloat, &journalrow::expected,
            &journalrow::counted, &journalrow::difference, &journalrow::grandtotal};
        for (std::size_t i = 0; i < z.size(); ++i) r.*figs[i] = z[i];
        chainlink next;
        text += formatrow(journalform::chained, day + "T" + clock + ":00.000+00:00", run, r, prev, next);
        prev = next;
    }
};

const std::string runa = "00000000000000aa", runb = "00000000000000bb", runc = "00000000000000cc",
                  rund = "00000000000000dd";

// A day with a close in it: sales at three rates and none, a void, two
// wrong passwords, the close, and a new day on the same date after it.
chained closedday() {
    chained j;
    j.row("08:00", runa, {"start", "", "", "", "", "", "", "", "1.2.0"});
    j.row("08:00", runa, {"item", "1", "Bread", "10", "2.5", "", "", "", "", "", "20"});
    j.row("08:00", runa, {"item", "2", "Milk", "10", "1.2", "", "", "", "", "", "7.5"});
    j.row("08:00", runa, {"item", "3", "Bun", "10", "1", "", "", "", "", "", ""});
    j.row("08:00", runa, {"item", "4", "Stamp", "10", "0.05", "", "", "", "", "", "100"});
    j.row("09:00", runa, {"sale", "1", "Bread", "2", "5.00", "cash", "", "8", ""});
    j.row("09:05", runa, {"sale", "2", "Milk", "1", "1.20", "card", "4321", "9", ""});
    j.row("09:06", runa, {"sale", "3", "Bun", "3", "3.00", "cash", "", "7", ""});
    j.row("09:07", runa, {"sale", "4", "Stamp", "1", "0.05", "cash", "", "9", ""});
    j.row("09:10", runa, {"wrongpassword"});
    j.row("09:11", runa, {"wrongpassword"});
    j.row("09:12", runa, {"login"});
    j.row("09:30", runa, {"end", "", "", "", "", "", "", "", "exit"});
    j.row("10:00", runb, {"void", "1", "Bread", "-2", "-5.00", "cash", "", "10", "stray keys", "1"});
    j.close("18:00", runc,
            {"1", "4.25", "3.05", "1.20", "1", "-5.00", "100.00", "103.05", "102.50", "-0.55", "4.25"});
    j.row("19:00", rund, {"start", "", "", "", "", "", "", "", "1.2.0"});
    j.row("19:00", rund, {"item", "1", "Bread", "10", "2.5", "", "", "", "", "", "20"});
    j.row("19:05", rund, {"sale", "1", "Bread", "1", "2.50", "cash", "", "9", ""});
    j.row("19:30", rund, {"end", "", "", "", "", "", "", "", "exit"});
    return j;
}

std::string owner() {
    struct passwd *pw = getpwuid(geteuid());
    return pw ? std::string(pw->pw_name) + " (uid " + std::to_string(geteuid()) + ")" : "";
}

}  // namespace

// The owner's report: totals net of the void, the void on its own line,
// the tax by rate rounded half away from zero, the Z block where the close
// falls, the wrong passwords under Problems, whose journal it is and its
// chain's head.
TEST(OwnerReport, VoidsTaxClosesAndTheHead) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    chained j = closedday();
    std::ofstream(path, std::ios::binary) << j.text;
    std::string out, err;
    ASSERT_EQ(dayreport(path, "2024-05-01", out, err), 0) << err;
    expectplain(out);
    EXPECT_NE(out.find("\nOwner: " + owner() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nChain head: 19:" + std::string(j.prev.chain, 16) + "\n"), std::string::npos) << out;
    EXPECT_TRUE(hasline(out, {"Total", "6.75"})) << out;
    EXPECT_TRUE(hasline(out, {"Cash", "4", "sale(s)", "5.55"})) << out;
    EXPECT_TRUE(hasline(out, {"Card", "1", "sale(s)", "1.20"})) << out;
    EXPECT_TRUE(hasline(out, {"Voids", "1", "void(s)", "-5.00"})) << out;
    EXPECT_TRUE(hasline(out, {"1", "Bread", "1", "2.50"})) << out;
    EXPECT_TRUE(hasline(out, {"3", "Bun", "3", "3.00"})) << out;
    EXPECT_TRUE(hasline(out, {"10:00", "1", "1", "Bread", "-5.00", "cash", "stray", "keys"})) << out;
    // 2.50 at 20 %: 0.4166 is 0.42; 1.20 at 7.5 %: 0.0837 is 0.08; 0.05 at
    // 100 %: 0.025 is 0.03, half away from zero.
    EXPECT_TRUE(hasline(out, {"20.00%", "2.50", "0.42", "2.08"})) << out;
    EXPECT_TRUE(hasline(out, {"7.50%", "1.20", "0.08", "1.12"})) << out;
    EXPECT_TRUE(hasline(out, {"100.00%", "0.05", "0.03", "0.02"})) << out;
    EXPECT_TRUE(hasline(out, {"no", "rate", "3.00"})) << out;
    EXPECT_FALSE(hasline(out, {"no", "rate", "3.00", "0.00"})) << out;
    // The Z between the run before it and the run after it.
    std::size_t before = out.find("\n  08:00  09:30  exit\n"), z = out.find("\n  Z 1\n"),
                after = out.find("\n  19:00  19:30  exit\n");
    EXPECT_TRUE(before < z && z < after && after != std::string::npos) << out;
    EXPECT_TRUE(hasline(out, {"Cash", "counted", "102.50"})) << out;
    EXPECT_TRUE(hasline(out, {"Difference", "-0.55"})) << out;
    EXPECT_TRUE(hasline(out, {"Grand", "total", "4.25"})) << out;
    EXPECT_NE(out.find("\n  2 wrong password(s) at the login: 09:10, 09:11\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("chain breaks"), std::string::npos) << out;
    EXPECT_EQ(out.find("mismatched"), std::string::npos) << out;  // the void gave the stock back
    EXPECT_EQ(out.find("--:--"), std::string::npos) << out;       // the void and the close are no runs

    // A byte changed in a sale: the chain's break is a problem.
    std::string text = j.text;
    text.replace(text.find(",Bun,3,3.00,"), 12, ",Bun,3,3.01,");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(dayreport(path, "2024-05-01", out, err), 0) << err;
    EXPECT_NE(out.find("\n  the journal's chain breaks at line 9: ovenlark --verify tells more\n"),
              std::string::npos)
        << out;
}

// Two tills' journals: a section for each, then the shop's that adds them
// up; and a Z reprinted by its number.
TEST(OwnerReport, SeveralTillsAndAZReprinted) {
    till t;
    chained j = closedday();
    std::ofstream(t.home.file("a.csv"), std::ios::binary) << j.text;
    std::ofstream(t.home.file("b.csv"), std::ios::binary) << j.text;
    outcome o = t.run("", {"--report", "2024-05-01", "--journal", "a.csv", "--journal", "b.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    expectplain(o.out);
    EXPECT_EQ(occurrences(o.out, "Day report for 2024-05-01\n"), 2) << o.out;
    EXPECT_NE(o.out.find("Journal: " + t.home.file("a.csv") + "\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Journal: " + t.home.file("b.csv") + "\n"), std::string::npos) << o.out;
    std::size_t shop = o.out.find("\nShop report for 2024-05-01: 2 journals\n");
    ASSERT_NE(shop, std::string::npos) << o.out;
    std::string sum = o.out.substr(shop);
    EXPECT_TRUE(hasline(sum, {"Total", "13.50"})) << sum;
    EXPECT_TRUE(hasline(sum, {"Cash", "8", "sale(s)", "11.10"})) << sum;
    EXPECT_TRUE(hasline(sum, {"Voids", "2", "void(s)", "-10.00"})) << sum;
    EXPECT_TRUE(hasline(sum, {"3", "Bun", "6", "6.00"})) << sum;
    // Each till's tax as its own section rounded it (0.42), added up: not
    // the tax of the summed gross (0.83).
    EXPECT_TRUE(hasline(sum, {"20.00%", "5.00", "0.84", "4.16"})) << sum;

    o = t.run("", {"--report", "--z", "1", "--journal", "a.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\nZ 1 DUPLICATE\n"), std::string::npos) << o.out;
    EXPECT_TRUE(hasline(o.out, {"Net", "takings", "4.25"})) << o.out;
    // The period it closed, reported again before it: the rows up to the
    // close, and none after it.
    std::string period = o.out.substr(0, o.out.find("\nZ 1 DUPLICATE\n"));
    EXPECT_EQ(period.rfind("Day report for 2024-05-01\n", 0), 0u) << o.out;
    EXPECT_TRUE(hasline(period, {"Total", "4.25"})) << o.out;
    EXPECT_TRUE(hasline(period, {"Voids", "1", "void(s)", "-5.00"})) << o.out;
    EXPECT_EQ(period.find("19:00"), std::string::npos) << o.out;
    EXPECT_EQ(period.find("chain breaks"), std::string::npos) << o.out;
    // A second close's period begins after the first.
    chained two = closedday();
    two.close("20:00", "00000000000000ee",
              {"2", "2.50", "2.50", "0.00", "0", "0.00", "100.00", "102.50", "102.50", "0.00", "6.75"});
    std::ofstream(t.home.file("c.csv"), std::ios::binary) << two.text;
    o = t.run("", {"--report", "--z", "2", "--journal", "c.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    period = o.out.substr(0, o.out.find("\nZ 2 DUPLICATE\n"));
    EXPECT_TRUE(hasline(period, {"Total", "2.50"})) << o.out;
    EXPECT_EQ(period.find("Milk"), std::string::npos) << o.out;
    EXPECT_EQ(period.find("chain breaks"), std::string::npos) << o.out;  // its copy starts mid-chain
    EXPECT_TRUE(hasline(o.out, {"Grand", "total", "6.75"})) << o.out;
    for (const char *z : {"2", "0", "x"}) {
        o = t.run("", {"--report", "--z", z, "--journal", "a.csv"});
        EXPECT_EQ(o.status, 2) << z;
        EXPECT_EQ(o.out, "") << z;
        EXPECT_EQ(occurrences(o.err, "\n"), 1) << o.err;
    }
}

// The same journal named twice (one file, two names) is one till: read once,
// counted once, and the report says so.
TEST(OwnerReport, TheSameJournalNamedTwiceIsReadOnce) {
    till t;
    std::ofstream(t.home.file("a.csv"), std::ios::binary) << closedday().text;
    outcome o = t.run("", {"--report", "2024-05-01", "--journal", "a.csv", "--journal", "./a.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(occurrences(o.out, "Day report for 2024-05-01\n"), 1) << o.out;
    EXPECT_EQ(o.out.find("Shop report"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\n  the journal is named again as ./a.csv: it is read once\n"), std::string::npos)
        << o.out;
    EXPECT_TRUE(hasline(o.out, {"Total", "6.75"})) << o.out;
}

// A Z must match its rows: the reprint names each figure its period's rows
// do not give, lists the chain's breaks in its period (and only there),
// and reads a journal saved with CR LF line ends as the till wrote it.
TEST(OwnerReport, AReprintedZIsCheckedAgainstItsRows) {
    till t;
    auto lines = [](const std::string &text) {
        std::vector<std::string> v;
        for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            v.push_back(text.substr(from, nl + 1 - from));
        return v;
    };
    auto reprint = [&](const std::string &text) {
        std::ofstream(t.home.file("z.csv"), std::ios::binary) << text;
        return t.run("", {"--report", "--z", "1", "--journal", "z.csv"});
    };
    chained j = closedday();
    outcome o = reprint(j.text);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(hasline(o.out, {"Problems"}) && o.out.find(" says ") == std::string::npos) << o.out;

    // The close says more than its rows give.
    std::string edited = j.text;
    edited.replace(edited.find(",1,4.25,3.05,"), 13, ",1,5.25,3.05,");
    o = reprint(edited);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\n  Z 1 says net 5.25; its rows give 4.25\n"), std::string::npos) << o.out;

    // CR LF throughout, as a spreadsheet saves it.
    std::string crlf;
    for (const std::string &l : lines(j.text)) crlf += l.substr(0, l.size() - 1) + "\r\n";
    o = reprint(crlf);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\nZ 1 DUPLICATE\n"), std::string::npos) << o.out;
    EXPECT_TRUE(hasline(o.out, {"Total", "4.25"})) << o.out;

    // A break in its period is listed; one after its close is not its.
    std::vector<std::string> rows = lines(j.text);
    std::size_t inside = 10, after = rows.size() - 2;  // a wrong password, the last sale
    ASSERT_NE(rows[inside].find(",wrongpassword,"), std::string::npos);
    ASSERT_NE(rows[after].find(",sale,"), std::string::npos);
    for (std::size_t at : {inside, after}) {
        std::vector<std::string> broken = rows;
        broken[at].replace(broken[at].find(":00.000"), 7, ":01.000");
        std::string text;
        for (const std::string &l : broken) text += l;
        o = reprint(text);
        ASSERT_EQ(o.status, 0) << o.err;
        std::string said = "the journal's chain breaks at line " + std::to_string(at + 1);
        EXPECT_EQ(o.out.find(said) != std::string::npos, at == inside) << at << o.out;
    }
}

// Root may read another user's journal, and the report names its owner;
// one that others than its owner can write is still refused.
TEST(OwnerReport, RootReadsAnotherUsersJournal) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the journal to another user";
    till t;
    std::ofstream(t.home.file("theirs.csv"), std::ios::binary) << closedday().text;
    ASSERT_EQ(chown(t.home.file("theirs.csv").c_str(), 65534, 65534), 0);
    outcome o = t.run("", {"--report", "2024-05-01", "--journal", "theirs.csv"});
    EXPECT_EQ(o.status, 0) << o.err;
    struct passwd *pw = getpwuid(65534);
    std::string name = pw ? std::string(pw->pw_name) + " (uid 65534)" : "uid 65534";
    EXPECT_NE(o.out.find("\nOwner: " + name + "\n"), std::string::npos) << o.out;
    ASSERT_EQ(chmod(t.home.file("theirs.csv").c_str(), 0664), 0);
    o = t.run("", {"--report", "2024-05-01", "--journal", "theirs.csv"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("can be written by others"), std::string::npos) << o.err;
}

namespace {

// A day with no close: a sale and the run's end.
chained openday() {
    chained j;
    j.row("08:00", runa, {"start", "", "", "", "", "", "", "", "1.2.0"});
    j.row("08:00", runa, {"item", "1", "Bread", "10", "2.5", "", "", "", "", "", "20"});
    j.row("09:00", runa, {"sale", "1", "Bread", "1", "2.50", "cash", "", "9", ""});
    j.row("09:30", runa, {"end", "", "", "", "", "", "", "", "exit"});
    return j;
}

// The words of the shop's section: everything after its heading.
std::string shoppart(const std::string &out) {
    std::size_t at = out.find("\nShop report for ");
    return at == std::string::npos ? "" : out.substr(at);
}

}  // namespace

// The shop report gives each till's closes of the day, one line a Z (float,
// cash expected, counted, difference, grand total), "no close" for a till
// without one, and the shop's: the sums, and its grand total the sum of
// each till's latest.
TEST(OwnerReport, TheShopReportGivesEachTillsCloses) {
    till t;
    chained two = closedday();
    two.close("20:00", "00000000000000ee",
              {"2", "2.50", "2.50", "0.00", "0", "0.00", "100.00", "102.50", "102.50", "0.00", "6.75"});
    std::ofstream(t.home.file("a.csv"), std::ios::binary) << closedday().text;
    std::ofstream(t.home.file("b.csv"), std::ios::binary) << two.text;
    std::ofstream(t.home.file("c.csv"), std::ios::binary) << openday().text;
    outcome o = t.run(
        "", {"--report", "2024-05-01", "--journal", "a.csv", "--journal", "b.csv", "--journal", "c.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    expectplain(o.out);
    std::string shop = shoppart(o.out);
    std::size_t closes = shop.find("\nCloses\n");
    ASSERT_NE(closes, std::string::npos) << o.out;
    std::string part = shop.substr(closes);
    for (const char *name : {"a.csv", "b.csv", "c.csv"})
        EXPECT_NE(part.find(": " + t.home.file(name) + "\n"), std::string::npos) << name << part;
    EXPECT_TRUE(hasline(part, {"Till", "Z", "Float", "Expected", "Counted", "Difference", "Grand", "total"}))
        << part;
    std::vector<std::vector<std::string>> rows = {
        {"1", "1", "100.00", "103.05", "102.50", "-0.55", "4.25"},
        {"2", "1", "100.00", "103.05", "102.50", "-0.55", "4.25"},
        {"2", "2", "100.00", "102.50", "102.50", "0.00", "6.75"},
        {"3", "no", "close"},
        // 4.25 is till 1's latest, 6.75 till 2's: not 4.25 + 4.25 + 6.75.
        {"Shop", "300.00", "308.60", "307.50", "-1.10", "11.00"},
    };
    std::size_t from = 0;
    for (const auto &row : rows) {
        std::string words;
        for (const std::string &w : row) words += w + " ";
        EXPECT_TRUE(hasline(part, row)) << words << part;
        // In that order, one after the other.
        std::size_t at = part.find(row.back() + "\n", from);
        EXPECT_NE(at, std::string::npos) << words << part;
        if (at != std::string::npos) from = at;
    }
    // Only the date's Z's: the journal's second close is not on the first's.
    o = t.run("", {"--report", "2024-05-02", "--journal", "a.csv", "--journal", "b.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    part = shoppart(o.out);
    EXPECT_TRUE(hasline(part, {"1", "no", "close"}) && hasline(part, {"2", "no", "close"})) << part;
    EXPECT_TRUE(hasline(part, {"Shop", "0.00", "0.00", "0.00", "0.00", "0.00"})) << part;
    // One till alone has no shop section: its Z's are in its runs, as before.
    o = t.run("", {"--report", "2024-05-01", "--journal", "b.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("\nCloses\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\n  Z 2\n"), std::string::npos) << o.out;
}

namespace {

// A journal of Z's over several dates: each day a start, its items (Bread
// at 20 %, Milk at 7.5 %, Bun with no rate), a sale of each, on 2024-05-02
// a void of the bread, the run's end, and a close numbered as given, its
// figures those its rows give. Z 3 is missing; a close's net may be said
// wrongly (wrongnet, for Z wrongz).
chained closesover(long long wrongz = 0, const std::string &wrongnet = "") {
    chained j;
    struct {
        const char *day;
        long long z;
        bool voids;
        const char *counted;
    } days[] = {{"2024-04-30", 1, false, "103.50"},
                {"2024-05-01", 2, false, "103.50"},
                {"2024-05-02", 4, true, "100.50"},
                {"2024-05-31", 5, false, "103.50"},
                {"2024-06-01", 6, false, "103.50"}};
    long long grand = 0;
    int n = 0;
    for (const auto &d : days) {
        j.day = d.day;
        std::string run = "0000000000000a" + std::to_string(++n) + "0",
                    close = "0000000000000c" + std::to_string(n) + "0";
        j.row("08:00", run, {"start", "", "", "", "", "", "", "", "1.2.0"});
        j.row("08:00", run, {"item", "1", "Bread", "10", "2.5", "", "", "", "", "", "20"});
        j.row("08:00", run, {"item", "2", "Milk", "10", "1.2", "", "", "", "", "", "7.5"});
        j.row("08:00", run, {"item", "3", "Bun", "10", "1", "", "", "", "", "", ""});
        j.row("09:00", run, {"sale", "1", "Bread", "1", "2.50", "cash", "", "9", ""});
        j.row("09:05", run, {"sale", "2", "Milk", "1", "1.20", "card", "4321", "9", ""});
        j.row("09:06", run, {"sale", "3", "Bun", "1", "1.00", "cash", "", "9", ""});
        j.row("09:30", run, {"end", "", "", "", "", "", "", "", "exit"});
        long long net = 470, cash = 350;
        if (d.voids) {
            j.row("10:00", close, {"void", "1", "Bread", "-1", "-2.50", "cash", "", "10", "dropped", "1"});
            net -= 250, cash -= 250;
        }
        grand += net;
        std::string says = d.z == wrongz ? wrongnet : centstext(net);
        long long counted = std::stoll(std::string(d.counted).erase(3, 1));
        j.close("18:00", close,
                {std::to_string(d.z), says, centstext(cash), "1.20", d.voids ? "1" : "0",
                 d.voids ? "-2.50" : "0.00", "100.00", centstext(10000 + cash), d.counted,
                 centstext(counted - 10000 - cash), centstext(grand)});
    }
    return j;
}

}  // namespace

// A month adds up the Z's closed in it, by their dates: their count, the
// first and the last, net, cash, card, voids, the tax of each rate as the
// sum of each Z's tax lines, the grand total at the month's end, a line
// for each Z, and the gap in the Z numbers under Problems. A year, the
// same over its months; a period with no Z's, zeros.
TEST(PeriodReport, AMonthAndAYearAddUpTheirZs) {
    till t;
    std::ofstream(t.home.file("z.csv"), std::ios::binary) << closesover().text;
    outcome o = t.run("", {"--report", "--month", "2024-05", "--journal", "z.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    expectplain(o.out);
    EXPECT_EQ(o.out.rfind("Month report for 2024-05\nJournal: " + t.home.file("z.csv") + "\n", 0), 0u)
        << o.out;
    struct {
        std::vector<std::string> words;
    } lines[] = {
        {{"Z's", "3", "close(s):", "Z", "2", "to", "Z", "5"}},
        {{"Total", "11.60"}},
        {{"Cash", "8.00"}},
        {{"Card", "3.60"}},
        {{"Voids", "1", "void(s)", "-2.50"}},
        {{"Grand", "total", "16.30"}},
        // 0.42 a Z for each bread, and none on the day it was voided: not
        // the 0.83 of 5.00 at 20 %; 0.08 a Z for the milk, not 0.25.
        {{"20.00%", "5.00", "0.84", "4.16"}},
        {{"7.50%", "3.60", "0.24", "3.36"}},
        {{"no", "rate", "3.00"}},
        {{"2", "2024-05-01", "4.70", "0.00"}},
        {{"4", "2024-05-02", "2.20", "-0.50"}},
        {{"5", "2024-05-31", "4.70", "0.00"}},
        {{"a", "gap", "in", "the", "Z", "numbers:", "Z", "4", "follows", "Z", "2"}},
    };
    for (const auto &l : lines) EXPECT_TRUE(hasline(o.out, l.words)) << l.words[0] << "\n" << o.out;
    for (const char *other : {"2024-04-30", "2024-06-01", "says", "chain breaks"})
        EXPECT_EQ(o.out.find(other), std::string::npos) << other << "\n" << o.out;

    o = t.run("", {"--report", "--year", "2024", "--journal", "z.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("Year report for 2024\n", 0), 0u) << o.out;
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {"Z's", "5", "close(s):", "Z", "1", "to", "Z", "6"},
             {"Total", "21.00"},
             {"Grand", "total", "21.00"},
             {"20.00%", "10.00", "1.68", "8.32"},
             {"1", "2024-04-30", "4.70", "0.00"},
             {"6", "2024-06-01", "4.70", "0.00"},
             {"a", "gap", "in", "the", "Z", "numbers:", "Z", "4", "follows", "Z", "2"}})
        EXPECT_TRUE(hasline(o.out, words)) << words[0] << "\n" << o.out;

    // A month of one Z: its tax lines are those of the Z's reprint.
    auto taxpart = [](const std::string &out) {
        std::size_t at = out.find("\nTax\n");
        return at == std::string::npos ? "" : out.substr(at, out.find("\n\n", at + 1) - at);
    };
    o = t.run("", {"--report", "--month", "2024-06", "--journal", "z.csv"});
    outcome z6 = t.run("", {"--report", "--z", "6", "--journal", "z.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(z6.status, 0) << z6.err;
    EXPECT_NE(taxpart(o.out), "") << o.out;
    EXPECT_EQ(taxpart(o.out), taxpart(z6.out)) << o.out << z6.out;

    o = t.run("", {"--report", "--year", "2023", "--journal", "z.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(hasline(o.out, {"Z's", "0", "close(s)"}) && hasline(o.out, {"Total", "0.00"})) << o.out;
    EXPECT_NE(o.out.find("\nCloses\n  none\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nProblems\n  none\n"), std::string::npos) << o.out;

    // Two tills: a section for each, then the shop's sums, its grand total
    // the sum of each till's at the month's end.
    std::ofstream(t.home.file("y.csv"), std::ios::binary) << closesover().text;
    o = t.run("", {"--report", "--month", "2024-05", "--journal", "z.csv", "--journal", "y.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(occurrences(o.out, "Month report for 2024-05\n"), 2) << o.out;
    std::string shop = shoppart(o.out);
    EXPECT_EQ(shop.rfind("\nShop report for 2024-05: 2 journals\n", 0), 0u) << o.out;
    for (const std::vector<std::string> &words :
         std::vector<std::vector<std::string>>{{"Z's", "6", "close(s)"},
                                               {"Total", "23.20"},
                                               {"Voids", "2", "void(s)", "-5.00"},
                                               {"Grand", "total", "32.60"},
                                               {"20.00%", "10.00", "1.68", "8.32"}})
        EXPECT_TRUE(hasline(shop, words)) << words[0] << "\n" << shop;
}

// A Z whose figures its rows do not give is a problem of its month, and of
// no other.
TEST(PeriodReport, AZThatItsRowsDoNotGiveIsAProblem) {
    till t;
    std::ofstream(t.home.file("z.csv"), std::ios::binary) << closesover(5, "5.70").text;
    outcome o = t.run("", {"--report", "--month", "2024-05", "--journal", "z.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\n  Z 5 says net 5.70; its rows give 4.70\n"), std::string::npos) << o.out;
    EXPECT_TRUE(hasline(o.out, {"Total", "12.60"})) << o.out;  // the Z's own figures are added up
    o = t.run("", {"--report", "--month", "2024-06", "--journal", "z.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find(" says "), std::string::npos) << o.out;
}

// A month or a year that is none, or two periods asked at once: status 2,
// one line, nothing printed.
TEST(PeriodReport, WhatIsNoMonthOrYearIsRefused) {
    till t;
    std::ofstream(t.home.file("z.csv"), std::ios::binary) << closesover().text;
    struct {
        std::vector<std::string> args;
        const char *said;
    } cases[] = {
        {{"--month", "2027-13"}, "--month 2027-13 is no month (give it as YYYY-MM)"},
        {{"--month", "2027-00"}, "is no month"},
        {{"--month", "2027-1"}, "is no month"},
        {{"--month", "2027/01"}, "is no month"},
        {{"--month", "27"}, "is no month"},
        {{"--month", ""}, "is no month"},
        {{"--year", "27"}, "--year 27 is no year (give it as YYYY)"},
        {{"--year", "20277"}, "is no year"},
        {{"--year", "0000"}, "is no year"},
        {{"--year", "2024-05"}, "is no year"},
        {{"--month", "2024-05", "--year", "2024"}, "--report takes one of --z, --month and --year"},
        {{"--z", "1", "--month", "2024-05"}, "--report takes one of --z, --month and --year"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--report", "--journal", "z.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        outcome o = t.run("", args);
        EXPECT_EQ(o.status, 2) << c.said;
        EXPECT_EQ(o.out, "") << c.said;
        EXPECT_EQ(occurrences(o.err, "\n"), 1) << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    }
}
