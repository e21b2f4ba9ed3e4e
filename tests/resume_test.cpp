// The day rebuilt from the journal: the day rule, the replay, the rows that
// do not fit, and a restart that shows what the panel showed before.
#include "resume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>

#include "harness.h"
#include "report.h"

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
    EXPECT_EQ(money(d1.led.totalcash), "991.75");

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
    EXPECT_EQ(money(edited.led.totalcash), money(140.46L + 720.83L + 70.23L));
    EXPECT_EQ(edited.stock(3), 43);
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
    EXPECT_EQ(d.led.cards[0].amount, 0.375);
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
