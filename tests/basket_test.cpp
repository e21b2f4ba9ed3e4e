// Several items, one payment; the cash given and the change; numbered
// receipts, in the journal and on a printer that may never read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

#include "app/commands.h"
#include "app/report.h"
#include "app/till.h"
#include "counter/payment.h"
#include "counter/resume.h"
#include "escpos.h"
#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

const std::string M = "\n\n\n\n\n\n\n\t\t\t\t";  // middle1, then pre(4)
const std::string P = "\n\n\t\t\t\t";            // br(2), then pre(4)

// The basket screen with these lines ("Cookies  x 1  720.83") and total.
std::string basketscreen(const std::vector<std::string> &lines, const std::string &total) {
    std::string t = CLS + M + "Your Basket :";
    for (const std::string &l : lines) t += P + l;
    return t + P + "Total : " + total + P + " 1. Add Another Item" + P + " 2. Pay" + P +
           " 3. Empty Basket\nSelect 1-3: ";
}

const std::string cashmethod = P + " 1. Cash " + P + " 2. Credit\nSelect Method Of payment 1-2: ";

// A session on a journal of the newest form, with the receipts set up.
struct till : session {
    std::string path;
    explicit till(const std::string &input, const std::string &journalpath, bool basket = true,
                  bool change = false)
        : session(input), path(journalpath) {
        s.receipts.basket = basket;
        s.receipts.change = change;
        EXPECT_EQ(openjournal(s.jr, path), "");
        journalstart(s.jr, "1.4.0");
    }
};

// The journal's rows of one event, each as its fields.
std::vector<std::vector<std::string>> rowsof(const std::string &path, const std::string &event) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        splitrow(line, fields, newestform);
        if (fields.size() > 2 && fields[2] == event) rows.push_back(fields);
    }
    return rows;
}

const std::string &col(const std::vector<std::string> &row, int column) {
    return row[static_cast<std::size_t>(column)];
}

// Cookies (720.83) and two Coffees (140.46) into the basket.
const std::string twolines = "1\n1\n1\n1\n1\n2\n2\n1\n";

}  // namespace

// The basket lists its lines and total after each confirmation; a wrong
// answer is asked again; paying takes the method as today, for the total.
TEST(Basket, ScreensAndOnePaymentInOneWrite) {
    tempdir dir;
    till run(twolines + "x\n2\n1\n2\n3\n", dir.file("j.csv"));
    run.play();
    std::string out = run.scr.text();
    std::string first = basketscreen({"Cookies  x 1  720.83"}, "720.83");
    std::string second = basketscreen({"Cookies  x 1  720.83", "Coffee    x 2  140.46"}, "861.29");
    EXPECT_NE(out.find("Press 1 to confirm and 2 to back to list :" + first + CLS + "=> 0. Main Menu "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(second + P + "Enter Choice from List : " + cashmethod + CLS + M + "===>THANK YOU<==="),
              std::string::npos)
        << out;
    ASSERT_EQ(ordercount(run.s.led), 2);
    EXPECT_EQ(run.s.led.totalcash, 72083 + 14046);
    EXPECT_EQ(findfood(run.s.cat, 1)->quantity, 7);
    EXPECT_EQ(findfood(run.s.cat, 2)->quantity, 44);
    auto sales = rowsof(run.path, "sale");
    auto pays = rowsof(run.path, "payment");
    ASSERT_EQ(sales.size(), 2u);
    ASSERT_EQ(pays.size(), 1u);
    for (auto &s : sales) EXPECT_EQ(col(s, jreceipt), "1");
    EXPECT_EQ(col(pays[0], jreceipt), "1");
    EXPECT_EQ(col(pays[0], jamount), "861.29");
    EXPECT_EQ(col(pays[0], jpayment), "cash");
    EXPECT_EQ(col(pays[0], jsales), "2");
    EXPECT_EQ(col(pays[0], jgiven), "");
    EXPECT_EQ(run.s.receipts.last, 1);
}

// A card basket is one card payment for its total, in the card list and
// after a restart, which replays the payment row with its sales.
TEST(Basket, ACardBasketIsOneCardPayment) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    {
        till run(twolines + "2\n2\n2\n3\n", path);
        run.s.cardterminal = true;
        run.play();
        ASSERT_EQ(cardcount(run.s.led), 1);
        EXPECT_EQ(run.s.led.cards[0].amount, 86129);
        EXPECT_EQ(run.s.led.cards[0].card, "terminal");
        for (const order &o : run.s.led.orders) EXPECT_EQ(o.card, 0);
    }
    session again("2\n5081936\n2\n0\n3\n");
    ASSERT_EQ(openjournal(again.s.jr, path), "");
    again.play();
    ASSERT_EQ(cardcount(again.s.led), 1);
    EXPECT_EQ(again.s.led.cards[0].amount, 86129);
    EXPECT_EQ(ordercount(again.s.led), 2);
    EXPECT_NE(again.scr.text().find("|  terminal  | 861.29 |\n"), std::string::npos);
    EXPECT_EQ(again.s.receipts.last, 1);
    std::string report, err;
    ASSERT_EQ(dayreport(path, localdate(time(nullptr)), report, err), 0) << err;
    EXPECT_EQ(occurrences(report, "  terminal  "), 1) << report;
    EXPECT_NE(report.find("  terminal            861.29\n"), std::string::npos) << report;
}

// Emptying gives every line back: nothing recorded, nothing written, no
// number used. A quantity the basket already holds is not in stock; 0 at
// the order prompt goes back to the basket, never leaving its lines.
TEST(Basket, EmptyingAndRefusals) {
    tempdir dir;
    // 5 of the 7 ice creams, then 3 more: out of stock; 0 back to the basket.
    till run("1\n7\n5\n1\n1\n7\n3\n0\n3\n0\n1\n9\n1\n1\n2\n1\n2\n3\n", dir.file("j.csv"));
    run.play();
    std::string out = run.scr.text();
    EXPECT_NE(out.find("Out of Stock ! "), std::string::npos);
    EXPECT_NE(out.find("=> 0. Main Menu "), std::string::npos);
    EXPECT_NE(out.find(basketscreen({"Chocolate Ice cream  x 5  2601.45"}, "2601.45") + CLS +
                       "\n\n\n\n\n\n\n\t\t\t" + "Basket Emptied "),
              std::string::npos)
        << out;
    // The emptied lines left nothing; the one paid after has receipt 1.
    EXPECT_EQ(findfood(run.s.cat, 7)->quantity, 7);
    EXPECT_EQ(findfood(run.s.cat, 9)->quantity, 72);
    ASSERT_EQ(ordercount(run.s.led), 1);
    auto sales = rowsof(run.path, "sale");
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(col(sales[0], jserial), "9");
    EXPECT_EQ(col(rowsof(run.path, "payment").at(0), jreceipt), "1");
    // The pauses: the refusal's and the emptying's, 2000 each.
    EXPECT_EQ(occurrences(out, "Basket Emptied "), 1);
}

// With change on, the cash given is asked until it is money and covers
// the total, then the change shows before the thanks; the payment row
// keeps the cash given, and the takings are the total.
TEST(Change, CashGivenAndChange) {
    tempdir dir;
    till run("1\n2\n2\n1\n1\nabc\n100\n150\n2\n3\n", dir.file("j.csv"), false, true);
    run.play();
    std::string out = run.scr.text();
    EXPECT_NE(out.find(cashmethod + CLS + M + "Total : 140.46" + P + "Cash Given : " + P +
                       "Not Money, Cash Given : " + P + "Less than the Total, Cash Given : " + P +
                       "Change : 9.54" + P + "===>THANK YOU<===" + P + "Item Ordered Successfully ..."),
              std::string::npos)
        << out;
    EXPECT_EQ(run.s.led.totalcash, 14046);
    auto pays = rowsof(run.path, "payment");
    ASSERT_EQ(pays.size(), 1u);
    EXPECT_EQ(col(pays[0], jgiven), "150.00");
    EXPECT_EQ(col(pays[0], jamount), "140.46");
    EXPECT_EQ(col(rowsof(run.path, "sale").at(0), jreceipt), "1");
    std::string report, err;
    ASSERT_EQ(dayreport(run.path, localdate(time(nullptr)), report, err), 0) << err;
    EXPECT_NE(report.find("Cash         1 sale(s)      140.46"), std::string::npos) << report;
}

// Numbers run on from the journal's last, across runs; a basket whose
// payment row a power cut took counts none of its lines, is named under
// Problems, and its number is not given again.
TEST(Basket, APowerCutBasketCountsNone) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    { till(twolines + "2\n1\n2\n3\n", path).play(); }
    // Cut right after the sale rows of the second basket.
    { till(twolines + "2\n1\n2\n3\n", path).play(); }
    std::string all = slurp(path);
    std::size_t second = all.rfind(",payment,");
    ASSERT_NE(second, std::string::npos);
    std::size_t cut = all.rfind('\n', second) + 1;
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    std::string report, err;
    // The file ends after them, and then a till's start follows them.
    ASSERT_EQ(dayreport(path, localdate(time(nullptr)), report, err), 0) << err;
    EXPECT_EQ(occurrences(report, "skipped: a sale of receipt 2, whose payment row is missing"), 2) << report;

    session after("0\n3\n");
    after.s.receipts.basket = true;
    ASSERT_EQ(openjournal(after.s.jr, path), "");
    after.play();
    EXPECT_EQ(ordercount(after.s.led), 2);
    EXPECT_EQ(after.s.led.totalcash, 86129);
    EXPECT_EQ(findfood(after.s.cat, 1)->quantity, 7);
    EXPECT_EQ(after.s.receipts.last, 2);
    ASSERT_EQ(dayreport(path, localdate(time(nullptr)), report, err), 0) << err;
    EXPECT_EQ(occurrences(report, "skipped: a sale of receipt 2, whose payment row is missing"), 2) << report;
    EXPECT_NE(report.find("Total                       861.29"), std::string::npos) << report;
}

// An older journal has no columns for receipts: the till refuses to start
// with them set, and says how to carry the journal on.
TEST(Basket, AnOlderJournalIsRefusedAtStart) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    std::ofstream(path, std::ios::binary) << oldheader;
    for (int which = 0; which < 3; ++which) {
        settings set;
        set.journal = path;
        set.basket = which == 0;
        set.change = which == 1;
        if (which == 2) set.printer = dir.file("paper");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(runtill(set), 2) << which;
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("run ovenlark --close --rotate once"), std::string::npos) << err;
    }
}

namespace {

// A sale paid to a printer that fails, run aside: whether it came back
// within the bound, and the journal's rows.
bool sellaside(const std::string &journalpath, const std::string &printer) {
    pid_t child = fork();
    if (child == 0) {
        till run("1\n1\n1\n1\n2\n1\n2\n3\n", journalpath, true);
        run.s.receipts.printer = printer;
        run.play();
        _exit(ordercount(run.s.led) == 1 ? 0 : 1);
    }
    for (int waited = 0; waited < 200; ++waited) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        poll(nullptr, 0, 50);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

}  // namespace

// A printer that never reads (a FIFO with no reader, a stopped terminal)
// never holds the sale: it is journaled and synced, the till goes on to its
// next answers, and a printfail row names the receipt.
TEST(Receipt, APrinterThatNeverReadsHoldsNoSale) {
    tempdir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string pty = ptsname(master);
    int slave = open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    ASSERT_EQ(tcflow(slave, TCOOFF), 0);
    for (const std::string &printer : {fifo, pty}) {
        std::string path = dir.file("j" + std::to_string(printer.size()) + ".csv");
        EXPECT_TRUE(sellaside(path, printer)) << printer;
        auto pays = rowsof(path, "payment");
        ASSERT_EQ(pays.size(), 1u) << printer;
        auto fails = rowsof(path, "printfail");
        ASSERT_EQ(fails.size(), 1u) << printer;
        EXPECT_EQ(col(fails[0], jreceipt), "1");
        std::string report, err;
        ASSERT_EQ(dayreport(path, localdate(time(nullptr)), report, err), 0) << err;
        EXPECT_NE(report.find(": receipt 1 was not printed: "), std::string::npos) << report;
    }
    close(slave);
    close(master);
}

// The receipt on paper: the drawer first for cash, the lines, the change,
// the payment row's witness in text and QR, the cut. A copy from the
// journal is marked DUPLICATE, opens no drawer and is journaled; the
// report counts it.
TEST(Receipt, TheReceiptAndItsDuplicate) {
    tempdir dir;
    std::string paper = dir.file("paper");
    std::ofstream(paper).close();
    till run(twolines + "2\n1\n900\n2\n3\n", dir.file("j.csv"), true, true);
    run.s.receipts.printer = paper;
    run.s.receipts.drawer = true;
    run.s.receipts.shoplines[0] = "Boulangerie du Port";
    run.s.receipts.till = "till-1";
    run.play();
    auto pays = rowsof(run.path, "payment");
    ASSERT_EQ(pays.size(), 1u);
    std::string witness = col(pays[0], jseq) + ":" + col(pays[0], jchain).substr(0, 16);
    std::string printed = decodeescpos(slurp(paper));
    EXPECT_EQ(printed.rfind("[init][drawer 0 25 250][codepage 19]", 0), 0u) << printed;
    for (const std::string &part : {std::string("Boulangerie du Port"), std::string("till-1"),
                                    std::string("Receipt No.                              1"),
                                    std::string("Cash given                          900.00"),
                                    std::string("Change                               38.71"), witness,
                                    "[qr model 2 size 6 level M: " + witness + "]", std::string("[cut]")})
        EXPECT_NE(printed.find(part), std::string::npos) << part << "\n" << printed;

    std::ofstream(paper, std::ios::trunc).close();
    std::string why;
    ASSERT_TRUE(reprintreceipt(run.s, 1, why)) << why;
    std::string copy = decodeescpos(slurp(paper));
    EXPECT_EQ(copy.find("[drawer"), std::string::npos) << copy;
    EXPECT_EQ(occurrences(copy, "*** DUPLICATE ***"), 2) << copy;
    EXPECT_NE(copy.find("Change                               38.71"), std::string::npos) << copy;
    EXPECT_NE(copy.find(witness), std::string::npos) << copy;
    auto copies = rowsof(run.path, "copy");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(col(copies[0], jreceipt), "1");
    EXPECT_FALSE(reprintreceipt(run.s, 2, why));
    EXPECT_EQ(why, "the journal has no receipt 2");
    std::string report, err;
    ASSERT_EQ(dayreport(run.path, localdate(time(nullptr)), report, err), 0) << err;
    EXPECT_NE(report.find("Copies       1 receipt(s) printed again"), std::string::npos) << report;
}
