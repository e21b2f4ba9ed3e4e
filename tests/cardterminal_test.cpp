// The shop's own card terminal: a card sale asks no number and no PIN, is
// journaled as a card with an empty card field, and shows as terminal in
// the card list, the backup and after a restart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/report.h"
#include "counter/resume.h"
#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// 1 Cookies (720.83) paid by card, then the answer at the receipt.
const std::string cardsale = "1\n1\n1\n1\n2\n";

// The screen after " 2. Credit" is chosen, up to the main menu.
const std::string terminalscreen = "Select Method Of payment 1-2: " + CLS +
                                   "\n\n\n\n\n\n\n\t\t\t\tPayment Success..."
                                   "\n\n\t\t\t\t1. Wanna Buy Another Delicious ? "
                                   "\n\n\t\t\t\t2. Main Menu \n"
                                   "\n\n\t\t\t\tselect: ";

// A session with the setting on.
struct terminalsession : session {
    explicit terminalsession(const std::string &input) : session(input) { s.cardterminal = true; }
};

// The journal's rows of one event, each as its fields.
std::vector<std::vector<std::string>> rowsof(const std::string &path, const std::string &event,
                                             journalform form = journalform::chained) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        splitrow(line, fields, form);
        if (fields.size() > 2 && fields[2] == event) rows.push_back(fields);
    }
    return rows;
}

}  // namespace

// After Credit, the success shows at once on a screen of its own, with the
// card receipt's choices; no card number and no PIN are asked.
TEST(CardTerminal, CreditGoesStraightToPaymentSuccess) {
    struct {
        const char *what;
        std::string input;
        std::string after;  // what follows the screen
    } cases[] = {
        {"back to the main menu", cardsale + "2\n3\n", mainmenu()},
        {"another item", cardsale + "1\n0\n3\n", CLS + "=> 0. Main Menu "},
        {"a wrong answer first", cardsale + "x\n5\n2\n3\n",
         "\n\n\t\t\t\tPlease Choice from list : \n\n\t\t\t\tPlease Choice from list : " + mainmenu()},
        // The rest of the payment method's line is dropped, as the cash
        // receipt drops it.
        {"typed ahead on the method's line", "1\n1\n1\n1\n2 1\n2\n3\n", mainmenu()},
    };
    for (auto &k : cases) {
        terminalsession run(k.input);
        run.play();
        std::string out = run.scr.text();
        EXPECT_NE(out.find(terminalscreen + k.after), std::string::npos) << k.what << "\n" << out;
        EXPECT_EQ(out.find("Card No"), std::string::npos) << k.what;
        EXPECT_EQ(out.find("Card Pin"), std::string::npos) << k.what;
        ASSERT_EQ(cardcount(run.s.led), 1) << k.what;
        EXPECT_EQ(run.s.led.cards[0].card, "terminal") << k.what;
        EXPECT_EQ(run.s.led.cards[0].amount, 72083) << k.what;
        ASSERT_EQ(ordercount(run.s.led), 1) << k.what;
        EXPECT_EQ(run.s.led.orders[0].card, 0) << k.what;
        EXPECT_EQ(run.s.led.totalcash, 72083) << k.what;
        EXPECT_EQ(findfood(run.s.cat, 1)->quantity, 7) << k.what;
        EXPECT_EQ(run.status, 1) << k.what;
    }
    // No pause on the way, as on the card receipt.
    terminalsession on(cardsale + "2\n3\n");
    session off("1\n1\n1\n1\n2\n777\n4321\n2\n3\n");
    on.play();
    off.play();
    EXPECT_EQ(on.scr.pauses, off.scr.pauses);
}

// The PIN's hidden read is never reached: nothing is hidden at all, and
// the sale is done. With the setting off the same sale hides one read.
TEST(CardTerminal, NoPinIsRead) {
    struct {
        bool terminal;
        std::string input;
        int hidden;
    } cases[] = {
        {true, cardsale + "2\n3\n", 0},
        {false, "1\n1\n1\n1\n2\n777\n4321\n2\n3\n", 1},
    };
    for (auto &k : cases) {
        session run(k.input);
        run.s.cardterminal = k.terminal;
        int hidden = 0;
        run.scr.c.secrecy = [&hidden](bool hide) { hidden += hide; };
        run.play();
        EXPECT_EQ(hidden, k.hidden) << k.terminal;
        EXPECT_EQ(cardcount(run.s.led), 1) << k.terminal;
        EXPECT_EQ(run.scr.text().find("Card Pin") == std::string::npos, k.terminal);
    }
}

// Admin choice 2 and the backup show terminal in place of a number, for
// each payment.
TEST(CardTerminal, TheCardListAndTheBackupShowTerminal) {
    terminalsession run(cardsale + "1\n3\n2\n1\n2\n2\n" + "2\n5081936\n2\n7\n0\n3\n");
    run.play();
    std::string out = run.scr.text();
    std::string rule = "------------------------------\n\t\t\t\t";
    EXPECT_NE(out.find(CLS +
                       "\n\n\n\t\t\t\t ____________________________\n\t\t\t\t|   Card NO.   |   Money $   "
                       "|\n\t\t\t\t" +
                       rule + "|  terminal  | 720.83 |\n\t\t\t\t" + rule +
                       "|  terminal  | 140.46 |\n\t\t\t\t" + rule),
              std::string::npos)
        << out;
    EXPECT_EQ(slurp(run.dir.file(backupname())),
              "Total Cash Today : 861.29\r\n\r\n\r\nCard No ------- Money \r\n\r\nterminal ------- 720.83 "
              "\r\nterminal ------- 140.46 \r\n");
}

// The sale row says card with an empty card field, in the chained journal
// and in an older one's own columns alike; a restart, with the setting on
// or off, shows the payment as terminal in the card list.
TEST(CardTerminal, TheJournalRowAndARestart) {
    for (bool older : {false, true}) {
        tempdir dir;
        std::string path = dir.file("j.csv");
        if (older) std::ofstream(path, std::ios::binary) << oldheader;
        {
            terminalsession first(cardsale + "2\n3\n");
            ASSERT_EQ(openjournal(first.s.jr, path), "");
            journalstart(first.s.jr, "1.2.0");
            first.play();
        }
        journalform form = older ? journalform::old : journalform::chained;
        auto sales = rowsof(path, "sale", form);
        ASSERT_EQ(sales.size(), 1u) << older;
        EXPECT_EQ(sales[0][static_cast<std::size_t>(jpayment)], "card") << older;
        EXPECT_EQ(sales[0][static_cast<std::size_t>(jcard)], "") << older;
        EXPECT_EQ(sales[0][static_cast<std::size_t>(jamount)], "720.83") << older;
        EXPECT_EQ(sales[0][static_cast<std::size_t>(jstock)], "7") << older;

        session second("2\n5081936\n2\n0\n3\n");
        ASSERT_EQ(openjournal(second.s.jr, path), "");
        second.play();
        ASSERT_EQ(cardcount(second.s.led), 1) << older;
        EXPECT_EQ(second.s.led.cards[0].card, "terminal") << older;
        EXPECT_NE(second.scr.text().find("|  terminal  | 720.83 |\n"), std::string::npos) << older;
        EXPECT_EQ(second.s.led.totalcash, 72083) << older;
    }
}

// The report's card payments show terminal in the card's column, beside a
// card whose last digits were written, each line as wide as before.
TEST(CardTerminal, TheReportsCardLine) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    std::ofstream(path, std::ios::binary)
        << oldheader << "2024-05-01T08:00:00.000+00:00,00000000000000aa,start,,,,,,,,1.2.0\n"
        << "2024-05-01T08:05:00.000+00:00,00000000000000aa,sale,1,Cookies,1,720.83,card,,7,\n"
        << "2024-05-01T08:06:00.000+00:00,00000000000000aa,sale,3,Brownies   ,2,140.46,card,4567,44,\n";
    std::string out, err;
    ASSERT_EQ(dayreport(path, "2024-05-01", out, err), 0) << err;
    EXPECT_NE(out.find("\n  08:05  terminal            720.83\n  08:06  ****4567            140.46\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Card         2 sale(s)      861.29"), std::string::npos) << out;
}
