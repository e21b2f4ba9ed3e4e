// The shop's own catalogue, voids and the close of the day, through the
// built program: the till in pipes, the owner's commands in a
// pseudo-terminal that answers their questions.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "asked.h"
#include "journal/format.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

const char catalogue[] =
    "serial,name,price,stock,vat\n"
    "11,Rye loaf,3.5,40,7\n"
    "12,Scone,2.25,10,\n";

// A shop's folder: its configuration, catalogue file and journal. Each run
// gets a fresh HOME and working folder of its own; only these stay.
struct shopfolder {
    tempdir dir;
    std::string conf = dir.file("ovenlark.conf");
    explicit shopfolder(const std::string &extra = "admin_password = 42\n") {
        setting("catalogue = catalogue.csv\njournal = journal.csv\nopening_float = 100\n" + extra);
        write(catalogue);
    }
    void setting(const std::string &text) const {
        std::ofstream(conf) << text;
        chmod(conf.c_str(), 0600);
    }
    void write(const std::string &text) const {
        std::ofstream(file()) << text;
        chmod(file().c_str(), 0644);
    }
    std::string file() const { return dir.file("catalogue.csv"); }
    std::string journal() const { return dir.file("journal.csv"); }
    std::map<std::string, std::string> env() const { return {{"OVENLARK_CONFIG", conf}, {"TZ", "UTC0"}}; }
    outcome till(const std::string &input) const {
        launch l;
        l.input = input;
        l.env = {{"OVENLARK_PAUSE_SCALE", "0"}, {"OVENLARK_CONFIG", conf}, {"TZ", "UTC0"}};
        return runprogram(l);
    }
    asked owner(const std::vector<std::string> &args,
                const std::vector<std::pair<std::string, std::string>> &answers, int seconds = 20) const {
        return runasked(args, env(), answers, seconds);
    }
    outcome command(const std::vector<std::string> &args) const {
        launch l;
        l.env = {{"OVENLARK_CONFIG", conf}, {"TZ", "UTC0"}};
        l.args = args;
        return runprogram(l);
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

std::string fieldof(const std::vector<std::string> &row, const char *column) {
    return row[static_cast<std::size_t>(journalfield(newestform, column))];
}

std::string tablerow(int serial, const char *name, const char *price, int stock) {
    return "|     " + std::to_string(serial) + "      |    " + name + "  |    " + price + "   |    " +
           std::to_string(stock) + "    |";
}

const char look[] = "1\n0\n3\n";  // the item table, then away
// Sales at the item list, each back at it after; enter and leave around them.
const std::string cashrye = "11\n2\n1\n1\n1\n";                   // 2 Rye loaf, cash: 7.00
const std::string cardscone = "12\n1\n1\n2\n1234567\n4321\n1\n";  // 1 Scone, by card: 2.25
const std::string onerye = "11\n1\n1\n1\n1\n";                    // 1 Rye loaf, cash: 3.50
std::string selling(const std::string &sales) { return "1\n" + sales + "0\n"; }
const std::pair<std::string, std::string> password = {"Admin password: ", "42"};
const std::pair<std::string, std::string> yes = {"Type yes to void it: ", "yes"};

}  // namespace

// The day starts from the file and notes it in the journal once; a later
// start of the day follows the journal, whatever became of the file.
TEST(ShopCatalogue, TheDayStartsFromTheFileAndThenFollowsTheJournal) {
    shopfolder shop;
    outcome first = shop.till(selling(cashrye) + look);
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_NE(first.out.find(tablerow(11, "Rye loaf", "3.50", 40)), std::string::npos) << first.out;
    EXPECT_NE(first.out.find(tablerow(12, "Scone", "2.25", 10)), std::string::npos);
    EXPECT_EQ(first.out.find("Birthday Cakes"), std::string::npos);
    auto items = rowsof(shop.journal(), "item");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(fieldof(items[0], "vat"), "7");
    EXPECT_EQ(fieldof(items[1], "amount"), "2.25");
    // Edited mid-day: the day goes on as the journal has it.
    shop.write("serial,name,price,stock\n11,Rye loaf,9,99\n13,Bap,1,1\n");
    outcome again = shop.till(look);
    EXPECT_EQ(again.err, "");
    EXPECT_NE(again.out.find(tablerow(11, "Rye loaf", "3.50", 38)), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("Bap"), std::string::npos);
    EXPECT_EQ(rowsof(shop.journal(), "item").size(), 2u);
    // Gone bad mid-day: only a warning, in one line.
    shop.write("serial,name,price,stock\n0,Bap,1,1\n");
    outcome warned = shop.till(look);
    EXPECT_EQ(warned.status, 1);
    EXPECT_NE(warned.out.find(tablerow(11, "Rye loaf", "3.50", 38)), std::string::npos);
    EXPECT_EQ(warned.err, "ovenlark: the catalogue file has gone bad; today goes on from the journal\n");
}

// A new day from a bad file stops before anything is drawn.
TEST(ShopCatalogue, ABadFileStopsANewDay) {
    struct {
        std::string text;
        mode_t mode;
        std::string said;
    } cases[] = {
        {"serial,name,price,stock\n5,Bun,1,2\n5,Bap,1,2\n", 0644,
         "line 3: the serial 5 is already on line 2"},
        {"serial,name,price,stock\n5,Bun,1,2\n", 0664, "can be written by others than its owner"},
    };
    for (auto &k : cases) {
        shopfolder shop;
        shop.write(k.text);
        chmod(shop.file().c_str(), k.mode);
        outcome o = shop.till(look);
        EXPECT_EQ(o.status, 2) << k.said;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err.rfind("ovenlark: the catalogue file " + shop.file() + " ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(k.said), std::string::npos) << o.err;
        EXPECT_EQ(occurrences(o.err, "\n"), 1) << o.err;
        EXPECT_TRUE(rowsof(shop.journal(), "start").empty());
    }
}

// What --catalogue prints reads back as the file, and prints again the same.
TEST(ShopCatalogue, TheCatalogueCommandRoundTrips) {
    shopfolder shop;
    ASSERT_EQ(shop.till(selling(cashrye + cardscone) + "3\n").status, 1);
    outcome today = shop.command({"--catalogue"});
    ASSERT_EQ(today.status, 0) << today.err;
    EXPECT_EQ(today.out, "serial,name,price,stock,vat\n11,Rye loaf,3.5,38,7\n12,Scone,2.25,9,\n");
    shop.write(today.out);
    outcome fresh = shop.command({"--catalogue", "2001-01-01"});  // no rows: a new day's
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fresh.out, today.out);
    outcome bad = shop.command({"--catalogue", "2001-02-30"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
}

// A void of a cash order and of a card order, as the till's screens show
// them after a restart.
TEST(OwnerVoid, CashAndCardVoidsShowOnTheScreensAfterARestart) {
    shopfolder shop;
    ASSERT_EQ(shop.till(selling(cashrye + cardscone + onerye) + "3\n").status, 1);
    asked cash = shop.owner({"--void", "1", "--reason", "wrong item"}, {password, yes});
    EXPECT_EQ(cash.status, 0) << cash.err << cash.terminal;
    EXPECT_NE(cash.terminal.find("Order 1: 2 x Rye loaf (serial 11), 7.00, cash\r\n"), std::string::npos)
        << cash.terminal;
    EXPECT_EQ(cash.terminal.find("42"), std::string::npos);  // hidden
    asked card = shop.owner({"--void", "2"}, {password, yes, {"Reason: ", "changed mind"}});
    EXPECT_EQ(card.status, 0) << card.err << card.terminal;
    EXPECT_NE(card.terminal.find("Order 2: 1 x Scone (serial 12), 2.25, card ****4567"), std::string::npos)
        << card.terminal;
    auto voids = rowsof(shop.journal(), "void");
    ASSERT_EQ(voids.size(), 2u);
    EXPECT_EQ(fieldof(voids[0], "amount"), "-7.00");
    EXPECT_EQ(fieldof(voids[0], "note"), "wrong item");
    EXPECT_EQ(fieldof(voids[1], "card"), "4567");
    EXPECT_EQ(fieldof(voids[1], "note"), "changed mind");
    outcome after = shop.till("2\n42\n1\n2\n8\n1\n0\n3\n");
    EXPECT_EQ(after.status, 1) << after.err;
    EXPECT_EQ(after.err, "");  // every void replays as written
    EXPECT_NE(after.out.find("Todays Total Cash : 3.50  \n"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("|  ****4567  | 2.25 |"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("|  ****4567  | -2.25 |"), std::string::npos);
    EXPECT_NE(after.out.find("|     4      |    Rye loaf  |     -2     |     39     |"), std::string::npos);
    EXPECT_NE(after.out.find("|     5      |    Scone  |     -1     |     10     |"), std::string::npos);
}

// A sale the shop's own terminal took is voided as any card sale: the void
// row says card with the empty card field, the command shows terminal, and
// after a restart the card list shows both entries as terminal.
TEST(OwnerVoid, ATerminalCardSaleIsVoided) {
    shopfolder shop("admin_password = 42\ncard_terminal = on\n");
    ASSERT_EQ(shop.till(selling(cashrye + "12\n1\n1\n2\n1\n") + "3\n").status, 1);
    asked card = shop.owner({"--void", "2", "--reason", "changed mind"}, {password, yes});
    EXPECT_EQ(card.status, 0) << card.err << card.terminal;
    EXPECT_NE(card.terminal.find("Order 2: 1 x Scone (serial 12), 2.25, card terminal\r\n"),
              std::string::npos)
        << card.terminal;
    EXPECT_EQ(card.out, "Order 2 voided: -1 x Scone, -2.25, card terminal.\n");
    auto voids = rowsof(shop.journal(), "void");
    ASSERT_EQ(voids.size(), 1u);
    EXPECT_EQ(fieldof(voids[0], "payment"), "card");
    EXPECT_EQ(fieldof(voids[0], "card"), "");
    EXPECT_EQ(fieldof(voids[0], "amount"), "-2.25");
    outcome after = shop.till("2\n42\n1\n2\n0\n3\n");
    EXPECT_EQ(after.status, 1) << after.err;
    EXPECT_EQ(after.err, "");  // the void replays as written
    EXPECT_NE(after.out.find("Todays Total Cash : 7.00  \n"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("|  terminal  | 2.25 |\n\t\t\t\t------------------------------\n\t\t\t\t|  "
                             "terminal  | -2.25 |"),
              std::string::npos)
        << after.out;
}

// Each refusal, status 2 and one line, the journal as it was.
TEST(OwnerVoid, Refusals) {
    shopfolder shop;
    ASSERT_EQ(shop.till(selling(cashrye + cardscone) + "3\n").status, 1);
    ASSERT_EQ(shop.owner({"--void", "1", "--reason", "x"}, {password, yes}).status, 0);
    shopfolder locked("");
    locked.setting("journal = " + shop.journal() + "\n");
    shopfolder old;
    std::ofstream(old.journal()) << oldheader
                                 << "2024-05-01T08:00:00.000+00:00,00000000000000aa,start,,,,,,,,1.1.0\n";
    chmod(old.journal().c_str(), 0600);
    struct {
        const shopfolder &at;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> answers;
        std::string said;
        bool holdlock = false;
    } cases[] = {
        {shop, {"--void", "1"}, {}, "ovenlark: --void: order 1 is already voided"},
        {shop, {"--void", "3"}, {}, "ovenlark: --void: order 3 is itself a void"},
        {shop, {"--void", "9"}, {}, "ovenlark: --void: the open day has no order 9 (it has 3)"},
        {shop, {"--void", "2"}, {{"Admin password: ", "41"}}, "ovenlark: wrong password"},
        {locked, {"--void", "2"}, {}, "ovenlark: no admin password is configured"},
        {shop, {"--void", "2"}, {}, "is in use by another till; each till needs its own journal", true},
        {old, {"--void", "1"}, {}, "was made by an older version; start a new journal to void or close"},
        {old, {"--close", "--counted", "1"}, {}, "was made by an older version"},
    };
    for (auto &k : cases) {
        std::string before = slurp(k.at.journal());
        int held = -1;
        if (k.holdlock) {
            held = open(k.at.journal().c_str(), O_RDONLY);
            ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        }
        // A question the case does not answer waits only a little.
        asked a = k.at.owner(k.args, k.answers, 5);
        if (held >= 0) close(held);
        EXPECT_EQ(a.status, 2) << k.said;
        EXPECT_NE(a.err.find(k.said), std::string::npos) << a.err;
        EXPECT_EQ(occurrences(a.err, "\n"), 1) << a.err;
        std::string after = slurp(k.at.journal());
        // A wrong password is noted, and nothing else is written.
        EXPECT_EQ(after.substr(0, before.size()), before) << k.said;
        EXPECT_EQ(rowsof(k.at.journal(), "void").size(), k.at.journal() == shop.journal() ? 1u : 0u);
    }
    EXPECT_EQ(rowsof(shop.journal(), "wrongpassword").size(), 1u);
}

// A close numbers and totals; the next start is a new day on the same
// date; the second close is number 2 and carries the grand total.
TEST(OwnerClose, ClosesNumberAndCarryTheGrandTotal) {
    shopfolder shop;
    ASSERT_EQ(shop.till(selling(cashrye + cardscone) + "3\n").status, 1);
    asked first = shop.owner({"--close", "--counted", "107.50"}, {password});
    ASSERT_EQ(first.status, 0) << first.err << first.terminal;
    auto closes = rowsof(shop.journal(), "close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(fieldof(closes[0], "z"), "1");
    EXPECT_EQ(fieldof(closes[0], "net"), "9.25");
    EXPECT_EQ(fieldof(closes[0], "netcash"), "7.00");
    EXPECT_EQ(fieldof(closes[0], "netcard"), "2.25");
    EXPECT_EQ(fieldof(closes[0], "float"), "100.00");
    EXPECT_EQ(fieldof(closes[0], "expected"), "107.00");
    EXPECT_EQ(fieldof(closes[0], "counted"), "107.50");
    EXPECT_EQ(fieldof(closes[0], "difference"), "0.50");
    EXPECT_EQ(fieldof(closes[0], "grandtotal"), "9.25");
    // The period's report, then its Z.
    EXPECT_EQ(first.out.rfind("Day report for ", 0), 0u) << first.out;
    EXPECT_NE(first.out.find("\n\nZ 1\n"), std::string::npos) << first.out;
    std::string head =
        "Chain head: " + fieldof(closes[0], "seq") + ":" + fieldof(closes[0], "chain").substr(0, 16);
    EXPECT_NE(first.out.find(head + "\n"), std::string::npos) << first.out;

    // The same date, a new day: the file's stock again, and no takings.
    outcome next = shop.till("1\n0\n2\n42\n1\n0\n" + selling(onerye) + "3\n");
    EXPECT_EQ(next.status, 1) << next.err;
    EXPECT_NE(next.out.find(tablerow(11, "Rye loaf", "3.50", 40)), std::string::npos) << next.out;
    EXPECT_NE(next.out.find("Todays Total Cash : 0.00  \n"), std::string::npos);
    EXPECT_EQ(rowsof(shop.journal(), "item").size(), 4u);

    asked second = shop.owner({"--close"}, {password, {"Cash counted in the drawer: ", "103.50"}});
    ASSERT_EQ(second.status, 0) << second.err << second.terminal;
    closes = rowsof(shop.journal(), "close");
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(fieldof(closes[1], "z"), "2");
    EXPECT_EQ(fieldof(closes[1], "net"), "3.50");
    EXPECT_EQ(fieldof(closes[1], "difference"), "0.00");
    EXPECT_EQ(fieldof(closes[1], "grandtotal"), "12.75");
    EXPECT_NE(second.out.find("Z 2\n"), std::string::npos) << second.out;
    // A third with nothing since: the period starts after the last close.
    ASSERT_EQ(shop.owner({"--close", "--counted", "100"}, {password}).status, 0);
    closes = rowsof(shop.journal(), "close");
    ASSERT_EQ(closes.size(), 3u);
    EXPECT_EQ(fieldof(closes[2], "net"), "0.00");
    EXPECT_EQ(fieldof(closes[2], "grandtotal"), "12.75");
}

// Root closes a till user's day: the journal keeps its owner and mode. The
// till itself still refuses another user's journal.
TEST(OwnerClose, RootClosesAnotherUsersJournal) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the journal to another user";
    shopfolder shop;
    ASSERT_EQ(shop.till(selling(cashrye) + "3\n").status, 1);
    ASSERT_EQ(chown(shop.journal().c_str(), 65534, 65534), 0);
    asked closed = shop.owner({"--close", "--counted", "107"}, {password});
    ASSERT_EQ(closed.status, 0) << closed.err << closed.terminal;
    EXPECT_EQ(rowsof(shop.journal(), "close").size(), 1u);
    struct stat st;
    ASSERT_EQ(stat(shop.journal().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    outcome till = shop.till("3\n");
    EXPECT_EQ(till.status, 2);
    EXPECT_NE(till.err.find("is owned by user 65534"), std::string::npos) << till.err;
}

// An owner's command never makes a journal: a missing one, an empty one,
// or one holding only the start of its header is refused with one line,
// and left as it was.
TEST(OwnerClose, AJournalWithNoWholeHeaderIsRefusedAndLeftAlone) {
    struct {
        const char *what;
        bool file;
        std::string text;
        std::string said;
    } cases[] = {
        {"missing", false, "", "no journal at PATH: No such file or directory"},
        {"empty", true, "",
         "the journal PATH is empty or holds only the start of its header; start the till "
         "on it to make it whole"},
        {"a header's start", true, "time,run,eve", "the journal PATH is empty or holds only the start"},
    };
    for (auto &k : cases) {
        for (const std::vector<std::string> &args : {std::vector<std::string>{"--close", "--counted", "0"},
                                                     std::vector<std::string>{"--void", "1"}}) {
            shopfolder shop;
            if (k.file) {
                std::ofstream(shop.journal()) << k.text;
                chmod(shop.journal().c_str(), 0600);
            }
            asked a = shop.owner(args, {password}, 5);
            std::string said = "ovenlark: cannot " + args[0].substr(2) + ": " + k.said;
            said.replace(said.find("PATH"), 4, shop.journal());
            EXPECT_EQ(a.status, 2) << k.what << " " << args[0];
            EXPECT_EQ(a.err.rfind(said, 0), 0u) << a.err;
            EXPECT_EQ(occurrences(a.err, "\n"), 1) << a.err;
            EXPECT_EQ(a.terminal.find("Admin password"), std::string::npos) << k.what;
            struct stat st;
            EXPECT_EQ(stat(shop.journal().c_str(), &st) == 0, k.file) << k.what;
            if (k.file) {
                EXPECT_EQ(slurp(shop.journal()), k.text) << k.what;
            }
        }
    }
}

namespace {

// Swaps the journal's name, as fast as it can until it is killed, between
// a link to the target and a file: an empty one, or the whole journal kept
// at keep. As the user given (the caller's own when it is the same).
pid_t swapper(const std::string &journal, const std::string &target, const std::string &keep, uid_t as) {
    const std::string link = journal + ".link", file = journal + ".file";
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (as != geteuid() && (setgroups(0, nullptr) != 0 || setgid(as) != 0 || setuid(as) != 0)) _exit(126);
    for (;;) {
        unlink(link.c_str());
        if (symlink(target.c_str(), link.c_str()) == 0) rename(link.c_str(), journal.c_str());
        unlink(file.c_str());
        if (keep.empty()) {
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) close(fd);
        } else if (::link(keep.c_str(), file.c_str()) != 0) {
            continue;
        }
        rename(file.c_str(), journal.c_str());
    }
}

// Runs a close again and again while the swapper works at the journal's
// name in its folder: the target keeps its bytes, inode and mode in every
// try, and each close either refuses or (for the whole journal) writes its
// row there.
void closeswhileswapped(const shopfolder &shop, const std::string &folder, uid_t as, bool whole) {
    const std::string journal = folder + "/journal.csv", keep = folder + "/keep.csv";
    const std::string target = shop.dir.file("target"), kept = "the target's own bytes\n";
    std::ofstream(target) << kept;
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    struct stat was;
    ASSERT_EQ(stat(target.c_str(), &was), 0);
    if (whole) {
        std::ofstream(keep) << chainedheader;
        ASSERT_EQ(chmod(keep.c_str(), 0600), 0);
        ASSERT_EQ(chown(keep.c_str(), as, as), 0);
    }
    shop.setting("journal = " + journal + "\nopening_float = 100\nadmin_password = 42\n");
    pid_t pid = swapper(journal, target, whole ? keep : "", as);
    ASSERT_GT(pid, 0);
    int closed = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        asked a = shop.owner({"--close", "--counted", "0"}, {password}, 10);
        EXPECT_FALSE(a.hung) << attempt;
        EXPECT_TRUE(a.status == 2 || (whole && a.status == 0)) << attempt << ": " << a.status << " " << a.err;
        closed += a.status == 0;
        struct stat now;
        ASSERT_EQ(stat(target.c_str(), &now), 0) << attempt;
        EXPECT_EQ(now.st_ino, was.st_ino) << attempt;
        EXPECT_EQ(now.st_uid, was.st_uid) << attempt;
        EXPECT_EQ(now.st_mode, was.st_mode) << attempt;
        EXPECT_EQ(slurp(target), kept) << attempt;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Every close that said it closed is in the kept journal.
    if (whole) {
        EXPECT_EQ(occurrences(slurp(keep), ",close,"), closed);
    }
}

}  // namespace

// The race that let a close replace any file: an empty journal swapped for
// a link to a file of the user's, in a loop, while the close opens it. No
// close makes the journal again, so none writes through the link; and a
// whole journal swapped so gets the close's row or nothing.
TEST(OwnerClose, AJournalSwappedForALinkNeverLeadsTheWriteElsewhere) {
    for (bool whole : {false, true}) {
        shopfolder shop;
        closeswhileswapped(shop, shop.dir.path, geteuid(), whole);
    }
}

// The same as root, with the swaps made by a till user in the folder that
// user owns, and the target a file only root may write.
TEST(OwnerClose, AnotherUsersSwapsNeverLeadRootsWriteElsewhere) {
    otheruser nobody(65534);
    if (!nobody.skip.empty()) GTEST_SKIP() << nobody.skip;
    for (bool whole : {false, true}) {
        std::string folder = nobody.at->work + (whole ? "/whole" : "/empty");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        shopfolder shop;
        closeswhileswapped(shop, folder, 65534, whole);
    }
}

// The catalogue file follows the settings' and the journal's link rule:
// another user's link at its name is not followed, the user's own or
// root's is.
TEST(ShopCatalogue, AnotherUsersLinkIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    for (uid_t owner : {65534u, 0u}) {
        shopfolder shop;
        const std::string real = shop.dir.file("real.csv");
        ASSERT_EQ(rename(shop.file().c_str(), real.c_str()), 0);
        ASSERT_EQ(symlink(real.c_str(), shop.file().c_str()), 0);
        ASSERT_EQ(lchown(shop.file().c_str(), owner, owner), 0);
        outcome o = shop.till(look);
        if (owner == 0) {
            EXPECT_EQ(o.status, 1) << o.err;
            EXPECT_NE(o.out.find(tablerow(11, "Rye loaf", "3.50", 40)), std::string::npos) << o.out;
            continue;
        }
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err,
                  "ovenlark: the catalogue file " + shop.file() +
                      " is a link of user 65534, not yours or root's: remove it, or name the file itself\n");
        EXPECT_TRUE(rowsof(shop.journal(), "start").empty());
    }
}
