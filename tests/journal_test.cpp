#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "chain.h"
#include "console/signals.h"
#include "faults.h"
#include "harness.h"
#include "journal/writer.h"

using namespace ovenlark;
using namespace ovenlark::testing;

// The lines of the journal, with the time and run columns cut off; in the
// chained form also seq and chain, and the columns after note when all are
// empty (the chain has a test of its own).
static std::vector<std::string> events(const std::string &text) {
    journalform form = text.rfind(carriedheader, 0) == 0   ? journalform::carried
                       : text.rfind(chainedheader, 0) == 0 ? journalform::chained
                                                           : journalform::old;
    bool chained = chainedform(form);
    const std::string empties(columnsof(form) - columnsof(journalform::old), ',');
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::size_t second = line.find(',', line.find(',') + 1);
        line = line.substr(second + 1);
        if (chained && line.size() > 66) {
            line.resize(line.rfind(',', line.size() - 66));
            if (line.size() >= empties.size() &&
                line.compare(line.size() - empties.size(), empties.size(), empties) == 0)
                line.resize(line.size() - empties.size());
        }
        out.push_back(line);
    }
    return out;
}

TEST(Journal, EveryEventOfARunWithThePinnedColumns) {
    tempdir dir;
    session run(
        "1\n3\n2\n1\n1\n1\n"              // 2 Brownies, cash
        "1\n1\n1\n2\n1234567\n4321\n1\n"  // 1 Cookies, card
        "7\n1\n1\n2\n-98765\n4321 2\n"    // 1 Chocolate Ice cream, card
        "2\n5081936\n3\nPie, \"Apple\"\n5\n30\n0.125\n4\n30\n7\n0\n3\n");
    ASSERT_EQ(openjournal(run.s.jr, dir.file("j.csv")), "");
    journalstart(run.s.jr, "1.0.0");
    run.play();
    std::string text = slurp(dir.file("j.csv"));
    EXPECT_EQ(text.rfind(carriedheader, 0), 0u);
    EXPECT_EQ(events(text), (std::vector<std::string>{
                                "start,,,,,,,,1.0.0",
                                "sale,3,Brownies   ,2,140.46,cash,,44,",
                                "sale,1,Cookies,1,720.83,card,4567,7,",
                                "sale,7,Chocolate Ice cream,1,520.29,card,8765,6,",
                                "login,,,,,,,,",
                                "add,30,\"Pie, \"\"Apple\"\"\",5,0.125,,,,",
                                "delete,30,\"Pie, \"\"Apple\"\"\",,,,,,",
                                "backup,,,,1381.58,,,,ok",
                                "end,,,,,,,,exit",
                            }));
    // No PIN and no whole card number, in any column but the time, the run
    // and the link, whose hex may hold any digits.
    for (const std::string &row : events(text))
        for (const char *secret : {"4321", "1234567", "98765"})
            EXPECT_EQ(row.find(secret), std::string::npos) << row;
    struct stat st;
    ASSERT_EQ(stat(dir.file("j.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The time: local ISO 8601 with milliseconds and the offset.
    std::string first = text.substr(std::string(carriedheader).size(), 29);
    EXPECT_EQ(first.size(), 29u);
    EXPECT_EQ(first[10], 'T');
    EXPECT_EQ(first[19], '.');
    EXPECT_TRUE(first[23] == '+' || first[23] == '-') << first;
}

TEST(Journal, Fields) {
    EXPECT_EQ(csvfield("Cookies"), "Cookies");
    EXPECT_EQ(csvfield("a,b"), "\"a,b\"");
    EXPECT_EQ(csvfield("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csvfield("a\rb"), "\"a\rb\"");
    EXPECT_EQ(csvfield("a\nb"), "\"a\nb\"");
    struct {
        int card;
        const char *shown;
    } cards[] = {{777, "777"},     {1234, "1234"},        {12345, "2345"},
                 {-98765, "8765"}, {-2147483648, "3648"}, {0, "0"}};
    for (auto &k : cards) EXPECT_EQ(lastfour(k.card), k.shown);
    char t[32];
    isotime(t, 1797927243512LL, 3600);  // 2026-12-22T08:14:03.512Z
    EXPECT_STREQ(t, "2026-12-22T09:14:03.512+01:00");
    isotime(t, 0, -(5 * 3600 + 30 * 60));
    EXPECT_STREQ(t, "1969-12-31T18:30:00.000-05:30");
    isotime(t, 951782400000LL, 0);  // a leap day
    EXPECT_STREQ(t, "2000-02-29T00:00:00.000+00:00");
}

// A text field a spreadsheet would run gets one more apostrophe; the
// resume takes exactly one off again.
TEST(Journal, FormulaCellsGetOneMoreApostrophe) {
    struct {
        const char *typed, *written;
    } cases[] = {
        {"=SUM(A1)", "'=SUM(A1)"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@x", "'@x"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"'=x", "''=x"},
        {"''+x", "'''+x"},
        {"'x", "'x"},
        {"x=1", "x=1"},
        {"'", "'"},
        {"", ""},
        {"Cookies", "Cookies"},
        {"''", "''"},
        {" =x", " =x"},
    };
    for (auto &k : cases) {
        EXPECT_EQ(guardformula(k.typed), k.written) << k.typed;
        EXPECT_EQ(unguardformula(k.written), k.typed) << k.typed;
    }
    // A formula no till guarded (a row made by hand) is read as it stands.
    EXPECT_EQ(unguardformula("=1+1"), "=1+1");
    EXPECT_EQ(unguardformula("-5"), "-5");
    // In the text columns only, before the quoting.
    tempdir dir;
    journal j;
    ASSERT_EQ(openjournal(j, dir.file("j.csv")), "");
    journaladd(j, 30, "-Pie, hot", -5, -2.5f);
    journalbackup(j, "-1.00", "=1+1");
    closejournal(j);
    EXPECT_EQ(events(slurp(dir.file("j.csv"))),
              (std::vector<std::string>{"add,30,\"'-Pie, hot\",-5,-2.5,,,,", "backup,,,,-1.00,,,,'=1+1"}));
}

// An add's price reads back as the very float that was typed.
TEST(Journal, AddPricesInTheirShortestExactForm) {
    tempdir dir;
    journal j;
    ASSERT_EQ(openjournal(j, dir.file("j.csv")), "");
    const float prices[] = {5.25f, 0.125f, 120.23f, 0.1f, 3e37f, 16777217.0f, 0.0f, 1e-45f};
    for (float p : prices) journaladd(j, 1, "x", 1, p);
    closejournal(j);
    std::vector<std::string> rows = events(slurp(dir.file("j.csv")));
    ASSERT_EQ(rows.size(), std::size(prices));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string text = rows[i].substr(std::string("add,1,x,1,").size());
        text = text.substr(0, text.find(','));
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), prices[i]) << text;
    }
    EXPECT_EQ(rows[0], "add,1,x,1,5.25,,,,");
    EXPECT_EQ(rows[1], "add,1,x,1,0.125,,,,");
    EXPECT_EQ(rows[2], "add,1,x,1,120.23,,,,");
    EXPECT_EQ(rows[4], "add,1,x,1,3e+37,,,,");
}

static int shortwrites = 0;
static ssize_t shortwrite(int fd, const void *p, size_t n) {
    if (shortwrites-- > 0) return ::write(fd, p, n / 2);
    return ::write(fd, p, n);
}

// A failed write never undoes the sale; a write cut short is taken back,
// and told as the full disk it is when no file-size limit explains it.
TEST(Journal, FailuresLeaveTheSaleAndNoFragment) {
    tempdir dir;
    {
        session run("1\n3\n2\n1\n1\n1\n3\n2\n1\n1\n2\n3\n");
        ASSERT_EQ(openjournal(run.s.jr, dir.file("j.csv")), "");
        filecalls fs = with(&filecalls::write, shortwrite);
        run.s.jr.fs = &fs;
        shortwrites = 1;
        int saved = dup(2), told = open(dir.file("told").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(told, 2);
        run.play();
        dup2(saved, 2);
        close(saved);
        close(told);
        EXPECT_NE(slurp(dir.file("told")).find(": cannot write: No space left on device"), std::string::npos)
            << slurp(dir.file("told"));
        EXPECT_EQ(ordercount(run.s.led), 2);
        EXPECT_NE(run.scr.text().find("===>THANK YOU<==="), std::string::npos);
        closejournal(run.s.jr);
    }
    std::vector<std::string> lines;
    std::istringstream in(slurp(dir.file("j.csv")));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The first sale's row was held and written before the second's.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find(",sale,3,Brownies   ,2,140.46,cash,,44,"), std::string::npos);
    EXPECT_NE(lines[2].find(",sale,3,Brownies   ,2,140.46,cash,,42,"), std::string::npos);
    EXPECT_NE(lines[3].find(",end,,,,,,,,\"exit; 1 journal write(s) failed; 1 row(s) written late, made "),
              std::string::npos);

    for (filecalls fs :
         {with(&filecalls::write, writefails<EIO>), with(&filecalls::fdatasync, fails<EIO, int>)}) {
        session run("1\n3\n2\n1\n1\n2\n3\n");
        ASSERT_EQ(openjournal(run.s.jr, dir.file("k.csv")), "");
        run.s.jr.fs = &fs;
        run.play();
        EXPECT_EQ(ordercount(run.s.led), 1);
        EXPECT_GE(run.s.jr.failures, 1);
        closejournal(run.s.jr);
    }
}

TEST(Journal, ATornLastLineIsEndedAtStartUp) {
    tempdir dir;
    std::ofstream(dir.file("j.csv")) << oldheader << "2026-12-22T09:14:03.512+01:00,ab,sa";
    journal j;
    ASSERT_EQ(openjournal(j, dir.file("j.csv")), "");
    journalend(j, "exit");
    closejournal(j);
    std::string text = slurp(dir.file("j.csv"));
    EXPECT_NE(text.find(",ab,sa\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(Journal, APathThatCannotBeOpenedIsRefused) {
    tempdir dir;
    std::ofstream(dir.file("file")) << "x";
    journal j;
    EXPECT_EQ(openjournal(j, dir.file("file/j.csv")),
              "ovenlark: cannot open the journal " + dir.file("file/j.csv") + ": Not a directory");
    EXPECT_EQ(openjournal(j, dir.path), "ovenlark: cannot open the journal " + dir.path + ": Is a directory");
    ASSERT_EQ(symlink("nowhere.csv", dir.file("link.csv").c_str()), 0);
    EXPECT_EQ(openjournal(j, dir.file("link.csv")),
              "ovenlark: cannot open the journal " + dir.file("link.csv") + ": No such file or directory");
    struct stat none;
    EXPECT_NE(lstat(dir.file("nowhere.csv").c_str(), &none), 0);
    // Missing folders are made, owner-only.
    EXPECT_EQ(openjournal(j, dir.file("a/b/j.csv")), "");
    closejournal(j);
    struct stat st;
    ASSERT_EQ(stat(dir.file("a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Its rows rebuild the day and it receives the sales, so a journal that
// someone else could have written is refused and left as it is, while one
// the till made itself is taken again whatever the umask.
TEST(Journal, AFileOthersCouldWriteIsRefused) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    journal j;
    mode_t mask = umask(0);
    std::string made = openjournal(j, path);
    umask(mask);
    ASSERT_EQ(made, "");
    journalstart(j, "1.0.0");
    closejournal(j);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string before = slurp(path);
    for (mode_t mode : {0620, 0602, 0666}) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        EXPECT_EQ(openjournal(j, path), "ovenlark: the journal " + path +
                                            " can be written by others than its owner: chmod go-w " + path)
            << std::oct << mode;
        EXPECT_EQ(j.fd, -1);
        EXPECT_EQ(slurp(path), before);
    }
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the journal to another user";
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(openjournal(j, path),
              "ovenlark: the journal " + path +
                  " is owned by user 65534, not by you or root: remove it, or use a file "
                  "of your own");
    EXPECT_EQ(slurp(path), before);
}

// Each row carries the offset of its own moment, as after a change to or
// from summer time.
TEST(Journal, EachRowWorksOutItsOffset) {
    const char *was = std::getenv("TZ");
    std::string saved = was ? was : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    tempdir dir;
    journal j;
    ASSERT_EQ(openjournal(j, dir.file("j.csv")), "");
    journalstart(j, "1.0.0");
    setenv("TZ", "<+0530>-5:30", 1);
    tzset();
    journalend(j, "exit");
    closejournal(j);
    if (was) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    std::istringstream in(slurp(dir.file("j.csv")));
    std::string header, start, end;
    std::getline(in, header);
    std::getline(in, start);
    std::getline(in, end);
    EXPECT_EQ(start.substr(23, 6), "+00:00") << start;
    EXPECT_EQ(end.substr(23, 6), "+05:30") << end;
}

// What may sit at the journal's path when the till starts, and what it
// does with it: only a journal, or the start of one, is written to. A new
// journal, and one that held only the start of a header (NULs after it
// included, as a power cut can leave an older version's), get the chained
// header; an old journal keeps its own.
TEST(Journal, TheFileCases) {
    const std::string old = oldheader, chained = chainedheader, carried = carriedheader;
    const std::string row = "2026-12-22T09:14:03.512+01:00,ab,start,,,,,,,,1.0.0\n";
    struct {
        const char *what;
        std::optional<std::string> before;  // none: no file
        bool taken;
        std::string keptstart;  // what the file starts with afterwards
    } cases[] = {
        {"no file", std::nullopt, true, carried},
        {"empty", "", true, carried},
        {"the start of the header", old.substr(0, 11), true, carried},
        {"the start of the header, then NULs", old.substr(0, 11) + std::string(old.size() - 11, '\0'), true,
         carried},
        {"all NULs", std::string(old.size(), '\0'), true, carried},
        {"the start of the 1.2.0 header, then NULs",
         chained.substr(0, 80) + std::string(chained.size() - 80, '\0'), true, carried},
        {"the start of the newest header, then NULs",
         carried.substr(0, 180) + std::string(carried.size() - 180, '\0'), true, carried},
        {"all but its line end", old.substr(0, old.size() - 1), true, carried},
        {"an old journal", old + row, true, old + row},
        {"a 1.2.0 journal", chained, true, chained},
        {"a journal of the newest form", carried, true, carried},
        {"a header and a torn row", old + "2026", true, old + "2026\n"},
        {"another file", "name,price\n1,2\n", false, "name,price\n1,2\n"},
        {"the header's start, then more", "time,run\nx\n", false, "time,run\nx\n"},
        {"NULs, then more", old.substr(0, 5) + std::string(4, '\0') + "x", false,
         old.substr(0, 5) + std::string(4, '\0') + "x"},
        {"a header a spreadsheet ended with CR LF", old.substr(0, old.size() - 1) + "\r\n", true,
         old.substr(0, old.size() - 1) + "\r\n"},
        {"a header with another line end", old.substr(0, old.size() - 1) + "\r\r", false,
         old.substr(0, old.size() - 1) + "\r\r"},
        {"one other byte", "x", false, "x"},
    };
    for (auto &k : cases) {
        tempdir dir;
        std::string path = dir.file("j.csv");
        if (k.before) std::ofstream(path, std::ios::binary) << *k.before;
        journal j;
        std::string complaint = openjournal(j, path);
        if (k.taken) {
            EXPECT_EQ(complaint, "") << k.what;
            journalend(j, "exit");
        } else {
            EXPECT_EQ(complaint, "ovenlark: the journal " + path +
                                     " is not a journal: its first line is not the journal's header (move it "
                                     "away or name another)")
                << k.what;
            EXPECT_EQ(j.fd, -1);
        }
        closejournal(j);
        std::string text = slurp(path);
        EXPECT_EQ(text.substr(0, k.keptstart.size()), k.keptstart) << k.what;
        EXPECT_EQ(text.size() > k.keptstart.size(), k.taken) << k.what;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n') -
                      std::count(k.keptstart.begin(), k.keptstart.end(), '\n'),
                  k.taken ? 1 : 0)
            << k.what;
        EXPECT_EQ(text.find('\0'), k.taken ? std::string::npos : text.find('\0')) << k.what;
        // Nothing else is left in the folder.
        EXPECT_EQ(std::system(("test \"$(ls -A '" + dir.path + "')\" = j.csv").c_str()), 0) << k.what;
    }
}

// A FIFO in the journal's place is refused as what it is, and never waited on.
TEST(Journal, AFifoIsNoJournal) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    journal j;
    EXPECT_EQ(openjournal(j, path), "ovenlark: the journal " + path + " is not a regular file");
    EXPECT_EQ(j.fd, -1);
}

// One running till per journal: a second one is refused at once, naming
// the journal, and the first goes on writing to it; once the first has
// closed it, another may take it.
TEST(Journal, ASecondTillIsRefused) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    journal one, two;
    ASSERT_EQ(openjournal(one, path), "");
    journalstart(one, "1.2.0");
    EXPECT_EQ(openjournal(two, path), "ovenlark: the journal " + path +
                                          " is in use by another till; each till needs its own journal");
    EXPECT_EQ(two.fd, -1);
    EXPECT_TRUE(journalbackup(one, "1.00", "ok"));
    closejournal(one);
    // Taken again, an existing journal is held as a new one is.
    EXPECT_EQ(openjournal(two, path), "");
    EXPECT_NE(openjournal(one, path).find("is in use by another till"), std::string::npos);
    journalend(two, "exit");
    closejournal(two);
    EXPECT_EQ(events(slurp(path)),
              (std::vector<std::string>{"start,,,,,,,,1.2.0", "backup,,,,1.00,,,,ok", "end,,,,,,,,exit"}));
}

// A write cut short is taken back, and its row held, so the next write
// holds both rows whole, linked in order.
static ssize_t halfwrite(int fd, const void *p, size_t n) { return ::write(fd, p, n / 2); }

TEST(Journal, ARowCutShortIsTakenBack) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    journal j;
    ASSERT_EQ(openjournal(j, path), "");
    journalstart(j, "1.2.0");
    filecalls fs = with(&filecalls::write, halfwrite);
    j.fs = &fs;
    EXPECT_FALSE(journalbackup(j, "1.00", "ok"));
    j.fs = &systemfiles();
    EXPECT_TRUE(journalbackup(j, "2.00", "ok"));
    closejournal(j);
    EXPECT_EQ(events(slurp(path)), (std::vector<std::string>{"start,,,,,,,,1.2.0", "backup,,,,1.00,,,,ok",
                                                             "backup,,,,2.00,,,,ok"}));
    EXPECT_EQ(chainbreak(slurp(path)), 0);
    EXPECT_EQ(j.head.seq, 3);
}

// So is the end row a signal writes as it ends the program.
TEST(Journal, ASignalsRowCutShortIsTakenBack) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        static journal j;
        static filecalls fs = with(&filecalls::write, halfwrite);
        if (openjournal(j, path) != "" || !journalstart(j, "1.0.0")) _exit(2);
        j.fs = &fs;
        journalonsignal(&j);
        installsignals(0, 1);
        raise(SIGTERM);
        _exit(3);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM) << ws;
    EXPECT_EQ(events(slurp(path)), std::vector<std::string>{"start,,,,,,,,1.0.0"});
}

// A journal deleted or replaced while the till runs is made again, and
// the very next row is in the new file, after a start row for this run;
// a file put in its place that is no journal, or that others could write,
// is left as it is.
TEST(Journal, ADeletedOrReplacedJournalIsMadeAgain) {
    enum way {
        deleted,
        folderdeleted,
        replacedbyempty,
        replacedbyjournal,
        replacedbyowncopy,
        replacedbyother,
        replacedbyshared,
    };
    for (way w : {deleted, folderdeleted, replacedbyempty, replacedbyjournal, replacedbyowncopy,
                  replacedbyother, replacedbyshared}) {
        tempdir dir;
        std::string path = dir.file("day/j.csv");
        journal j;
        ASSERT_EQ(openjournal(j, path), "");
        journalstart(j, "1.0.0");
        ASSERT_EQ(link(path.c_str(), dir.file("old.csv").c_str()), 0);
        std::string other = dir.file("other");
        std::string replacement;
        switch (w) {
            case deleted:
                unlink(path.c_str());
                break;
            case folderdeleted:
                std::system(("rm -r '" + dir.file("day") + "'").c_str());
                break;
            case replacedbyempty:
                replacement = "";
                break;
            case replacedbyjournal:
                replacement = std::string(oldheader) + "2026-12-22T09:14:03.512+01:00,ab,end,,,,,,,,exit\n";
                break;
            case replacedbyowncopy:
                replacement = slurp(path);
                break;
            case replacedbyother:
                replacement = "not a journal\n";
                break;
            case replacedbyshared:
                replacement = chainedheader;
                break;
        }
        if (w >= replacedbyempty) {
            std::ofstream(other) << replacement;
            chmod(other.c_str(), w == replacedbyshared ? 0666 : 0600);
            ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
        }
        bool ok = journalbackup(j, "1.00", "ok");
        closejournal(j);
        std::string old = slurp(dir.file("old.csv"));
        EXPECT_EQ(events(old), std::vector<std::string>{"start,,,,,,,,1.0.0"}) << w;
        std::string text = slurp(path);
        // Another journal's day must not take this till's rows; nor must a
        // file that is no journal, or one others could write.
        if (w == replacedbyjournal || w >= replacedbyother) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(text, replacement);
            EXPECT_EQ(j.lost, w == replacedbyjournal) << w;
            continue;
        }
        EXPECT_TRUE(ok) << w;
        std::vector<std::string> rows = events(text);
        std::size_t kept = w == replacedbyowncopy ? 1 : 0;
        ASSERT_EQ(rows.size(), kept + 2) << w << text;
        // The new chain names the one it continues: the last row this till
        // wrote before the file went.
        std::string lastchain = old.substr(old.size() - 65, 64);
        EXPECT_EQ(rows[kept], "start,,,,,,,,1.0.0; continues 1:" + lastchain) << w;
        EXPECT_EQ(rows[kept + 1], "backup,,,,1.00,,,,ok") << w;
        EXPECT_EQ(text.rfind(carriedheader, 0), 0u) << w;
        if (w == replacedbyowncopy) {
            EXPECT_EQ(chainbreak(text), 0) << text;
        }
        // The same run, as its first start row has it.
        EXPECT_NE(text.find(std::string(",") + j.run + ",start,"), std::string::npos) << w;
    }
}

// A journal deleted while the till ran, then made by a second till: the
// first never writes into it, even once the second has gone, since the two
// tills' days would mix in one file.
TEST(Journal, ATillNeverTakesAnotherTillsJournal) {
    // The second till still running when the first writes, or gone by then.
    for (bool gone : {false, true}) {
        tempdir dir;
        std::string path = dir.file("j.csv");
        journal one, two;
        ASSERT_EQ(openjournal(one, path), "");
        journalstart(one, "1.2.0");
        unlink(path.c_str());
        ASSERT_EQ(openjournal(two, path), "");
        journalstart(two, "1.2.0");
        EXPECT_TRUE(journalbackup(two, "2.00", "ok"));
        if (gone) closejournal(two);
        EXPECT_FALSE(journalbackup(one, "1.00", "ok")) << gone;
        EXPECT_TRUE(one.lost) << gone;
        closejournal(two);
        EXPECT_FALSE(journalend(one, "exit"));
        std::string text = slurp(path);
        EXPECT_EQ(text.find(one.run), std::string::npos) << text;
        EXPECT_EQ(events(text).size(), 2u) << text;
    }
}

// A path that cannot be looked at (its folder made private, say) is no sign
// of a new file: the rows go on into the open one, unless that one has lost
// its last name, when it is made again.
TEST(Journal, APathThatCannotBeLookedAtKeepsTheOpenJournal) {
    filecalls fs = with(&filecalls::stat, fails<EACCES, const char *, struct stat *>);
    for (bool deleted : {false, true}) {
        tempdir dir;
        std::string path = dir.file("j.csv");
        journal j;
        j.fs = &fs;
        ASSERT_EQ(openjournal(j, path), "");
        journalstart(j, "1.0.0");
        if (deleted) unlink(path.c_str());
        EXPECT_TRUE(journalbackup(j, "1.00", "ok")) << deleted;
        closejournal(j);
        // Made again, it starts with this run's start row.
        std::vector<std::string> rows = events(slurp(path));
        ASSERT_EQ(rows.size(), 2u) << deleted;
        EXPECT_EQ(rows[0].substr(0, 18), "start,,,,,,,,1.0.0") << deleted;
        EXPECT_EQ(rows[0].find("; continues 1:") != std::string::npos, deleted) << rows[0];
        EXPECT_EQ(rows[1], "backup,,,,1.00,,,,ok") << deleted;
    }
}

// Each durable step of making a journal, made to fail, for a path with no
// file and for an empty file: the journal is refused with the step named,
// and the path holds no journal or a whole header, never a torn one.
static ssize_t shortheader(int fd, const void *p, size_t n) {
    return ::write(fd, p, n > 4 ? 4 : n) > 0 ? 0 : -1;
}
static int failfolder(int at, const char *name, int flags, mode_t mode) {
    if (flags & O_DIRECTORY) return fails<EACCES>(at, name, flags, mode);
    return ::openat(at, name, flags, mode);
}
static int failnew(int at, const char *name, int flags, mode_t mode) {
    if (flags & O_CREAT) return fails<ENOSPC>(at, name, flags, mode);
    return ::openat(at, name, flags, mode);
}
static int failfoldersync(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return fails<EIO>(fd);
    return ::fsync(fd);
}

TEST(Journal, EveryStepOfMakingItCanFail) {
    struct {
        const char *what;
        filecalls fs;
        const char *fornone, *forempty;  // the complaint's verb; nullptr: the step is not taken
    } cases[] = {
        {"open", with(&filecalls::openat, fails<EACCES, int, const char *, int, mode_t>), "cannot open",
         "cannot open"},
        {"make the new file", with(&filecalls::openat, failnew), "cannot open", "cannot open"},
        {"look", with(&filecalls::fstat, fails<EIO, int, struct stat *>), nullptr, "cannot open"},
        {"lock", with(&filecalls::flock, fails<ENOLCK, int, int>), "cannot lock", "cannot lock"},
        {"write", with(&filecalls::write, writefails<ENOSPC>), "cannot write", "cannot write"},
        {"short write", with(&filecalls::write, shortheader), "cannot write", "cannot write"},
        {"sync", with(&filecalls::fsync, fails<EIO, int>), "cannot sync", "cannot sync"},
        {"link", with(&filecalls::linkat, fails<EIO, int, const char *, int, const char *, int>),
         "cannot write", nullptr},
        {"unlink", with(&filecalls::unlinkat, fails<EIO, int, const char *, int>), "cannot write", nullptr},
        {"rename", with(&filecalls::renameat, fails<EIO, int, const char *, int, const char *>), nullptr,
         "cannot write"},
        {"folder open", with(&filecalls::openat, failfolder), "cannot open", "cannot open"},
        {"folder sync", with(&filecalls::fsync, failfoldersync), "cannot sync", "cannot sync"},
    };
    for (bool empty : {false, true}) {
        for (auto &k : cases) {
            tempdir dir;
            std::string path = dir.file("j.csv");
            if (empty) std::ofstream(path) << "";
            journal j;
            j.fs = &k.fs;
            std::string complaint = openjournal(j, path);
            const char *verb = empty ? k.forempty : k.fornone;
            std::string what = std::string(k.what) + (empty ? " (empty file)" : " (no file)");
            if (verb) {
                EXPECT_EQ(
                    complaint.rfind(std::string("ovenlark: ") + verb + " the journal " + path + ": ", 0), 0u)
                    << what << ": " << complaint;
                EXPECT_EQ(j.fd, -1) << what;
            } else {
                EXPECT_EQ(complaint, "") << what;
            }
            closejournal(j);
            // No file made on the way is left beside it (but the one whose
            // removal failed).
            if (std::string(k.what) != "unlink") {
                EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir.path + "' | grep -vx j.csv)\"").c_str()),
                          0)
                    << what;
            }
            struct stat st;
            if (stat(path.c_str(), &st) != 0) {
                EXPECT_FALSE(empty) << what;
                continue;
            }
            std::string text = slurp(path);
            EXPECT_TRUE(text == carriedheader || (empty && text.empty())) << what << ": " << text;
        }
    }
}

static ssize_t preadfails(int, void *, size_t, off_t) {
    errno = EIO;
    return -1;
}

// Each step of writing a row, made to fail: the row is not written but
// held, the failure is counted, and the next write puts both in whole.
TEST(Journal, EveryStepOfARowCanFail) {
    struct {
        const char *what;
        filecalls fs;
    } cases[] = {
        {"look", with(&filecalls::fstat, fails<EIO, int, struct stat *>)},
        {"read the last byte", with(&filecalls::pread, preadfails)},
        {"write", with(&filecalls::write, writefails<EIO>)},
    };
    for (auto &k : cases) {
        tempdir dir;
        journal j;
        ASSERT_EQ(openjournal(j, dir.file("j.csv")), "");
        journalstart(j, "1.0.0");
        j.fs = &k.fs;
        EXPECT_FALSE(journalbackup(j, "1.00", "ok")) << k.what;
        EXPECT_EQ(j.failures, 1) << k.what;
        j.fs = &systemfiles();
        EXPECT_TRUE(journalbackup(j, "2.00", "ok")) << k.what;
        closejournal(j);
        EXPECT_EQ(
            events(slurp(dir.file("j.csv"))),
            (std::vector<std::string>{"start,,,,,,,,1.0.0", "backup,,,,1.00,,,,ok", "backup,,,,2.00,,,,ok"}))
            << k.what;
        EXPECT_EQ(chainbreak(slurp(dir.file("j.csv"))), 0) << k.what;
    }
}

// Tills that start at once on a journal that is not there yet: one header,
// and each till either takes the journal or is refused as it is in use.
TEST(Journal, TillsStartingAtOnceLeaveOneHeader) {
    tempdir dir;
    std::string path = dir.file("day/j.csv");
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const int tills = 12;
    std::vector<pid_t> children;
    for (int i = 0; i < tills; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            close(gate[1]);
            char go;
            (void)!read(gate[0], &go, 1);  // all wait for the gate to open
            journal j;
            std::string complaint = openjournal(j, path);
            if (complaint.find("is in use by another till") != std::string::npos) _exit(3);
            if (complaint != "") _exit(1);
            _exit(journalstart(j, "1.2.0") ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);  // opens the gate for all at once
    int taken = 0, refused = 0;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        taken += WEXITSTATUS(status) == 0;
        refused += WEXITSTATUS(status) == 3;
    }
    EXPECT_GE(taken, 1);
    EXPECT_EQ(taken + refused, tills);
    std::string text = slurp(path);
    EXPECT_EQ(text.rfind(carriedheader, 0), 0u);
    EXPECT_EQ(text.find(carriedheader, 1), std::string::npos);
    EXPECT_EQ(events(text), std::vector<std::string>(static_cast<std::size_t>(taken), "start,,,,,,,,1.2.0"));
}

// The lines of the file, as written.
static std::vector<std::string> linesof(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The digest itself, against a value worked out apart from the program.
TEST(JournalChain, TheLinkIsSha256OfThePreviousChainAndTheRow) {
    chainlink first;
    char out[65];
    chainof(first.chain, "abc,", 4, out);
    EXPECT_STREQ(out, "5105211ba4e9240c504c3ad7779d5c016d05204285c1637a579ec33ab7f3dc16");
    EXPECT_TRUE(ischain(out));
    for (std::string bad : {std::string(63, 'a'), std::string(64, 'A'), std::string(63, 'a') + "g"})
        EXPECT_FALSE(ischain(bad)) << bad;
}

// Every row the journal writes, of every event and across a restart and a
// journal made again, links as the definition says: recomputed here from
// the bytes of the file.
TEST(JournalChain, EveryRowIsChainedAsDefined) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    {
        session run("1\n3\n2\n1\n1\n1\n2\n77\n5081936\n3\nPie, \"hot\"\n5\n30\n0.125\n4\n30\n0\n3\n");
        ASSERT_EQ(openjournal(run.s.jr, path), "");
        journalstart(run.s.jr, "1.2.0");
        journalitems(run.s.jr, run.s.cat);
        run.play();
        voidentry v;
        v.order = 1;
        v.serial = 3;
        v.name = "Brownies   ";
        v.quantity = 2;
        v.amount = "140.46";
        v.stock = 48;
        v.reason = "=typed twice, by mistake";
        EXPECT_TRUE(journalvoid(run.s.jr, v));
        zfigures c;
        c.z = 1;
        c.voidsum = -14046;
        c.voids = 1;
        EXPECT_TRUE(journalclose(run.s.jr, c));
        closejournal(run.s.jr);
    }
    std::string text = slurp(path);
    long rows = 0;
    EXPECT_EQ(chainbreak(text, &rows), 0) << text;
    EXPECT_EQ(rows, static_cast<long>(linesof(text).size()) - 1);
    // The next run reads the head back from the file's tail and goes on.
    journal j;
    ASSERT_EQ(openjournal(j, path), "");
    EXPECT_EQ(j.head.seq, rows);
    EXPECT_EQ(std::string(j.head.chain), text.substr(text.size() - 65, 64));
    journalstart(j, "1.2.0");
    ASSERT_EQ(link(path.c_str(), dir.file("old.csv").c_str()), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
    journalend(j, "exit");
    closejournal(j);
    text = slurp(dir.file("old.csv"));
    EXPECT_EQ(chainbreak(text, &rows), 0) << text;
    // Made again, it starts a chain of its own, naming the one it continues.
    std::string again = slurp(path);
    long fresh = 0;
    EXPECT_EQ(chainbreak(again, &fresh), 0) << again;
    EXPECT_EQ(fresh, 2);
    EXPECT_NE(again.find(",start,,,,,,,,1.2.0; continues " + std::to_string(rows) + ":" +
                         text.substr(text.size() - 65, 64) + ","),
              std::string::npos)
        << again;
}

static int writes = 0, datasyncs = 0;
static ssize_t countedwrite(int fd, const void *p, size_t n) {
    ++writes;
    return ::write(fd, p, n);
}
static int counteddatasync(int fd) {
    ++datasyncs;
    return ::fdatasync(fd);
}

// The new events in their columns: the opening catalogue in one write and
// one sync, a void and a close each synced, the logins not, and no password.
TEST(JournalChain, TheNewEventsInTheirColumns) {
    tempdir dir;
    journal j;
    ASSERT_EQ(openjournal(j, dir.file("j.csv")), "");
    filecalls fs = systemfiles();
    fs.write = countedwrite;
    fs.fdatasync = counteddatasync;
    j.fs = &fs;
    catalogue cat;
    seedfood(cat);
    insertend(cat, 40, "Tea, \"green\"", 12, 2.5f);
    cat.list->vat = 2000;
    cat.list->next->vat = 750;
    cat.list->next->next->vat = 525;
    writes = datasyncs = 0;
    EXPECT_TRUE(journalitems(j, cat));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(datasyncs, 1);
    writes = datasyncs = 0;
    EXPECT_TRUE(journallogin(j, false));
    EXPECT_TRUE(journallogin(j, true));
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(datasyncs, 0);
    voidentry v;
    v.order = 7;
    v.serial = 1;
    v.name = "Cookies";
    v.quantity = 2;
    v.amount = "1441.66";
    v.card = true;
    v.lastfour = "4567";
    v.reason = "stray keys, \"2\"";
    EXPECT_TRUE(journalvoid(j, v));
    v.card = false;
    v.stock.reset();
    v.quantity = -1;  // a negative sale of 1.0.0
    v.amount = "-5.00";
    v.reason = "";
    v.stock = 9;
    EXPECT_TRUE(journalvoid(j, v));
    zfigures c;
    c.z = 12, c.net = 10050, c.netcash = 6025, c.netcard = 4025, c.voids = 2, c.voidsum = -2000;
    c.openingfloat = 5000, c.expected = 11025, c.counted = 11100, c.difference = 75, c.grandtotal = 123456;
    EXPECT_TRUE(journalclose(j, c));
    // The row's link and time come back from the writer itself.
    EXPECT_EQ(c.seq, j.head.seq);
    EXPECT_EQ(c.chain, std::string(j.head.chain));
    EXPECT_TRUE(isstamp(c.time)) << c.time;
    EXPECT_EQ(datasyncs, 3);
    closejournal(j);
    std::string text = slurp(dir.file("j.csv"));
    EXPECT_EQ(chainbreak(text), 0) << text;
    std::vector<std::string> rows = events(text);
    ASSERT_EQ(rows.size(), 15u);
    // In table order, each with its rate as a file writes it.
    EXPECT_EQ(rows[0], "item,5,Birthday Cakes,23,120.23,,,,,,20,,,,,,,,,,,,,,,,,,");
    EXPECT_EQ(rows[1], "item,6,Pancakes    ,13,100.67,,,,,,7.5,,,,,,,,,,,,,,,,,,");
    EXPECT_NE(rows[2].find(",,,,,,5.25,,,,,,,,,,,,,,,,,,"), std::string::npos) << rows[2];
    EXPECT_EQ(rows[9], "item,40,\"Tea, \"\"green\"\"\",12,2.5,,,,");
    EXPECT_EQ(rows[10], "wrongpassword,,,,,,,,");
    EXPECT_EQ(rows[11], "login,,,,,,,,");
    EXPECT_EQ(rows[12],
              "void,1,Cookies,-2,-1441.66,card,4567,,\"stray keys, \"\"2\"\"\",7,,,,,,,,,,,,,,,,,,,");
    EXPECT_EQ(rows[13], "void,1,Cookies,1,5.00,cash,,9,,7,,,,,,,,,,,,,,,,,,,");
    EXPECT_EQ(rows[14],
              "close,,,,,,,,,,,12,100.50,60.25,40.25,2,-20.00,50.00,110.25,111.00,0.75,1234.56,,,,,,,");
    EXPECT_EQ(text.find("5081936"), std::string::npos);
}

// The admin login notes each wrong password and the login that opened it.
TEST(JournalChain, TheLoginNotesEachTry) {
    tempdir dir;
    session run("2\n77\n-5\n5081936\n0\n3\n");
    ASSERT_EQ(openjournal(run.s.jr, dir.file("j.csv")), "");
    run.play();
    closejournal(run.s.jr);
    std::string text = slurp(dir.file("j.csv"));
    // Every column but the time, the run and the link, whose hex may hold
    // any digits: no row names what was typed.
    EXPECT_EQ(events(text), (std::vector<std::string>{"wrongpassword,,,,,,,,", "wrongpassword,,,,,,,,",
                                                      "login,,,,,,,,", "end,,,,,,,,exit"}));
    EXPECT_EQ(chainbreak(text), 0);
}

// A journal of an older version keeps its header and gets every row in its
// own columns, the new events included (an item's rate has no column there).
TEST(JournalChain, AnOldJournalGetsRowsInItsOwnColumns) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    const std::string before = std::string(oldheader) +
                               "2026-12-22T09:14:03.512+01:00,0123456789abcdef,start,,,,,,,,1.1.0\n"
                               "2026-12-22T09:15:03.512+01:00,0123456789abcdef,end,,,,,,,,exit\n";
    std::ofstream(path, std::ios::binary) << before;
    journal j;
    ASSERT_EQ(openjournal(j, path), "");
    EXPECT_EQ(j.form, journalform::old);
    catalogue cat;
    insertend(cat, 5, "Bun", 3, 1.5f);
    cat.list->vat = 700;
    journalstart(j, "1.2.0");
    journalitems(j, cat);
    journallogin(j, false);
    journallogin(j, true);
    journalsale(j, 5, "Bun", 1, "1.50", lastfour(4321), 2);
    // A void or a close has no columns there.
    EXPECT_FALSE(journalvoid(j, voidentry()));
    zfigures none;
    EXPECT_FALSE(journalclose(j, none));
    closejournal(j);
    std::string text = slurp(path);
    ASSERT_EQ(text.rfind(before, 0), 0u);
    EXPECT_EQ(events(text.substr(before.size() - 0)).size(), 4u);
    std::vector<std::string> rows = events(text);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 2, rows.end()),
              (std::vector<std::string>{"start,,,,,,,,1.2.0", "item,5,Bun,3,1.5,,,,", "wrongpassword,,,,,,,,",
                                        "login,,,,,,,,", "sale,5,Bun,1,1.50,card,4321,2,"}));
    for (const std::string &line : linesof(text))
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 10) << line;
}

// A journal emptied in place while the till runs (as `: > journal.csv` or
// copytruncate leave it), or cut short inside its header, is made whole
// again before the next row: put in place by a rename, with a start row
// that names the chain it continues, and still this till's alone.
TEST(Journal, AnEmptiedJournalIsMadeWholeAgain) {
    for (off_t cut : {0, 1, 40}) {
        tempdir dir;
        std::string path = dir.file("j.csv");
        journal j;
        ASSERT_EQ(openjournal(j, path), "");
        journalstart(j, "1.2.0");
        std::string first = slurp(path);
        struct stat was, now;
        ASSERT_EQ(stat(path.c_str(), &was), 0);
        ASSERT_EQ(truncate(path.c_str(), cut), 0);
        EXPECT_TRUE(journalsale(j, 3, "Brownies   ", 1, "70.23", std::nullopt, 47)) << cut;
        ASSERT_EQ(stat(path.c_str(), &now), 0);
        EXPECT_NE(now.st_ino, was.st_ino) << cut;
        journal other;
        EXPECT_NE(openjournal(other, path).find("is in use by another till"), std::string::npos) << cut;
        journalend(j, "exit");
        closejournal(j);
        std::string text = slurp(path);
        EXPECT_EQ(text.rfind(carriedheader, 0), 0u) << cut << text;
        EXPECT_EQ(chainbreak(text), 0) << cut << text;
        EXPECT_EQ(events(text), (std::vector<std::string>{
                                    "start,,,,,,,,1.2.0; continues 1:" + first.substr(first.size() - 65, 64),
                                    "sale,3,Brownies   ,1,70.23,cash,,47,", "end,,,,,,,,exit"}))
            << cut;
    }
}

// A journal made again under a writer that wrote no start row of its own,
// as the owner's commands write theirs, still names the version in its
// start row, as every start row does.
TEST(Journal, AJournalMadeAgainNamesTheVersionWhoeverWrites) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    journal j;
    ASSERT_EQ(openjournal(j, path), "");
    EXPECT_TRUE(journalbackup(j, "1.00", "ok"));
    std::string first = slurp(path);
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    EXPECT_TRUE(journalbackup(j, "2.00", "ok"));
    closejournal(j);
    EXPECT_EQ(events(slurp(path)),
              (std::vector<std::string>{std::string("start,,,,,,,,") + OVENLARK_VERSION +
                                            "; continues 1:" + first.substr(first.size() - 65, 64),
                                        "backup,,,,2.00,,,,ok"}));
}

// Every folder made for the journal is synced in its parent, top down,
// before the journal is reported open; the new journal's header is synced
// before it takes its name, and then the journal's own folder.
static std::vector<std::string> steps;
static std::map<int, std::string> folders;
// The path of a name in the folder of the descriptor.
static std::string seenpath(int at, const char *name) {
    if (at == AT_FDCWD) return name;
    const std::string &folder = folders[at];
    return folder == "/" ? folder + name : folder + "/" + name;
}
static int seenmkdir(int at, const char *name, mode_t mode) {
    int r = ::mkdirat(at, name, mode);
    if (r == 0) steps.push_back("mkdir " + seenpath(at, name));
    return r;
}
static int seenopen(int at, const char *name, int flags, mode_t mode) {
    int fd = ::openat(at, name, flags, mode);
    if (fd >= 0 && (flags & O_DIRECTORY)) folders[fd] = seenpath(at, name);
    return fd;
}
static int seenfsync(int fd) {
    steps.push_back(folders.count(fd) ? "sync " + folders[fd] : "sync the new file");
    return ::fsync(fd);
}
static int seenclose(int fd) {
    folders.erase(fd);
    return ::close(fd);
}
static int seenlink(int fromat, const char *from, int toat, const char *to, int flags) {
    steps.push_back("link " + seenpath(toat, to));
    return ::linkat(fromat, from, toat, to, flags);
}

TEST(Journal, NewFoldersAreSyncedInTheirParents) {
    tempdir dir;
    filecalls fs = systemfiles();
    fs.mkdirat = seenmkdir;
    fs.openat = seenopen;
    fs.fsync = seenfsync;
    fs.close = seenclose;
    fs.linkat = seenlink;
    steps.clear();
    journal j;
    j.fs = &fs;
    ASSERT_EQ(openjournal(j, dir.file("a/b/j.csv")), "");
    closejournal(j);
    EXPECT_EQ(steps, (std::vector<std::string>{"mkdir " + dir.file("a"), "sync " + dir.path,
                                               "mkdir " + dir.file("a/b"), "sync " + dir.file("a"),
                                               "sync the new file", "link " + dir.file("a/b/j.csv"),
                                               "sync " + dir.file("a/b")}));
}

// The next row links to the last row the readers count, however much the
// file holds after it that is no row: a line longer than the tail the till
// looks at first, or a row whose time no clock shows.
TEST(JournalChain, TheNextRowFollowsTheLastWholeRow) {
    for (const char *what : {"a long line", "a row with no real time"}) {
        tempdir dir;
        std::string path = dir.file("j.csv");
        {
            journal j;
            ASSERT_EQ(openjournal(j, path), "");
            journalstart(j, "1.2.0");
            journalsale(j, 3, "Brownies   ", 1, "70.23", std::nullopt, 47);
            closejournal(j);
        }
        std::string full = slurp(path);
        std::vector<std::string> lines = linesof(full);
        // The sale again as row 3, at an hour no clock shows.
        std::string again = lines[2];
        std::size_t chain = again.rfind(','), seq = again.rfind(',', chain - 1);
        again = "2027-01-05T25" + again.substr(13, seq + 1 - 13) + "3" + again.substr(chain);
        std::string put = std::string(what) == "a long line" ? std::string(100 * 1024, 'x') : again;
        std::ofstream(path, std::ios::app | std::ios::binary) << put << "\n";
        journal j;
        ASSERT_EQ(openjournal(j, path), "");
        EXPECT_EQ(j.head.seq, 2) << what;
        closejournal(j);
    }
}

// A torn last line: one that lacks only its line end, with every field,
// counts as the row it is, and the next row links to it; one cut anywhere
// else stays on its own line, outside the chain, and the next row links to
// the last whole row before it. So for the rows and the signal path alike.
TEST(JournalChain, ATornLastLineByTheOneRule) {
    for (bool signalled : {false, true}) {
        for (bool whole : {true, false}) {
            tempdir dir;
            std::string path = dir.file("j.csv");
            {
                journal j;
                ASSERT_EQ(openjournal(j, path), "");
                journalstart(j, "1.2.0");
                journalsale(j, 3, "Brownies   ", 1, "70.23", std::nullopt, 47);
                closejournal(j);
            }
            std::string full = slurp(path);
            std::size_t cut = whole ? full.size() - 1 : full.size() - 30;
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
            std::string torn = full.substr(0, cut);
            if (signalled) {
                pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    static journal j;
                    if (openjournal(j, path) != "") _exit(2);
                    journalonsignal(&j);
                    installsignals(0, 1);
                    raise(SIGTERM);
                    _exit(3);
                }
                int ws = 0;
                ASSERT_EQ(waitpid(pid, &ws, 0), pid);
                ASSERT_TRUE(WIFSIGNALED(ws)) << ws;
            } else {
                journal j;
                ASSERT_EQ(openjournal(j, path), "");
                EXPECT_EQ(j.head.seq, whole ? 2 : 1);
                journalend(j, "exit");
                closejournal(j);
            }
            std::string text = slurp(path);
            std::string what = std::string(signalled ? "signal, " : "row, ") + (whole ? "whole" : "cut");
            ASSERT_EQ(text.rfind(torn + "\n", 0), 0u) << what << text;
            std::vector<std::string> lines = linesof(text);
            ASSERT_EQ(lines.size(), 4u) << what;
            EXPECT_NE(lines[3].find(signalled ? ",end,,,,,,,,signal SIGTERM," : ",end,,,,,,,,exit,"),
                      std::string::npos)
                << what << text;
            if (!whole) {
                // Outside the chain: without it, the rest verifies.
                text = lines[0] + "\n" + lines[1] + "\n" + lines[3] + "\n";
            }
            EXPECT_EQ(chainbreak(text), 0) << what << text;
        }
    }
}
