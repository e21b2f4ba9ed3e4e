// The day rebuilt from the journal: the day rule, the replay, the rows that
// do not fit, and a restart that shows what the panel showed before.
#include "counter/resume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>

#include "app/report.h"
#include "console/sha256.h"
#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// A run id as the till writes them, 16 hex digits, from a short name.
std::string runid(const std::string &name) {
    std::string hex;
    for (unsigned char ch : name) hex += "0123456789abcdef"[ch >> 4], hex += "0123456789abcdef"[ch & 15];
    return std::string(16 - std::min<std::size_t>(16, hex.size()), '0') + hex.substr(0, 16);
}

// One journal row; the text fields as the journal writes them.
std::string row(const std::string &time, const std::string &run, const std::string &rest) {
    return time + "," + runid(run) + "," + rest + "\n";
}
std::string at(const char *day, const char *clock) { return std::string(day) + "T" + clock + ".000+02:00"; }

const char D0[] = "2024-04-30", D1[] = "2024-05-01", D2[] = "2024-05-02";

// The day replayed from a journal of the given rows.
struct dayof {
    tempdir dir;
    catalogue cat;
    ledger led;
    replaycounts counts;
    std::vector<std::string> why;
    std::string problem;

    explicit dayof(const std::string &rows, const std::string &day = D1, bool header = true) {
        std::ofstream(dir.file("j.csv"), std::ios::binary) << (header ? oldheader : "") << rows;
        int fd = open(dir.file("j.csv").c_str(), O_RDONLY);
        problem = replayday(fd, day, cat, led, counts, false, [this](const replayed &r) {
            if (r.how != verdict::applied) why.push_back(r.why);
        });
        close(fd);
    }
    int stock(int serial) const { return findfood(cat, serial)->quantity; }
};

// Two Brownies in cash and a Cookies by card, in a run that starts on D1.
std::string dayrows(const char *run = "aa") {
    return row(at(D1, "08:00:00"), run, "start,,,,,,,,1.0.0") +
           row(at(D1, "08:05:00"), run, "sale,3,Brownies   ,2,140.46,cash,,44,") +
           row(at(D1, "08:06:00"), run, "sale,1,Cookies,1,720.83,card,4567,7,");
}

}  // namespace

TEST(Resume, TheColumnsAreTheHeaders) {
    const char *names[] = {"time",   "run",     "event", "serial", "name", "quantity",
                           "amount", "payment", "card",  "stock",  "note"};
    std::string header = oldheader;
    std::string expected;
    for (const char *n : names) expected += std::string(expected.empty() ? "" : ",") + n;
    EXPECT_EQ(header, expected + "\n");
    EXPECT_EQ(jnote + 1, static_cast<int>(std::size(names)));
}

TEST(Resume, ADayHoldsTheRunsThatStartedOnIt) {
    std::string rows =
        // Started the day before and went past midnight: stays on D0.
        row(at(D0, "23:50:00"), "r0", "start,,,,,,,,1.0.0") +
        row(at(D1, "00:10:00"), "r0", "sale,9,Cold drinks,1,20.13,cash,,72,") + dayrows("r1") +
        // No start row: each row counts by its own date.
        row(at(D0, "12:00:00"), "r2", "sale,8,Grain Breads,1,35.13,cash,,120,") +
        row(at(D1, "12:00:00"), "r2", "sale,2,Coffee  ,1,70.23,cash,,45,") +
        // Started on D1 and went past midnight: whole on D1.
        row(at(D1, "23:30:00"), "r3", "start,,,,,,,,1.0.0") +
        row(at(D2, "00:30:00"), "r3", "sale,4,Hot Pudding  ,1,60.23,cash,,33,");
    dayof d1(rows);
    EXPECT_EQ(d1.counts.skipped + d1.counts.mismatched, 0) << ::testing::PrintToString(d1.why);
    EXPECT_EQ(ordercount(d1.led), 4);
    EXPECT_EQ(d1.stock(9), 73);
    EXPECT_EQ(d1.stock(8), 121);
    EXPECT_EQ(d1.stock(2), 45);
    EXPECT_EQ(d1.stock(4), 33);
    EXPECT_EQ(centstext(d1.led.totalcash), "991.75");

    dayof d0(rows, D0);
    EXPECT_EQ(ordercount(d0.led), 2);
    EXPECT_EQ(d0.stock(9), 72);
    EXPECT_EQ(d0.stock(8), 120);
    EXPECT_EQ(d0.stock(3), 46);

    dayof d2(rows, D2);
    EXPECT_EQ(ordercount(d2.led), 0);
    EXPECT_EQ(d2.stock(4), 34);
}

TEST(Resume, YesterdaysRowsChangeNothing) {
    std::string rows = row(at(D0, "09:00:00"), "y", "start,,,,,,,,1.0.0") +
                       row(at(D0, "09:01:00"), "y", "add,30,Pie,5,2.5,,,,") +
                       row(at(D0, "09:02:00"), "y", "delete,6,Pancakes    ,,,,,,") +
                       row(at(D0, "09:03:00"), "y", "sale,30,Pie,1,2.50,card,1111,4,") +
                       row(at(D0, "09:04:00"), "y", "sale,99,Torn,1,1.0") + "garbage\n" +
                       row(at(D0, "09:05:00"), "y", "end,,,,,,,,exit");
    dayof today(rows);
    catalogue seed;
    seedfood(seed);
    std::string a, b;
    {
        screen s1, s2;
        foodlist(s1.c, today.cat);
        foodlist(s2.c, seed);
        a = s1.text();
        b = s2.text();
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(today.led.totalcash, 0);
    EXPECT_EQ(cardcount(today.led), 0);
    EXPECT_EQ(ordercount(today.led), 0);
    EXPECT_EQ(today.counts.skipped + today.counts.mismatched, 0) << ::testing::PrintToString(today.why);
}

// Each row is added after the day's rows; the day's rows still count.
TEST(Resume, RowsThatDoNotFitAreSkippedAndCounted) {
    struct {
        const char *what;
        std::string extra;
        long skipped, mismatched;
        int orders;
    } cases[] = {
        {"a torn last row", "2024-05-01T09:00:00.000+02:00,aa,sale,3,Brow", 1, 0, 2},
        {"a torn row in the middle",
         row(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,2,14") +
             row(at(D1, "09:01:00"), "aa", "sale,3,Brownies   ,1,70.23,cash,,43,"),
         1, 0, 3},
        {"a quantity edited by hand", row(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,2x,140.46,cash,,42,"),
         1, 0, 2},
        {"a quote left open", row(at(D1, "09:00:00"), "aa", "delete,3,\"Brownies,,,,,,"), 1, 0, 2},
        {"a column too many", row(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,2,140.46,cash,,42,,"), 1, 0,
         2},
        {"no time", row("09:00", "aa", "sale,3,Brownies   ,2,140.46,cash,,42,"), 1, 0, 2},
        {"an unknown event", row(at(D1, "09:00:00"), "aa", "refund,3,Brownies   ,2,140.46,cash,,46,"), 1, 0,
         2},
        {"a sale of a missing serial", row(at(D1, "09:00:00"), "aa", "sale,99,Bun,1,1.00,cash,,0,"), 1, 0, 2},
        {"a delete of a missing serial", row(at(D1, "09:00:00"), "aa", "delete,99,Bun,,,,,,"), 1, 0, 2},
        {"an add of a present serial", row(at(D1, "09:00:00"), "aa", "add,3,Bun,5,1.5,,,,"), 1, 0, 2},
        {"a sale of none", row(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,0,0.00,cash,,44,"), 1, 0, 2},
        {"an add of a name with an escape", row(at(D1, "09:00:00"), "aa", "add,30,\x1b]0;PWN\aX,5,1.5,,,,"),
         1, 0, 2},
        {"an add of a name with a character cut short",
         row(at(D1, "09:00:00"), "aa", "add,30,Cr\xc3,5,1.5,,,,"), 1, 0, 2},
        {"an add of a name longer than an item's",
         row(at(D1, "09:00:00"), "aa", "add,30," + std::string(25, 'P') + ",5,1.5,,,,"), 1, 0, 2},
        {"a cash sale with a card number",
         row(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,1,70.23,cash,4321,43,"), 1, 0, 2},
        {"a sale whose stock would wrap",
         row(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,-2147483647,0.00,cash,,0,"), 1, 0, 2},
        {"a name that differs", row(at(D1, "09:00:00"), "aa", "sale,3,Brownie,1,70.23,cash,,43,"), 0, 1, 3},
        {"a card field of five digits",
         row(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,1,70.23,card,12345,43,"), 1, 0, 2},
        {"an amount edited by hand", row(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,1,1.00,cash,,43,"), 0,
         1, 3},
        {"a stock that disagrees", row(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,1,70.23,cash,,40,"), 0,
         1, 3},
        {"a longer row than any",
         row(at(D1, "09:00:00"), "aa", "delete,3," + std::string(5000, 'x') + ",,,,,,"), 1, 0, 2},
    };
    for (auto &k : cases) {
        dayof d(dayrows() + k.extra);
        EXPECT_EQ(d.counts.skipped, k.skipped) << k.what << ::testing::PrintToString(d.why);
        EXPECT_EQ(d.counts.mismatched, k.mismatched) << k.what << ::testing::PrintToString(d.why);
        EXPECT_EQ(ordercount(d.led), k.orders) << k.what;
        EXPECT_EQ(cardcount(d.led), 1) << k.what;
        EXPECT_EQ(d.problem, "") << k.what;
    }
    // A mismatched amount is still applied, as the replay computes it.
    dayof edited(dayrows() + row(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,1,1.00,cash,,43,"));
    EXPECT_EQ(centstext(edited.led.totalcash), money(140.46L + 720.83L + 70.23L));
    EXPECT_EQ(edited.stock(3), 43);
}

// An empty card field is a card the shop's own terminal took, and only
// with payment card: it shows as terminal.
TEST(Resume, AnEmptyCardFieldIsTheTerminal) {
    dayof d(dayrows() + row(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,1,70.23,card,,43,") +
            row(at(D1, "09:01:00"), "aa", "sale,3,Brownies   ,1,70.23,Card,,42,") +
            row(at(D1, "09:02:00"), "aa", "sale,3,Brownies   ,1,70.23,,,42,"));
    EXPECT_EQ(d.counts.skipped, 2) << ::testing::PrintToString(d.why);
    EXPECT_EQ(d.counts.mismatched, 0) << ::testing::PrintToString(d.why);
    ASSERT_EQ(cardcount(d.led), 2);
    EXPECT_EQ(d.led.cards[0].card, "****4567");
    EXPECT_EQ(d.led.cards[1].card, "terminal");
    EXPECT_EQ(d.led.cards[1].amount, 7023);
    EXPECT_EQ(d.led.orders[2].card, 1);
    EXPECT_EQ(d.stock(3), 43);
}

TEST(Resume, FieldsAreTakenByteForByte) {
    std::string rows = row(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.0.0") +
                       row(at(D1, "08:01:00"), "aa", "add,30,Pie  ,5,0.125,,,,") +
                       row(at(D1, "08:02:00"), "aa", "add,31,''=Sum,5,1,,,,") +
                       row(at(D1, "08:03:00"), "aa", "add,32,'Plain,5,1,,,,") +
                       row(at(D1, "08:04:00"), "aa", "add,33,'-5,5,1,,,,") +
                       row(at(D1, "08:05:00"), "aa", "add,34,\"Pie, \"\"Apple\"\"\",5,3e+37,,,,") +
                       row(at(D1, "08:06:00"), "aa", "sale,30,Pie  ,3,0.38,card,0001,2,") +
                       row(at(D1, "08:07:00"), "aa", "sale,31,''=Sum,1,1.00,card,5,4,");
    dayof d(rows);
    EXPECT_EQ(d.counts.skipped + d.counts.mismatched, 0) << ::testing::PrintToString(d.why);
    EXPECT_STREQ(findfood(d.cat, 30)->name, "Pie  ");
    EXPECT_EQ(findfood(d.cat, 30)->price, 0.125f);
    EXPECT_STREQ(findfood(d.cat, 31)->name, "'=Sum");
    EXPECT_STREQ(findfood(d.cat, 32)->name, "'Plain");
    EXPECT_STREQ(findfood(d.cat, 33)->name, "-5");
    EXPECT_STREQ(findfood(d.cat, 34)->name, "Pie, \"Apple\"");
    EXPECT_EQ(findfood(d.cat, 34)->price, 3e37f);
    ASSERT_EQ(cardcount(d.led), 2);
    EXPECT_EQ(d.led.cards[0].card, "****0001");
    EXPECT_EQ(d.led.cards[1].card, "****5");
    EXPECT_EQ(d.led.cards[0].amount, 38);  // 3 at 0.125, shown as 0.38
}

TEST(Resume, DeletesAndAddsRebuildTheListInOrder) {
    std::string rows = row(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.0.0") +
                       row(at(D1, "08:01:00"), "aa", "delete,9,Cold drinks,,,,,,") +
                       row(at(D1, "08:02:00"), "aa", "add,30,Pie,5,2.5,,,,") +
                       row(at(D1, "08:03:00"), "aa", "delete,5,Birthday Cakes,,,,,,") +
                       row(at(D1, "08:04:00"), "aa", "add,9,Lemonade,3,1.5,,,,");
    dayof d(rows);
    std::vector<int> serials;
    for (const node *p = d.cat.list; p; p = p->next) serials.push_back(p->serial);
    EXPECT_EQ(serials, (std::vector<int>{6, 1, 2, 3, 4, 7, 8, 30, 9}));
    EXPECT_STREQ(findfood(d.cat, 9)->name, "Lemonade");
    // Appends go on from the rebuilt list as from the live one.
    insertend(d.cat, 40, "Tart", 1, 1.0f);
    serials.clear();
    for (const node *p = d.cat.list; p; p = p->next) serials.push_back(p->serial);
    EXPECT_EQ(serials.back(), 40);
}

// The admin screens after the first run's sales, and after a restart.
namespace {

const std::string panelviews = "1\n2\n5\n1\n6\n8\n1\n0\n3\n";

std::string afterlogin(const std::string &out) {
    static const std::string prompt = "Please Enter Password or ( 1 to Back in Main Menu ) : ";
    std::size_t at = out.rfind(prompt);
    return at == std::string::npos ? "" : out.substr(at);
}

}  // namespace

TEST(Resume, ARestartShowsThePanelAsBefore) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    std::string before, beforeout;
    double total = 0;
    {
        session first(
            "1\n3\n2\n1\n1\n1\n"              // 2 Brownies, cash
            "1\n1\n1\n2\n1234567\n4321\n1\n"  // 1 Cookies, card
            "9\n5\n1\n2\n-98765\n4321\n2\n"   // 5 Cold drinks, card
            "2\n5081936\n3\nPie  \n10\n30\n2.5\n4\n6\n0\n"
            "1\n30\n3\n1\n1\n2\n"  // 3 Pie, cash
            "2\n5081936\n" +
            panelviews);
        ASSERT_EQ(openjournal(first.s.jr, path), "");
        journalstart(first.s.jr, "1.0.0");
        first.play();
        closejournal(first.s.jr);
        beforeout = first.scr.text();
        before = afterlogin(beforeout);
        total = first.s.led.totalcash;
    }
    session second("2\n5081936\n" + panelviews);
    ASSERT_EQ(openjournal(second.s.jr, path), "");
    journalstart(second.s.jr, "1.0.0");
    second.play();
    EXPECT_EQ(second.s.led.totalcash, total);  // bit for bit
    std::string after = afterlogin(second.scr.text());
    ASSERT_NE(before, "");
    // The journal keeps the last four digits only.
    for (auto [live, resumed] : {std::pair<std::string, std::string>{"|  1234567  |", "|  ****4567  |"},
                                 {"|  -98765  |", "|  ****8765  |"}}) {
        std::size_t at = before.find(live);
        ASSERT_NE(at, std::string::npos) << live;
        before.replace(at, live.size(), resumed);
    }
    EXPECT_EQ(after, before);
    EXPECT_NE(after.find("Todays Total Cash : 969.44  \n"), std::string::npos);
    EXPECT_EQ(after.find("Pancakes"), std::string::npos);

    closejournal(second.s.jr);
    // The next order is numbered after the day's, and the backup holds the day.
    session third("1\n30\n1\n1\n1\n2\n2\n5081936\n7\n8\n1\n0\n3\n");
    ASSERT_EQ(openjournal(third.s.jr, path), "");
    third.play();
    std::string out = third.scr.text();
    EXPECT_NE(out.find("|     5      |    Pie    |     1     |     6     |"), std::string::npos)
        << out.substr(out.rfind("Order No."));
    std::string backup = slurp(third.dir.file(backupname()));
    EXPECT_EQ(backup.rfind("Total Cash Today : 971.94\r\n", 0), 0u) << backup;
    EXPECT_NE(backup.find("****4567 ------- 720.83 \r\n"), std::string::npos) << backup;
}

TEST(Resume, StartUpIsByteForByteAFreshStart) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    std::ofstream(path, std::ios::binary) << oldheader << dayrows("aa");
    for (const char *input : {"3\n", "1\n0\n3\n"}) {
        session fresh(input), resumed(input);
        ASSERT_EQ(openjournal(resumed.s.jr, path), "");
        fresh.play();
        resumed.play();
        closejournal(resumed.s.jr);
        EXPECT_EQ(resumed.scr.pauses, fresh.scr.pauses) << input;
        std::string a = fresh.scr.text(), b = resumed.scr.text();
        if (std::string(input) == "3\n") {
            EXPECT_EQ(b, a);
        } else {
            EXPECT_EQ(b.substr(0, b.find("Birthday")), a.substr(0, a.find("Birthday")));
        }
    }
}

TEST(Resume, TodaysRowsAreFoundByTheLocalDate) {
    EXPECT_TRUE(isdate("2024-02-29"));
    EXPECT_FALSE(isdate("2023-02-29"));
    EXPECT_TRUE(isdate("2000-02-29"));
    EXPECT_FALSE(isdate("1900-02-29"));
    EXPECT_FALSE(isdate("2024-13-01"));
    EXPECT_FALSE(isdate("2024-1-01"));
    EXPECT_FALSE(isdate("today"));
    char *old = getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(localdate(1714521600 - 1), "2024-04-30");  // 2024-05-01T00:00:00Z
    setenv("TZ", "UTC-3", 1);
    tzset();
    EXPECT_EQ(localdate(1714521600 - 1), "2024-05-01");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Names a spreadsheet would take for formulas come back as they were typed,
// whatever the journal put in front of them.
TEST(Resume, NamesComeBackAsTyped) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    const char *names[] = {"=Sum ", "-Tart", "@home", "+1 Bun", "'Plain"};
    std::string input = "2\n5081936\n";
    for (int i = 0; i < 5; ++i)
        input += "3\n" + std::string(names[i]) + "\n5\n" + std::to_string(40 + i) + "\n1.5\n";
    {
        session first(input + "0\n3\n");
        ASSERT_EQ(openjournal(first.s.jr, path), "");
        first.play();
        closejournal(first.s.jr);
    }
    session second("3\n");
    ASSERT_EQ(openjournal(second.s.jr, path), "");
    second.play();
    closejournal(second.s.jr);
    for (int i = 0; i < 5; ++i) {
        const node *item = findfood(second.s.cat, 40 + i);
        ASSERT_NE(item, nullptr) << names[i];
        EXPECT_STREQ(item->name, names[i]);
    }
}

// The journal's newer rows, chained as the man page defines it: each row's
// seq, then the SHA-256 of the chain before it and the row up to its comma.
namespace {

const std::string newheader = chainedheader;

// A row up to its seq: the nine fields from event to note, then the
// thirteen from order to grandtotal (all empty when not given).
std::string crow(const std::string &time, const std::string &run, const std::string &rest,
                 const std::string &tail = std::string(12, ',')) {
    return time + "," + runid(run) + "," + rest + "," + tail;
}

// The rows, each given its seq and chain, and a line end.
std::string chained(const std::vector<std::string> &rows, long seq = 0) {
    std::string prev(64, '0'), out;
    for (const std::string &r : rows) {
        std::string body = r + "," + std::to_string(++seq) + ",";
        sha256state s;
        sha256init(s);
        sha256update(s, prev.data(), 64);
        sha256update(s, body.data(), body.size());
        char hex[65];
        sha256hex(s, hex);
        prev = hex;
        out += body + prev + "\n";
    }
    return out;
}

// A close row's figures after its order and vat: z, net, netcash, netcard,
// voids, voidsum, float, expected, counted, difference, grandtotal.
std::string closetail(const std::string &figures) { return ",," + figures; }

struct replayof {
    tempdir dir;
    catalogue cat;
    ledger led;
    replayresult res;
    std::vector<std::string> why;
    std::vector<std::string> told;  // each row's event and verdict, as told

    replayof(const std::string &content, const scope &which) {
        std::ofstream(dir.file("j.csv"), std::ios::binary) << content;
        int fd = open(dir.file("j.csv").c_str(), O_RDONLY);
        res = replay(fd, which, cat, led, [this](const replayed &r) {
            if (r.how != verdict::applied) why.push_back(std::to_string(r.row.line) + ": " + r.why);
            told.push_back(r.row.event());
        });
        close(fd);
    }
    int stock(int serial) const { return findfood(cat, serial)->quantity; }
    std::vector<int> serials() const {
        std::vector<int> v;
        for (const node *p = cat.list; p; p = p->next) v.push_back(p->serial);
        return v;
    }
};

}  // namespace

// Only the till's own run ids are rows: 16 lowercase hex digits.
TEST(Replay, ARunIdIsSixteenLowercaseHexDigits) {
    struct {
        std::string run;
        bool taken;
    } cases[] = {
        {"0123456789abcdef", true},      {"0123456789ABCDEF", false}, {"0123456789abcde", false},
        {"0123456789abcdef0", false},    {"0123456789abcdeg", false}, {"", false},
        {std::string(4000, 'a'), false},
    };
    for (auto &k : cases) {
        std::string rows = std::string(oldheader) + at(D1, "08:00:00") + "," + k.run +
                           ",start,,,,,,,,1.0.0\n" + at(D1, "08:01:00") + "," + k.run +
                           ",sale,3,Brownies   ,2,140.46,cash,,44,\n";
        replayof d(rows, dayscope(D1));
        EXPECT_EQ(ordercount(d.led), k.taken ? 1 : 0) << k.run;
        EXPECT_EQ(d.res.counts.skipped, k.taken ? 0 : 2) << k.run << ::testing::PrintToString(d.why);
    }
}

// Every file the till takes is a journal: an empty one, and the start of
// a header that a power cut left, NULs after it included, have no rows.
TEST(Replay, WhatACrashLeavesOfAHeaderIsAJournalWithNoRows) {
    struct {
        const char *what;
        std::string content;
        bool journal;
    } cases[] = {
        {"an empty file", "", true},
        {"the start of a header", "time,run,ev", true},
        {"the start of a header, then NULs", std::string("time,run,ev") + std::string(200, '\0'), true},
        {"the older header without its line end", std::string(oldheader, sizeof oldheader - 2), true},
        {"the chained header without its line end", newheader.substr(0, newheader.size() - 1), true},
        {"NULs then something else", std::string("time,run") + std::string(10, '\0') + "x", false},
        {"another header", "name,price\n", false},
        {"a header cut, then a line end", "time,run,ev\n", false},
    };
    for (auto &k : cases) {
        replayof d(k.content, dayscope(D1));
        EXPECT_EQ(d.res.problem.empty(), k.journal) << k.what << ": " << d.res.problem;
        EXPECT_EQ(d.res.days, 0) << k.what;
        EXPECT_EQ(d.serials(), (std::vector<int>{5, 6, 1, 2, 3, 4, 7, 8, 9})) << k.what;
    }
}

// A last line that lacks only its line end counts as it will once the
// till ends it; one cut anywhere else is skipped as torn, before and after.
TEST(Replay, ATornLastLineIsReadOneWay) {
    std::string old = std::string(oldheader) + dayrows();
    std::string sale = at(D1, "09:00:00") + "," + runid("aa") + ",sale,3,Brownies   ,1,70.23,cash,,43,";
    std::vector<std::string> first = {crow(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.2.0")};
    std::string cstart = newheader + chained(first);
    std::string csale =
        chained({first[0], crow(at(D1, "09:00:00"), "aa", "sale,3,Brownies   ,1,70.23,cash,,45,")});
    csale = csale.substr(csale.find('\n') + 1);
    csale.pop_back();  // its line end
    struct {
        const char *what;
        std::string content;
        int orders;
        long torn;
    } cases[] = {
        {"an older row whole but its line end", old + sale, 3, 0},
        {"an older row cut in its last field but one", old + sale.substr(0, sale.size() - 4), 2, 1},
        {"a chained row whole but its line end", cstart + csale, 1, 0},
        {"a chained row cut in its chain", cstart + csale.substr(0, csale.size() - 1), 0, 1},
        {"a chained row cut in its seq", cstart + csale.substr(0, csale.size() - 66), 0, 1},
    };
    for (auto &k : cases) {
        for (const char *end : {"", "\n"}) {
            replayof d(k.content + end, dayscope(D1));
            EXPECT_EQ(ordercount(d.led), k.orders) << k.what << ::testing::PrintToString(d.why);
            EXPECT_EQ(d.res.counts.torn, k.torn) << k.what << (*end ? ", ended" : "");
            EXPECT_EQ(d.res.counts.skipped, k.torn) << k.what << ::testing::PrintToString(d.why);
            EXPECT_EQ(d.res.chainbreak, 0) << k.what;
        }
    }
}

// Rows the till writes that a careless reader would drop or take: each
// replays as the till meant it.
TEST(Replay, RowsAsTheTillWritesThem) {
    auto day = [](const std::string &offset, const std::string &eol) {
        std::string t = std::string(D1) + "T08:00:00.000" + offset, id = runid("aa");
        return std::string(oldheader, sizeof oldheader - 1 - 1) + eol + t + "," + id + ",start,,,,,,,,1.0.0" +
               eol + t + "," + id + ",sale,3,Brownies   ,2,140.46,cash,,44," + eol + t + "," + id +
               ",backup,,,,140.46,,,,ok" + eol + t + "," + id + ",end,,,,,,,,\"exit, by choice 3\"" + eol;
    };
    struct {
        const char *what;
        std::string content;
        long skipped;
        int orders;
    } cases[] = {
        {"a day west of Greenwich", day("-05:00", "\n"), 0, 1},
        {"CR LF line ends, a quoted last field among them", day("+02:00", "\r\n"), 0, 1},
        // Cut at its longest, the rest of the row would still fit its columns.
        {"a row longer than any the till writes",
         day("+02:00", "\n") + at(D1, "09:00:00") + "," + runid("aa") +
             ",sale,3,Brownies   ,1,70.23,cash,,43," + std::string(5000, 'x') + "\n",
         1, 1},
    };
    for (auto &k : cases) {
        replayof d(k.content, dayscope(D1));
        EXPECT_EQ(d.res.problem, "") << k.what;
        EXPECT_EQ(d.res.counts.skipped, k.skipped) << k.what << ::testing::PrintToString(d.why);
        EXPECT_EQ(ordercount(d.led), k.orders) << k.what;
        EXPECT_EQ(d.stock(3), 44) << k.what;
    }
}

// Adds and deletes by the ten thousand replay to the list the live dialogs
// would have left, whatever their order.
TEST(Replay, ManyAddsAndDeletesLeaveTheListInOrder) {
    std::string rows = std::string(oldheader) + row(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.0.0");
    std::vector<int> expected = {5, 6, 1, 2, 3, 4, 7, 8, 9};
    const int n = 20000;
    catalogue seed;
    seedfood(seed);
    for (int i = 0; i < n; ++i) {
        rows += row(at(D1, "08:01:00"), "aa", "add," + std::to_string(100 + i) + ",Bun,5,1.5,,,,");
        expected.push_back(100 + i);
        // Now and then one from the front, the middle and the end goes.
        if (i % 3 == 2) {
            std::size_t at3[] = {0, expected.size() / 2, expected.size() - 1};
            int gone = expected[at3[i % 9 / 3]];
            rows += row(at(D1, "08:02:00"), "aa",
                        "delete," + std::to_string(gone) + "," +
                            (gone < 100 ? findfood(seed, gone)->name : "Bun") + ",,,,,,");
            expected.erase(std::find(expected.begin(), expected.end(), gone));
        }
    }
    replayof d(rows, dayscope(D1));
    EXPECT_EQ(d.res.counts.skipped + d.res.counts.mismatched, 0) << ::testing::PrintToString(d.why);
    EXPECT_EQ(d.serials(), expected);
    for (int serial : expected) ASSERT_EQ(findfood(d.cat, serial)->serial, serial);
    // An append lands last, after the rebuilt list as after the live one.
    insertend(d.cat, 99, "Tart", 1, 1.0f);
    EXPECT_EQ(d.cat.tail->serial, 99);
    EXPECT_EQ(d.cat.head->serial, expected.back());
}

// A day's first start gives its opening catalogue in item rows, rates and
// all; later starts that day, and rows out of place, leave it.
TEST(Replay, ItemRowsGiveTheDaysOpeningCatalogue) {
    auto item = [](const char *clock, const char *fields, const char *vat) {
        return crow(at(D1, clock), "aa", std::string("item,") + fields + ",,,,",
                    std::string(",") + vat + std::string(11, ','));
    };
    std::vector<std::string> rows = {
        crow(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.2.0"),
        item("08:00:00", "12,Rye loaf,10,3.5", "7"),
        item("08:00:00", "11,'=Tart,4,0.125", ""),
        item("08:00:00", "13,Scone,2,1", "20.5"),
        // No name a keeper could type: skipped.
        item("08:00:00", "15,\x1b[2JBun,1,1", ""),
        crow(at(D1, "08:01:00"), "aa", "sale,12,Rye loaf,2,7.00,card,1234,8,"),
        // Out of place: the opening is over.
        item("08:02:00", "14,Bap,1,1", ""),
        crow(at(D1, "09:00:00"), "bb", "start,,,,,,,,1.2.0"),
        crow(at(D1, "09:01:00"), "bb", "sale,11,=Tart,1,0.13,cash,,3,"),
    };
    replayof d(newheader + chained(rows), dayscope(D1));
    EXPECT_EQ(d.serials(), (std::vector<int>{12, 11, 13}));
    EXPECT_EQ(d.res.counts.skipped, 2) << ::testing::PrintToString(d.why);
    EXPECT_EQ(d.res.counts.mismatched, 0) << ::testing::PrintToString(d.why);
    EXPECT_EQ(findfood(d.cat, 12)->vat, 700);
    EXPECT_EQ(findfood(d.cat, 11)->vat, -1);
    EXPECT_EQ(findfood(d.cat, 13)->vat, 2050);
    EXPECT_STREQ(findfood(d.cat, 11)->name, "=Tart");
    EXPECT_EQ(d.stock(12), 8);
    EXPECT_EQ(d.stock(11), 3);
    ASSERT_EQ(ordercount(d.led), 2);
    EXPECT_EQ(d.led.orders[0].vat, 700);
    EXPECT_EQ(d.res.sums.card, 700);
    EXPECT_EQ(d.res.sums.cash, 13);
    EXPECT_EQ(d.res.days, 1);
    EXPECT_TRUE(d.res.begun);
    EXPECT_EQ(d.res.chainbreak, 0);

    // No item rows: the seed.
    replayof seeded(newheader + chained({rows[0], crow(at(D1, "08:01:00"), "aa", "end,,,,,,,,exit")}),
                    dayscope(D1));
    EXPECT_EQ(seeded.serials(), (std::vector<int>{5, 6, 1, 2, 3, 4, 7, 8, 9}));
}

// A close ends its day: the next start, on the same date, is a new one from
// the seed with an empty ledger, and the Z number and grand total carry.
TEST(Replay, ACloseMakesTheNextStartANewDay) {
    std::vector<std::string> rows = {
        crow(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.2.0"),
        crow(at(D1, "08:01:00"), "aa", "sale,3,Brownies   ,2,140.46,cash,,44,"),
        crow(at(D1, "08:02:00"), "aa", "end,,,,,,,,exit"),
        crow(at(D1, "12:00:00"), "cc", "close,,,,,,,,",
             closetail("1,140.46,140.46,0.00,0,0.00,10.00,150.46,150.46,0.00,140.46")),
    };
    replayof closed(newheader + chained(rows), dayscope(D1));
    EXPECT_EQ(closed.res.counts.skipped + closed.res.counts.mismatched, 0)
        << ::testing::PrintToString(closed.why);
    EXPECT_TRUE(closed.res.closedafter);
    EXPECT_FALSE(closed.res.begun);
    EXPECT_EQ(closed.stock(3), 44);  // as the day left it
    EXPECT_EQ(closed.res.lastz, 1);
    EXPECT_EQ(closed.res.grandtotal, 14046);
    EXPECT_EQ(closed.told.back(), "close");

    rows.push_back(crow(at(D1, "13:00:00"), "dd", "start,,,,,,,,1.2.0"));
    rows.push_back(crow(at(D1, "13:01:00"), "dd", "sale,2,Coffee  ,1,70.23,card,4321,45,"));
    replayof after(newheader + chained(rows), dayscope(D1));
    EXPECT_EQ(after.res.counts.skipped + after.res.counts.mismatched, 0)
        << ::testing::PrintToString(after.why);
    EXPECT_FALSE(after.res.closedafter);
    EXPECT_TRUE(after.res.begun);
    EXPECT_EQ(after.res.days, 2);
    EXPECT_EQ(after.stock(3), 46);
    EXPECT_EQ(ordercount(after.led), 1);
    EXPECT_EQ(centstext(after.led.totalcash), "70.23");
    // The date's rows are all told, the open period's only after the close.
    EXPECT_EQ(after.res.sums.net, 14046 + 7023);
    replayof open(newheader + chained(rows), openperiod());
    EXPECT_EQ(open.told, (std::vector<std::string>{"start", "sale"}));
    EXPECT_EQ(open.res.sums.net, 7023);
    EXPECT_EQ(open.res.sums.card, 7023);
    EXPECT_EQ(open.res.lastz, 1);
    EXPECT_EQ(ordercount(open.led), 1);

    // A second close must follow the first.
    rows.push_back(crow(at(D1, "18:00:00"), "ee", "close,,,,,,,,",
                        closetail("3,70.23,0.00,70.23,0,0.00,0.00,0.00,0.00,0.00,70.23")));
    replayof wrong(newheader + chained(rows), dayscope(D1));
    EXPECT_EQ(wrong.res.counts.mismatched, 1) << ::testing::PrintToString(wrong.why);
    EXPECT_TRUE(wrong.res.closedafter);

    // A close whose figures are not a close's closes nothing.
    for (const char *z : {"1x", "0", ""}) {
        std::vector<std::string> bad(rows.begin(), rows.begin() + 3);
        bad.push_back(
            crow(at(D1, "12:00:00"), "cc", "close,,,,,,,,",
                 closetail(std::string(z) + ",140.46,140.46,0.00,0,0.00,10.00,150.46,150.46,0.00,140.46")));
        replayof notclosed(newheader + chained(bad), dayscope(D1));
        EXPECT_EQ(notclosed.res.counts.skipped, 1) << z;
        EXPECT_FALSE(notclosed.res.closedafter) << z;
        EXPECT_EQ(notclosed.res.lastz, 0) << z;
    }
}

// A void gives its order back by compensation; one that names no order it
// may void is skipped and counted.
TEST(Replay, AVoidGivesAnOrderBack) {
    auto voidrow = [](int order, const std::string &fields) {
        return crow(at(D1, "10:00:00"), "vv", "void," + fields + ",mistake",
                    std::to_string(order) + std::string(12, ','));
    };
    std::vector<std::string> rows = {
        crow(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.2.0"),
        crow(at(D1, "08:01:00"), "aa", "sale,3,Brownies   ,2,140.46,cash,,44,"),
        crow(at(D1, "08:02:00"), "aa", "sale,1,Cookies,1,720.83,card,4567,7,"),
        crow(at(D1, "08:03:00"), "aa", "sale,2,Coffee  ,1,70.23,cash,,45,"),
        crow(at(D1, "08:04:00"), "aa", "end,,,,,,,,exit"),
        voidrow(1, "3,Brownies   ,-2,-140.46,cash,,46"),
        voidrow(2, "1,Cookies,-1,-720.83,card,4567,8"),
    };
    replayof d(newheader + chained(rows), dayscope(D1));
    EXPECT_EQ(d.res.counts.skipped + d.res.counts.mismatched, 0) << ::testing::PrintToString(d.why);
    EXPECT_EQ(centstext(d.led.totalcash), "70.23");
    EXPECT_EQ(d.stock(3), 46);
    EXPECT_EQ(d.stock(1), 8);
    ASSERT_EQ(cardcount(d.led), 2);
    EXPECT_EQ(d.led.cards[1].card, "****4567");
    EXPECT_EQ(centstext(d.led.cards[1].amount), "-720.83");
    ASSERT_EQ(ordercount(d.led), 5);
    EXPECT_EQ(d.led.orders[3].serial, 3);
    EXPECT_EQ(d.led.orders[3].quantity, -2);
    EXPECT_EQ(d.led.orders[4].quantity, -1);
    EXPECT_TRUE(d.led.orders[0].voided);
    EXPECT_FALSE(d.led.orders[2].voided);
    EXPECT_EQ(d.res.sums.net, 7023);
    EXPECT_EQ(d.res.sums.cash, 7023);
    EXPECT_EQ(d.res.sums.card, 0);
    EXPECT_EQ(d.res.sums.voids, 2);
    EXPECT_EQ(d.res.sums.voidsum, -14046 - 72083);

    struct {
        const char *what;
        std::string row;
    } refused[] = {
        {"no such order", voidrow(9, "2,Coffee  ,-1,-70.23,cash,,46")},
        {"no order at all", voidrow(0, "2,Coffee  ,-1,-70.23,cash,,46")},
        {"an order already voided", voidrow(1, "3,Brownies   ,-2,-140.46,cash,,48")},
        {"a void of a void", voidrow(4, "3,Brownies   ,2,140.46,cash,,44")},
        {"another item than the order's", voidrow(3, "3,Brownies   ,-1,-70.23,cash,,47")},
        {"by card, of a cash order", voidrow(3, "2,Coffee  ,-1,-70.23,card,4567,46")},
    };
    for (auto &k : refused) {
        std::vector<std::string> more = rows;
        more.push_back(k.row);
        replayof r(newheader + chained(more), dayscope(D1));
        EXPECT_EQ(r.res.counts.skipped, 1) << k.what << ::testing::PrintToString(r.why);
        EXPECT_EQ(ordercount(r.led), 5) << k.what;
        EXPECT_EQ(centstext(r.led.totalcash), "70.23") << k.what;
    }
}

// Every row's chain is checked: the first line that breaks it is given, and
// the day still replays.
TEST(Replay, TheChainIsCheckedRowByRow) {
    std::vector<std::string> rows = {
        crow(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.2.0"),
        crow(at(D1, "08:01:00"), "aa", "sale,3,Brownies   ,2,140.46,cash,,44,"),
        crow(at(D1, "08:02:00"), "aa", "sale,2,Coffee  ,1,70.23,cash,,45,"),
        crow(at(D1, "08:03:00"), "aa", "end,,,,,,,,exit"),
    };
    std::string whole = newheader + chained(rows);
    std::string changed = whole;
    changed[changed.find("Coffee  ,1,") + 7] = '2';  // line 4, its chain as it was
    std::string gap = newheader + chained({rows[0], rows[1]}) + chained({rows[2], rows[3]}, 3).substr(0);
    struct {
        const char *what;
        std::string content;
        long breaks;
        long long head;
    } cases[] = {
        {"intact", whole, 0, 4},
        {"a byte changed", changed, 4, 4},
        {"a row removed",
         whole.substr(0, whole.find(at(D1, "08:01:00"))) + whole.substr(whole.find(at(D1, "08:02:00"))), 3,
         4},
        {"a gap in seq", gap, 4, 5},
    };
    for (auto &k : cases) {
        replayof d(k.content, dayscope(D1));
        EXPECT_EQ(d.res.chainbreak, k.breaks) << k.what;
        EXPECT_EQ(d.res.headseq, k.head) << k.what;
        EXPECT_EQ(d.res.counts.skipped, 0) << k.what << ::testing::PrintToString(d.why);
        EXPECT_GE(ordercount(d.led), 1) << k.what;
    }
    replayof d(whole, dayscope(D1));
    EXPECT_EQ(d.res.headchain, whole.substr(whole.size() - 65, 64));
}

// Start-up's own start row begins no day: today has begun only when rows
// of earlier runs today came after the last close.
TEST(Replay, TodayHasBegunWithEarlierRunsAfterTheLastClose) {
    struct {
        const char *what;
        bool sold, closed;
        bool begun;
    } cases[] = {
        {"a new journal", false, false, false},
        {"a sale today", true, false, true},
        {"a sale today, then a close", true, true, false},
    };
    for (auto &k : cases) {
        tempdir dir;
        std::string path = dir.file("j.csv");
        if (k.sold) {
            journal a;
            ASSERT_EQ(openjournal(a, path), "");
            journalstart(a, "1.2.0");
            journalsale(a, 3, "Brownies   ", 2, "140.46", std::nullopt, 44);
            closejournal(a);
        }
        if (k.closed) {
            journal z;
            ASSERT_EQ(openjournal(z, path), "");
            zfigures c;
            c.z = 1, c.net = c.netcash = c.expected = c.counted = c.grandtotal = 14046;
            journalclose(z, c);
            closejournal(z);
        }
        journal b;
        ASSERT_EQ(openjournal(b, path), "");
        journalstart(b, "1.2.0");
        catalogue cat;
        ledger led;
        bool begun;
        {
            dayresume r;
            startresume(r, b, cat, led);
            begun = finishresume(r, b);
            EXPECT_EQ(r.result.begun, begun) << k.what;
            EXPECT_EQ(r.result.closedafter, k.closed) << k.what;
            EXPECT_EQ(r.result.lastz, k.closed ? 1 : 0) << k.what;
        }
        closejournal(b);
        EXPECT_EQ(begun, k.begun) << k.what;
        EXPECT_EQ(ordercount(led), k.sold ? 1 : 0) << k.what;
    }
}

// Checked in batches side by side, a long journal still names its first
// break, wherever the batches fall.
TEST(Replay, ALongChainNamesItsFirstBreak) {
    std::vector<std::string> rows = {crow(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.2.0"),
                                     crow(at(D1, "08:01:00"), "aa", "add,100,Bulk,2000000,1,,,,")};
    for (int i = 0; i < 12000; ++i)
        rows.push_back(crow(at(D1, "09:00:00"), "aa",
                            "sale,100,Bulk,1,1.00,cash,," + std::to_string(1999999 - i) + ","));
    std::string whole = newheader + chained(rows);
    std::vector<std::size_t> starts = {0};
    for (std::size_t at = whole.find('\n'); at != std::string::npos; at = whole.find('\n', at + 1))
        starts.push_back(at + 1);
    for (std::vector<long> changed :
         {std::vector<long>{}, {9000, 11000}, {4200, 8300}, {12002}, {3, 12001}}) {
        std::string text = whole;
        for (long line : changed) text[starts[line - 1] + 3] ^= 1;  // a digit of the year
        replayof d(text, dayscope(D1));
        EXPECT_EQ(d.res.chainbreak, changed.empty() ? 0 : changed.front())
            << ::testing::PrintToString(changed);
        EXPECT_EQ(d.res.headseq, 12002);
    }
}

// The day's sums are the ledger's: each line's cents as its confirmation
// printed them. Two sales of an item at 0.125, each shown as 0.13, are
// 0.26, in admin choice 1 and the sums alike.
TEST(Replay, TheSumsAreTheConfirmedCents) {
    std::string each = money(0.125L);
    std::vector<std::string> rows = {
        crow(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.2.0"),
        crow(at(D1, "08:00:00"), "aa", "item,11,Mini,100,0.125,,,,", ",7" + std::string(11, ',')),
        crow(at(D1, "08:01:00"), "aa", std::string("sale,11,Mini,1,") + each + ",cash,,99,"),
        crow(at(D1, "08:02:00"), "aa", std::string("sale,11,Mini,1,") + each + ",card,1234,98,"),
    };
    replayof d(newheader + chained(rows), dayscope(D1));
    ASSERT_EQ(d.res.counts.mismatched, 0) << ::testing::PrintToString(d.why);
    ASSERT_EQ(each, "0.13");
    EXPECT_EQ(centstext(d.led.totalcash), "0.26");
    EXPECT_EQ(d.res.sums.net, 26);
    EXPECT_EQ(d.res.sums.cash, 13);
    EXPECT_EQ(d.res.sums.card, 13);
}

// A void of an item deleted since gives no stock to another item that has
// taken its serial: that one keeps what it was added with.
TEST(Replay, AVoidGivesNoStockToAnItemThatTookItsSerial) {
    std::vector<std::string> rows = {
        crow(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.2.0"),
        crow(at(D1, "08:01:00"), "aa", "sale,1,Cookies,1,720.83,card,4567,7,"),
        crow(at(D1, "08:02:00"), "aa", "delete,1,Cookies,,,,,,"),
        crow(at(D1, "08:03:00"), "aa", "add,1,Newthing,5,9.99,,,,"),
        crow(at(D1, "08:04:00"), "aa", "end,,,,,,,,exit"),
        crow(at(D1, "10:00:00"), "vv", "void,1,Cookies,-1,-720.83,card,4567,,mistake",
             "1" + std::string(12, ',')),
    };
    replayof d(newheader + chained(rows), dayscope(D1));
    EXPECT_EQ(d.res.counts.skipped + d.res.counts.mismatched, 0) << ::testing::PrintToString(d.why);
    EXPECT_EQ(d.stock(1), 5);
    EXPECT_EQ(centstext(d.led.totalcash), "0.00");
}

// Besides the day it rebuilds, the replay gives what the money bound holds
// a till's sale against: the sales and voids of the open period's earlier
// days, as their rows wrote them, and the last Z's grand total.
TEST(Replay, ThePeriodBeforeTheDayAndTheLastGrandTotal) {
    std::vector<std::string> rows = {
        crow(at(D0, "08:00:00"), "aa", "start,,,,,,,,1.2.0"),
        crow(at(D0, "08:01:00"), "aa", "sale,3,Brownies   ,2,140.46,cash,,44,"),
        crow(at(D0, "12:00:00"), "cc", "close,,,,,,,,",
             closetail("1,140.46,140.46,0.00,0,0.00,10.00,150.46,150.46,0.00,140.46")),
        crow(at(D0, "13:00:00"), "dd", "start,,,,,,,,1.2.0"),
        crow(at(D0, "13:01:00"), "dd", "sale,3,Brownies   ,1,70.23,cash,,45,"),
        crow(at(D0, "13:02:00"), "dd", "sale,\"3\",Brownies   ,1,70.23,cash,,44,"),
        crow(at(D0, "13:03:00"), "vv", "void,3,Brownies   ,-1,-70.23,cash,,45,x", "1" + std::string(12, ',')),
        crow(at(D1, "08:00:00"), "ee", "start,,,,,,,,1.2.0"),
        crow(at(D1, "08:01:00"), "ee", "sale,3,Brownies   ,1,70.23,cash,,45,"),
    };
    replayof d(newheader + chained(rows), dayscope(D1));
    EXPECT_EQ(d.res.grandtotal, 14046);
    EXPECT_EQ(d.res.periodbefore, 7023);  // D0's after its close, not D1's own
    EXPECT_EQ(d.res.sums.net, 7023);
    replayof later(newheader + chained(rows), dayscope(D2));
    EXPECT_EQ(later.res.periodbefore, 14046);
}

// The till's start hands those to its ledger: a sale that would take the
// grand total, or the period's net, past the bound is refused.
TEST(Replay, TheTillsSaleIsBoundedByTheGrandTotalAndThePeriod) {
    auto close = [](const std::string &grand) {
        return crow(at(D0, "12:00:00"), "cc", "close,,,,,,,,",
                    closetail("1,0.00,0.00,0.00,0,0.00,0.00,0.00,0.00,0.00," + grand));
    };
    auto sale = [](const std::string &amount) {
        return crow(at(D0, "13:01:00"), "dd", "sale,3,Brownies   ,1," + amount + ",cash,,45,");
    };
    struct {
        std::vector<std::string> rows;
        bool sold;
    } cases[] = {
        {{close("99999999929.77")}, true},  // 70.23 more is the bound itself
        {{close("99999999929.78")}, false}, {{sale("99999999929.77")}, true},
        {{sale("99999999929.78")}, false},  {{close("50000000000.00"), sale("49999999929.78")}, false},
    };
    for (auto &k : cases) {
        session run("1\n3\n1\n0\n");
        std::ofstream(run.dir.file("j.csv"), std::ios::binary) << newheader + chained(k.rows);
        ASSERT_EQ(openjournal(run.s.jr, run.dir.file("j.csv")), "");
        run.play();
        std::string out = run.scr.text();
        EXPECT_EQ(out.find("its price is 70.23 ") != std::string::npos, k.sold) << k.rows.back();
        EXPECT_EQ(out.find("Out of Stock ! ") == std::string::npos, k.sold) << k.rows.back();
    }
}

// Rows of prices the till now refuses (1e17 overflowed the cents, 1e18
// counted as 0.00) are skipped as sales no till makes, and amounts of any
// length written on earlier days cannot overflow the period's sum.
TEST(Replay, AmountsPastTheMoneyBoundAreNoSales) {
    std::vector<std::string> rows = {
        crow(at(D0, "09:00:00"), "zz", "start,,,,,,,,1.2.0"),
        crow(at(D0, "09:01:00"), "zz", "sale,3,Brownies   ,1,99999999999999999.99,cash,,45,"),
        crow(at(D0, "09:02:00"), "zz", "sale,3,Brownies   ,1,-9999999999999999999.99,cash,,45,"),
        crow(at(D1, "08:00:00"), "aa", "start,,,,,,,,1.2.0"),
        crow(at(D1, "08:00:00"), "aa", "item,11,Big,100,1e+17,,,,", ",7" + std::string(11, ',')),
        crow(at(D1, "08:00:00"), "aa", "item,12,Huge,100,1e+18,,,,", std::string(12, ',')),
        crow(at(D1, "08:01:00"), "aa", "sale,11,Big,92,920000000000000000000.00,cash,,8,"),
        crow(at(D1, "08:02:00"), "aa", "sale,12,Huge,1,0.00,card,1234,99,"),
    };
    replayof d(newheader + chained(rows), dayscope(D1));
    EXPECT_EQ(d.res.counts.skipped, 2) << ::testing::PrintToString(d.why);
    EXPECT_EQ(d.res.sums.net, 0);
    EXPECT_EQ(d.led.totalcash, 0);
    EXPECT_EQ(ordercount(d.led), 0);
    EXPECT_EQ(d.res.periodbefore, 0);
    for (const std::string &why : d.why)
        EXPECT_NE(why.find("a sale the till refuses"), std::string::npos) << why;
    long long cents = 0;
    EXPECT_TRUE(centsof("-9999999999999999.99", cents));
    EXPECT_EQ(cents, -999999999999999999LL);
    EXPECT_FALSE(centsof("99999999999999999.99", cents));  // once past a long long
    EXPECT_FALSE(centsof("-99999999999999999.99", cents));
}

// The replay reads through the file calls, so a read that fails in the
// middle of the file is told, not taken for the file's end.
TEST(Replay, AReadThatFailsInTheMiddleIsAProblem) {
    static int reads;
    filecalls failing = systemfiles();
    failing.pread = [](int fd, void *data, size_t size, off_t at) -> ssize_t {
        if (++reads == 2) {
            errno = EIO;
            return -1;
        }
        return pread(fd, data, size, at);
    };
    std::string rows = dayrows();
    while (rows.size() < 200 * 1024) rows += row(at(D1, "09:00:00"), "aa", "login,,,,,,,,");
    tempdir dir;
    std::ofstream(dir.file("j.csv"), std::ios::binary) << oldheader << rows;
    int fd = open(dir.file("j.csv").c_str(), O_RDONLY);
    catalogue cat;
    ledger led;
    reads = 0;
    replayresult res = replay(fd, dayscope(D1), cat, led, nullptr, failing);
    EXPECT_EQ(res.problem, "cannot read it: Input/output error");
    reads = 100;
    EXPECT_EQ(replay(fd, dayscope(D1), cat, led, nullptr, failing).problem, "");
    close(fd);
}

// A Z is checked against its period's rows only when every one of them is
// in scope: a day whose period began the day before cannot tell, while the
// whole file can; and each period is its own, closes after closes.
TEST(Replay, AZIsCheckedAgainstItsWholePeriodAlone) {
    auto close = [](const char *z, const char *net, const char *total) {
        return crow(at(D1, "18:00:00"), "cc", "close,,,,,,,,",
                    closetail(std::string(z) + "," + net + "," + net + ",0.00,0,0.00,0.00," + net + "," +
                              net + ",0.00," + total));
    };
    std::vector<std::string> rows = {
        crow(at(D0, "23:00:00"), "aa", "start,,,,,,,,1.2.0"),
        crow(at(D0, "23:05:00"), "aa", "sale,3,Brownies   ,1,70.23,cash,,45,"),
        crow(at(D1, "08:00:00"), "bb", "start,,,,,,,,1.2.0"),
        crow(at(D1, "08:05:00"), "bb", "sale,3,Brownies   ,1,70.23,cash,,45,"),
        close("1", "140.46", "140.46"),
        crow(at(D1, "19:00:00"), "dd", "start,,,,,,,,1.2.0"),
        crow(at(D1, "19:05:00"), "dd", "sale,1,Cookies,1,720.83,cash,,7,"),
        close("2", "720.83", "861.29"),
    };
    std::string text = newheader + chained(rows);
    replayof all(text, wholefile());
    EXPECT_TRUE(all.res.wrongz.empty()) << ::testing::PrintToString(all.res.wrongz);
    replayof day(text, dayscope(D1));
    EXPECT_TRUE(day.res.wrongz.empty()) << ::testing::PrintToString(day.res.wrongz);
    rows[7] = close("2", "720.00", "860.46");
    replayof wrong(newheader + chained(rows), wholefile());
    ASSERT_EQ(wrong.res.wrongz.size(), 1u);
    EXPECT_EQ(wrong.res.wrongz[0].first, 9);
    EXPECT_EQ(wrong.res.wrongz[0].second,
              "Z 2 says net 720.00; its rows give 720.83; Z 2 says cash 720.00; its rows give 720.83");
}
