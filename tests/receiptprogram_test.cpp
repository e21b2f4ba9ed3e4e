// The receipt's commands through the program: --receipt N --text beside
// the journal, and the refusals of --receipt and --void-receipt.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// A basket of Cookies and two Coffees paid cash, as receipt 1.
void onebasket(const std::string &path) {
    session run("1\n1\n1\n1\n1\n2\n2\n1\n2\n1\n2\n3\n");
    run.s.receipts.basket = true;
    ASSERT_EQ(openjournal(run.s.jr, path), "");
    journalstart(run.s.jr, "1.4.0");
    run.play();
}

}  // namespace

// --receipt N --text writes the copy to standard output without a lock or
// a row, beside a running till; --receipt N without a printer and
// --void-receipt of no such receipt are refused.
TEST(Receipt, TheCommands) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    onebasket(path);
    std::size_t rows = occurrences(slurp(path), "\n");
    launch l;
    l.args = {"--receipt", "1", "--text", "--journal", path};
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("            *** DUPLICATE ***\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("Coffee  \n  2 x 70.23"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("TOTAL                               861.29"), std::string::npos) << o.out;
    EXPECT_EQ(static_cast<std::size_t>(occurrences(slurp(path), "\n")), rows);
    struct {
        std::vector<std::string> args;
        std::string err;
    } refusals[] = {
        {{"--receipt", "1", "--journal", path},
         "ovenlark: --receipt: no receipt_printer is set; --receipt N --text writes it out\n"},
        {{"--receipt", "7", "--text", "--journal", path},
         "ovenlark: --receipt: the journal has no receipt 7\n"},
        {{"--receipt", "x", "--text", "--journal", path},
         "ovenlark: --receipt: give the receipt's number; ovenlark --help tells more\n"},
        {{"--void-receipt", "4", "--journal", path},
         "ovenlark: --void-receipt: the open day has no receipt 4\n"},
    };
    for (auto &k : refusals) {
        launch r;
        r.args = k.args;
        outcome got = runprogram(r);
        EXPECT_EQ(got.status, 2) << k.args[0];
        EXPECT_EQ(got.err, k.err) << k.args[0];
    }
}
