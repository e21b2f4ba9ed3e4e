#include "journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

// The lines of the journal, with the time and run columns cut off.
static std::vector<std::string> events(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::size_t second = line.find(',', line.find(',') + 1);
        out.push_back(line.substr(second + 1));
    }
    return out;
}

TEST(Journal, EveryEventOfARunWithThePinnedColumns) {
    tempdir dir;
    session run(
        "1\n3\n2\n1\n1\n1\n"              // 2 Brownies, cash
        "1\n1\n1\n2\n1234567\n4321\n1\n"  // 1 Cookies, card
        "7\n1\n1\n2\n-98765\n4321 2\n"    // 1 Chocolate Ice cream, card
        "2\n5081936\n3\nPie, \"Apple\"\n5\n30\n0.125\n4\n30\n7\n0\n3\n");
    ASSERT_EQ(openjournal(run.s.jr, dir.file("j.csv")), "");
    journalstart(run.s.jr, "1.0.0");
    run.play();
    std::string text = slurp(dir.file("j.csv"));
    EXPECT_EQ(text.rfind(journalheader, 0), 0u);
    EXPECT_EQ(events(text), (std::vector<std::string>{
                                "start,,,,,,,,1.0.0",
                                "sale,3,Brownies   ,2,140.46,cash,,44,",
                                "sale,1,Cookies,1,720.83,card,4567,7,",
                                "sale,7,Chocolate Ice cream,1,520.29,card,8765,6,",
                                "add,30,\"Pie, \"\"Apple\"\"\",5,0.13,,,,",
                                "delete,30,\"Pie, \"\"Apple\"\"\",,,,,,",
                                "backup,,,,1381.58,,,,ok",
                                "end,,,,,,,,exit",
                            }));
    EXPECT_EQ(text.find("4321"), std::string::npos);
    EXPECT_EQ(text.find("1234567"), std::string::npos);
    EXPECT_EQ(text.find("98765"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(dir.file("j.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The time: local ISO 8601 with milliseconds and the offset.
    std::string first = text.substr(std::string(journalheader).size(), 29);
    EXPECT_EQ(first.size(), 29u);
    EXPECT_EQ(first[10], 'T');
    EXPECT_EQ(first[19], '.');
    EXPECT_TRUE(first[23] == '+' || first[23] == '-') << first;
}

TEST(Journal, Fields) {
    EXPECT_EQ(csvfield("Cookies"), "Cookies");
    EXPECT_EQ(csvfield("a,b"), "\"a,b\"");
    EXPECT_EQ(csvfield("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csvfield("a\rb"), "\"a\rb\"");
    EXPECT_EQ(csvfield("a\nb"), "\"a\nb\"");
    struct {
        int card;
        const char *shown;
    } cards[] = {{777, "777"},     {1234, "1234"},        {12345, "2345"},
                 {-98765, "8765"}, {-2147483648, "3648"}, {0, "0"}};
    for (auto &k : cards) EXPECT_EQ(lastfour(k.card), k.shown);
    char t[32];
    isotime(t, 1797927243512LL, 3600);  // 2026-12-22T08:14:03.512Z
    EXPECT_STREQ(t, "2026-12-22T09:14:03.512+01:00");
    isotime(t, 0, -(5 * 3600 + 30 * 60));
    EXPECT_STREQ(t, "1969-12-31T18:30:00.000-05:30");
    isotime(t, 951782400000LL, 0);  // a leap day
    EXPECT_STREQ(t, "2000-02-29T00:00:00.000+00:00");
}

static int shortwrites = 0;
static ssize_t shortwrite(int fd, const void *p, size_t n) {
    if (shortwrites-- > 0) return ::write(fd, p, n / 2);
    return ::write(fd, p, n);
}
static ssize_t failwrite(int, const void *, size_t) {
    errno = EIO;
    return -1;
}
static int failsync(int) {
    errno = EIO;
    return -1;
}

// A failed write never undoes the sale; a torn line stays one bad line.
TEST(Journal, FailuresLeaveTheSaleAndATornLineAlone) {
    tempdir dir;
    {
        session run("1\n3\n2\n1\n1\n1\n3\n2\n1\n1\n2\n3\n");
        ASSERT_EQ(openjournal(run.s.jr, dir.file("j.csv")), "");
        journalfs fs = {shortwrite, ::fdatasync};
        run.s.jr.fs = &fs;
        shortwrites = 1;
        run.play();
        EXPECT_EQ(ordercount(run.s.led), 2);
        EXPECT_NE(run.scr.text().find("===>THANK YOU<==="), std::string::npos);
        closejournal(run.s.jr);
    }
    std::vector<std::string> lines;
    std::istringstream in(slurp(dir.file("j.csv")));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].find("sale,3,Brownies   ,2,140.46,cash,,44,"), std::string::npos);  // the torn one
    EXPECT_NE(lines[2].find(",sale,3,Brownies   ,2,140.46,cash,,42,"), std::string::npos);
    EXPECT_NE(lines[3].find(",end,,,,,,,,exit; 1 journal write(s) failed"), std::string::npos);

    for (journalfs fs : {journalfs{failwrite, ::fdatasync}, journalfs{::write, failsync}}) {
        session run("1\n3\n2\n1\n1\n2\n3\n");
        ASSERT_EQ(openjournal(run.s.jr, dir.file("k.csv")), "");
        run.s.jr.fs = &fs;
        run.play();
        EXPECT_EQ(ordercount(run.s.led), 1);
        EXPECT_GE(run.s.jr.failures, 1);
        closejournal(run.s.jr);
    }
}

TEST(Journal, ATornLastLineIsEndedAtStartUp) {
    tempdir dir;
    std::ofstream(dir.file("j.csv")) << journalheader << "2026-12-22T09:14:03.512+01:00,ab,sa";
    journal j;
    ASSERT_EQ(openjournal(j, dir.file("j.csv")), "");
    journalend(j, "exit");
    closejournal(j);
    std::string text = slurp(dir.file("j.csv"));
    EXPECT_NE(text.find(",ab,sa\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(Journal, APathThatCannotBeOpenedIsRefused) {
    tempdir dir;
    std::ofstream(dir.file("file")) << "x";
    journal j;
    EXPECT_EQ(openjournal(j, dir.file("file/j.csv")),
              "ovenlark: cannot open the journal " + dir.file("file/j.csv") + ": Not a directory");
    EXPECT_EQ(openjournal(j, dir.path), "ovenlark: cannot open the journal " + dir.path + ": Is a directory");
    // Missing folders are made, owner-only.
    EXPECT_EQ(openjournal(j, dir.file("a/b/j.csv")), "");
    closejournal(j);
    struct stat st;
    ASSERT_EQ(stat(dir.file("a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
