// Money through the built program: the till, the report and the close add
// the cents that each sale's confirmation showed, and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asked.h"
#include "harness.h"
#include "journal/format.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// Whether a line of the text holds these words, in order, and no others.
bool hasline(const std::string &text, const std::vector<std::string> &want) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words == want) return true;
    }
    return false;
}

std::string fieldof(const std::vector<std::string> &row, const char *column) {
    return row[static_cast<std::size_t>(journalfield(newestform, column))];
}

}  // namespace

// 1,500 sales at 70.23 (each 70.23, together 105345.00, not the 105345.01
// of the exact products) and two at 0.125 (each 0.13, together 0.26, not
// 0.25): admin choice 1, the report, its items and tax, the Z and its
// reprint all give the sum of the sale rows.
TEST(MoneyProgram, TheTillTheReportAndTheZAddTheConfirmedCents) {
    tempdir dir;
    const std::string conf = dir.file("ovenlark.conf"), file = dir.file("catalogue.csv");
    std::ofstream(conf) << "admin_password = 42\ncatalogue = catalogue.csv\njournal = journal.csv\n"
                           "opening_float = 100\n";
    chmod(conf.c_str(), 0600);
    std::ofstream(file) << "serial,name,price,stock,vat\n1,Brownies,70.23,2000,7\n2,Mini,0.125,10,\n";
    chmod(file.c_str(), 0644);
    const std::map<std::string, std::string> env = {{"OVENLARK_CONFIG", conf}, {"TZ", "UTC0"}};

    std::string input = "1\n";
    for (int i = 0; i < 1500; ++i) input += "1\n1\n1\n1\n1\n";
    input += "2\n1\n1\n1\n1\n2\n1\n1\n2\n5\n1\n1\n0\n2\n42\n1\n0\n3\n";
    launch l;
    l.input = input;
    l.env = env;
    l.env["OVENLARK_PAUSE_SCALE"] = "0";
    l.seconds = 120;
    outcome till = runprogram(l);
    ASSERT_EQ(till.status, 1) << till.err;
    EXPECT_EQ(occurrences(till.out, "its price is 0.13 \n"), 2);
    EXPECT_NE(till.out.find("Todays Total Cash : 105345.26  \n"), std::string::npos);

    // The sale rows, one by one.
    std::ifstream in(dir.file("journal.csv"));
    std::string line;
    std::getline(in, line);
    long brownies = 0, minis = 0, other = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        splitrow(line, f, newestform);
        if (f.size() < 3 || f[2] != "sale") continue;
        std::string amount = fieldof(f, "amount");
        (amount == "70.23" ? brownies : amount == "0.13" ? minis : other) += 1;
    }
    EXPECT_EQ(brownies, 1500);
    EXPECT_EQ(minis, 2);
    EXPECT_EQ(other, 0);

    launch r;
    r.env = env;
    r.dir = dir.path;
    r.args = {"--report", "--journal", dir.file("journal.csv")};
    outcome report = runprogram(r);
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_TRUE(hasline(report.out, {"Total", "105345.26"})) << report.out;
    EXPECT_TRUE(hasline(report.out, {"Cash", "1501", "sale(s)", "105345.13"})) << report.out;
    EXPECT_TRUE(hasline(report.out, {"Card", "1", "sale(s)", "0.13"})) << report.out;
    EXPECT_TRUE(hasline(report.out, {"1", "Brownies", "1500", "105345.00"})) << report.out;
    EXPECT_TRUE(hasline(report.out, {"2", "Mini", "2", "0.26"})) << report.out;
    EXPECT_NE(report.out.find("  ****5" + std::string(17, ' ') + "0.13\n"), std::string::npos) << report.out;
    // 105345.00 x 7 / 107 = 6891.73...
    EXPECT_TRUE(hasline(report.out, {"7.00%", "105345.00", "6891.73", "98453.27"})) << report.out;

    asked z = runasked({"--close", "--counted", "105445.13", "--journal", dir.file("journal.csv")}, env,
                       {{"Admin password: ", "42"}});
    ASSERT_EQ(z.status, 0) << z.err << z.terminal;
    EXPECT_TRUE(hasline(z.out, {"Net", "takings", "105345.26"})) << z.out;
    EXPECT_TRUE(hasline(z.out, {"Difference", "0.00"})) << z.out;
    r.args = {"--report", "--z", "1", "--journal", dir.file("journal.csv")};
    outcome again = runprogram(r);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(hasline(again.out, {"Net", "takings", "105345.26"})) << again.out;
    EXPECT_TRUE(hasline(again.out, {"Cash", "expected", "105445.13"})) << again.out;
    EXPECT_TRUE(hasline(again.out, {"Grand", "total", "105345.26"})) << again.out;
}
