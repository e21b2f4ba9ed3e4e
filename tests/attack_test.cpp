// The journal attacked as a cashier, a spreadsheet and an owner would: a
// CR LF journal that every tool takes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "asked.h"
#include "harness.h"
#include "journal/format.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// A till's day: 2 Rye loaf in cash (7.00) and a Scone by card (2.25).
struct attacked {
    tempdir dir;
    std::string conf = dir.file("ovenlark.conf"), path = dir.file("journal.csv");
    std::vector<std::string> lines;  // each with its line end; the header first
    attacked() {
        std::ofstream(conf) << "catalogue = catalogue.csv\njournal = journal.csv\nopening_float = 100\n"
                               "admin_password = 42\n";
        chmod(conf.c_str(), 0600);
        std::ofstream(dir.file("catalogue.csv")) << "serial,name,price,stock,vat\n11,Rye loaf,3.5,40,7\n"
                                                    "12,Scone,2.25,10,\n";
        outcome o = till("1\n11\n2\n1\n1\n1\n12\n1\n1\n2\n1234567\n4321\n1\n0\n3\n");
        EXPECT_EQ(o.status, 1) << o.err;
        reload();
    }
    void reload() {
        lines.clear();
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
    void save(const std::vector<std::string> &with, const char *end = "\n") const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string &l : with) out << l.substr(0, l.size() - 1) << end;
    }
};

}  // namespace

// A journal saved with CR LF line ends, as a spreadsheet saves it: the
// till resumes its day and appends after it, and --void and --close write
// their rows, as --verify and the report read it.
TEST(Attack, ACrLfJournalIsTakenByTheTillTheVoidAndTheClose) {
    attacked shop;
    shop.save(shop.lines, "\r\n");

    outcome t = shop.till("2\n42\n1\n0\n3\n");
    EXPECT_EQ(t.status, 1) << t.err;
    EXPECT_EQ(t.err.find("not a journal"), std::string::npos) << t.err;
    EXPECT_NE(t.out.find("Todays Total Cash : 9.25  \n"), std::string::npos) << t.out;

    asked v = runasked({"--void", "2", "--reason", "wrong"}, shop.env(),
                       {{"Admin password: ", "42"}, {"Type yes to void it: ", "yes"}});
    EXPECT_EQ(v.status, 0) << v.err << v.terminal;
    asked c = runasked({"--close", "--counted", "107"}, shop.env(), {{"Admin password: ", "42"}});
    EXPECT_EQ(c.status, 0) << c.err << c.terminal;
    EXPECT_NE(c.out.find("\n  Net takings                            7.00\n"), std::string::npos) << c.out;
    EXPECT_EQ(shop.command({"--verify"}).status, 0);
}
