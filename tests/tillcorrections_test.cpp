// The till's corrections in the admin panel (till_admin): the four choices
// after the eight, their refusals and ways back, and what each leaves on
// the other screens, in the journal and after a restart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/report.h"
#include "counter/corrections.h"
#include "counter/settings.h"
#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

const std::string login = "2\n5081936\n";
const std::string cashsale = "1\n3\n2\n1\n1\n2\n";                 // 2 Brownies (serial 3), cash
const std::string cardsale = "1\n1\n1\n1\n2\n1234567\n4321\n2\n";  // 1 Cookies (serial 1), card
const std::string tillmenu =
    "\t\t\t\t 8. Instant Order Preview\n\n"
    "\t\t\t\t 9. Void An Order\n\n"
    "\t\t\t\t10. Change Item Price\n\n"
    "\t\t\t\t11. Day So Far (X)\n\n"
    "\t\t\t\t12. Reprint Receipt\n\n"
    "\t\t\t\t 0. Main Menu \n\n";

// A session with the till's corrections on, its journal at path when set.
struct tillrun {
    session run;
    explicit tillrun(const std::string &input, const std::string &path = "") : run(input) {
        run.s.tilladmin = true;
        if (!path.empty()) {
            EXPECT_EQ(openjournal(run.s.jr, path), "");
            journalstart(run.s.jr, OVENLARK_VERSION);
        }
    }
    std::string play() {
        run.play();
        closejournal(run.s.jr);
        return run.scr.text();
    }
};

// A catalogue file's day: two items with rates and one without.
void fromfile(shop &s) {
    s.opening.fromfile = true;
    s.opening.items = {
        {3, "Croissant", 1.40f, 50, 700}, {4, "Galette", 37.00f, 5, 1900}, {5, "Bag", 0.10f, 99, -1}};
}

// The rows of the journal whose event is event.
std::vector<std::string> rowsof(const std::string &path, const std::string &event) {
    std::vector<std::string> rows;
    std::istringstream in(slurp(path));
    for (std::string line; std::getline(in, line);)
        if (line.find("," + event + ",") != std::string::npos) rows.push_back(line);
    return rows;
}

// The whitespace-separated words of the line that starts with label
// (after blanks) in text, past the label's own words.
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

TEST(TillMenu, TheSettingAddsFourChoicesAfterTheEight) {
    tillrun on(login + "0\n3\n");
    EXPECT_NE(on.play().find(tillmenu + "Enter Your From 1-0: "), std::string::npos);
    // Off, the ninth is no choice and the menu is the eight.
    session off(login + "9\n0\n3\n");
    off.play();
    std::string out = off.scr.text();
    EXPECT_EQ(out.find("Void An Order"), std::string::npos);
    EXPECT_NE(out.find("Please Select From List :  "), std::string::npos);
    EXPECT_NE(out.find("\t\t\t\t 8. Instant Order Preview\n\n\t\t\t\t 0. Main Menu \n\n"), std::string::npos);
    // On, 13 is none either.
    tillrun thirteen(login + "13\n0\n3\n");
    EXPECT_NE(thirteen.play().find("Please Select From List :  "), std::string::npos);
}

// Each new dialog's first prompt takes 0 as the way back, with nothing done.
TEST(TillMenu, ZeroAtEachFirstPromptLeadsBack) {
    for (const char *choice : {"9", "10", "12"}) {
        tillrun r(cashsale + login + choice + "\n0\n0\n3\n");
        long long printed = 0;
        r.run.s.reprint = [&printed](long long n, std::string &) { return (printed = n) != 0; };
        std::string out = r.play();
        std::size_t at = out.find("( 0 to Back ) : ");
        ASSERT_NE(at, std::string::npos) << choice;
        EXPECT_NE(out.find(tillmenu, at), std::string::npos) << choice;
        EXPECT_EQ(r.run.s.led.totalcash, 14046) << choice;
        EXPECT_FALSE(r.run.s.led.orders[0].voided) << choice;
        EXPECT_FLOAT_EQ(findfood(r.run.s.cat, 3)->price, 70.23f) << choice;
        EXPECT_EQ(printed, 0) << choice;
    }
}

TEST(VoidRule, TheRefusalsOfTheTillAndOfTheOwnersVoid) {
    catalogue cat;
    seedfood(cat);
    ledger led;
    recordcash(led, cat, *findfood(cat, 3), 2);
    recordcash(led, cat, *findfood(cat, 1), 1);
    recordvoid(led, cat, 1);  // order 3 voids order 1
    struct {
        bool begun;
        long long carried, number;
        const char *why;
    } cases[] = {
        {true, 0, 2, ""},
        {true, 0, 4, "the open day has no order 4 (it has 3)"},
        {true, 0, 0, "the open day has no order 0 (it has 3)"},
        {false, 0, 1, "the open day has no order 1 (it has 0)"},
        {true, 0, 1, "order 1 is already voided"},
        {true, 0, 3, "order 3 is itself a void"},
        // Five orders of the day stand in an earlier file: these are 6 to 8.
        {true, 5, 4, "order 4 is in an earlier journal file, which this journal only carries on from"},
        {true, 5, 7, ""},
        {true, 5, 6, "order 6 is already voided"},
        {true, 5, 9, "the open day has no order 9 (it has 8)"},
    };
    for (auto &k : cases) {
        // The carried orders are empty places before the file's own.
        ledger carried = led;
        carried.orders.insert(carried.orders.begin(), static_cast<std::size_t>(k.carried), order{0, 0});
        carried.carriedorders = k.carried;
        EXPECT_EQ(voidrefusal(carried, k.begun, k.number), k.why) << k.number << " after " << k.carried;
    }
}

TEST(TillVoid, TheRefusalsAtThePrompt) {
    // Order 1 voided (order 2 is its void), then each refusal, then 0.
    tillrun r(cashsale + login + "9\n1\n1\nmis-keyed\n" +
              "9\n7\n1\n2\nx\n0\n"
              "0\n3\n");
    std::string out = r.play();
    for (const char *why :
         {"Cannot void: the open day has no order 7 (it has 2)", "Cannot void: order 1 is already voided",
          "Cannot void: order 2 is itself a void", "Cannot void: that is no order's number"})
        EXPECT_NE(out.find(why), std::string::npos) << why;
    EXPECT_EQ(r.run.s.led.totalcash, 0);
    EXPECT_EQ(ordercount(r.run.s.led), 2);
}

TEST(TillVoid, AReasonPastSixtyFourBytesOrEmptyIsAskedAgain) {
    tillrun r(cashsale + login + "9\n1\n3\n1\n\n" + std::string(65, 'r') + "\nwrong item\n0\n3\n");
    std::string out = r.play();
    EXPECT_NE(out.find("Order 1: 2 x Brownies (serial 3), 140.46, cash"), std::string::npos);
    EXPECT_NE(out.find("Enter Choice from List : "), std::string::npos);
    EXPECT_NE(out.find("Cannot void: the reason is empty"), std::string::npos);
    EXPECT_NE(out.find("Cannot void: the reason is longer than 64 bytes"), std::string::npos);
    EXPECT_NE(out.find("Order 1 voided: -2 x Brownies, -140.46, cash."), std::string::npos);
    EXPECT_TRUE(r.run.s.led.orders[0].voided);
}

TEST(TillVoid, TwoAtTheConfirmationLeavesTheOrder) {
    tillrun r(cashsale + login + "9\n1\n2\n0\n3\n");
    r.play();
    EXPECT_FALSE(r.run.s.led.orders[0].voided);
    EXPECT_EQ(r.run.s.led.totalcash, 14046);
}

// The void shows at once on every screen, and is there after a restart:
// the same screens, and the day's report.
TEST(TillVoid, TheScreensShowItAtOnceAndAfterARestart) {
    tempdir dir;
    const std::string path = dir.file("j.csv");
    const std::string screens = "1\n2\n5\n1\n8\n1\n0\n3\n";  // takings, cards, items, orders
    std::string live;
    {
        tillrun r(cashsale + cardsale + login + "9\n2\n1\ncard twice\n" + screens, path);
        std::string out = r.play();
        EXPECT_NE(out.find("Order 2: 1 x Cookies (serial 1), 720.83, card ****4567"), std::string::npos);
        EXPECT_NE(out.find("Order 2 voided: -1 x Cookies, -720.83, card ****4567."), std::string::npos);
        live = out.substr(out.find("voided:"));
        EXPECT_NE(live.find("Todays Total Cash : 140.46"), std::string::npos);
        EXPECT_NE(live.find("|  1234567  | -720.83 |"), std::string::npos);
        EXPECT_NE(live.find("|     3      |    Cookies  |     -1     |     8     |"), std::string::npos);
        EXPECT_NE(live.find("|     1      |    Cookies  |    720.83   |    8    |"), std::string::npos);
        // Synced: the row is in the file before the success showed.
        ASSERT_EQ(rowsof(path, "void").size(), 1u);
        EXPECT_NE(rowsof(path, "void")[0].find(",void,1,Cookies,-1,-720.83,card,4567,8,card twice"),
                  std::string::npos);
    }
    tillrun again(login + screens, path);
    std::string out = again.play();
    std::string resumed = out.substr(out.find(">>>> Admin Panel"));
    EXPECT_NE(resumed.find("Todays Total Cash : 140.46"), std::string::npos);
    EXPECT_NE(resumed.find("|  ****4567  | -720.83 |"), std::string::npos);
    EXPECT_NE(resumed.find("|     3      |    Cookies  |     -1     |     8     |"), std::string::npos);
    EXPECT_NE(resumed.find("|     1      |    Cookies  |    720.83   |    8    |"), std::string::npos);
    // And the void of it again is refused, as --void refuses it.
    EXPECT_EQ(voidrefusal(again.run.s.led, true, 2), "order 2 is already voided");

    std::string report, err;
    ASSERT_EQ(dayreport(path, localdate(time(nullptr)), report, err), 0) << err;
    EXPECT_NE(report.find("Voids        1 void(s)     -720.83"), std::string::npos) << report;
    EXPECT_NE(report.find("card twice"), std::string::npos);
    EXPECT_NE(report.find("Problems\n  none"), std::string::npos) << report;
}

TEST(TillPrice, TheRefusalsAndTheWayBack) {
    tillrun r(login + "10\n42\n3\n-1\nabc\n1e40\n100000000000.01\n2.5\n0\n3\n");
    std::string out = r.play();
    for (const char *why : {"Please Enter Correct Number :  ", "Cannot change: the price is negative",
                            "Cannot change: the price is not a plain decimal number",
                            "Cannot change: the price is too large for the till",
                            "Cannot change: the price is past the most the till takes, 100000000000.00",
                            "Price Changed Successfully"})
        EXPECT_NE(out.find(why), std::string::npos) << why;
    EXPECT_NE(out.find("Brownies: price 70.23, rate none"), std::string::npos);
    // Without a catalogue file no rate is asked.
    EXPECT_EQ(out.find("VAT Rate"), std::string::npos);
    EXPECT_FLOAT_EQ(findfood(r.run.s.cat, 3)->price, 2.5f);
}

// A new price and rate: the next sale takes them, the row says old and
// new, and the replay plays it.
TEST(TillPrice, LaterSalesUseTheNewFiguresAndTheRestartKeepsThem) {
    tempdir dir;
    const std::string path = dir.file("j.csv");
    {
        tillrun r("1\n3\n1\n1\n1\n2\n" + login + "10\n3\n1.50\n101\n7.\n5.5\n0\n" + "1\n3\n2\n1\n1\n2\n3\n",
                  path);
        fromfile(r.run.s);
        std::string out = r.play();
        EXPECT_NE(out.find("Croissant: price 1.40, rate 7%"), std::string::npos);
        EXPECT_NE(out.find("Cannot change: the rate is not a percentage from 0 to 100"), std::string::npos);
        EXPECT_NE(out.find("Choice item Croissant  its price is 3.00"), std::string::npos);
        EXPECT_EQ(r.run.s.led.orders[0].vat, 700);
        EXPECT_EQ(r.run.s.led.orders[1].vat, 550);
        std::vector<std::string> rows = rowsof(path, "price");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NE(rows[0].find(",price,3,Croissant,,1.5,"), std::string::npos) << rows[0];
    }
    tillrun again(login + "5\n1\n0\n3\n", path);
    fromfile(again.run.s);
    std::string out = again.play();
    EXPECT_NE(out.find("|     3      |    Croissant  |    1.50   |    47    |"), std::string::npos);
    EXPECT_EQ(findfood(again.run.s.cat, 3)->vat, 550);
    // The report's tax lines: the first sale at 7 %, the second at 5.5 %.
    std::string report, err;
    ASSERT_EQ(dayreport(path, localdate(time(nullptr)), report, err), 0) << err;
    EXPECT_NE(report.find("  5.50%                3.00             0.16             2.84"), std::string::npos)
        << report;
    EXPECT_NE(report.find("  7.00%                1.40             0.09             1.31"),
              std::string::npos);
    EXPECT_NE(report.find("3  Croissant  (price 1.4 to 1.5, rate 7% to 5.5%)"), std::string::npos);
    EXPECT_NE(report.find("Problems\n  none"), std::string::npos) << report;
}

TEST(TillPrice, AnEmptyRateKeepsTheOldOne) {
    tillrun r(login + "10\n4\n30\n\n0\n3\n");
    fromfile(r.run.s);
    r.play();
    EXPECT_EQ(findfood(r.run.s.cat, 4)->vat, 1900);
    EXPECT_FLOAT_EQ(findfood(r.run.s.cat, 4)->price, 30.0f);
}

TEST(TillAdd, AnEmptyNameLeavesWithNothingAdded) {
    tempdir dir;
    const std::string path = dir.file("j.csv");
    tillrun r(login + "3\n\n0\n3\n", path);
    std::string out = r.play();
    EXPECT_EQ(countitem(r.run.s.cat), 9);
    EXPECT_EQ(out.find("Enter Item Quantity"), std::string::npos);
    EXPECT_TRUE(rowsof(path, "add").empty());
}

// With a catalogue file, the add asks the rate; a bad one is asked again,
// and the rate goes to the journal, so that the restart keeps it.
TEST(TillAdd, TheRateIsAskedWithACatalogueFile) {
    tempdir dir;
    const std::string path = dir.file("j.csv");
    {
        tillrun r(login + "3\nMuffin\n10\n10\n2.5\n120\n19\n0\n3\n", path);
        fromfile(r.run.s);
        std::string out = r.play();
        EXPECT_NE(out.find(" Enter Item VAT Rate ( empty for none ) :  "), std::string::npos);
        EXPECT_NE(out.find(" The rate is not a percentage from 0 to 100"), std::string::npos);
        EXPECT_EQ(findfood(r.run.s.cat, 10)->vat, 1900);
        EXPECT_EQ(rowsof(path, "price").size(), 1u);
    }
    tillrun again(login + "0\n3\n", path);
    fromfile(again.run.s);
    again.play();
    ASSERT_NE(findfood(again.run.s.cat, 10), nullptr);
    EXPECT_EQ(findfood(again.run.s.cat, 10)->vat, 1900);
    // Without a catalogue file, no rate is asked.
    tillrun seed(login + "3\nMuffin\n10\n10\n2.5\n0\n3\n");
    EXPECT_EQ(seed.play().find("VAT Rate"), std::string::npos);
    EXPECT_EQ(findfood(seed.run.s.cat, 10)->vat, -1);
}

// The X against the report --close prints next, nothing sold between:
// each figure, the float and the cash expected as its Z would have them.
TEST(TillX, TheDaySoFarIsTheReportTheCloseWouldPrint) {
    tempdir dir;
    const std::string path = dir.file("j.csv");
    const std::string sales =
        "1\n3\n3\n1\n1\n2\n"               // 3 Croissant, cash
        "1\n4\n2\n1\n2\n99991234\n1\n2\n"  // 2 Galette, card
        "1\n5\n7\n1\n1\n2\n";              // 7 Bag, cash
    tillrun r(sales + login + "9\n1\n1\nwrong\n11\n1\n0\n3\n", path);
    fromfile(r.run.s);
    r.run.s.openingfloat = 15000;
    std::string out = r.play();
    std::string x = out.substr(out.find(">>>> Day So Far (X) <<<<"));
    x = x.substr(0, x.find("1. <-- back"));

    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string report;
    replayresult res;
    ASSERT_EQ(periodreport(fd, path, report, res), "");
    ::close(fd);
    EXPECT_EQ(figuresof(x, "Net Takings"), std::vector<std::string>{figuresof(report, "Total")});
    EXPECT_EQ(figuresof(x, "Net Takings")[0], "74.70");
    EXPECT_EQ(figuresof(x, "Cash"), std::vector<std::string>{figuresof(report, "Cash")[2]});
    EXPECT_EQ(figuresof(x, "Card"), std::vector<std::string>{figuresof(report, "Card")[2]});
    std::vector<std::string> voids = figuresof(report, "Voids");
    EXPECT_EQ(figuresof(x, "Voids"), (std::vector<std::string>{voids[0], voids[2]}));
    EXPECT_EQ(figuresof(x, "Opening Float"), std::vector<std::string>{"150.00"});
    EXPECT_EQ(figuresof(x, "Cash In The Drawer Now"),
              std::vector<std::string>{centstext(15000 + res.sums.cash)});
    // The tax lines, rate by rate, written as the report writes them: gross, tax and net.
    for (const char *rate : {"19.00%", "7.00%"}) {
        std::vector<std::string> mine = figuresof(x, rate), theirs = figuresof(report, rate);
        const char *shown = rate;
        EXPECT_EQ(mine.size(), 3u) << shown;
        EXPECT_EQ(mine, theirs) << shown;
    }
    EXPECT_EQ(figuresof(x, "no rate"), figuresof(report, "no rate"));
    EXPECT_EQ(figuresof(x, "no rate"), std::vector<std::string>{"0.70"});
    // Journaled, not synced: one x row with the figures, the next Z's number.
    std::vector<std::string> rows = rowsof(path, "x");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find(",1,74.70,0.70,74.00,1,-4.20,150.00,150.70,"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("7:0.00:0.00;19:74.00:11.82;none:0.70:0.00"), std::string::npos) << rows[0];
    // The screen fits the 88 by 30 window.
    std::istringstream lines(x);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size() + 3 * 7, 88u) << line;
    EXPECT_LE(count + 6, 30);
}

TEST(TillReprint, WithoutAPrinterItSaysSoAndWithOneItCallsIt) {
    tillrun none(login + "12\n0\n3\n");
    EXPECT_NE(none.play().find("No Receipt Printer Is Set"), std::string::npos);
    std::vector<long long> asked;
    tillrun r(login + "12\n-3\n7\n12\n8\n0\n3\n");
    r.run.s.reprint = [&asked](long long n, std::string &why) {
        asked.push_back(n);
        why = "there is no receipt 8";
        return n == 7;
    };
    std::string out = r.play();
    EXPECT_EQ(asked, (std::vector<long long>{7, 8}));
    EXPECT_NE(out.find("Please Enter Correct Number :  "), std::string::npos);
    EXPECT_NE(out.find("Receipt 7 Printed Again, Marked DUPLICATE"), std::string::npos);
    EXPECT_NE(out.find("Cannot print receipt 8 again: there is no receipt 8"), std::string::npos);
}

TEST(TillSetting, OnOrOffAndNothingElse) {
    tempdir dir;
    const std::string conf = dir.file("ovenlark.conf");
    struct {
        const char *text;
        bool on;
        const char *complaint;  // after the file's name and line
    } cases[] = {
        {"", false, ""},
        {"till_admin = on\n", true, ""},
        {"till_admin = off\n", false, ""},
        {"till_admin = yes\n", false, ":1: the setting till_admin is neither on nor off"},
    };
    for (auto &k : cases) {
        { std::ofstream(conf) << k.text; }
        settings set;
        std::string got =
            loadsettings(set,
                         [&conf](const char *name) {
                             return std::string(name) == "OVENLARK_CONFIG" ? conf.c_str() : nullptr;
                         },
                         {});
        EXPECT_EQ(got, *k.complaint ? "ovenlark: " + conf + k.complaint : "") << k.text;
        if (!*k.complaint) {
            EXPECT_EQ(set.tilladmin, k.on) << k.text;
        }
    }
}

// An item deleted since its sale: the void names it as its sale row did,
// and gives no stock back to anything.
TEST(TillVoid, AnOrderOfADeletedItemIsNamedByItsSaleRow) {
    tempdir dir;
    const std::string path = dir.file("j.csv");
    tillrun r(cashsale + login + "4\n3\n9\n1\n1\ngone\n0\n3\n", path);
    std::string out = r.play();
    EXPECT_NE(out.find("Order 1: 2 x Brownies (serial 3), 140.46, cash"), std::string::npos);
    std::vector<std::string> rows = rowsof(path, "void");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find(",void,3,Brownies   ,-2,-140.46,cash,,,gone"), std::string::npos) << rows[0];
}

// A journal of 1.0.0 has no columns for a void, a price or an X: the void
// and the price change say so and change nothing; the X shows, unjournaled.
TEST(TillCorrections, AnOlderJournalIsToldOfAndLeftAsItIs) {
    tempdir dir;
    const std::string path = dir.file("j.csv");
    { std::ofstream(path) << "time,run,event,serial,name,quantity,amount,payment,card,stock,note\n"; }
    chmod(path.c_str(), 0600);
    tillrun r(cashsale + login + "9\n10\n11\n1\n0\n3\n", path);
    std::string out = r.play();
    EXPECT_NE(out.find("Cannot void: the journal was made by an older version"), std::string::npos);
    EXPECT_NE(out.find("Cannot change a price: the journal was made by an older version"), std::string::npos);
    EXPECT_NE(out.find(">>>> Day So Far (X) <<<<"), std::string::npos);
    EXPECT_FALSE(r.run.s.led.orders[0].voided);
    EXPECT_TRUE(rowsof(path, "x").empty());
    EXPECT_EQ(r.run.s.jr.failures, 0);
}

// A line of a receipt of several offers the whole receipt: its orders are
// voided at once, in one write, each row with the receipt's number.
TEST(TillVoid, AWholeReceiptIsVoidedAtOnce) {
    tempdir dir;
    const std::string path = dir.file("j.csv");
    const std::string twolines = "1\n1\n1\n1\n1\n2\n2\n1\n";  // a basket: 1 Cookies, 2 of serial 2
    tillrun r(twolines + "2\n1\n2\n" + login + "9\n1\n3\nwrong basket\n1\n0\n3\n", path);
    r.run.s.receipts.basket = true;
    std::string out = r.play();
    EXPECT_NE(out.find("3. Void Whole Receipt 1"), std::string::npos) << out;
    EXPECT_NE(out.find("Receipt 1 voided: 2 order(s)."), std::string::npos) << out;
    EXPECT_NE(out.substr(out.find("Receipt 1 voided")).find("Todays Total Cash : 0.00"), std::string::npos);
    std::vector<std::string> voids = rowsof(path, "void");
    ASSERT_EQ(voids.size(), 2u);
    for (const std::string &v : voids) {
        std::vector<std::string> f;
        ASSERT_TRUE(splitrow(v, f, newestform)) << v;
        EXPECT_EQ(f[static_cast<std::size_t>(journalfield(newestform, "note"))], "wrong basket") << v;
        EXPECT_EQ(f[static_cast<std::size_t>(journalfield(newestform, "receipt"))], "1") << v;
    }
    // Both voided: the receipt cannot be voided again.
    EXPECT_EQ(receiptvoidrefusal(r.run.s.led, 1),
              "order 1 of receipt 1 is already voided; void the others one by one");
}

// After a restart the replayed orders know their receipt too.
TEST(TillVoid, AWholeReceiptIsVoidedAfterARestart) {
    tempdir dir;
    const std::string path = dir.file("j.csv");
    {
        tillrun r("1\n1\n1\n1\n1\n2\n2\n1\n2\n1\n2\n3\n", path);
        r.run.s.receipts.basket = true;
        r.play();
    }
    tillrun again(login + "9\n2\n3\nwrong basket\n1\n0\n3\n", path);
    again.run.s.receipts.basket = true;
    std::string out = again.play();
    EXPECT_NE(out.find("Receipt 1 voided: 2 order(s)."), std::string::npos) << out;
    EXPECT_EQ(rowsof(path, "void").size(), 2u);
}
