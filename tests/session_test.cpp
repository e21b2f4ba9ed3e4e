// Whole scripted sessions, each held to its exact bytes and pause list: what
// happens to the rest of a typed line at every prompt, and how long the
// messages stay. Then the login, prices, the add dialog, money and the
// journal, each where a slip would go unnoticed elsewhere.
#include <gtest/gtest.h>

#include <sstream>

#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// A session's screens as they should come out: the bytes and the pauses
// asked for, in order.
struct screens {
    // Text and pauses are gathered in two separate lists, so where a pause falls between two
    // pieces of text is not recorded; only the order within each list counts.
    std::string out;
    std::vector<int> pauses;

    screens &show(const std::string &text) {
        out += text;
        return *this;
    }
    screens &wait(int ms) {
        pauses.push_back(ms);
        return *this;
    }

    screens &start() {
        show("\x1b[22;0t\x1b[?1049h\x1b]0;Ovenlark\x07\x1b[8;30;88t");
        // Eighteen steps, from 15 to 100 by 5, with an extra 100 ms after 50 and 90: twenty pauses
        // in all. The bar is half the percentage, rounded up, so 15 gives (15 + 1) / 2 = 8
        // characters and 100 gives 50.
        for (int p = 15; p <= 100; p += 5) {
            show(CLS + "\n\n\n\n\n\n\n\t\t\t\t" + std::to_string(p) + " % Loading...\n\n\t\t" +
                 std::string((p + 1) / 2, ' '));
            wait(100);
            if (p == 50 || p == 90) wait(100);
        }
        show(CLS + "\n\n\n\n\n\t\t\t");
        // Each character goes out after a space of its own and with its own 100 ms, the blanks at
        // the start of a piece or inside it included: 7 + 3 + 9 + 18 = 37 pauses, then the 300 ms.
        // The text in before only places the cursor and has no pause.
        const char *spelled[] = {"WELCOME", " TO", " VELDRANE", " MANAGEMENT SYSTEM"};
        const char *before[] = {"", "\n\n\t\t\t\t ", "\n\n\n\t\t\t ", "\n\n\n\t\t\t\t "};
        for (int i = 0; i < 4; ++i) {
            show(before[i]);
            for (const char *ch = spelled[i]; *ch; ++ch) show(std::string(" ") + *ch).wait(100);
        }
        return wait(300).show(CLS);
    }
    screens &mainmenu() {
        return show("\n" + CLS + "\n\n\n\n\n\t\t\t>> 1. Bakery Item List")
            .wait(400)
            .show("\n\n\t\t\t>> 2. Admin Panel")
            .wait(400)
            .show("\n\n\t\t\t>> 3. Exit")
            .wait(400)
            .show("\n\n\t\t\t\t");
    }
    screens &wrongchoice() { return show("\n\n\t\t\t\tPlease Enter Correct Choice").wait(300); }
    // The end of the input: the cursor on a fresh line, the terminal given back.
    screens &end() { return show("\n" + END); }

    screens &itemtable() {
        show(seedtable());
        // The nine pauses can all be added after the whole table because the comparison does not
        // look at how text and pauses interleave.
        for (int i = 0; i < 9; ++i) wait(100);
        return *this;
    }
    screens &itemlist() {
        return show(CLS + "=> 0. Main Menu ").itemtable().show("\n\n\t\t\tPlace Your Order: ");
    }
    // The clear belongs to this step, not to the next one: zeroquantity begins with a clear of its
    // own, so after a zero the bytes hold two in a row.
    screens &quantity() { return show("\n\n\t\t\t\tEnter Item Quantity : " + CLS); }
    screens &zeroquantity() {
        return show(CLS + "\n\n\n\n\n\n\n\t\t\tQuantity Can not be Zero ").wait(2000).show(CLS);
    }

    screens &login() {
        return show(CLS + "\n\n\n\n\n\n\n\t\t\t\t1. Main Menu\n\n\t")
            .wait(300)
            .show("Please Enter Password or ( 1 to Back in Main Menu ) : ");
    }
    // No pause here, unlike wrongchoice: the login screen that follows clears this message at
    // once.
    screens &wrongpassword() { return show("\n\n\t\t\t\tPlease Enter Correct Choice"); }
    screens &adminmenu() {
        show(CLS + "\n\n\n\t\t\t\t>>>> Admin Panel <<<<   \n\n");
        for (const char *entry : {" 1. Total Cash Today \n", " 2. View Card Pay \n", " 3. Add Bakery Item \n",
                                  " 4. Delete Item \n", " 5. Instant Item List \n", " 6. Item Counter \n",
                                  " 7. Backup System\n", " 8. Instant Order Preview\n"})
            show(std::string("\t\t\t\t") + entry + "\n").wait(250);
        return show("\t\t\t\t 0. Main Menu \n\nEnter Your From 1-0: ").wait(250);
    }
    screens &totalcash(const std::string &amount) {
        return show(CLS + "\n\n\n\n\n\n\n\t\t\t\tTodays Total Cash : " + amount + "  \n").wait(2000);
    }
    screens &instantlist() {
        return show(CLS).itemtable().wait(1000).show("\n\n\t\t\t\t1. <-- back  \n\n\t\t\t\t\t");
    }
    screens &deleteprompt() {
        return show(CLS + "\n\n\n\n\n\n\n\t\tEnter Serial No of the Item To Delete : ");
    }
    screens &deleted(int serial) {
        show(CLS + "\n\n\n\n\t\t\tDeleting Item " + std::to_string(serial) + " ");
        for (int i = 0; i < 4; ++i) show(" .").wait(400);
        return show("\n\n\n\n\t\t\tDeleted Successfully \n").wait(500);
    }
    screens &nameprompt() { return show(CLS + "\n\n\n\t\t\t\t Enter Bakery Item Name :  "); }
    // The repeat after an empty name does not clear the screen, so it cannot share the text of
    // nameprompt.
    screens &nameagain() { return show("\n\n\t\t\t\t Enter Bakery Item Name :  "); }
    screens &quantityprompt() { return show("\n\n\t\t\t\t Enter Item Quantity :  "); }
    screens &serialprompt() { return show("\n\n\t\t\t\t Enter Item Serial :  "); }
    screens &serialtaken() {
        return show(CLS + "\n\n\n\n\n\t\t\t Bakery Item Serial Already Exist, Please Re-Enter  ").wait(2000);
    }
    screens &priceprompt() { return show("\n\n\t\t\t\t Enter Item Price :  "); }
    screens &submitted() {
        show("\n\n\t\t\t\tSubmitting your data");
        for (int i = 0; i < 4; ++i) show(" .").wait(500);
        return show("\n\n\t\t\t\tAdding Item  Successfull.......\n").wait(2000);
    }
};

// The first place two texts part, with a little of each around it.
std::string firstdifference(const std::string &got, const std::string &want) {
    // Ends at the length of the shorter text when one is the beginning of the other. As at never
    // passes either length, neither does from, and both substr calls below stay in range.
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    // The subtraction is unsigned and would wrap for a difference in the first 40 bytes, so those
    // start at 0. With at = 100 the excerpt covers bytes 60 to 159.
    std::size_t from = at < 40 ? 0 : at - 40;
    return "they part at byte " + std::to_string(at) + "\n got: ..." +
           ::testing::PrintToString(got.substr(from, 100)) + "\nwant: ..." +
           ::testing::PrintToString(want.substr(from, 100));
}

// The $5$ (SHA-256) crypt(3) hash of 5081936.
const std::string sha256hash = "$5$pinsalt$ubQEcu7/8FYAwLq1D.ZqwOa70Jxudps5uscpUR9M0T4";

// One scripted session: the lines typed and what must come out. The lock takes the plain password
// unless a row sets password to nullopt and gives a hash, as the $5$ row does.
struct row {
    const char *what;
    std::string input;
    screens expected;
    std::optional<int> password = 5081936;
    std::string hash = "";
};

}  // namespace

TEST(Sessions, EachPromptByteForByteAndPauseForPause) {
    // In the second row the login must ask afresh: the 5081936 left on the line of the 2 is
    // dropped, and the next line, 1, leads back to the main menu. Were it kept, the admin menu
    // would appear instead. The delete row works alike: 5 is dropped and 6 is deleted.
    const row rows[] = {
        {"main menu: 4 1 is refused and the 1 thrown away", "4 1\n",
         screens().start().mainmenu().wrongchoice().mainmenu().end()},
        {"main menu: a password on the line of the 2 is not taken", "2 5081936\n1\n",
         screens().start().mainmenu().login().mainmenu().end()},
        {"login: 0 is a wrong password, not a way back", "2\n0\n1\n",
         screens().start().mainmenu().login().wrongpassword().login().mainmenu().end()},
        {"login: a $5$ hash opens the panel for its number only", "2\n5081937\n5081936\n0\n",
         screens().start().mainmenu().login().wrongpassword().login().adminmenu().mainmenu().end(),
         std::nullopt, sha256hash},
        {"admin menu: 1 2 shows the total cash and not the card payments", "2\n5081936\n1 2\n",
         screens().start().mainmenu().login().adminmenu().totalcash("0.00").adminmenu().end()},
        {"back prompt: 5 1 shows the list and waits for a new line", "2\n5081936\n5 1\n",
         screens().start().mainmenu().login().adminmenu().instantlist().end()},
        {"delete prompt: 4 5 leaves item 5 alone and waits", "2\n5081936\n4 5\n6\n",
         screens().start().mainmenu().login().adminmenu().deleteprompt().deleted(6).adminmenu().end()},
        {"a zero quantity is refused for 2000 ms", "1\n3\n0\n",
         screens().start().mainmenu().itemlist().quantity().zeroquantity().itemlist().end()},
        {"a serial already there is refused for 2000 ms", "2\n5081936\n3\nMuffins\n10\n5\n",
         screens()
             .start()
             .mainmenu()
             .login()
             .adminmenu()
             .nameprompt()
             .quantityprompt()
             .serialprompt()
             .serialtaken()
             .serialprompt()
             .end()},
        {"add: two empty name lines in a row are both refused", "2\n5081936\n3\n\n\nMuffins\n10\n10\n5.25\n",
         screens()
             .start()
             .mainmenu()
             .login()
             .adminmenu()
             .nameprompt()
             .nameagain()
             .nameagain()
             .quantityprompt()
             .serialprompt()
             .priceprompt()
             .submitted()
             .adminmenu()
             .end()},
    };
    for (const row &r : rows) {
        session run(r.input, r.password);
        run.s.lock.hash = r.hash;
        run.play();
        std::string out = run.scr.text();
        // Each script runs out of input rather than choosing Exit, and that must end with status
        // 1.
        EXPECT_EQ(run.status, 1) << r.what;
        // Compared inside EXPECT_TRUE so that a failure prints the short excerpt and not two whole
        // sessions.
        EXPECT_TRUE(out == r.expected.out) << r.what << ": " << firstdifference(out, r.expected.out);
        EXPECT_EQ(run.scr.pauses, r.expected.pauses) << r.what;
    }
}

// A sign and an exponent, as the C reader takes them.
TEST(Prices, SignAndExponent) {
    struct {
        const char *typed;
        const char *shown;
    } cases[] = {{"+1.5\n", "1.50"}, {"1E2\n", "100.00"}};
    for (auto &k : cases) {
        screen t(k.typed);
        std::optional<float> price = readprice(t.c);
        // Has to stop the test on failure, as the next line reads the value out of the optional.
        ASSERT_TRUE(price) << k.typed;
        EXPECT_EQ(money(*price), k.shown) << k.typed;
    }
}

// An item with the given price and stock as serial 10, then the input.
static std::string withitem(const std::string &price, const std::string &stock, const std::string &then) {
    // The stock is typed before the serial and the price, whatever the order of the parameters.
    // The 0 leaves the admin menu, so the text in then starts at the main menu.
    return "2\n5081936\n3\nBig\n" + stock + "\n10\n" + price + "\n0\n" + then;
}

// A sale takes the cents its confirmation shows, within the one bound for
// money: a line amount past 10^13 cents is refused as one past single
// precision is; up to it, the takings are what the confirmation showed.
TEST(Money, TakingsAreTheConfirmedCentsWithinTheBound) {
    struct {
        const char *price, *stock, *quantity;
        const char *total;  // nullptr: refused
    } cases[] = {
        {"120.23", "2000", "553", "66487.19"},
        {"800000000", "200", "125", "100000000000.00"},  // the bound itself
        {"800000000", "200", "126", nullptr},
        {"306.31", "2000000000", "1953380339", nullptr},  // 598339926870.10
        {"1e17", "2000000000", "92", nullptr},            // once an overflow of the cents
        {"1e18", "5", "1", nullptr},                      // once counted as 0.00
    };
    for (auto &k : cases) {
        // Refused, the sale goes back to the item list, and 0 leaves it.
        std::string sale = "1\n10\n" + std::string(k.quantity) + (k.total ? "\n1\n1\n2\n" : "\n0\n");
        session run(withitem(k.price, k.stock, sale + "2\n5081936\n1\n0\n"));
        run.play();
        std::string out = run.scr.text();
        if (k.total) {
            EXPECT_NE(out.find(std::string("Todays Total Cash : ") + k.total + "  \n"), std::string::npos)
                << k.price;
        } else {
            EXPECT_NE(out.find(CLS + "\n\n\n\n\n\n\n\t\t\tOut of Stock ! "), std::string::npos) << k.price;
            EXPECT_NE(out.find("Todays Total Cash : 0.00  \n"), std::string::npos) << k.price;
        }
        EXPECT_EQ(ordercount(run.s.led), k.total ? 1 : 0) << k.price;
    }
}

// A negative price (the add dialog takes one) is refused as a negative
// quantity is: a sale never pays the customer.
TEST(Money, ANegativeLineAmountIsRefusedAsANegativeQuantity) {
    for (const char *price : {"-5", "-0"}) {
        session run(withitem(price, "10", "1\n10\n2\n0\n2\n5081936\n1\n0\n"));
        run.play();
        std::string out = run.scr.text();
        EXPECT_NE(out.find(CLS + "\n\n\n\n\n\n\n\t\t\tQuantity Can not be Negative " + CLS),
                  std::string::npos);
        EXPECT_EQ(out.find("its price is"), std::string::npos);
        EXPECT_NE(out.find("Todays Total Cash : 0.00  \n"), std::string::npos);
        EXPECT_EQ(ordercount(run.s.led), 0);
        EXPECT_EQ(findfood(run.s.cat, 10)->quantity, 10);
    }
}

// Halfway between the largest single and 2^128 rounds to infinity: such an
// amount cannot be sold, so no card payment is ever infinite.
TEST(Money, AnAmountThatRoundsToInfinityIsRefused) {
    // The price is 1082401 * 2^103, which a single holds exactly. Times 31 it is (2^25 - 1) *
    // 2^103 = 2^128 - 2^103, the halfway point itself, and the tie there goes to infinity. The
    // stock is 31 as well, so the refusal is not for want of items.
    session run(withitem("10976850218701085859275464369617502208", "31", "1\n10\n31\n1\n2\n777\n4321\n2\n"));
    run.play();
    std::string out = run.scr.text();
    EXPECT_NE(out.find(CLS + "\n\n\n\n\n\n\n\t\t\tOut of Stock ! "), std::string::npos);
    EXPECT_EQ(out.find("Payment Success"), std::string::npos);
    EXPECT_EQ(cardcount(run.s.led), 0);
}

// The header written out, and a negative card number without its sign.
TEST(JournalLines, TheHeaderAndACardNumberWithoutItsSign) {
    tempdir dir;
    session run("1\n3\n1\n1\n2\n-12\n4321\n2\n");
    ASSERT_EQ(openjournal(run.s.jr, dir.file("j.csv")), "");
    run.play();
    closejournal(run.s.jr);
    std::istringstream lines(slurp(dir.file("j.csv")));
    std::string header, sale;
    std::getline(lines, header);
    std::getline(lines, sale);
    EXPECT_EQ(header + "\n", carriedheader);
    EXPECT_NE(sale.find(",sale,3,Brownies   ,1,70.23,card,12,45,"), std::string::npos) << sale;
}
