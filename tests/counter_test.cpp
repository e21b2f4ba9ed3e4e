#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

static const std::string startupbytes = [] {
    // Saves the window title, enters the alternate screen, sets the title and asks for 30 rows by
    // 88 columns. END undoes the first two in reverse, so both strings have to change together.
    std::string s = "\x1b[22;0t\x1b[?1049h\x1b]0;Ovenlark\x07\x1b[8;30;88t";
    // Gives 18 frames, from 15 to 100 in steps of 5. The bar is a run of spaces whose length is
    // the percentage halved and rounded up: 15 gives (15 + 1) / 2 = 8, and 100 gives 50.
    for (int p = 15; p <= 100; p += 5)
        s += CLS + "\n\n\n\n\n\n\n\t\t\t\t" + std::to_string(p) + " % Loading...\n\n\t\t" +
             std::string((p + 1) / 2, ' ');
    s += CLS +
         "\n\n\n\n\n\t\t\t W E L C O M E\n\n\t\t\t\t    T O\n\n\n\t\t\t    V E L D R A N E"
         "\n\n\n\t\t\t\t    M A N A G E M E N T   S Y S T E M" +
         CLS;
    return s;
}();

static const std::string farewell =
    CLS +
    "\n\n\n\n\n\n\n\t\t\tThank You For Using Our System. \n\t\t\tBrought To You By "
    "www.ovenlark.example \n\n\n\n\n\n\n" +
    END;

// Holds the stock figures of the seed table, so it matches a list only while nothing has been
// sold. After a sale, a test has to look for the changed row instead.
static const std::string itemscreen = CLS + "=> 0. Main Menu " + seedtable() + "\n\n\t\t\tPlace Your Order: ";

TEST(Startup, LoadingBarFramesAndPauses) {
    screen t;
    loadingbar(t.c);
    std::string out = t.text();
    // Position 0 proves that nothing is written before the first frame, and the closing CLS that
    // its bar is exactly 8 spaces wide.
    EXPECT_EQ(out.find(CLS + "\n\n\n\n\n\n\n\t\t\t\t15 % Loading...\n\n\t\t        " + CLS), 0u);
    EXPECT_NE(out.find("100 % Loading...\n\n\t\t" + std::string(50, ' ')), std::string::npos);
    EXPECT_EQ(t.paused(), 2000);
    EXPECT_EQ(t.pauses.size(), 20u);
    // Index 7 is the eighth frame, 15 + 7 * 5 = 50. Its second pause at index 8 is a separate
    // entry, which is why the list is longer than the 18 frames.
    EXPECT_EQ(t.pauses[7], 100);  // the frame at 50 stays twice as long
    EXPECT_EQ(t.pauses[8], 100);
}

TEST(Startup, BannerSpellsOneCharacterEvery100ms) {
    screen t;
    pwellcome(t.c);
    // The sum is 37 pauses, the same 37 that the whole-session test adds after the loading bar's
    // 20. A change to the banner's text affects both tests.
    EXPECT_EQ(t.pauses, std::vector<int>(7 + 3 + 9 + 18, 100));
    EXPECT_EQ(t.paused(), 3700);
}

TEST(Session, TypicalCashSaleByteForByte) {
    session run("1\n3\n2\n1\n1\n2\n3\n");
    run.play();
    std::string expected = startupbytes + mainmenu() + itemscreen +
                           "\n\n\t\t\t\tEnter Item Quantity : " + CLS +
                           "\n\n\n\n\n\n\n\t\t\t\tChoice item Brownies     its price is 140.46 \n\n"
                           "\t\t\t\t1. Confirm to buy this \n\n"
                           "\t\t\t\t2. Item List \n\n"
                           "Press 1 to confirm and 2 to back to list :"
                           "\n\n\t\t\t\t 1. Cash \n\n\t\t\t\t 2. Credit\n"
                           "Select Method Of payment 1-2: " +
                           CLS +
                           "\n\n\n\n\n\n\n\t\t\t\t===>THANK YOU<==="
                           "\n\n\t\t\t\tItem Ordered Successfully ..."
                           "\n\n\t\t\t\t1. Wanna Buy Another Delicious ? "
                           "\n\n\t\t\t\t2. Main Menu \n"
                           "\n\n\t\t\t\tSelect: " +
                           mainmenu() + farewell;
    EXPECT_EQ(run.scr.text(), expected);
    EXPECT_EQ(run.status, 1);

    std::vector<int> pauses(20, 100);
    pauses.resize(20 + 37, 100);
    pauses.push_back(300);
    for (int i = 0; i < 3; ++i) pauses.push_back(400);
    pauses.resize(pauses.size() + 9, 100);
    for (int i = 0; i < 3; ++i) pauses.push_back(400);
    pauses.push_back(1000);
    EXPECT_EQ(run.scr.pauses, pauses);

    EXPECT_EQ(run.s.led.totalcash, 14046);
    EXPECT_EQ(ordercount(run.s.led), 1);
    EXPECT_EQ(findfood(run.s.cat, 3)->quantity, 44);
}

TEST(Session, CardSaleByteForByte) {
    session run("1\n1\n1\n1\n2\n777\n4321\n2\n3\n");
    run.play();
    std::string out = run.scr.text();
    std::string card = "Select Method Of payment 1-2: " + CLS +
                       "\n\n\n\n\n\n\n\t\t\t\tEnter Your Card No : "
                       "\n\n\t\tEnter Your Card Pin [we never save your pin]  : "
                       "\n\n\t\t\t\tPayment Success..."
                       "\n\n\t\t\t\t1. Wanna Buy Another Delicious ? "
                       "\n\n\t\t\t\t2. Main Menu \n"
                       "\n\n\t\t\t\tselect: " +
                       mainmenu();
    EXPECT_NE(out.find(card), std::string::npos);
    EXPECT_EQ(out.find("4321"), std::string::npos);
    EXPECT_EQ(cardcount(run.s.led), 1);
    EXPECT_EQ(run.s.led.cards[0].card, "777");
    EXPECT_EQ(run.s.led.cards[0].amount, 72083);
    EXPECT_EQ(ordercount(run.s.led), 1);
    EXPECT_EQ(findfood(run.s.cat, 1)->quantity, 7);
}

TEST(Session, EndOfInputEndsWithStatusOne) {
    // The inputs stop at different prompts: main menu, serial, quantity, confirmation, payment
    // method, card PIN and the admin password. Running out of input has to end the run at any of
    // these rather than repeat the question forever.
    for (const char *input :
         {"", "1\n", "1\n3\n", "1\n3\n2\n", "1\n3\n2\n1\n", "1\n3\n2\n1\n2\n5\n", "2\n"}) {
        session run(input);
        run.play();
        EXPECT_EQ(run.status, 1) << input;
        std::string out = run.scr.text();
        // One line end, then the screen ends.
        EXPECT_EQ(out.substr(out.size() - END.size() - 1), "\n" + END) << input;
    }
}

TEST(MainMenu, WrongChoicesAreCorrected) {
    // 0 and 4 lie just outside the menu's 1 to 3, and the last answer does not fit an int. An
    // overflowing number is thus treated like letters, not cut down to some valid choice.
    for (const char *answer : {"0", "4", "-1", "abc", "99999999999"}) {
        session run(std::string(answer) + "\n3\n");
        run.play();
        std::string out = run.scr.text();
        EXPECT_NE(out.find(mainmenu() + "\n\n\t\t\t\tPlease Enter Correct Choice" + mainmenu() + farewell),
                  std::string::npos)
            << answer;
        // One complaint per wrong line: a second would mean that part of the line was left over
        // and read as another answer.
        EXPECT_EQ(occurrences(out, "Please Enter Correct Choice"), 1) << answer;
    }
}

TEST(MainMenu, DigitsBeforeOtherTextSelect) {
    // The 2 after the 1 has to be dropped with its line. Left over, it would order item 2, and the
    // list would not be followed directly by the main menu.
    session run("1 2\n0\n3 x\n");
    run.play();
    std::string out = run.scr.text();
    EXPECT_NE(out.find(itemscreen + mainmenu() + farewell), std::string::npos);
}

// What the customer types after choosing 1 at the main menu, and what follows.
struct ordercase {
    const char *name;
    const char *input;
    std::string shown;  // a fragment the screen must show
    int orders;
    int cards;
    int serial;  // whose stock is checked
    int stock;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ordercase. Without it, a failure prints the struct's raw bytes.
void PrintTo(const ordercase &k, std::ostream *os) { *os << k.name; }

// The instances register under the suite name Cases/Ordering, apart from the plain TESTs named
// Ordering further down.
class Ordering : public ::testing::TestWithParam<ordercase> {};

TEST_P(Ordering, Dialog) {
    const ordercase &k = GetParam();
    session run(std::string("1\n") + k.input);
    run.play();
    std::string out = run.scr.text();
    // A failure prints only the last 3000 bytes. The size is tested first because the unsigned
    // subtraction would wrap on shorter output.
    EXPECT_NE(out.find(k.shown), std::string::npos) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    EXPECT_EQ(ordercount(run.s.led), k.orders);
    EXPECT_EQ(cardcount(run.s.led), k.cards);
    // The lookup is dereferenced unchecked, so a case has to name a serial in the seed table. An
    // item sold down to 0 is still found.
    EXPECT_EQ(findfood(run.s.cat, k.serial)->quantity, k.stock);
}

// Has to stay below itemscreen: objects at namespace scope in one source file are initialised in
// the order they are defined.
static const std::string listagain = "\n\n\t\t\t\tPlease Choice From List: \n\n" + itemscreen;

// Answers run: serial, quantity, confirmation, payment method, then the receipt question, with
// card number and PIN before it for credit. ExactlyTheStock sells 7 of 7, asks to buy again and is
// refused one more. The TwoAnswers cases show that extra text at the confirmation or payment
// method is dropped with its line. The PIN line differs: what follows the PIN answers the receipt
// question, so "1234 2" returns to the main menu with no further line typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ordering,
    ::testing::Values(
        ordercase{"ZeroLeadsBack", "0\n", ("Place Your Order: " + mainmenu()), 0, 0, 3, 46},
        ordercase{"UnknownSerial", "42\n0\n", listagain, 0, 0, 3, 46},
        ordercase{"LettersAsSerial", "abc\n0\n", listagain, 0, 0, 3, 46},
        ordercase{"HugeSerial", "99999999999\n0\n", listagain, 0, 0, 3, 46},
        ordercase{"ExactlyTheStock", "7\n7\n1\n1\n1\n7\n1\n0\n", "Out of Stock ! ", 1, 0, 7, 0},
        ordercase{"BackAtConfirmation", "3\n2\n2\n0\n", "back to list :\x1b[H", 0, 0, 3, 46},
        ordercase{"WrongConfirmation", "3\n2\n5\nx\n1\n1\n2\n",
                  "to list :\n\n\t\t\t\tEnter Choice from List : \n\n\t\t\t\tEnter Choice from List : "
                  "\n\n\t\t\t\t 1. Cash",
                  1, 0, 3, 44},
        ordercase{"WrongPaymentMethod", "3\n2\n1\n3\n1\n2\n",
                  "1-2: \n\n\t\t\t\tEnter Choice from List : \x1b[H", 1, 0, 3, 44},
        ordercase{"WrongReceiptAnswer", "3\n2\n1\n1\n9\n1\n0\n",
                  "Select: \n\n\t\t\t\tPlease Choice from list : \x1b[H", 1, 0, 3, 44},
        ordercase{"BuyAgainShowsLowerStock", "3\n2\n1\n1\n1\n0\n",
                  "|     3      |    Brownies     |    70.23   |    44    |", 1, 0, 3, 44},
        ordercase{"TwoAnswersAtTheConfirmation", "3\n2\n1 2\n1\n2\n",
                  "1-2: " + CLS + "\n\n\n\n\n\n\n\t\t\t\t===>", 1, 0, 3, 44},
        ordercase{"TwoAnswersAtThePaymentMethod", "1\n1\n1\n2 777\n5\n1234\n2\n",
                  "pin]  : \n\n\t\t\t\tPayment Success...\n\n\t\t\t\t1. Wanna Buy Another Delicious ? "
                  "\n\n\t\t\t\t2. Main Menu \n\n\n\t\t\t\tselect: " +
                      mainmenu(),
                  1, 1, 1, 7},
        ordercase{"PinWithTwoGoesStraightBack", "1\n1\n1\n2\n777\n1234 2\n", ("select: " + mainmenu()), 1, 1,
                  1, 7},
        ordercase{"PinWithOneGoesToTheList", "1\n1\n1\n2\n777\n1234 1\n0\n",
                  "select: " + CLS + "=> 0. Main Menu ", 1, 1, 1, 7},
        ordercase{"CardReceiptLettersAreWrong", "1\n1\n1\n2\n777\n1234 x\n2\n",
                  "select: \n\n\t\t\t\tPlease Choice from list : " /* then waits */, 1, 1, 1, 7},
        ordercase{"CardNumberNotANumberIsAskedAgain", "1\n1\n1\n2\nabc\n99999999999\n777\n1\n2\n",
                  "Enter Your Card No : \x1b[H\x1b[2J\n\n\n\n\n\n\n\t\t\t\tEnter Your Card No : \x1b[H", 1, 1,
                  1, 7},
        // The rest of the card number's line is no PIN, and asks nothing again.
        ordercase{"TheRestOfTheCardLineGoesBeforeThePin", "1\n1\n1\n2\n777 x\n12\n2\n",
                  "Card No : \n\n\t\tEnter Your Card Pin [we never save your pin]  : \n\n\t\t\t\tPayment", 1,
                  1, 1, 7},
        ordercase{"PinNotANumberIsAskedAgain", "1\n1\n1\n2\n777\nxyz\n12\n2\n",
                  "pin]  : \n\n\t\tEnter Your Card Pin [we never save your pin]  : \n\n\t\t\t\tPayment", 1, 1,
                  1, 7}),
    [](const ::testing::TestParamInfo<ordercase> &param) { return std::string(param.param.name); });

TEST(Ordering, CardReceiptUsesUpAWrongLineAndWaits) {
    // Here the wrong answer stands on a line of its own instead of following the PIN. It costs one
    // complaint, and the 2 on the next line is then taken as the real answer.
    session run("1\n1\n1\n1\n2\n777\n1234\nno\n2\n3\n");
    run.play();
    std::string out = run.scr.text();
    EXPECT_NE(out.find("select: \n\n\t\t\t\tPlease Choice from list : " + mainmenu() + farewell),
              std::string::npos);
}

TEST(Ordering, SerialZeroCanNeverBeOrdered) {
    shop s;
    seedfood(s.cat);
    insertend(s.cat, 0, "Ghost", 5, 1.0f);
    // Makes 0 a serial that a lookup would find, with stock to sell, so the result depends on 0
    // being tested first.
    screen t("0\n");
    ordering(t.c, s);  // returns: 0 is the way back, before any lookup
    EXPECT_EQ(t.text().find("Please Choice From List"), std::string::npos);
}

// Zero, then a negative quantity, then the stock, each refused for 2000 ms
// and back to the item list; a negative one would pay the customer. Item 20
// owes stock, so a negative quantity below it would pass the stock test;
// item 21's negative price makes a negative quantity's amount positive.
TEST(Ordering, QuantitiesThatAreRefused) {
    const std::string zero = "Quantity Can not be Zero " + CLS,
                      negative = "Quantity Can not be Negative " + CLS, nostock = "Out of Stock ! ";
    struct {
        const char *serial, *quantity;
        const std::string &shown;
    } cases[] = {
        {"3", "0", zero},     {"3", "many", zero},    {"3", "-3", negative},  {"3", "-2147483648", negative},
        {"7", "8", nostock},  {"20", "0", zero},      {"20", "-4", negative}, {"20", "-6", negative},
        {"20", "1", nostock}, {"21", "-2", negative},
    };
    for (auto &k : cases) {
        shop s;
        seedfood(s.cat);
        insertend(s.cat, 20, "Owed", -5, 1.0f);
        insertend(s.cat, 21, "Refund", 5, -1.0f);
        screen t(std::string(k.serial) + "\n" + k.quantity + "\n0\n");
        ordering(t.c, s);
        std::string out = t.text();
        std::size_t from = out.find("Enter Item Quantity : ");
        ASSERT_NE(from, std::string::npos) << k.quantity;
        from += std::string("Enter Item Quantity : ").size();
        EXPECT_EQ(out.substr(from, out.find("=> 0. Main Menu ", from) - from),
                  CLS + CLS + "\n\n\n\n\n\n\n\t\t\t" + k.shown + CLS)
            << k.serial << " " << k.quantity;
        std::vector<int> pauses(11, 100);
        pauses.push_back(2000);
        pauses.resize(23, 100);
        EXPECT_EQ(t.pauses, pauses) << k.serial << " " << k.quantity;
        EXPECT_EQ(ordercount(s.led), 0);
        EXPECT_EQ(findfood(s.cat, 3)->quantity, 46);
        EXPECT_EQ(findfood(s.cat, 20)->quantity, -5);
        EXPECT_EQ(findfood(s.cat, 21)->quantity, 5);
    }
}

// Past single precision, or past the money bound (10^13 cents), an amount
// is refused like a stock that cannot serve it: 3e38 even for one.
TEST(Ordering, AnAmountTooLargeForTheLedgerIsRefused) {
    shop s;
    seedfood(s.cat);
    insertend(s.cat, 20, "Gold", 10, 3e38f);
    screen t("20\n2\n20\n1\n0\n");
    ordering(t.c, s);
    std::string out = t.text();
    EXPECT_EQ(
        occurrences(out, "Enter Item Quantity : " + CLS + CLS + "\n\n\n\n\n\n\n\t\t\tOut of Stock ! " + CLS),
        2);
    EXPECT_EQ(occurrences(out, "Choice item"), 0);
    EXPECT_EQ(std::count(t.pauses.begin(), t.pauses.end(), 2000), 2);
    EXPECT_EQ(ordercount(s.led), 0);
}

// Each screen's pauses, in order, where the screen is entered from the
// main menu: the sequence must stand in the pauses of the whole run.
TEST(Pacing, EachScreensPauseSchedule) {
    // Nine pauses of 150, as many as the seed table has rows, then one of 2000.
    std::vector<int> counter(9, 150);
    counter.push_back(2000);
    struct {
        const char *name;
        std::string input;
        std::vector<int> pauses;
    } cases[] = {
        {"out of stock", "1\n7\n8\n0\n3\n", {2000, 100}},
        {"unknown serial", "1\n42\n0\n3\n", {100, 1000, 100}},
        {"item added", "2\n5081936\n3\nBun\n1\n10\n1\n0\n3\n", {500, 500, 500, 500, 2000, 250}},
        {"wrong delete serial", "2\n5081936\n4\n42\n5\n0\n3\n", {250, 500, 400, 400, 400, 400, 500, 250}},
        {"item counter", "2\n5081936\n6\n0\n3\n", counter},
        {"card table", "1\n1\n1\n1\n2\n777\n1\n2\n2\n5081936\n2\n0\n3\n", {250, 150, 1500, 1500, 250}},
    };
    for (auto &k : cases) {
        session run(k.input);
        run.play();
        auto &p = run.scr.pauses;
        // Looks for an unbroken run, so a pause added inside a schedule fails while one before or
        // after it does not. An empty schedule would match anything.
        EXPECT_NE(std::search(p.begin(), p.end(), k.pauses.begin(), k.pauses.end()), p.end()) << k.name;
    }
}

// The card list, the takings and the backup show a card payment as the
// confirmation showed it.
TEST(Session, ACardPaymentShowsAsTheConfirmationShowedIt) {
    // The amount is chosen for its rounding. 553 times the float 120.23 is about 66487.1919, shown
    // as 66487.19, but the nearest float is 66487.1953, which would show as 66487.20. Narrowing
    // the amount that way for one of the outputs would make it differ from the confirmation.
    session run(
        "2\n5081936\n3\nBig cake\n600\n10\n120.23\n0\n"
        "1\n10\n553\n1\n2\n777\n1234\n2\n"
        "2\n5081936\n1\n2\n7\n0\n3\n");
    run.play();
    std::string out = run.scr.text();
    EXPECT_NE(out.find("Choice item Big cake  its price is 66487.19 "), std::string::npos);
    EXPECT_NE(out.find("Todays Total Cash : 66487.19  \n"), std::string::npos);
    EXPECT_NE(out.find("|  777  | 66487.19 |\n"), std::string::npos);
    // slurp() reads in binary mode, so the carriage returns the backup writes before its line ends
    // are compared too.
    EXPECT_EQ(
        slurp(run.dir.file(backupname())),
        "Total Cash Today : 66487.19\r\n\r\n\r\nCard No ------- Money \r\n\r\n777 ------- 66487.19 \r\n");
}
