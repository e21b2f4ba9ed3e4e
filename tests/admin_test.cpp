#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

static const std::string login =
    CLS + "\n\n\n\n\n\n\n\t\t\t\t1. Main Menu\n\n\tPlease Enter Password or ( 1 to Back in Main Menu ) : ";
static const std::string wrong = "\n\n\t\t\t\tPlease Enter Correct Choice";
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
static const std::string back = "\n\n\t\t\t\t1. <-- back  \n\n\t\t\t\t\t";

// The output of one admin screen: what follows the first menu and
// precedes the menu drawn again after it.
static std::string afteropening(session &run) {
    run.play();
    std::string out = run.scr.text();
    std::size_t from = out.find(menu);
    EXPECT_NE(from, std::string::npos);
    from += menu.size();
    std::size_t to = out.find(menu, from);
    return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

TEST(Login, WrongThenBackToTheMainMenu) {
    session run("2\n42\n1\n3\n");
    run.play();
    std::string out = run.scr.text();
    EXPECT_NE(out.find(mainmenu() + login + wrong + login + mainmenu()), std::string::npos);
    EXPECT_EQ(out.find("5081936"), std::string::npos);
}

TEST(Login, TheRightPasswordOpensTheMenu) {
    session run("2\n5081936\n0\n3\n");
    run.play();
    std::string out = run.scr.text();
    EXPECT_NE(out.find(login + menu + mainmenu()), std::string::npos);
    // Login, then the eight entries and the prompt, 250 ms each.
    std::vector<int> p = run.scr.pauses;
    std::vector<int> opening{300, 250, 250};
    auto at = std::search(p.begin(), p.end(), opening.begin(), opening.end());
    ASSERT_NE(at, p.end());
    EXPECT_EQ(std::vector<int>(at, at + 10),
              (std::vector<int>{300, 250, 250, 250, 250, 250, 250, 250, 250, 250}));
}

// Echo goes off as the login screen opens, before its pause, and comes
// back once it is left; the same for the PIN, from before its prompt.
TEST(Login, InputIsHiddenFromTheScreensOpening) {
    session run("2\n7\n5081936\n0\n1\n1\n1\n1\n2\n777\n4321\n2\n3\n");
    std::vector<std::string> events;
    run.scr.c.pauser = [&events](int ms) {
        if (ms == 300 || ms == 2000) events.push_back(std::to_string(ms));
    };
    run.scr.c.secrecy = [&events, &run](bool hide) {
        events.push_back(hide ? "hide" : "show");
        if (hide) {
            EXPECT_EQ(run.scr.c.out.find("Password"), std::string::npos);
        }
    };
    run.play();
    EXPECT_EQ(events, (std::vector<std::string>{"300", "hide", "300", "300", "show", "hide", "show"}));
}

TEST(Login, AHashedPasswordOpens) {
    session run("2\n5081937\n05081936\n0\n3\n", std::nullopt);
    run.s.admin_password_hash = "$y$j9T$J/x4fV2rrw9boGqwsJJ7B.$x.lGsiroTcbUYcaEE7hDjk8olVErZfw0mXh/q3tpWDD";
    run.play();
    std::string out = run.scr.text();
    EXPECT_EQ(occurrences(out, wrong), 1);
    EXPECT_NE(out.find(">>>> Admin Panel <<<<"), std::string::npos);
    EXPECT_EQ(out.find("No admin password"), std::string::npos);
}

TEST(Login, ThePasswordIsTestedBeforeOne) {
    session run("2\n1\n0\n3\n", 1);
    run.play();
    EXPECT_NE(run.scr.text().find(login + menu), std::string::npos);
}

TEST(Login, NoNumberOrOutOfRangeIsAWrongPassword) {
    // 5081936 + 2^32 would wrap to the password in 32 bits.
    for (const char *typed : {"abc", "4299049232", "-", "5081936x"}) {
        session run("2\n5081936\n0\n2\n" + std::string(typed) + "\n1\n3\n");
        run.play();
        std::string out = run.scr.text();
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
    session run("2\n5081936\n1\n3\n", std::nullopt);
    run.play();
    std::string out = run.scr.text();
    std::string locked =
        CLS + "No admin password is configured, so the panel stays locked.\n" + login.substr(CLS.size());
    EXPECT_NE(out.find(locked + wrong + locked + mainmenu()), std::string::npos);
    EXPECT_EQ(out.find(menu), std::string::npos);
}

TEST(AdminMenu, WrongChoices) {
    for (const char *choice : {"9", "-1", "abc"}) {
        session run("2\n5081936\n" + std::string(choice) + "\n0\n3\n");
        EXPECT_EQ(afteropening(run), "\n\n\t\t\t\tPlease Select From List :  ") << choice;
        EXPECT_NE(std::find(run.scr.pauses.begin(), run.scr.pauses.end(), 500), run.scr.pauses.end());
    }
}

TEST(AdminMenu, TotalCashBeforeAndAfterASale) {
    session before("2\n5081936\n1\n0\n3\n");
    EXPECT_EQ(afteropening(before), CLS + "\n\n\n\n\n\n\n\t\t\t\tTodays Total Cash : 0.00  \n");
    session after("1\n3\n2\n1\n1\n2\n2\n5081936\n1\n0\n3\n");
    EXPECT_EQ(afteropening(after), CLS + "\n\n\n\n\n\n\n\t\t\t\tTodays Total Cash : 140.46  \n");
}

TEST(AdminMenu, CardPaymentTable) {
    session run("1\n1\n1\n1\n2\n777\n1\n1\n3\n2\n1\n2\n-12\n5\n2\n2\n5081936\n2\n0\n3\n");
    std::string rule = "------------------------------\n\t\t\t\t";
    EXPECT_EQ(
        afteropening(run),
        CLS +
            "\n\n\n\t\t\t\t ____________________________\n\t\t\t\t|   Card NO.   |   Money $   |\n\t\t\t\t" +
            rule + "|  777  | 720.83 |\n\t\t\t\t" + rule + "|  -12  | 140.46 |\n\t\t\t\t" + rule);
    // A row every 150 ms, then the table stays for two pauses of 1500 ms.
    std::vector<int> p = run.scr.pauses, table{250, 150, 150, 1500, 1500, 250};
    EXPECT_NE(std::search(p.begin(), p.end(), table.begin(), table.end()), p.end());
}

TEST(AdminMenu, NoCardHistory) {
    session run("2\n5081936\n2\n0\n3\n");
    EXPECT_EQ(afteropening(run), CLS + "\n\n\n\n\n\n\n\t\t\t\tNo Card History\n");
}

TEST(AdminMenu, ItemCounterCountsToNine) {
    session run("2\n5081936\n6\n0\n3\n");
    std::string expected = CLS;
    for (int i = 1; i <= 9; ++i)
        expected += "\n\n\n\n\n\n\n\t\t\t\tItem Counting  " + std::to_string(i) + " " + CLS;
    expected += CLS + "\n\n\n\n\n\n\n\t\t\t\tTotal Item Item is --> 9  \n";
    EXPECT_EQ(afteropening(run), expected);
}

TEST(AdminMenu, InstantItemListWaitsForAnyAnswer) {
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
    run.play();
    std::string out = run.scr.text();
    std::string heading = CLS +
                          "\n\n\t\t\n\t\t______________________________________________________ "
                          "\n\t\t|  Order No.  |   Item Name   |  Quantity |  In Stock |"
                          "\n\t\t------------------------------------------------------";
    std::string rows = "\n\t\t|     1      |    Brownies     |     2     |     43     |\n\t\t" + RULE55 +
                       "\n\t\t|     3      |    Brownies     |     1     |     43     |\n\t\t" + RULE55;
    EXPECT_NE(out.find(heading + rows + back + menu), std::string::npos);
}

TEST(AdminMenu, OrderPreviewWithNoOrders) {
    session run("2\n5081936\n8\n1\n0\n3\n");
    EXPECT_EQ(afteropening(run), CLS +
                                     "\n\n\t\t\n\t\t______________________________________________________ "
                                     "\n\t\t|  Order No.  |   Item Name   |  Quantity |  In Stock |"
                                     "\n\t\t------------------------------------------------------" +
                                     back);
}

TEST(AddItem, MuffinsGoLast) {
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
    EXPECT_EQ(run.s.cat.tail->serial, 10);
}

TEST(AddItem, SerialClashWithTwoNumbersOnOneLine) {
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
    EXPECT_EQ(n->price, 1.5f);
    EXPECT_STREQ(findfood(run.s.cat, 5)->name, "Birthday Cakes");
}

TEST(AddItem, OpenChoices) {
    // An empty name asks again; a long name keeps 24 characters; a serial or
    // price line with no number asks again; zero and negatives are taken.
    session run("2\n5081936\n3\n\nAbcdefghijklmnopqrstuvwxyz0123\r\nx\n-4\nnone\n0\nfree\n-2.5\n0\n3\n");
    std::string out = afteropening(run);
    EXPECT_EQ(occurrences(out, " Enter Bakery Item Name :  "), 2);
    EXPECT_EQ(occurrences(out, " Enter Item Quantity :  "), 2);
    EXPECT_EQ(occurrences(out, " Enter Item Serial :  "), 2);
    EXPECT_EQ(occurrences(out, " Enter Item Price :  "), 2);
    node *n = findfood(run.s.cat, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->name, "Abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(n->quantity, -4);
    EXPECT_EQ(n->price, -2.5f);
}

TEST(AddItem, TheRestOfTheQuantityLineIsDropped) {
    session run("2\n5081936\n3\nMuffins\n10 12\n11\n5.25 7\n0\n3\n");
    run.play();
    node *n = findfood(run.s.cat, 11);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->quantity, 10);
    EXPECT_EQ(findfood(run.s.cat, 12), nullptr);
}

TEST(AddItem, ANameLineThatStartsWithANulIsAskedAgain) {
    session run(std::string("2\n5081936\n3\n\0Bun\nRoll\n1\n40\n1\n0\n3\n", 33));
    std::string out = afteropening(run);
    EXPECT_EQ(occurrences(out, " Enter Bakery Item Name :  "), 2);
    ASSERT_NE(findfood(run.s.cat, 40), nullptr);
    EXPECT_STREQ(findfood(run.s.cat, 40)->name, "Roll");
}

TEST(DeleteItem, FirstItemThenTheTableStartsWithSix) {
    session run("2\n5081936\n4\n5\n5\n0\n3\n");
    std::string out = afteropening(run);
    EXPECT_EQ(out, CLS + "\n\n\n\n\n\n\n\t\tEnter Serial No of the Item To Delete : " + CLS +
                       "\n\n\n\n\t\t\tDeleting Item 5  . . . .\n\n\n\n\t\t\tDeleted Successfully \n");
    EXPECT_EQ(run.s.cat.list->serial, 6);
}

TEST(DeleteItem, MissingSerialAsksAgain) {
    session run("2\n5081936\n4\n42\nnine\n9\n0\n3\n");
    std::string out = afteropening(run);
    EXPECT_EQ(occurrences(out, "\n\n\t\tPlease Enter Correct Number :  "), 2);
    EXPECT_EQ(occurrences(out, "Enter Serial No of the Item To Delete : "), 1);
    EXPECT_EQ(findfood(run.s.cat, 9), nullptr);
}

TEST(DeleteItem, ZeroIsTheWayBackUnlessAnItemHasIt) {
    session none("2\n5081936\n4\n0\n0\n3\n");
    EXPECT_EQ(afteropening(none), CLS + "\n\n\n\n\n\n\n\t\tEnter Serial No of the Item To Delete : ");
    EXPECT_EQ(countitem(none.s.cat), 9);
    // No pause: straight back to the menu, whose own pauses follow.
    EXPECT_EQ(std::vector<int>(none.scr.pauses.end() - 22, none.scr.pauses.end() - 4),
              std::vector<int>(18, 250));
    session zero("2\n5081936\n3\nGhost\n1\n0\n1\n4\n0\n0\n3\n");
    zero.play();
    EXPECT_NE(zero.scr.text().find("Deleting Item 0 "), std::string::npos);
    EXPECT_EQ(findfood(zero.s.cat, 0), nullptr);
}

TEST(DeleteItem, EmptyCatalogueLeadsBackToTheMenu) {
    std::string input = "2\n5081936\n";
    for (int s : {5, 6, 1, 2, 3, 4, 7, 8, 9}) input += "4\n" + std::to_string(s) + "\n";
    input += "4\n5\n0\n3\n";
    session run(input);
    run.play();
    std::string out = run.scr.text();
    EXPECT_NE(out.find("Delete : \n\n\n\n\t\t\tCoffee Item Not Found\n" + menu), std::string::npos);
    EXPECT_EQ(countitem(run.s.cat), 0);
}

TEST(Backup, ContentWithNoCardPayments) {
    ledger led;
    EXPECT_EQ(backupcontent(led), "Total Cash Today : 0.00\r\n\r\n\r\nCard No ------- Money \r\n\r\n");
}

TEST(Backup, NameIsTheBuildDate) {
    std::string name = backupname();
    ASSERT_EQ(name.size(), 15u);
    EXPECT_EQ(name.substr(11), ".txt");
    EXPECT_EQ(name[3], ' ');
    EXPECT_EQ(name[6], ' ');
}

TEST(Backup, TwoCardPaymentsThroughTheScreen) {
    session run("1\n1\n1\n1\n2\n777\n1\n1\n3\n2\n1\n2\n-12\n5\n2\n2\n5081936\n7\n0\n3\n");
    std::string out = afteropening(run);
    std::string bar;
    for (int p = 15; p <= 100; p += 5)
        bar += CLS + "\n\n\n\n\n\n\n\t\t\t\t" + std::to_string(p) + " % Backing UP DATA...\n\n\t\t" +
               std::string((p + 1) / 2, ' ');
    EXPECT_EQ(out, bar + "\n\n\t\t\t\tBackup Successfull...");
    EXPECT_EQ(slurp(run.dir.file(backupname())),
              "Total Cash Today : 861.29\r\n\r\n\r\nCard No ------- Money \r\n\r\n777 ------- 720.83 \r\n-12 "
              "------- 140.46 \r\n");
}

TEST(Backup, PausesAddUpToOneSecondThenTheMessage) {
    session run("2\n5081936\n7\n0\n3\n");
    run.play();
    std::vector<int> p = run.scr.pauses;
    std::vector<int> bar(20, 50);
    bar.push_back(1500);
    EXPECT_NE(std::search(p.begin(), p.end(), bar.begin(), bar.end()), p.end());
}

TEST(Backup, SecondBackupReplacesTheFirst) {
    session run("2\n5081936\n7\n0\n1\n3\n2\n1\n1\n2\n2\n5081936\n7\n0\n3\n");
    run.play();
    EXPECT_EQ(slurp(run.dir.file(backupname())),
              "Total Cash Today : 140.46\r\n\r\n\r\nCard No ------- Money \r\n\r\n");
    EXPECT_EQ(entries(run.dir.path), 1u);
}

// The file seam, with one call made to fail.
static int failmkstemp(char *) {
    errno = EACCES;
    return -1;
}
static ssize_t failwrite(int, const void *, size_t) {
    errno = ENOSPC;
    return -1;
}
static ssize_t shortwrite(int fd, const void *p, size_t n) {
    return ::write(fd, p, n > 3 ? 3 : n) > 0 ? 0 : -1;
}
static int failfsync(int) {
    errno = EIO;
    return -1;
}
static int failclose(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}
static int failrename(const char *, const char *) {
    errno = EXDEV;
    return -1;
}

TEST(Backup, EveryFailureKeepsTheOldBackupAndShowsError) {
    // Each row starts from the real calls and makes one of them fail.
    struct {
        const char *what;
        void (*change)(backupfs &);
    } cases[] = {
        {"open", [](backupfs &fs) { fs.mkstemp = failmkstemp; }},
        {"write", [](backupfs &fs) { fs.write = failwrite; }},
        {"short write", [](backupfs &fs) { fs.write = shortwrite; }},
        {"sync", [](backupfs &fs) { fs.fsync = failfsync; }},
        {"close", [](backupfs &fs) { fs.close = failclose; }},
        {"rename", [](backupfs &fs) { fs.rename = failrename; }},
    };
    for (auto &k : cases) {
        tempdir dir;
        std::string old = "the last good backup\r\n";
        std::ofstream(dir.file(backupname()), std::ios::binary) << old;
        shop s;
        seedfood(s.cat);
        backupfs fs = systemfs();
        k.change(fs);
        backupplace place{&fs, dir.path};
        screen t;
        backupreport(t.c, s, place);
        std::string out = t.text();
        EXPECT_EQ(out.substr(out.size() - 12), "\n\n\n\t\t\tError!") << k.what;
        EXPECT_EQ(out.find("Successfull"), std::string::npos) << k.what;
        EXPECT_EQ(t.pauses.back(), 500) << k.what;
        EXPECT_EQ(t.paused(), 1000 + 500) << k.what;
        EXPECT_EQ(slurp(dir.file(backupname())), old) << k.what;
        EXPECT_EQ(entries(dir.path), 1u) << k.what;
    }
}

// A backup holds card numbers: a new one is private, an old one keeps
// its mode and owner, and one that is read-only on purpose stays as it is.
struct modecase {
    std::optional<mode_t> old;  // none: no backup yet
    uid_t owner;                // of the old backup; 0: whoever runs the test
    bool replaced;
    mode_t after;
};

static void backupover(const modecase &k) {
    SCOPED_TRACE(k.old ? std::to_string(*k.old) + " owned by " + std::to_string(k.owner) : "no backup yet");
    tempdir dir;
    std::string file = dir.file(backupname());
    if (k.old) {
        std::ofstream(file) << "old";
        chmod(file.c_str(), *k.old);
        if (k.owner) {
            ASSERT_EQ(chown(file.c_str(), k.owner, k.owner), 0);
        }
    }
    shop s;
    backupplace place{&systemfs(), dir.path};
    screen t;
    mode_t mask = umask(022);
    backupreport(t.c, s, place);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, k.after);
    EXPECT_EQ(slurp(file) != "old", k.replaced);
    EXPECT_EQ(t.text().find("Error!") == std::string::npos, k.replaced);
    if (k.old) {
        EXPECT_EQ(st.st_uid, k.owner ? k.owner : geteuid());
    }
    EXPECT_EQ(entries(dir.path), 1u) << "a file was left";
}

TEST(Backup, ModesAndOwners) {
    for (const modecase &k : {modecase{std::nullopt, 0, true, 0600}, modecase{0640, 0, true, 0640},
                              modecase{0666, 0, true, 0666}, modecase{0444, 0, false, 0444}})
        backupover(k);
}

TEST(Backup, AnotherOwnersBackupKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the old backup another owner";
    for (const modecase &k : {modecase{0640, 65534, true, 0640}, modecase{0400, 65534, false, 0400}})
        backupover(k);
}
