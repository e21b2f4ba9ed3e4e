// Pins, through the built program, for behaviours whose faults no other
// test noticed: the owner's commands, the options, --verify, the journal,
// the catalogue file, the report and the screens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "asked.h"
#include "chain.h"
#include "program.h"

using namespace ovenlark::testing;

namespace {

const char catalogue[] =
    "serial,name,price,stock,vat\n"
    "11,Rye loaf,3.5,40,7\n"
    "12,Scone,2.25,10,\n";

// A shop's folder: its configuration, catalogue file and journal; each run
// still gets a fresh HOME and working folder of its own.
struct pinshop {
    tempdir dir;
    std::string conf = dir.file("ovenlark.conf");
    explicit pinshop(const std::string &items = catalogue) {
        std::ofstream(conf) << "catalogue = catalogue.csv\njournal = journal.csv\nopening_float = 100\n"
                               "admin_password = 42\n";
        chmod(conf.c_str(), 0600);
        std::ofstream(dir.file("catalogue.csv")) << items;
        chmod(dir.file("catalogue.csv").c_str(), 0644);
    }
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
    outcome command(const std::vector<std::string> &args, int seconds = 20) const {
        launch l;
        l.env = env();
        l.args = args;
        l.seconds = seconds;
        return runprogram(l);
    }
};

// The fields of one CSV line, by its quotes.
std::vector<std::string> fieldsof(const std::string &line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char ch = line[i];
        if (quoted && ch == '"' && i + 1 < line.size() && line[i + 1] == '"')
            out.back() += line[++i];
        else if (ch == '"')
            quoted = !quoted;
        else if (ch == ',' && !quoted)
            out.emplace_back();
        else
            out.back() += ch;
    }
    return out;
}

// The journal's rows of one event, each as its fields named by the header.
std::vector<std::map<std::string, std::string>> rowsof(const std::string &path, const std::string &event) {
    std::vector<std::map<std::string, std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names = fieldsof(line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields = fieldsof(line);
        if (fields.size() != names.size() || fields[2] != event) continue;
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < names.size(); ++i) row[names[i]] = fields[i];
        rows.push_back(row);
    }
    return rows;
}

// The lines of a text, without their line ends.
std::vector<std::string> linesof(const std::string &text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        out.push_back(text.substr(from, nl - from));
    return out;
}

// A Z block's line, as it labels a figure.
std::string zline(const char *label, const std::string &value) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "  %-22s %20s", label, value.c_str());
    return buf;
}

const std::string onerye = "11\n1\n1\n1\n1\n";                    // 1 Rye loaf, cash: 3.50
const std::string cashrye = "11\n2\n1\n1\n1\n";                   // 2 Rye loaf, cash: 7.00
const std::string cardscone = "12\n1\n1\n2\n1234567\n4321\n1\n";  // 1 Scone, by card: 2.25
std::string selling(const std::string &sales) { return "1\n" + sales + "0\n"; }
const std::pair<std::string, std::string> password = {"Admin password: ", "42"};
const std::pair<std::string, std::string> yes = {"Type yes to void it: ", "yes"};

}  // namespace

// Each way a void is confirmed or its reason given: y confirms as yes does,
// a --reason of 200 bytes is taken and is checked as a typed one is, a typed
// one over 64 bytes is refused and asked again, never cut; the line that
// tells the void gives the quantity its minus.
TEST(PinsVoid, ConfirmationAndReasons) {
    pinshop shop;
    ASSERT_EQ(shop.till(selling(onerye + onerye) + "3\n").status, 1);
    const std::string longest(200, 'a');
    struct {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> answers;
        int status;
        std::string note, said;  // the void row's reason; what standard error holds
    } cases[] = {
        {{"--void", "1", "--reason", longest}, {password, {"Type yes to void it: ", "y"}}, 0, longest, ""},
        {{"--void", "2", "--reason", longest + "a"}, {password, yes}, 2, "", "longer than 200 bytes"},
        {{"--void", "2", "--reason", ""}, {password, yes}, 2, "", "the reason is empty"},
        {{"--void", "2", "--reason", "a\x01z"}, {password, yes}, 2, "", "control byte"},
        {{"--void", "2"},
         {password, yes, {"Reason: ", std::string(65, 'r')}, {"Reason: ", "short"}},
         0,
         "short",
         "ovenlark: --void: the reason is longer than 64 bytes\n"},
    };
    std::size_t voids = 0;
    for (auto &k : cases) {
        asked a = shop.owner(k.args, k.answers, 10);
        EXPECT_EQ(a.status, k.status) << k.said << "\n" << a.err << a.terminal;
        if (k.said.empty())
            EXPECT_EQ(a.err, "");
        else
            EXPECT_NE(a.err.find(k.said), std::string::npos) << a.err;
        auto rows = rowsof(shop.journal(), "void");
        if (k.status == 0) ++voids;
        ASSERT_EQ(rows.size(), voids) << k.said;
        if (k.status == 0) {
            EXPECT_EQ(rows.back()["note"], k.note);
            EXPECT_EQ(a.out, "Order " + k.args[1] + " voided: -1 x Rye loaf, -3.50, cash.\n");
        }
    }
}

// The void row's stock is the voided item's own: none, when the item was
// deleted and another took its serial since.
TEST(PinsVoid, TheStockOfAnItemThatTookTheSerialIsNotTheVoids) {
    pinshop shop;
    // A sale, then in the admin panel: serial 11 deleted, and Bap added as 11.
    std::string input = selling(onerye) + "2\n42\n4\n11\n3\nBap\n5\n11\n1\n0\n3\n";
    ASSERT_EQ(shop.till(input).status, 1);
    asked a = shop.owner({"--void", "1", "--reason", "gone"}, {password, yes});
    ASSERT_EQ(a.status, 0) << a.err << a.terminal;
    auto rows = rowsof(shop.journal(), "void");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["stock"], "");
    EXPECT_EQ(rows[0]["name"], "Rye loaf");
}

// The Z of a day with a void: the voids' sum is negative, Closed is the
// close row's time, the card line holds the card takings; its reprint says
// the same, and --z takes only a whole number.
TEST(PinsClose, TheZsFiguresAndItsReprint) {
    pinshop shop;
    ASSERT_EQ(shop.till(selling(cashrye + cardscone) + "3\n").status, 1);
    ASSERT_EQ(shop.owner({"--void", "1", "--reason", "wrong"}, {password, yes}).status, 0);
    asked z = shop.owner({"--close", "--counted", "100"}, {password});
    ASSERT_EQ(z.status, 0) << z.err << z.terminal;
    auto closes = rowsof(shop.journal(), "close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["voidsum"], "-7.00");
    const std::string &t = closes[0]["time"];
    ASSERT_GE(t.size(), 19u) << t;
    std::vector<std::string> want = {
        zline("Closed", t.substr(0, 10) + " " + t.substr(11, 8)),
        zline("Net takings", "2.25"),
        zline("  Cash", "0.00"),
        zline("  Card", "2.25"),
        zline("Voids' sum", "-7.00"),
    };
    outcome again = shop.command({"--report", "--z", "1"});
    ASSERT_EQ(again.status, 0) << again.err;
    for (const std::string *out : {&z.out, &again.out}) {
        std::vector<std::string> lines = linesof(*out);
        for (const std::string &line : want)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << *out;
    }
    for (const char *number : {"1x", "3x", "1 "}) {
        outcome o = shop.command({"--report", "--z", number});
        EXPECT_EQ(o.status, 2) << number;
        EXPECT_EQ(o.out, "") << number;
        EXPECT_NE(o.err.find("is no Z number"), std::string::npos) << o.err;
    }
}

// The readers beside a running till: --report and --catalogue take no lock,
// so they neither wait for the till nor are refused.
TEST(PinsCommands, TheReadersNeitherWaitNorAreRefusedBesideATill) {
    pinshop shop;
    ASSERT_EQ(shop.till(selling(onerye) + "3\n").status, 1);
    int held = open(shop.journal().c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    for (const char *command : {"--report", "--catalogue"}) {
        outcome o = shop.command({command}, 5);
        EXPECT_FALSE(o.hung) << command;
        EXPECT_EQ(o.status, 0) << command << ": " << o.err;
        EXPECT_NE(o.out.find("Rye loaf"), std::string::npos) << o.out;
    }
    close(held);
}

// A command that reads one journal refuses two; --catalogue refuses a named
// journal that is not there rather than print a new day's catalogue.
TEST(PinsCommands, OneJournalMeansOne) {
    pinshop shop;
    ASSERT_EQ(shop.till("3\n").status, 1);
    const std::string j = shop.journal();
    struct {
        std::vector<std::string> args;
        const char *said;
    } cases[] = {
        {{"--catalogue", "--journal", j, "--journal", j}, "--catalogue takes one --journal"},
        {{"--verify", "--journal", j, "--journal", j}, "--verify takes one --journal"},
        {{"--report", "--z", "1", "--journal", j, "--journal", j}, "--report --z takes one --journal"},
        {{"--void", "1", "--journal", j, "--journal", j}, "--void takes one --journal"},
        {{"--close", "--journal", j, "--journal", j}, "--close takes one --journal"},
        {{"--catalogue", "--journal", shop.dir.file("nothere.csv")}, "there is no journal at"},
    };
    for (auto &k : cases) {
        outcome o = shop.command(k.args);
        EXPECT_EQ(o.status, 2) << k.said;
        EXPECT_EQ(o.out, "") << k.said;
        EXPECT_NE(o.err.find(k.said), std::string::npos) << o.err;
        EXPECT_EQ(occurrences(o.err, "\n"), 1) << o.err;
    }
}

// The words after -- are no options, and a value that begins with -- is a
// value; --verify with no --journal finds the settings' journal.
TEST(PinsOptions, WordsAfterTheEndAndValuesLikeOptions) {
    pinshop shop;
    ASSERT_EQ(shop.till("3\n").status, 1);
    struct {
        std::vector<std::string> args;
        int status;
        const char *out, *err;  // what each begins with, or holds
    } cases[] = {
        {{"--version", "--", "--nosuch"}, 0, "ovenlark ", ""},
        {{"--version", "--reason", "--nosuch"}, 0, "ovenlark ", ""},
        {{"--report", "--journal", "--nosuch.csv"}, 2, "", "there is no journal at "},
        {{"--verify"}, 0, "intact: rows 1 to ", ""},
    };
    for (auto &k : cases) {
        outcome o = shop.command(k.args);
        EXPECT_EQ(o.status, k.status) << k.args.back() << ": " << o.err;
        EXPECT_EQ(o.out.rfind(k.out, 0), 0u) << o.out;
        if (*k.err)
            EXPECT_NE(o.err.find(k.err), std::string::npos) << o.err;
        else
            EXPECT_EQ(o.err, "");
    }
    outcome o = shop.command({"--report", "--journal", "--nosuch.csv"});
    EXPECT_NE(o.err.find("--nosuch.csv"), std::string::npos) << o.err;
}

// --version and --verify into a closed or a full output end with status 3.
TEST(PinsOptions, AFailedOutputIsStatusThree) {
    pinshop shop;
    ASSERT_EQ(shop.till("3\n").status, 1);
    for (const char *command : {"--version", "--verify"}) {
        for (bool full : {false, true}) {
            launch l;
            l.env = shop.env();
            l.args = {command};
            if (full)
                l.stdoutpath = "/dev/full";
            else
                l.closestdout = true;
            outcome o = runprogram(l);
            EXPECT_EQ(o.status, 3) << command << (full ? " into /dev/full" : " closed") << ": " << o.err;
        }
    }
}

// A new journal's header is written to a file beside it, not in the working
// folder: with the two on different file systems it is made all the same.
TEST(PinsJournal, ANewJournalIsMadeBesideItself) {
    struct stat shm, scratch;
    if (stat("/dev/shm", &shm) != 0 || stat(scratchroot().c_str(), &scratch) != 0 ||
        shm.st_dev == scratch.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system other than " << scratchroot();
    tempdir elsewhere("/dev/shm");
    runfolders f;
    launch l;
    l.dir = f.work;
    l.env["OVENLARK_JOURNAL"] = elsewhere.file("journal.csv");
    l.input = "3\n";
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(chainbreak(slurp(elsewhere.file("journal.csv"))), 0);
    EXPECT_EQ(entries(f.work), 0u);
    EXPECT_EQ(entries(elsewhere.path), 1u);
}

// A row taken out and every link after it made again still breaks the
// chain at the next row, by its seq: the resume says so.
TEST(PinsJournal, TheResumeSeesAGapInSeq) {
    pinshop shop;
    ASSERT_EQ(shop.till(selling(onerye) + "3\n").status, 1);
    ASSERT_EQ(shop.till(selling(onerye) + "3\n").status, 1);
    std::vector<std::string> lines = linesof(slurp(shop.journal()));
    // The first run's end row goes; the rows after it keep their seq.
    std::size_t gone = 1;
    while (gone < lines.size() && fieldsof(lines[gone])[2] != "end") ++gone;
    ASSERT_LT(gone + 1, lines.size());
    std::string text;
    std::string prev = lines[gone - 1].substr(lines[gone - 1].rfind(',') + 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == gone) continue;
        std::string line = lines[i];
        if (i > gone) {
            std::string body = line.substr(0, line.rfind(',') + 1);
            line = body + sha256hex(prev + body);
            prev = line.substr(line.rfind(',') + 1);
        }
        text += line + "\n";
    }
    std::ofstream(shop.journal(), std::ios::binary | std::ios::trunc) << text;
    outcome o = shop.till("3\n");
    EXPECT_EQ(o.status, 1);
    // The row after the gap now stands on the line the gone one stood on.
    EXPECT_EQ(o.err, "ovenlark: the journal's chain breaks at line " + std::to_string(gone + 1) +
                         ": ovenlark --verify tells more\n");
}

// A 1.0.0 journal's sale of a negative quantity (that version sold them)
// that leaves a stock of exactly 2^31 - 1 is played.
TEST(PinsJournal, AnOldJournalsStockMayReachTheLargestCount) {
    char today[16];
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
    const std::string at = std::string(today) + "T08:00:00.000+00:00,00000000000000aa,";
    tempdir d;
    std::ofstream(d.file("journal.csv"))
        << "time,run,event,serial,name,quantity,amount,payment,card,stock,note\n"
        << at << "start,,,,,,,,1.0.0\n"
        << at << "add,21,Bun,2147483646,1.00,,,,\n"
        << at << "sale,21,Bun,-1,-1.00,cash,,2147483647,\n"
        << at << "end,,,,,,,,exit\n";
    chmod(d.file("journal.csv").c_str(), 0600);
    launch l;
    l.env["OVENLARK_JOURNAL"] = d.file("journal.csv");
    l.env["TZ"] = "UTC0";
    l.input = "1\n0\n3\n";
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("|     21      |    Bun  |    1.00   |    2147483647    |"), std::string::npos)
        << o.out.substr(0, 2000);
}

// --verify reads a journal saved with CR LF as the same journal, and a FIFO
// in the journal's place never holds it.
TEST(PinsVerify, CrLfAndAFifo) {
    pinshop shop;
    ASSERT_EQ(shop.till(selling(onerye) + "3\n").status, 1);
    std::string text = slurp(shop.journal()), crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::ofstream(shop.dir.file("crlf.csv"), std::ios::binary) << crlf;
    chmod(shop.dir.file("crlf.csv").c_str(), 0600);
    outcome plain = shop.command({"--verify"});
    outcome o = shop.command({"--verify", "--journal", shop.dir.file("crlf.csv")});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.out, plain.out);
    EXPECT_EQ(o.out.rfind("intact: rows 1 to ", 0), 0u) << o.out;

    ASSERT_EQ(mkfifo(shop.dir.file("fifo.csv").c_str(), 0600), 0);
    outcome fifo = shop.command({"--verify", "--journal", shop.dir.file("fifo.csv")}, 5);
    EXPECT_FALSE(fifo.hung);
    EXPECT_EQ(fifo.status, 2);
    EXPECT_NE(fifo.err.find("is not a regular file"), std::string::npos) << fifo.err;
}

// Every name of the catalogue file's header is checked, the last one too;
// a file of exactly the size limit is taken, one a byte larger refused.
TEST(PinsCatalogueFile, TheHeaderAndTheSizeLimit) {
    const std::string row = "1,Bun,1,2\n";
    const std::size_t limit = 16 * 1024 * 1024;
    const std::string head = "serial,name,price,stock\n";
    struct {
        std::string text;
        int status;
        const char *said;
    } cases[] = {
        {"serial,name,price,stock,vat\n1,Bun,1,2,\n", 0, ""},
        {"serial,name,price,stock,vax\n1,Bun,1,2,\n", 2, "the header is not"},
        {"serial,name,price,stocks\n" + row, 2, "the header is not"},
        {"serjal,name,price,stock\n" + row, 2, "the header is not"},
        // Blank lines at the end hold no row: they make up the size.
        {head + row + std::string(limit - head.size() - row.size(), '\n'), 0, ""},
        {head + row + std::string(limit + 1 - head.size() - row.size(), '\n'), 2, "is larger than 16 MiB"},
    };
    for (auto &k : cases) {
        tempdir d;
        std::ofstream(d.file("catalogue.csv"), std::ios::binary) << k.text;
        chmod(d.file("catalogue.csv").c_str(), 0644);
        launch l;
        l.dir = d.path;
        l.env["OVENLARK_CATALOGUE"] = "catalogue.csv";
        l.env["OVENLARK_JOURNAL"] = "off";
        l.args = {"--catalogue"};
        outcome o = runprogram(l);
        EXPECT_EQ(o.status, k.status) << k.text.size() << ": " << o.err;
        if (k.status == 0)
            EXPECT_EQ(o.out, "serial,name,price,stock,vat\n1,Bun,1,2,\n");
        else
            EXPECT_NE(o.err.find(k.said), std::string::npos) << o.err;
    }
}

// A combining character takes no cell, so a name with one keeps its
// columns; a chained journal with no rows has no head.
TEST(PinsReport, CombiningCharactersAndNoRows) {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!utf8) GTEST_SKIP() << "no C.UTF-8 locale to count a character's cells by";
    freelocale(utf8);
    const std::string name = "Cafe\xcc\x81";  // e and a combining acute: four cells
    pinshop shop("serial,name,price,stock\n11," + name + ",3.5,40\n");
    ASSERT_EQ(shop.till(selling(cashrye) + "3\n").status, 1);
    outcome o = shop.command({"--report"});
    ASSERT_EQ(o.status, 0) << o.err;
    char tail[64];
    std::snprintf(tail, sizeof tail, " %11d %16s", 2, "7.00");
    char serial[32];
    std::snprintf(serial, sizeof serial, "  %11d  ", 11);
    std::string line = serial + name + std::string(20, ' ') + tail;
    std::vector<std::string> lines = linesof(o.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << o.out;

    std::string header = linesof(slurp(shop.journal()))[0] + "\n";
    std::ofstream(shop.dir.file("empty.csv")) << header;
    chmod(shop.dir.file("empty.csv").c_str(), 0600);
    o = shop.command({"--report", "--journal", shop.dir.file("empty.csv")});
    ASSERT_EQ(o.status, 0) << o.err;
    lines = linesof(o.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Chain head: none: no rows yet"), lines.end()) << o.out;
}

// At the login, 1 goes back: no wrong password, and no row says so.
TEST(PinsScreens, GoingBackAtTheLoginIsNoWrongPassword) {
    pinshop shop;
    outcome o = shop.till("2\n7\n1\n2\n1\n3\n");  // a wrong one, back; back at once
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(rowsof(shop.journal(), "wrongpassword").size(), 1u);
    EXPECT_EQ(rowsof(shop.journal(), "login").size(), 0u);
}

// A held message longer than the window is cut by characters, not bytes:
// a journal's name in two-byte letters keeps the line 88 columns wide.
TEST(PinsScreens, AHeldMessageIsCutByCharacters) {
    pinshop shop;
    std::string letters;
    for (int i = 0; i < 40; ++i) letters += "\xc3\xa9";  // e acute
    std::string journal = shop.dir.file(letters + ".csv");
    std::ofstream(shop.conf) << "admin_password = 42\njournal = " << journal << "\n";
    runfolders fresh;
    std::map<std::string, std::string> env = fresh.env();
    env["OVENLARK_CONFIG"] = shop.conf;
    env["OVENLARK_PAUSE_SCALE"] = "0";
    int master = -1;
    struct winsize ws = {30, 88, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        setonly(env);
        if (chdir(fresh.work.c_str()) != 0) _exit(126);
        execl(OVENLARK_BINARY, "ovenlark", static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string seen;
    auto type = [&](const std::string &keys) { (void)!write(master, keys.data(), keys.size()); };
    bool panel = readuntil(master, seen, ">> 3. Exit");
    if (panel) type("2\n");
    panel = panel && readuntil(master, seen, "Back in Main Menu ) : ");
    if (panel) type("42\n");
    panel = panel && readuntil(master, seen, "Enter Your From 1-0: ");
    if (panel && unlink(journal.c_str()) == 0) {
        type("7\n");  // the backup's row finds the journal gone
        panel = readuntil(master, seen, "Enter Your From 1-0: ");
        type("0\n3\n");
        readuntil(master, seen, "not there, so read to the end", 5);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    ASSERT_TRUE(panel) << seen;
    std::size_t end = seen.rfind("\x1b[?1049l");
    std::size_t at = seen.find("ovenlark: journal");
    ASSERT_LT(at, end) << seen;
    std::string shown = seen.substr(at, seen.find("\r\n", at) - at);
    std::size_t after = seen.find("ovenlark: journal", end);
    ASSERT_NE(after, std::string::npos) << seen;
    std::string whole = seen.substr(after, seen.find("\r\n", after) - after);
    // The first 85 characters, then "...".
    std::size_t cut = 0;
    for (int chars = 0; cut < whole.size(); ++cut)
        if ((static_cast<unsigned char>(whole[cut]) & 0xc0) != 0x80 && ++chars == 86) break;
    ASSERT_LT(cut, whole.size()) << whole;
    EXPECT_EQ(shown, whole.substr(0, cut) + "...");
}
