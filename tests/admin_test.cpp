#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "faults.h"
#include "harness.h"
#include "memory.h"

using namespace ovenlark;
using namespace ovenlark::testing;

// Begins with CLS, and the test of the locked panel relies on that: it cuts off CLS.size()
// characters to put its own line between the clearing and the login text.
static const std::string login =
    CLS + "\n\n\n\n\n\n\n\t\t\t\t1. Main Menu\n\n\tPlease Enter Password or ( 1 to Back in Main Menu ) : ";
static const std::string wrong = "\n\n\t\t\t\tPlease Enter Correct Choice";
// Matched as one whole string, so changing an entry, a tab or a blank line on the real menu fails
// the tests that look for it here.
static const std::string menu = CLS +
                                "\n\n\n\t\t\t\t>>>> Admin Panel <<<<   \n\n"
                                "\t\t\t\t 1. Total Cash Today \n\n"
                                "\t\t\t\t 2. View Card Pay \n\n"
                                "\t\t\t\t 3. Add Bakery Item \n\n"
                                "\t\t\t\t 4. Delete Item \n\n"
                                "\t\t\t\t 5. Instant Item List \n\n"
                                "\t\t\t\t 6. Item Counter \n\n"
                                "\t\t\t\t 7. Backup System\n\n"
                                "\t\t\t\t 8. Instant Order Preview\n\n"
                                "\t\t\t\t 0. Main Menu \n\n"
                                "Enter Your From 1-0: ";
// Closes the item list and the order preview; the program then waits for an answer before it draws
// the admin menu again.
static const std::string back = "\n\n\t\t\t\t1. <-- back  \n\n\t\t\t\t\t";

// The output of one admin screen: what follows the first menu and
// precedes the menu drawn again after it.
static std::string afteropening(session &run) {
    // The text exists only after the run. A session passed in here must not have been played yet,
    // and its pauses and data can be examined after the call.
    run.play();
    std::string out = run.scr.text();
    std::size_t from = out.find(menu);
    EXPECT_NE(from, std::string::npos);
    from += menu.size();
    // Searching from the end of the first menu finds its second drawing. When no second one
    // follows, the rest of the output is returned.
    std::size_t to = out.find(menu, from);
    return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

TEST(Login, WrongThenBackToTheMainMenu) {
    // A script holds one answer per line: 2 at the main menu opens the login, 42 is a wrong
    // password, 1 goes back, and 3 at the main menu is the last line, as in the other session
    // scripts here.
    session run("2\n42\n1\n3\n");
    run.play();
    std::string out = run.scr.text();
    EXPECT_NE(out.find(mainmenu() + login + wrong + login + mainmenu()), std::string::npos);
    // The script never types the configured password, so finding it in the output would mean that
    // the program itself had printed it.
    EXPECT_EQ(out.find("5081936"), std::string::npos);
}

TEST(Login, TheRightPasswordOpensTheMenu) {
    session run("2\n5081936\n0\n3\n");
    run.play();
    std::string out = run.scr.text();
    EXPECT_NE(out.find(login + menu + mainmenu()), std::string::npos);
    // Login, then the eight entries and the prompt, 250 ms each.
    std::vector<int> p = run.scr.pauses;
    // Two 250s after the 300 single out the login that leads into the menu. The ten values from
    // there are then compared in full: one 300 and nine 250s.
    std::vector<int> opening{300, 250, 250};
    auto at = std::search(p.begin(), p.end(), opening.begin(), opening.end());
    ASSERT_NE(at, p.end());
    EXPECT_EQ(std::vector<int>(at, at + 10),
              (std::vector<int>{300, 250, 250, 250, 250, 250, 250, 250, 250, 250}));
}

// Echo goes off as the login screen opens, before its pause, and comes
// back once it is left; the same for the PIN, from before its prompt.
TEST(Login, InputIsHiddenFromTheScreensOpening) {
    // One wrong password, the right one, back to the main menu, then an order of one item of
    // serial 1 paid by card 777 with PIN 4321, and no further order.
    session run("2\n7\n5081936\n0\n1\n1\n1\n1\n2\n777\n4321\n2\n3\n");
    std::vector<std::string> events;
    // Only these two lengths are recorded, which keeps the many menu pauses out of the list. No
    // 2000 is expected, so one that did occur would fail the comparison.
    run.scr.c.pauser = [&events](int ms) {
        if (ms == 300 || ms == 2000) events.push_back(std::to_string(ms));
    };
    run.scr.c.secrecy = [&events, &run](bool hide) {
        events.push_back(hide ? "hide" : "show");
        if (hide) {
            // When input is hidden the prompt must not have been put out yet, or a fast typist
            // could see the first characters of the answer.
            EXPECT_EQ(run.scr.c.out.find("Password"), std::string::npos);
        }
    };
    run.play();
    // The first 300 comes before the login. The next two belong to its two drawings, and a single
    // hide covers both: echo does not come back between a wrong try and the next one. The last
    // pair is the PIN.
    EXPECT_EQ(events, (std::vector<std::string>{"300", "hide", "300", "300", "show", "hide", "show"}));
}

TEST(Login, AHashedPasswordOpens) {
    // No numeric password is given, so the hash alone decides. The first try is one too high and
    // counts as wrong; the second has a leading zero and still opens, which shows that the typed
    // number is tested and not its exact characters.
    session run("2\n5081937\n05081936\n0\n3\n", std::nullopt);
    run.s.lock.hash = "$y$j9T$J/x4fV2rrw9boGqwsJJ7B.$x.lGsiroTcbUYcaEE7hDjk8olVErZfw0mXh/q3tpWDD";
    run.play();
    std::string out = run.scr.text();
    EXPECT_EQ(occurrences(out, wrong), 1);
    EXPECT_NE(out.find(">>>> Admin Panel <<<<"), std::string::npos);
    // A hash counts as a configured password, so the notice of the locked panel must not appear.
    EXPECT_EQ(out.find("No admin password"), std::string::npos);
}

// Short of memory, the hash cannot be computed: the panel stays shut for
// that try, the password is not called wrong, and one line on standard
// error, short enough to open a screen as one line, says why. 1 still
// goes back.
TEST(Login, AHashShortOfMemoryKeepsThePanelShut) {
    tempdir dir;
    std::string screens = dir.file("screens"), errors = dir.file("errors");
    // The body hands its results back through two files and a return code instead of captured
    // variables. Standard error is redirected before the session starts, and a failure to do so
    // returns 2, which stops the test before either file is read.
    int status = shortofmemory([&] {
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(err, 2) < 0) return 2;
        session run("2\n5081936\n1\n3\n", std::nullopt);
        run.s.lock.hash = "$y$j9T$J/x4fV2rrw9boGqwsJJ7B.$x.lGsiroTcbUYcaEE7hDjk8olVErZfw0mXh/q3tpWDD";
        run.play();
        std::ofstream(screens) << run.scr.text();
        return 0;
    });
    ASSERT_EQ(status, 0);
    std::stringstream out, err;
    out << std::ifstream(screens).rdbuf();
    err << std::ifstream(errors).rdbuf();
    EXPECT_EQ(occurrences(out.str(), wrong), 0);
    // Drawn once on entry and once more after the try that could not be tested, so the user may
    // type again or go back.
    EXPECT_EQ(occurrences(out.str(), login), 2);
    EXPECT_EQ(out.str().find(">>>> Admin Panel"), std::string::npos);
    EXPECT_NE(out.str().find("www.ovenlark.example"), std::string::npos);
    std::string line = err.str();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_NE(line.find("ovenlark: out of memory"), std::string::npos) << line;
    // The size includes the newline, which leaves at most 88 characters of text.
    EXPECT_LE(line.size(), 89u) << line;
}

TEST(Login, ThePasswordIsTestedBeforeOne) {
    // The second argument sets the password to 1, the same number that normally leads back.
    // Testing for the way back first would make such a panel impossible to open.
    session run("2\n1\n0\n3\n", 1);
    run.play();
    EXPECT_NE(run.scr.text().find(login + menu), std::string::npos);
}

TEST(Login, NoNumberOrOutOfRangeIsAWrongPassword) {
    // 5081936 + 2^32 would wrap to the password in 32 bits.
    for (const char *typed : {"abc", "4299049232", "-", "5081936x"}) {
        // A correct login comes first, so the menu stands in the output and the second login can
        // be found after it. When the second try opens as well, the remaining 1 and 3 are read by
        // the admin menu, and the input runs out there.
        session run("2\n5081936\n0\n2\n" + std::string(typed) + "\n1\n3\n");
        run.play();
        std::string out = run.scr.text();
        // Without the start position this would find the first login, whose menu would make every
        // try look as if it had opened.
        std::size_t second = out.find(login, out.find(menu));
        ASSERT_NE(second, std::string::npos) << typed;
        bool opened = out.find(menu, second) != std::string::npos;
        if (std::string(typed) == "5081936x") {
            EXPECT_TRUE(opened);  // the digits are the password; the x goes to the menu's discard
        } else {
            EXPECT_FALSE(opened) << typed;
            EXPECT_NE(out.find(login + wrong + login + mainmenu(), second), std::string::npos) << typed;
        }
    }
}

TEST(Login, WithNoPasswordConfiguredThePanelStaysLocked) {
    // Neither a number nor a hash is set, so even the password the other tests use is refused and
    // 1 is the only way on.
    session run("2\n5081936\n1\n3\n", std::nullopt);
    run.play();
    std::string out = run.scr.text();
    // The notice stands between the clearing of the screen and the login text. It is expected on
    // both drawings, not just on the first.
    std::string locked =
        CLS + "No admin password is configured, so the panel stays locked.\n" + login.substr(CLS.size());
    EXPECT_NE(out.find(locked + wrong + locked + mainmenu()), std::string::npos);
    EXPECT_EQ(out.find(menu), std::string::npos);
}

TEST(AdminMenu, WrongChoices) {
    for (const char *choice : {"9", "-1", "abc"}) {
        // 9 lies just above the highest entry, -1 just below the lowest, and abc is no number. All
        // three give the same message, a pause of 500 ms and the menu again.
        session run("2\n5081936\n" + std::string(choice) + "\n0\n3\n");
        EXPECT_EQ(afteropening(run), "\n\n\t\t\t\tPlease Select From List :  ") << choice;
        EXPECT_NE(std::find(run.scr.pauses.begin(), run.scr.pauses.end(), 500), run.scr.pauses.end());
    }
}

TEST(AdminMenu, TotalCashBeforeAndAfterASale) {
    session before("2\n5081936\n1\n0\n3\n");
    EXPECT_EQ(afteropening(before), CLS + "\n\n\n\n\n\n\n\t\t\t\tTodays Total Cash : 0.00  \n");
    // The sale takes place before the login, so the first menu in the output is still the one this
    // total follows: 2 of serial 3, confirmed, paid in cash, no further order. The two come to
    // 140.46.
    session after("1\n3\n2\n1\n1\n2\n2\n5081936\n1\n0\n3\n");
    EXPECT_EQ(afteropening(after), CLS + "\n\n\n\n\n\n\n\t\t\t\tTodays Total Cash : 140.46  \n");
}

TEST(AdminMenu, CardPaymentTable) {
    // Two card sales before the login: one of serial 1 on card 777 for 720.83, then two of serial
    // 3 on card -12 for 140.46. A negative card number is taken as typed, and the rows keep the
    // order of payment.
    session run("1\n1\n1\n1\n2\n777\n1\n1\n3\n2\n1\n2\n-12\n5\n2\n2\n5081936\n2\n0\n3\n");
    std::string rule = "------------------------------\n\t\t\t\t";
    EXPECT_EQ(
        afteropening(run),
        CLS +
            "\n\n\n\t\t\t\t ____________________________\n\t\t\t\t|   Card NO.   |   Money $   |\n\t\t\t\t" +
            rule + "|  777  | 720.83 |\n\t\t\t\t" + rule + "|  -12  | 140.46 |\n\t\t\t\t" + rule);
    // A row every 150 ms, then the table stays for two pauses of 1500 ms.
    std::vector<int> p = run.scr.pauses, table{250, 150, 150, 1500, 1500, 250};
    // The menu's 250 at either end closes the sequence off, so there must be exactly two row
    // pauses for the two payments.
    EXPECT_NE(std::search(p.begin(), p.end(), table.begin(), table.end()), p.end());
}

// Every figure of the panel adds the cents that each confirmation showed:
// 1,500 card sales at 70.23 are 105345.00 (not the 105345.01 of the exact
// products), two at 0.125 are 0.26 (each shown as 0.13), in choice 1, the
// card list and the backup alike.
TEST(AdminMenu, EveryFigureAddsTheConfirmedCents) {
    struct {
        const char *price, *each;
        int sales;
        const char *total;
    } cases[] = {{"70.23", "70.23", 1500, "105345.00"}, {"0.125", "0.13", 2, "0.26"}};
    for (auto &k : cases) {
        std::string input = "2\n5081936\n3\nBig\n5000\n10\n" + std::string(k.price) + "\n0\n1\n";
        for (int i = 0; i < k.sales; ++i) input += "10\n1\n1\n2\n5\n1\n1\n";
        session run(input + "0\n2\n5081936\n1\n2\n7\n0\n3\n");
        run.play();
        std::string out = run.scr.text(), row = std::string("|  5  | ") + k.each + " |";
        EXPECT_NE(out.find(std::string("its price is ") + k.each + " \n"), std::string::npos) << k.price;
        EXPECT_NE(out.find(std::string("Todays Total Cash : ") + k.total + "  \n"), std::string::npos)
            << k.price;
        long rows = 0;
        for (std::size_t at = out.find(row); at != std::string::npos; at = out.find(row, at + 1)) ++rows;
        EXPECT_EQ(rows, k.sales) << k.price;
        EXPECT_EQ(slurp(run.dir.file(backupname())).substr(0, 19 + std::strlen(k.total) + 2),
                  std::string("Total Cash Today : ") + k.total + "\r\n")
            << k.price;
    }
}

TEST(AdminMenu, NoCardHistory) {
    session run("2\n5081936\n2\n0\n3\n");
    EXPECT_EQ(afteropening(run), CLS + "\n\n\n\n\n\n\n\t\t\t\tNo Card History\n");
}

TEST(AdminMenu, ItemCounterCountsToNine) {
    session run("2\n5081936\n6\n0\n3\n");
    // The seeded catalogue holds nine items. Each count is followed by its own clearing, and the
    // total clears once more, so two clearings meet after the ninth.
    std::string expected = CLS;
    for (int i = 1; i <= 9; ++i)
        expected += "\n\n\n\n\n\n\n\t\t\t\tItem Counting  " + std::to_string(i) + " " + CLS;
    expected += CLS + "\n\n\n\n\n\n\n\t\t\t\tTotal Item Item is --> 9  \n";
    EXPECT_EQ(afteropening(run), expected);
}

TEST(AdminMenu, InstantItemListWaitsForAnyAnswer) {
    // The answer is not even a number, yet it leads back to the menu like any other.
    session run("2\n5081936\n5\nwhatever\n0\n3\n");
    EXPECT_EQ(afteropening(run), CLS + seedtable() + back);
}

TEST(AdminMenu, OrderPreviewAfterADeletionAndALaterSale) {
    // Sell 2 of serial 3 and 1 of serial 9, delete 9, sell 1 more of 3.
    session run(
        "1\n3\n2\n1\n1\n1\n9\n1\n1\n1\n2\n"
        "2\n5081936\n4\n9\n0\n"
        "1\n3\n1\n1\n1\n2\n"
        "2\n5081936\n8\n1\n0\n3\n");
    // Played directly instead of through afteropening, because the first menu here belongs to the
    // visit that deletes the item, while the preview comes on the second visit.
    run.play();
    std::string out = run.scr.text();
    std::string heading = CLS +
                          "\n\n\t\t\n\t\t______________________________________________________ "
                          "\n\t\t|  Order No.  |   Item Name   |  Quantity |  In Stock |"
                          "\n\t\t------------------------------------------------------";
    // The deleted item's sale was order 2. Its row is gone, but the others keep their numbers, so
    // 1 is followed by 3. Stock is the present amount and not that at the time of each sale: both
    // rows show 43, which is 46 less the 2 and the 1 sold.
    std::string rows = "\n\t\t|     1      |    Brownies     |     2     |     43     |\n\t\t" + RULE55 +
                       "\n\t\t|     3      |    Brownies     |     1     |     43     |\n\t\t" + RULE55;
    EXPECT_NE(out.find(heading + rows + back + menu), std::string::npos);
}

TEST(AdminMenu, OrderPreviewWithNoOrders) {
    // With no orders the way back follows the heading at once, with no row and no message in
    // between.
    session run("2\n5081936\n8\n1\n0\n3\n");
    EXPECT_EQ(afteropening(run), CLS +
                                     "\n\n\t\t\n\t\t______________________________________________________ "
                                     "\n\t\t|  Order No.  |   Item Name   |  Quantity |  In Stock |"
                                     "\n\t\t------------------------------------------------------" +
                                     back);
}

TEST(AddItem, MuffinsGoLast) {
    // After the item is added, 5 opens the list and the first 0 answers its prompt; the second 0
    // leaves the admin menu.
    session run("2\n5081936\n3\nMuffins\n10\n10\n5.25\n5\n0\n0\n3\n");
    std::string out = afteropening(run);
    EXPECT_EQ(out,
              CLS +
                  "\n\n\n\t\t\t\t Enter Bakery Item Name :  "
                  "\n\n\t\t\t\t Enter Item Quantity :  "
                  "\n\n\t\t\t\t Enter Item Serial :  "
                  "\n\n\t\t\t\t Enter Item Price :  "
                  "\n\n\t\t\t\tSubmitting your data . . . .\n\n\t\t\t\tAdding Item  Successfull.......\n");
    EXPECT_NE(
        run.scr.text().find(seedtable() + "\n\t\t|     10      |    Muffins  |    5.25   |    10    |\n\t\t" +
                            RULE55 + back),
        std::string::npos);
    // Here head is not the start of the list: it still points at the last seeded item, the new one
    // hangs behind it, and that one ends the list. Walks over the whole catalogue start from list
    // instead.
    EXPECT_EQ(run.s.cat.head->next->serial, 10);
    EXPECT_EQ(run.s.cat.head->next->next, nullptr);
}

TEST(AddItem, SerialClashWithTwoNumbersOnOneLine) {
    // Serial 5 is taken, so it is refused, and the 12 left on the same line answers the repeated
    // prompt without another line being read. The double space in the name has to survive.
    session run("2\n5081936\n3\nRye  loaf\n4\n5 12\n1.5\n0\n3\n");
    std::string out = afteropening(run);
    EXPECT_NE(out.find("Serial :  " + CLS +
                       "\n\n\n\n\n\t\t\t Bakery Item Serial Already Exist, Please Re-Enter  "
                       "\n\n\t\t\t\t Enter Item Serial :  \n\n\t\t\t\t Enter Item Price :  "),
              std::string::npos);
    node *n = findfood(run.s.cat, 12);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->name, "Rye  loaf");
    EXPECT_EQ(n->quantity, 4);
    // 1.5 has an exact float value, so comparing for equality holds; the same goes for -2.5 below.
    EXPECT_EQ(n->price, 1.5f);
    EXPECT_STREQ(findfood(run.s.cat, 5)->name, "Birthday Cakes");
}

TEST(AddItem, OpenChoices) {
    // An empty name asks again; a long name keeps 24 characters; a serial or
    // price line with no number asks again; zero and negatives are taken.
    session run("2\n5081936\n3\n\nAbcdefghijklmnopqrstuvwxyz0123\r\nx\n-4\nnone\n0\nfree\n-2.5\n0\n3\n");
    // Each of the four questions gets one unusable answer and one that is taken: an empty line, x,
    // none and free are the unusable ones. That is why each prompt must appear exactly twice.
    std::string out = afteropening(run);
    EXPECT_EQ(occurrences(out, " Enter Bakery Item Name :  "), 2);
    EXPECT_EQ(occurrences(out, " Enter Item Quantity :  "), 2);
    EXPECT_EQ(occurrences(out, " Enter Item Serial :  "), 2);
    EXPECT_EQ(occurrences(out, " Enter Item Price :  "), 2);
    node *n = findfood(run.s.cat, 0);
    ASSERT_NE(n, nullptr);
    // The typed name has 30 letters and digits before its carriage return; the 24 kept end at x,
    // so the return is cut off with the rest.
    EXPECT_STREQ(n->name, "Abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(n->quantity, -4);
    EXPECT_EQ(n->price, -2.5f);
}

TEST(AddItem, TheRestOfTheQuantityLineIsDropped) {
    // Unlike the serial prompt, which reads on in its line after a clash, the quantity prompt
    // throws away what follows its number. Otherwise 12 would become the serial, and 11 the price.
    session run("2\n5081936\n3\nMuffins\n10 12\n11\n5.25 7\n0\n3\n");
    run.play();
    node *n = findfood(run.s.cat, 11);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->quantity, 10);
    EXPECT_EQ(findfood(run.s.cat, 12), nullptr);
}

TEST(AddItem, ANameLineThatStartsWithANulIsAskedAgain) {
    // The length is given because the text holds a NUL: without it the string would end after the
    // 12 characters in front of it. All 33 have to be counted again when the script changes.
    session run(std::string("2\n5081936\n3\n\0Bun\nRoll\n1\n40\n1\n0\n3\n", 33));
    std::string out = afteropening(run);
    EXPECT_EQ(occurrences(out, " Enter Bakery Item Name :  "), 2);
    ASSERT_NE(findfood(run.s.cat, 40), nullptr);
    EXPECT_STREQ(findfood(run.s.cat, 40)->name, "Roll");
}

// A name is cut at its first NUL and after 24 bytes, back to the start of a
// character that cut would split; then one that holds anything a terminal
// would act on but a tab, or that is not UTF-8, is asked again.
TEST(AddItem, NamesAreCutWholeAndShownAsTyped) {
    const std::string again = "Roll", n20(20, 'n'), n21(21, 'n'), n22(22, 'n'), n23(23, 'n'), n24(24, 'n');
    struct {
        std::string typed, kept;
    } cases[] = {
        {"Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9 ~", "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9 ~"},
        {"\xc2\xa0\xef\xbf\xbd\xf4\x8f\xbf\xbf", "\xc2\xa0\xef\xbf\xbd\xf4\x8f\xbf\xbf"},
        {"Up\x1b[A", again},
        // A tab only moves the cursor: it stays, wherever it stands.
        {"Tab\tbed", "Tab\tbed"},
        {"\tRye\t", "\tRye\t"},
        {"\x0b", again},
        {"\x1f", again},
        {"Rub\x7f", again},
        {"\xc2\x85", again},   // a C1 control, NEL ...
        {"\xc2\x9bH", again},  // ... and a one-byte CSI
        {"\xc2\x80", again},
        {"\xc2\x9f", again},
        // The bidi controls turn the text around them: the first and last
        // embedding or override, and the first and last isolate. Their
        // neighbours are shown as they are.
        {"Rye\xe2\x80\xaa", again},
        {"\xe2\x80\xaeyeR", again},
        {"Rye\xe2\x81\xa6", again},
        {"Rye\xe2\x81\xa9", again},
        {"Rye\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "Rye\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"Bun\xff", again},
        {"\x80", again},              // a continuation with no lead
        {"\xc3", again},              // a lead with no continuation
        {"\xe2\x82", again},          // cut short
        {"\xc0\xaf", again},          // overlong
        {"\xe0\x9f\xbf", again},      // overlong
        {"\xf0\x8f\xbf\xbf", again},  // overlong
        {"\xed\xa0\x80", again},      // a surrogate
        {"\xf4\x90\x80\x80", again},  // past U+10FFFF
        // Only what the cuts keep is judged.
        {std::string("Bun\0\x1b", 5), "Bun"},
        {n24 + "\x1b[A", n24},
        {n23 + "\xc3\xa9", n23},
        {n22 + "\xc3\xa9", n22 + "\xc3\xa9"},
        {n22 + "\xe2\x82\xac", n22},
        {n21 + "\xe2\x82\xac", n21 + "\xe2\x82\xac"},
        {n21 + "\xf0\x9f\x8d\xb0", n21},
        {n22 + "\xf0\x9f\x8d\xb0", n22},
        {n23 + "\xf0\x9f\x8d\xb0", n23},
        {n20 + "\xf0\x9f\x8d\xb0x", n20 + "\xf0\x9f\x8d\xb0"},
    };
    for (auto &k : cases) {
        // A name that is taken makes "Roll" a quantity that is no number,
        // which is asked again.
        session run("2\n5081936\n3\n" + k.typed + "\nRoll\n1\n40\n1\n0\n3\n");
        std::string out = afteropening(run);
        EXPECT_EQ(occurrences(out, " Enter Bakery Item Name :  "), k.kept == again ? 2 : 1) << k.typed;
        ASSERT_NE(findfood(run.s.cat, 40), nullptr) << k.typed;
        EXPECT_EQ(findfood(run.s.cat, 40)->name, k.kept) << k.typed;
    }
}

// The delete dialog on its own, from its prompt to the way back.
TEST(DeleteItem, MessagesAndPauses) {
    const std::string prompt = CLS + "\n\n\n\n\n\n\n\t\tEnter Serial No of the Item To Delete : ";
    auto deleting = [](int serial) {
        return CLS + "\n\n\n\n\t\t\tDeleting Item " + std::to_string(serial) +
               "  . . . .\n\n\n\n\t\t\tDeleted Successfully \n";
    };
    // The four 400s go with the deleting line, and the 500 follows the removal.
    const std::vector<int> removal{400, 400, 400, 400, 500};
    // The seeded list starts 5, 6, 1, 2, and the expected remainders follow from that: deleting 5
    // leaves 6 and 1 in front, deleting 1 leaves 5, 6 and 2. An empty catalogue is reported after
    // one answer, while a missing serial in a filled one is asked for again.
    struct {
        const char *what;
        bool seeded;
        const char *input;
        std::string shown;
        std::vector<int> pauses;
        std::vector<int> first;  // the first items left
    } cases[] = {
        {"the first item", true, "5\n", prompt + deleting(5), removal, {6, 1}},
        {"one in the middle", true, "1\n", prompt + deleting(1), removal, {5, 6, 2}},
        {"a missing serial, then one there",
         true,
         "42\n9\n",
         prompt + "\n\n\t\tPlease Enter Correct Number :  " + deleting(9),
         {500, 400, 400, 400, 400, 500},
         {5, 6, 1}},
        {"nothing left to delete", false, "5\n", prompt + "\n\n\n\n\t\t\tCoffee Item Not Found\n", {500}, {}},
        {"zero, when no item has it", true, "0\n", prompt, {}, {5, 6, 1}},
    };
    for (auto &k : cases) {
        shop s;
        if (k.seeded) seedfood(s.cat);
        screen t(k.input);
        deleteitem(t.c, s);
        EXPECT_EQ(t.text(), k.shown) << k.what;
        EXPECT_EQ(t.pauses, k.pauses) << k.what;
        std::vector<int> first;
        // Walks no further than the number of items the row names, so a row need not list the
        // whole catalogue.
        for (const node *p = s.cat.list; p && first.size() < k.first.size(); p = p->next)
            first.push_back(p->serial);
        EXPECT_EQ(first, k.first) << k.what;
    }
}

TEST(DeleteItem, MissingSerialAsksAgain) {
    // A serial no item has and a word are treated alike: each brings the short prompt, and the
    // screen with the full question is not drawn again.
    session run("2\n5081936\n4\n42\nnine\n9\n0\n3\n");
    std::string out = afteropening(run);
    EXPECT_EQ(occurrences(out, "\n\n\t\tPlease Enter Correct Number :  "), 2);
    EXPECT_EQ(occurrences(out, "Enter Serial No of the Item To Delete : "), 1);
    EXPECT_EQ(findfood(run.s.cat, 9), nullptr);
}

TEST(DeleteItem, ZeroIsTheWayBackUnlessAnItemHasIt) {
    // The first 0 leaves the delete dialog, the second the admin menu. Counted back from the end,
    // the last four pauses come after that menu, and the 18 before them are its two drawings of
    // nine, with nothing from the dialog in between.
    session none("2\n5081936\n4\n0\n0\n3\n");
    EXPECT_EQ(afteropening(none), CLS + "\n\n\n\n\n\n\n\t\tEnter Serial No of the Item To Delete : ");
    EXPECT_EQ(countitem(none.s.cat), 9);
    // No pause: straight back to the menu, whose own pauses follow.
    EXPECT_EQ(std::vector<int>(none.scr.pauses.end() - 22, none.scr.pauses.end() - 4),
              std::vector<int>(18, 250));
    // Adds an item whose serial is 0, then types 0 at the delete prompt. Now the number names an
    // item, so it deletes instead of going back.
    session zero("2\n5081936\n3\nGhost\n1\n0\n1\n4\n0\n0\n3\n");
    zero.play();
    EXPECT_NE(zero.scr.text().find("Deleting Item 0 "), std::string::npos);
    EXPECT_EQ(findfood(zero.s.cat, 0), nullptr);
}

TEST(Backup, ContentWithNoCardPayments) {
    ledger led;
    EXPECT_EQ(backupcontent(led), "Total Cash Today : 0.00\r\n\r\n\r\nCard No ------- Money \r\n\r\n");
}

TEST(Backup, NameIsTheBuildDate) {
    std::string name = backupname();
    // Eleven characters of date in the form Mmm dd yyyy, as the compiler's __DATE__ gives it, and
    // four of extension. The name stays the same for one build, so a later backup meets the
    // earlier one's file.
    ASSERT_EQ(name.size(), 15u);
    EXPECT_EQ(name.substr(11), ".txt");
    EXPECT_EQ(name[3], ' ');
    EXPECT_EQ(name[6], ' ');
}

TEST(Backup, TwoCardPaymentsThroughTheScreen) {
    // The same two card sales as in the card table test, followed by a backup.
    session run("1\n1\n1\n1\n2\n777\n1\n1\n3\n2\n1\n2\n-12\n5\n2\n2\n5081936\n7\n0\n3\n");
    std::string out = afteropening(run);
    std::string bar;
    // Eighteen frames, from 15 to 100 percent. The run of blanks grows with the number, rounded up
    // to half of it: 8 at 15 percent, 50 at 100.
    for (int p = 15; p <= 100; p += 5)
        bar += CLS + "\n\n\n\n\n\n\n\t\t\t\t" + std::to_string(p) + " % Backing UP DATA...\n\n\t\t" +
               std::string((p + 1) / 2, ' ');
    EXPECT_EQ(out, bar + "\n\n\t\t\t\tBackup Successfull...");
    // The total is the sum of both payments, 720.83 and 140.46. Lines end in CR LF, so slurp's
    // result is compared with the returns in place.
    EXPECT_EQ(slurp(run.dir.file(backupname())),
              "Total Cash Today : 861.29\r\n\r\n\r\nCard No ------- Money \r\n\r\n777 ------- 720.83 \r\n-12 "
              "------- 140.46 \r\n");
}

TEST(Backup, PausesAddUpToOneSecondThenTheMessage) {
    session run("2\n5081936\n7\n0\n3\n");
    run.play();
    std::vector<int> p = run.scr.pauses;
    // Twenty pauses of 50 ms make the one second; the 1500 after them holds the success message.
    std::vector<int> bar(20, 50);
    bar.push_back(1500);
    EXPECT_NE(std::search(p.begin(), p.end(), bar.begin(), bar.end()), p.end());
}

TEST(Backup, SecondBackupReplacesTheFirst) {
    // The first backup is made with nothing sold, the second after a cash sale of 140.46. A cash
    // sale adds to the total but gives no card line.
    session run("2\n5081936\n7\n0\n1\n3\n2\n1\n1\n2\n2\n5081936\n7\n0\n3\n");
    run.play();
    EXPECT_EQ(slurp(run.dir.file(backupname())),
              "Total Cash Today : 140.46\r\n\r\n\r\nCard No ------- Money \r\n\r\n");
    // One entry means that the second run neither added another file nor left its temporary one
    // behind.
    EXPECT_EQ(entries(run.dir.path), 1u);
}

// The file seam, with one call made to fail.
static ssize_t shortwrite(int fd, const void *p, size_t n) {
    // Really writes up to three bytes but reports 0, so the file holds a piece of the content
    // while the caller sees no progress. That has to count as a failure: retrying would never end.
    return ::write(fd, p, n > 3 ? 3 : n) > 0 ? 0 : -1;
}
// Closes the descriptor for real before it reports failure, so the test leaks none.
static int failclose(int fd) {
    ::close(fd);
    // Set after the real close, which could otherwise overwrite it.
    errno = EIO;
    return -1;
}

TEST(Backup, EveryFailureKeepsTheOldBackupAndShowsError) {
    // Each row starts from the real calls and makes one of them fail.
    struct {
        const char *what;
        // A full set of calls per row, with one replaced, so a failure can come only from the step
        // the row names.
        filecalls fs;
    } cases[] = {
        {"open", with(&filecalls::mkstemp, fails<EACCES, char *>)},
        {"write", with(&filecalls::write, writefails<ENOSPC>)},
        {"short write", with(&filecalls::write, shortwrite)},
        {"sync", with(&filecalls::fsync, fails<EIO, int>)},
        {"close", with(&filecalls::close, failclose)},
        {"rename", with(&filecalls::rename, fails<EXDEV, const char *, const char *>)},
        {"look at the old backup", with(&filecalls::lstat, fails<EACCES, const char *, struct stat *>)},
        {"look at the new file", with(&filecalls::fstat, fails<EIO, int, struct stat *>)},
        {"keep its mode", with(&filecalls::fchmod, fails<EPERM, int, mode_t>)},
    };
    for (auto &k : cases) {
        tempdir dir;
        std::string old = "the last good backup\r\n";
        std::ofstream(dir.file(backupname()), std::ios::binary) << old;
        shop s;
        seedfood(s.cat);
        backupplace place{&k.fs, dir.path};
        screen t;
        backupreport(t.c, s, place);
        std::string out = t.text();
        // The last 12 characters of the output, six of spacing and six of text: nothing may be
        // drawn after the error.
        EXPECT_EQ(out.substr(out.size() - 12), "\n\n\n\t\t\tError!") << k.what;
        EXPECT_EQ(out.find("Successfull"), std::string::npos) << k.what;
        EXPECT_EQ(t.pauses.back(), 500) << k.what;
        // The progress bar runs its full second even when the backup fails; the error then stays
        // for 500 ms.
        EXPECT_EQ(t.paused(), 1000 + 500) << k.what;
        EXPECT_EQ(slurp(dir.file(backupname())), old) << k.what;
        // Only the old backup may remain, so the temporary file has to be removed after a failure
        // at whatever step.
        EXPECT_EQ(entries(dir.path), 1u) << k.what;
    }
}

// What may sit at the backup's name, and what a backup does with it. A
// backup holds card numbers: a new one is private, an old one keeps its mode,
// owner and group, one that is read-only on purpose stays as it is, and
// nothing is written through a link or into anything but a regular file.
// Another user's backup is never taken over in a sticky folder that others
// can write, where anyone may plant one.
// What sits at the backup's name before the backup.
namespace at {
// The namespace keeps link apart from the function of that name in unistd.h.
enum kind { nothing, regular, link, fifo, folder };
}
// Serves as a group id too, for files and folders given to another group.
const uid_t nobody = 65534;
struct filecase {
    const char *what;
    at::kind at;
    mode_t mode;    // of the old backup
    uid_t owner;    // of the old backup; another than 0 needs root
    mode_t folder;  // when not 0, the folder's mode, its group nobody's; needs root
    // Decides which checks run: a replaced file must hold new content, while a refused one must
    // still be the very same file. The mode after it is what lstat reports, and for a symbolic
    // link that is 0777 on Linux, whatever its target has.
    bool replaced;
    mode_t after;
};

static void backupover(const filecase &k) {
    SCOPED_TRACE(k.what);
    tempdir dir;
    if (k.folder) {
        ASSERT_EQ(chown(dir.path.c_str(), 0, nobody), 0);
        ASSERT_EQ(chmod(dir.path.c_str(), k.folder), 0);
    }
    std::string file = dir.file(backupname());
    std::string linked = dir.file("elsewhere");
    // An owner of 0 in a row stands for whoever runs the test, so those rows work without root.
    uid_t owner = k.owner ? k.owner : geteuid();
    gid_t group = k.owner ? nobody : getegid();
    switch (k.at) {
        case at::nothing:
            break;
        case at::regular:
            std::ofstream(file) << "old";
            // The mode is set once the content is in place, since a file of mode 0444 could not be
            // opened for writing by an ordinary user.
            ASSERT_EQ(chmod(file.c_str(), k.mode), 0);
            if (geteuid() == 0) {
                ASSERT_EQ(chown(file.c_str(), owner, group), 0);
            }
            break;
        case at::link:
            std::ofstream(linked) << "old";
            ASSERT_EQ(chmod(linked.c_str(), k.mode), 0);
            ASSERT_EQ(::symlink(linked.c_str(), file.c_str()), 0);
            break;
        case at::fifo:
            ASSERT_EQ(mkfifo(file.c_str(), k.mode), 0);
            break;
        case at::folder:
            ASSERT_EQ(mkdir(file.c_str(), k.mode), 0);
            break;
    }
    // Read later only in rows that expect a refusal. A row with nothing at the name leaves it
    // unset, so such a row has to expect a new backup.
    struct stat before;
    lstat(file.c_str(), &before);
    shop s;
    // Kept in a folder of its own, because the entries of the backup's folder are counted at the
    // end.
    tempdir logs;  // the journal, for the reason a refusal gives
    ASSERT_EQ(openjournal(s.jr, logs.file("j.csv")), "");
    backupplace place{&systemfiles(), dir.path};
    screen t;
    // A fixed mask makes the expected modes independent of the caller's. It also tells the cases
    // apart: a file created as 0666 under 022 would come out as 0644, so keeping 0666 takes a
    // change of mode afterwards.
    mode_t mask = umask(022);
    backupreport(t.c, s, place);
    umask(mask);
    closejournal(s.jr);
    std::string journal = slurp(logs.file("j.csv"));
    if (k.at == at::link) {
        EXPECT_NE(journal.find(",error: the old backup's name is a symbolic link,"), std::string::npos)
            << journal;
    }
    if (k.at == at::fifo || k.at == at::folder) {
        EXPECT_NE(journal.find(",error: the old backup is not a regular file,"), std::string::npos)
            << journal;
    }
    EXPECT_EQ(t.text().find("Error!") == std::string::npos, k.replaced) << k.what;
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0) << k.what;
    EXPECT_EQ(st.st_mode & 07777, k.after) << k.what;
    if (k.replaced) {
        EXPECT_TRUE(S_ISREG(st.st_mode)) << k.what;
        EXPECT_NE(slurp(file), "old") << k.what;
        EXPECT_EQ(st.st_uid, owner) << k.what;
        // A new file may take the group of a setgid folder, so the group is checked only where an
        // old backup had one to keep.
        if (k.at == at::regular) {
            EXPECT_EQ(st.st_gid, group) << k.what;
        }
    } else {
        // The same inode shows that the entry was left alone and not recreated with the same look.
        EXPECT_EQ(st.st_ino, before.st_ino) << k.what;
        EXPECT_EQ(st.st_mode, before.st_mode) << k.what;
    }
    if (k.at == at::regular && !k.replaced) {
        EXPECT_EQ(slurp(file), "old") << k.what;
    }
    if (k.at == at::link) {
        // The link itself being intact is not enough: writing through it would change the file it
        // points to.
        EXPECT_EQ(slurp(linked), "old") << k.what;
        struct stat target;
        ASSERT_EQ(stat(linked.c_str(), &target), 0);
        EXPECT_EQ(target.st_mode & 07777, k.mode) << k.what;
    }
    // A link brings its target along in the same folder, which makes two entries; otherwise only
    // the backup's own name may be there.
    EXPECT_EQ(entries(dir.path), k.at == at::link ? 2u : 1u) << "a file was left";
}

TEST(Backup, TheFileCases) {
    // The read-only row expects a refusal even when root runs it, whom the mode would not stop
    // from writing, so the mode bits themselves have to be looked at.
    for (const filecase &k : {
             filecase{"no backup yet", at::nothing, 0, 0, 0, true, 0600},
             filecase{"0640", at::regular, 0640, 0, 0, true, 0640},
             filecase{"0666", at::regular, 0666, 0, 0, true, 0666},
             filecase{"read-only", at::regular, 0444, 0, 0, false, 0444},
             filecase{"a at::link to a file", at::link, 0644, 0, 0, false, 0777},
             filecase{"a fifo", at::fifo, 0600, 0, 0, false, 0600},
             filecase{"a folder", at::folder, 0700, 0, 0, false, 0700},
         })
        backupover(k);
}

TEST(Backup, TheFileCasesOfAnotherOwnerOrGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user or group";
    // Another user's backup is replaced only where neither group nor others may write to the
    // folder, with or without the sticky bit: 0755 and 01755 allow it, while 0777, 0770, 01777 and
    // 01770 do not. The last row shows that one's own backup is replaced even in a folder open to
    // all.
    for (const filecase &k : {
             filecase{"another user's", at::regular, 0640, nobody, 0, true, 0640},
             filecase{"another user's read-only", at::regular, 0400, nobody, 0, false, 0400},
             filecase{"in a setgid folder", at::regular, 0640, 0, 02770, true, 0640},
             filecase{"new in a setgid folder", at::nothing, 0, 0, 02770, true, 0600},
             filecase{"another user's in a sticky folder anyone may write", at::regular, 0666, nobody, 01777,
                      false, 0666},
             filecase{"another user's in a sticky folder its group may write", at::regular, 0640, nobody,
                      01770, false, 0640},
             filecase{"another user's in a sticky folder only root writes", at::regular, 0640, nobody, 01755,
                      true, 0640},
             filecase{"another user's in a folder anyone may write", at::regular, 0640, nobody, 0777, false,
                      0640},
             filecase{"another user's in a folder its group may write", at::regular, 0640, nobody, 0770,
                      false, 0640},
             filecase{"another user's in a folder only root writes", at::regular, 0640, nobody, 0755, true,
                      0640},
             filecase{"your own in a sticky folder anyone may write", at::regular, 0666, 0, 01777, true,
                      0666},
         })
        backupover(k);
}

// What a backup cut short by a crash leaves: the temporary file, with the
// card numbers. The next backup removes those of its own pattern that are
// the user's own regular files of mode 0600 and that no backup is writing;
// it leaves everything else.
TEST(Backup, LeftoversOfACrashAreRemoved) {
    tempdir dir, elsewhere;
    // What follows this prefix has to be exactly six letters or digits. The names planted below
    // miss that by being one short, by being one long or by holding a dash.
    const std::string pattern = "." + backupname() + ".";
    auto plant = [&](const std::string &name, mode_t mode) {
        std::ofstream(dir.file(name)) << "1234567812345678";
        chmod(dir.file(name).c_str(), mode);
    };
    plant(pattern + "a1B2c3", 0600);   // removed
    plant(pattern + "Zz9Yy8", 0600);   // removed
    plant(pattern + "a1B2c4", 0644);   // another mode
    plant(pattern + "a1B2c5", 0600);   // being written: locked
    plant(pattern + "a1B2c", 0600);    // not the pattern
    plant(pattern + "a1B2c-", 0600);   // not the pattern
    plant(pattern + "a1B2c67", 0600);  // not the pattern
    // Six characters fit at the end here, but an x stands where the pattern has its second dot.
    plant("." + backupname() + "xa1B2c6", 0600);
    std::ofstream(elsewhere.file("target")) << "keep";
    chmod(elsewhere.file("target").c_str(), 0600);
    // The name fits the pattern and the target is the user's own file of mode 0600, so only its
    // being a link can spare it. Following it would judge, and perhaps remove, the wrong file.
    ASSERT_EQ(symlink(elsewhere.file("target").c_str(), dir.file(pattern + "link00").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file(pattern + "fold00").c_str(), 0700), 0);
    bool root = geteuid() == 0;
    if (root) {
        plant(pattern + "theirs", 0600);
        ASSERT_EQ(chown(dir.file(pattern + "theirs").c_str(), nobody, nobody), 0);
    }
    // A flock lock belongs to the open file and not to the process, so this descriptor can play
    // another backup at work while the test itself runs one. It has to stay open until the report
    // is done, as closing it releases the lock.
    int writer = open(dir.file(pattern + "a1B2c5").c_str(), O_RDONLY);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    shop s;
    backupplace place{&systemfiles(), dir.path};
    screen t;
    backupreport(t.c, s, place);
    close(writer);
    EXPECT_NE(t.text().find("Successfull"), std::string::npos);
    for (const char *gone : {"a1B2c3", "Zz9Yy8"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(pattern + gone))) << gone;
    for (const char *kept : {"a1B2c4", "a1B2c5", "a1B2c", "a1B2c-", "a1B2c67", "fold00"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(pattern + kept))) << kept;
    EXPECT_TRUE(std::filesystem::exists(dir.file("." + backupname() + "xa1B2c6")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(pattern + "link00")));
    EXPECT_EQ(slurp(elsewhere.file("target")), "keep");
    if (root) {
        EXPECT_TRUE(std::filesystem::exists(dir.file(pattern + "theirs")));
    }
    // Six planted files remain, with the link, the folder and the new backup: nine. As root there
    // is also the other user's file.
    EXPECT_EQ(entries(dir.path), root ? 10u : 9u);  // and the backup
}

// While its content is written, the temporary file is locked and of mode
// 0600, whatever the old backup's mode: a crash then leaves a file that the
// next backup knows to remove, and no backup removes one being written.
namespace {
// The replacement for write is a plain function and cannot capture anything, so the test and the
// function share these variables. An empty folder name switches the watching off.
std::string writing;  // the folder of the backup being written
// Stays -1 if no temporary file was ever seen, becomes 1 if it was locked and 0 if it was not. The
// test expects 1, so a write that never met the file fails as well.
int lockedwhilewritten = -1;
mode_t modewhilewritten = 0;
ssize_t watchedwrite(int fd, const void *data, size_t size) {
    struct stat st;
    // Other descriptors can pass through the same call, so only a write to a regular file during a
    // watched backup is looked at.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !writing.empty()) {
        modewhilewritten = st.st_mode & 07777;
        for (const auto &e : std::filesystem::directory_iterator(writing)) {
            std::string name = e.path().filename();
            if (name.rfind("." + backupname() + ".", 0) != 0) continue;
            int other = open(e.path().c_str(), O_RDONLY);
            // Opening the file again gives a lock holder of its own, which the writer's lock shuts
            // out even within one process. LOCK_NB makes the try return at once instead of waiting
            // for a lock that this very write holds up.
            lockedwhilewritten = flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            close(other);
        }
    }
    // Passes the write on unchanged, so the backup finishes as usual and its result can be checked
    // too.
    return ::write(fd, data, size);
}
}  // namespace

TEST(Backup, ItsFileIsLockedAndPrivateWhileItIsWritten) {
    tempdir dir;
    std::ofstream(dir.file(backupname())) << "old";
    // An old mode other than 0600 is needed here: it shows that the temporary file stays private
    // during the write and takes over 0644 only afterwards.
    chmod(dir.file(backupname()).c_str(), 0644);
    writing = dir.path;
    filecalls fs = with(&filecalls::write, watchedwrite);
    shop s;
    backupplace place{&fs, dir.path};
    screen t;
    backupreport(t.c, s, place);
    writing.clear();
    EXPECT_NE(t.text().find("Successfull"), std::string::npos);
    EXPECT_EQ(lockedwhilewritten, 1);
    EXPECT_EQ(modewhilewritten, 0600u);
    struct stat st;
    ASSERT_EQ(stat(dir.file(backupname()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}
