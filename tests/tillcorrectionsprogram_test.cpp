// The till's corrections through the built program: the X against the
// report and Z that --close prints next, and a price and rate change
// followed by --report's tax lines and --catalogue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "asked.h"
#include "program.h"

using namespace ovenlark::testing;

namespace {

// A shop with the corrections on, a catalogue file with rates, a float.
struct tillshop {
    tempdir dir;
    std::string conf = dir.file("ovenlark.conf");
    tillshop() {
        std::ofstream(conf) << "admin_password = 42\ncatalogue = catalogue.csv\njournal = journal.csv\n"
                               "opening_float = 100\ntill_admin = on\n";
        chmod(conf.c_str(), 0600);
        std::ofstream(dir.file("catalogue.csv"))
            << "serial,name,price,stock,vat\n3,Croissant,1.40,50,7\n4,Galette,37.00,5,19\n5,Bag,0.10,99,\n";
        chmod(dir.file("catalogue.csv").c_str(), 0644);
    }
    std::map<std::string, std::string> env() const { return {{"OVENLARK_CONFIG", conf}, {"TZ", "UTC0"}}; }
    outcome till(const std::string &input) const {
        launch l;
        l.input = input;
        l.env = {{"OVENLARK_PAUSE_SCALE", "0"}, {"OVENLARK_CONFIG", conf}, {"TZ", "UTC0"}};
        return runprogram(l);
    }
    outcome command(const std::vector<std::string> &args) const {
        launch l;
        l.env = env();
        l.args = args;
        return runprogram(l);
    }
};

// The words after the label on the first line of text that starts with it.
std::vector<std::string> figuresof(const std::string &text, const std::string &label) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, label.size(), label) != 0) continue;
        std::istringstream words(line.substr(at + label.size()));
        std::vector<std::string> out;
        for (std::string w; words >> w;) out.push_back(w);
        return out;
    }
    return {};
}

}  // namespace

TEST(TillXProgram, TheXIsWhatTheNextCloseCounts) {
    tillshop shop;
    outcome t = shop.till(
        "1\n3\n3\n1\n1\n2\n"               // 3 Croissant, cash
        "1\n4\n2\n1\n2\n99991234\n1\n2\n"  // 2 Galette, card
        "1\n5\n7\n1\n1\n2\n"               // 7 Bag, cash
        "2\n42\n9\n1\n1\nwrong item\n11\n1\n0\n3\n");
    ASSERT_EQ(t.status, 1) << t.err;
    std::size_t at = t.out.find(">>>> Day So Far (X) <<<<");
    ASSERT_NE(at, std::string::npos);
    std::string x = t.out.substr(at, t.out.find("1. <-- back", at) - at);

    asked c = runasked({"--close", "--counted", "100.70"}, shop.env(), {{"Admin password: ", "42"}});
    ASSERT_EQ(c.status, 0) << c.err;
    const std::string &z = c.out;
    EXPECT_EQ(figuresof(x, "Net Takings"), figuresof(z, "Total"));
    EXPECT_EQ(figuresof(x, "Net Takings"), figuresof(z, "Net takings"));
    EXPECT_EQ(figuresof(x, "Cash")[0], figuresof(z, "Cash")[2]);
    EXPECT_EQ(figuresof(x, "Card")[0], figuresof(z, "Card")[2]);
    EXPECT_EQ(figuresof(x, "Voids"),
              (std::vector<std::string>{figuresof(z, "Voids")[0], figuresof(z, "Voids")[2]}));
    EXPECT_EQ(figuresof(x, "Opening Float"), figuresof(z, "Opening float"));
    EXPECT_EQ(figuresof(x, "Cash In The Drawer Now"), figuresof(z, "Cash expected"));
    EXPECT_EQ(figuresof(x, "Cash In The Drawer Now"), std::vector<std::string>{"100.70"});
    // Each rate as the Z writes it.
    for (auto [mine, theirs] :
         {std::pair<const char *, const char *>{"7.00%", "7.00%"}, {"19.00%", "19.00%"}}) {
        EXPECT_EQ(figuresof(x, mine).size(), 3u) << mine;
        EXPECT_EQ(figuresof(x, mine), figuresof(z, theirs)) << mine;
    }
    EXPECT_EQ(figuresof(x, "no rate"), figuresof(z, "no rate"));
    // The X row is no problem of the period's.
    EXPECT_NE(z.find("Problems\n  none"), std::string::npos) << z;
}

TEST(TillPriceProgram, TheReportAndTheCatalogueFollowANewPriceAndRate) {
    tillshop shop;
    outcome t = shop.till("1\n3\n1\n1\n1\n2\n2\n42\n10\n3\n1.50\n5.5\n0\n1\n3\n2\n1\n1\n2\n3\n");
    ASSERT_EQ(t.status, 1) << t.err;
    outcome r = shop.command({"--report"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(figuresof(r.out, "5.50%"), (std::vector<std::string>{"3.00", "0.16", "2.84"})) << r.out;
    EXPECT_EQ(figuresof(r.out, "7.00%"), (std::vector<std::string>{"1.40", "0.09", "1.31"})) << r.out;
    EXPECT_NE(r.out.find("Croissant  (price 1.4 to 1.5, rate 7% to 5.5%)"), std::string::npos) << r.out;
    outcome c = shop.command({"--catalogue"});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("\n3,Croissant,1.5,47,5.5\n"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("\n4,Galette,37,5,19\n"), std::string::npos) << c.out;
}

// With a receipt printer, the admin panel's reprint prints the receipt
// again and journals the copy, and the X counts the receipts and copies.
TEST(TillXProgram, TheReprintAtTheTillIsJournaledAndTheXCountsIt) {
    tillshop shop;
    // A character device, which the till takes as root too.
    std::ofstream(shop.conf, std::ios::app) << "receipt_printer = /dev/null\n";
    outcome t = shop.till(
        "1\n3\n3\n1\n1\n2\n"  // 3 Croissant, cash: receipt 1
        "2\n42\n12\n1\n11\n1\n0\n3\n");
    ASSERT_EQ(t.status, 1) << t.err;
    EXPECT_NE(t.out.find("Receipt 1 Printed Again, Marked DUPLICATE"), std::string::npos) << t.out;
    std::size_t at = t.out.find(">>>> Day So Far (X) <<<<");
    ASSERT_NE(at, std::string::npos) << t.out;
    std::string x = t.out.substr(at);
    EXPECT_EQ(figuresof(x, "Receipts Printed"), std::vector<std::string>{"1"}) << x;
    EXPECT_EQ(figuresof(x, "Copies Printed"), std::vector<std::string>{"1"}) << x;
    std::ifstream in(shop.dir.file("journal.csv"));
    std::stringstream journal;
    journal << in.rdbuf();
    EXPECT_NE(journal.str().find(",copy,"), std::string::npos) << journal.str();
}
