// The owner's commands as one table: --help lists every row, main runs a
// row by its name, and an option the program does not know, or one that
// lacks its value, stops it before anything else.
#include "app/commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

TEST(CommandTable, HelpListsEveryCommandAndOption) {
    launch l;
    l.args = {"--help"};
    outcome o = runprogram(l);
    ASSERT_EQ(o.status, 0) << o.err;
    for (std::size_t i = 0; i < commandcount; ++i) {
        std::string line = std::string("  --") + commands[i].name;
        EXPECT_NE(o.out.find(line), std::string::npos) << line;
        std::string help = commands[i].help;
        EXPECT_NE(o.out.find(help.substr(0, help.find('\n'))), std::string::npos) << commands[i].name;
    }
    for (std::size_t i = 0; i < commandoptioncount; ++i)
        EXPECT_NE(o.out.find(std::string("  --") + commandoptions[i].name +
                             (commandoptions[i].value ? std::string(" ") + commandoptions[i].value : "\n")),
                  std::string::npos)
            << commandoptions[i].name;
    for (const std::string &l80 : [&] {
             std::vector<std::string> lines;
             std::size_t from = 0;
             for (std::size_t nl; (nl = o.out.find('\n', from)) != std::string::npos; from = nl + 1)
                 lines.push_back(o.out.substr(from, nl - from));
             return lines;
         }())
        EXPECT_LE(l80.size(), 80u) << l80;
}

TEST(CommandTable, UnknownOptionsAndMissingValuesStopAtOnce) {
    struct {
        std::vector<std::string> args;
        const char *said;
    } cases[] = {
        {{"--reprot"}, "unknown option --reprot"},
        {{"--reprot=2024-05-01"}, "unknown option --reprot"},
        // A name's start is no name: a mistyped command must not run another.
        {{"--rep"}, "unknown option --rep"},
        {{"--report", "--jour", "a.csv"}, "unknown option --jour"},
        {{"-x"}, "unknown option -x"},
        {{"--report", "--journal"}, "--journal needs a value"},
        {{"--report=2024-05-01"}, "--report takes no value"},
        {{"--help", "--nosuch"}, "unknown option --nosuch"},
        // A value for an option that takes none is no unknown option.
        {{"--help=3"}, "--help takes no value"},
        {{"--version=1"}, "--version takes no value"},
        // The order's number is the value --void needs.
        {{"--void"}, "--void: give the order's number, as admin choice 8 shows it"},
        {{"--void", "x"}, "--void: give the order's number, as admin choice 8 shows it"},
        {{"--void", "0"}, "--void: give the order's number, as admin choice 8 shows it"},
    };
    for (auto &k : cases) {
        launch l;
        l.args = k.args;
        l.input = "3\n";
        outcome o = runprogram(l);
        EXPECT_EQ(o.status, 2) << k.said;
        EXPECT_EQ(o.out, "") << k.said;
        EXPECT_EQ(o.err, std::string("ovenlark: ") + k.said + "; ovenlark --help tells more\n");
    }
}

// --journal names the report's journal in place of the settings' one, from
// the working folder; the first argument after the command is its date,
// and the others are ignored.
TEST(CommandTable, JournalNamesTheReportsJournal) {
    runfolders f;
    std::ofstream(f.work + "/mine.csv")
        << oldheader << "2024-05-01T08:00:00.000+00:00,00000000000000aa,start,,,,,,,,1.0.0\n"
        << "2024-05-01T08:00:00.000+00:00,00000000000000aa,sale,3,Brownies   ,2,140.46,"
           "cash,,44,\n";
    launch l;
    l.dir = f.work;
    l.env["OVENLARK_JOURNAL"] = "off";
    l.args = {"stray", "--report", "--journal", "mine.csv", "2024-05-01", "2099-01-01"};
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Day report for 2024-05-01\nJournal: " + f.work + "/mine.csv\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("140.46"), std::string::npos) << o.out;
    l.args = {"--report", "2024-05-01"};
    EXPECT_EQ(runprogram(l).status, 2);  // the settings' journal is off
}
