// The journal attacked as a cashier, a spreadsheet and an owner would: a
// CR LF journal that every tool takes, a close row whose figures were
// edited and its chain made again, and a sale that would pay the customer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "asked.h"
#include "chain.h"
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

// The lines with every row chained again from the first, as a forger who
// changed a row would leave them.
std::vector<std::string> rechainall(std::vector<std::string> lines) {
    std::string prev(64, '0');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string &l = lines[i];
        std::string body = l.substr(0, l.rfind(',') + 1);
        prev = sha256hex(prev + body);
        l = body + prev + "\n";
    }
    return lines;
}

// The line with one column set to the text.
std::string withfield(const std::string &line, const char *column, const std::string &text) {
    std::vector<std::string> f;
    splitrow(line.substr(0, line.size() - 1), f, newestform);
    f[static_cast<std::size_t>(journalfield(newestform, column))] = text;
    std::string out;
    for (const std::string &v : f) out += (out.empty() ? "" : ",") + v;
    return out + "\n";
}

// The text with each run of blanks and line ends as one space.
std::string onespaced(const std::string &text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n')
            out += c;
        else if (out.empty() || out.back() != ' ')
            out += ' ';
    return out;
}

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

// A close row whose cash expected, difference, grand total or Z number was
// edited, with the chain made again: each is a figure its rows and the
// close's own sums do not give, so --verify names the line and exits 1,
// and the day report lists it, and the Z's reprint its own sums.
TEST(Attack, AZWhoseOwnSumsWereEditedIsNamedByEveryTool) {
    attacked shop;
    asked c = runasked({"--close", "--counted", "109.25"}, shop.env(), {{"Admin password: ", "42"}});
    ASSERT_EQ(c.status, 0) << c.err << c.terminal;
    shop.reload();
    const std::vector<std::string> real = shop.lines;
    const std::size_t close = real.size() - 1;
    ASSERT_NE(real[close].find(",close,"), std::string::npos) << real[close];
    const std::string line = "line " + std::to_string(close + 1) + ": ";
    struct edit {
        const char *column, *text, *said;
    } edits[] = {
        {"expected", "500.00", "Z 1 says cash expected 500.00; its float and cash give 107.00"},
        {"difference", "0.00", "Z 1 says difference 0.00; its counted and expected cash give 2.25"},
        {"grandtotal", "5.00", "its grand total is not the last one plus its net"},
        {"z", "7", "its Z number does not follow the last"},
    };
    for (const edit &e : edits) {
        std::vector<std::string> file = real;
        file[close] = withfield(file[close], e.column, e.text);
        shop.save(rechainall(file));

        outcome v = shop.command({"--verify"});
        EXPECT_EQ(v.status, 1) << e.column << ": " << v.out << v.err;
        EXPECT_EQ(v.out.rfind(line + e.said, 0), 0u) << e.column << ": " << v.out;

        // The report wraps its problem lines.
        outcome r = shop.command({"--report"});
        EXPECT_NE(onespaced(r.out).find(e.said), std::string::npos) << e.column << r.out;
        // No Z 1 to reprint; the reprint reads no close before its own.
        if (std::string(e.column) == "z" || std::string(e.column) == "grandtotal") continue;
        outcome z = shop.command({"--report", "--z", "1"});
        EXPECT_EQ(z.status, 0) << z.err;
        EXPECT_NE(z.out.find(e.said), std::string::npos) << e.column << z.out;
    }
}

// A sale of a negative quantity, which no till that chains its rows sells,
// appended with its seq and chain made as the till makes them: it would
// pay the customer, so the till, the report and the close do not count it,
// and the report lists it.
TEST(Attack, ANegativeSaleInAChainedJournalIsNotCounted) {
    attacked shop;
    std::vector<std::string> f;
    splitrow(shop.lines.back().substr(0, shop.lines.back().size() - 1), f, newestform);
    std::string text = slurp(shop.path);
    text += nextrow(text, f[0] + "," + f[1] + ",sale,11,Rye loaf,-2,-7.00,cash,,40,");
    std::ofstream(shop.path, std::ios::binary | std::ios::trunc) << text;
    const std::string line = "line " + std::to_string(shop.lines.size() + 1);

    outcome t = shop.till("2\n42\n1\n0\n3\n");
    EXPECT_NE(t.out.find("Todays Total Cash : 9.25  \n"), std::string::npos) << t.out;
    outcome r = shop.command({"--report"});
    EXPECT_NE(r.out.find("\nTotal                         9.25\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(line + ": skipped: a sale the till refuses"), std::string::npos) << r.out;
    asked c = runasked({"--close", "--counted", "107"}, shop.env(), {{"Admin password: ", "42"}});
    EXPECT_EQ(c.status, 0) << c.err << c.terminal;
    EXPECT_NE(c.out.find("\n  Net takings                            9.25\n"), std::string::npos) << c.out;
}
