// The receipt's commands through the program: --receipt N --text beside
// the journal, and the refusals of --receipt and --void-receipt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

#include "asked.h"
#include "escpos.h"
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

// --void-receipt voids every line of the receipt in one write, each void
// row naming the receipt; a second time it is refused.
TEST(Receipt, VoidingAWholeReceipt) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    onebasket(path);
    std::map<std::string, std::string> env = {{"OVENLARK_ADMIN_PASSWORD", "5081936"}};
    std::vector<std::pair<std::string, std::string>> answers = {{"Admin password: ", "5081936"},
                                                                {"Type yes to void them: ", "yes"}};
    asked v = runasked({"--void-receipt", "1", "--reason", "returned", "--journal", path}, env, answers);
    EXPECT_EQ(v.status, 0) << v.err << v.terminal;
    EXPECT_NE(
        v.terminal.find("Receipt 1:\r\n  Order 1: 1 x Cookies, 720.83, cash\r\n  Order 2: 2 x Coffee  , "
                        "140.46, cash\r\n"),
        std::string::npos)
        << v.terminal;
    EXPECT_EQ(
        v.out,
        "Order 1 voided: -1 x Cookies, -720.83, cash.\nOrder 2 voided: -2 x Coffee  , -140.46, cash.\n");
    std::vector<std::string> voids;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.find(",void,") != std::string::npos) voids.push_back(line);
    ASSERT_EQ(voids.size(), 2u);
    for (const std::string &line : voids) {
        std::vector<std::string> fields;
        splitrow(line, fields, newestform);
        EXPECT_EQ(fields[static_cast<std::size_t>(journalfield(newestform, "receipt"))], "1") << line;
    }
    asked again = runasked({"--void-receipt", "1", "--reason", "returned", "--journal", path}, env, answers);
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("order 1 of receipt 1 is already voided"), std::string::npos) << again.err;
}

// --close prints its Z on the receipt printer too (here a terminal, a
// character device as root's printer must be), without the drawer.
TEST(Receipt, TheCloseIsPrinted) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    onebasket(path);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string pty = ptsname(master);
    int slave = open(pty.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    std::string conf = dir.file("ovenlark.conf");
    std::ofstream(conf) << "admin_password = 42\njournal = j.csv\nreceipt_printer = " << pty
                        << "\nreceipt_width = 32\ncash_drawer = on\n";
    chmod(conf.c_str(), 0600);
    asked z = runasked({"--close", "--counted", "861.29"}, {{"OVENLARK_CONFIG", conf}},
                       {{"Admin password: ", "42"}});
    EXPECT_EQ(z.status, 0) << z.err;
    std::string bytes;
    pollfd in{master, POLLIN, 0};
    while (poll(&in, 1, 500) == 1) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() > 4 && bytes.substr(bytes.size() - 4) == std::string("\x1dV\x42\x00", 4)) break;
    }
    std::string paper = decodeescpos(bytes);
    EXPECT_EQ(paper.rfind("[init][codepage 19]Z 1\n", 0), 0u) << paper;
    EXPECT_NE(paper.find("[cut]"), std::string::npos) << paper;
    EXPECT_EQ(paper.find("[drawer"), std::string::npos) << paper;
    close(slave);
    close(master);
}
