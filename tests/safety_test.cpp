// The built program where it must not lose a sale, hang or leak: the
// command line, settings that are no settings, the journal under kill -9 and
// full disks, and backups under signals and file-size limits.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "chain.h"
#include "harness.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

TEST(CommandLine, HelpAndVersionTouchNothing) {
    launch help;
    help.args = {"--help"};
    outcome h = runprogram(help);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out.rfind("Usage: ovenlark", 0), 0u);
    for (const char *part :
         {"OVENLARK_CONFIG", "OVENLARK_JOURNAL", "admin_password_hash", "  4  out of memory"})
        EXPECT_NE(h.out.find(part), std::string::npos) << part;
    EXPECT_EQ(h.out.find('\x1b'), std::string::npos);
    launch version;
    version.args = {"--version", "--help"};
    outcome v = runprogram(version);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "ovenlark 1.4.0\n");
    launch other;
    other.args = {"x", "y"};
    other.input = "3\n";
    EXPECT_EQ(runprogram(other).status, 1);  // arguments that are no options are ignored
}

// The settings' own refusals are tested in-process; through the program,
// that each kind reaches main: status 2 at once, nothing drawn, the one line
// on standard error, and the file's password opening the panel.
TEST(Settings, MistakesThroughTheProgram) {
    tempdir dir;
    auto conf = [&](const std::string &name, const std::string &text) {
        std::ofstream(dir.file(name)) << text;
        chmod(dir.file(name).c_str(), 0600);
        return dir.file(name);
    };
    std::string notafolder = conf("file", "");
    std::string shared = conf("shared.conf", "journal = off\n");
    chmod(shared.c_str(), 0664);
    struct {
        std::map<std::string, std::string> env;
        std::string complaint;
    } cases[] = {
        {{{"OVENLARK_PAUSE_SCALE", "1001"}},
         "ovenlark: OVENLARK_PAUSE_SCALE is not a decimal number from 0 to 1000"},
        {{{"OVENLARK_CONFIG", conf("typo.conf", "admin_pasword = 5081936\n")}},
         "ovenlark: " + dir.file("typo.conf") + ":1: unknown setting admin_pasword"},
        {{{"OVENLARK_CONFIG", shared}},
         "ovenlark: the configuration file " + shared +
             " can be written by others than its owner: chmod go-w " + shared},
        {{{"OVENLARK_JOURNAL", notafolder + "/j.csv"}},
         "ovenlark: cannot open the journal " + notafolder + "/j.csv: Not a directory"},
    };
    for (auto &k : cases) {
        launch l;
        l.env = k.env;
        l.env["HOME"] = dir.path;
        l.env.emplace("OVENLARK_CONFIG", conf("empty.conf", ""));
        l.dir = dir.path;
        l.input = "3\n";
        l.seconds = 1;
        outcome o = runprogram(l);
        EXPECT_FALSE(o.hung);
        EXPECT_EQ(o.status, 2) << k.complaint;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, k.complaint + "\n");
    }
    launch ok;
    ok.env = {{"OVENLARK_PAUSE_SCALE", "0"},
              {"HOME", dir.path},
              {"OVENLARK_CONFIG", conf("ok.conf", "admin_password = 5081936 # the shop\n")}};
    ok.dir = dir.path;
    ok.input = "2\n5081936\n0\n3\n";
    outcome o = runprogram(ok);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find(">>>> Admin Panel <<<<"), std::string::npos);
}

// Sales in a loop, with an admin visit: what a till does all day.
static std::string manysales(int n) {
    std::string in;
    for (int i = 0; i < n; ++i) in += i % 3 ? "1\n9\n1\n1\n1\n2\n" : "1\n8\n1\n1\n2\n4444555\n1234\n2\n";
    return in + "3\n";
}

TEST(JournalProgram, KillNineLosesNoShownSale) {
    tempdir dir;
    std::string input = manysales(40);
    std::mt19937 random(20261222);
    launch whole;
    whole.input = input;
    std::size_t size = runprogram(whole).out.size();
    for (int trial = 0; trial < 30; ++trial) {
        std::string path = dir.file("j" + std::to_string(trial) + ".csv");
        launch l;
        l.input = input;
        l.env["OVENLARK_JOURNAL"] = path;
        l.killafter = std::uniform_int_distribution<std::size_t>(1, size)(random);
        outcome o = runprogram(l);
        std::string text = slurp(path);
        int shown = occurrences(o.out, "===>THANK YOU<===") + occurrences(o.out, "Payment Success...");
        int journaled = occurrences(text, ",sale,");
        EXPECT_GE(journaled, shown) << trial;
        EXPECT_LE(journaled, shown + 1) << trial;
        // After a restart the file parses whole: every line has 26 fields.
        launch again;
        again.input = "3\n";
        again.env["OVENLARK_JOURNAL"] = path;
        EXPECT_EQ(runprogram(again).status, 1);
        std::istringstream lines(slurp(path));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(",sale,") == std::string::npos) continue;
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), journalfields(newestform) - 1) << line;
        }
    }
}

// Every row the day is rebuilt from is on disk before its success message.
TEST(JournalProgram, RowsAreSyncedBeforeTheirSuccessMessage) {
    if (system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "no strace";
    if (geteuid() != 0) GTEST_SKIP() << "strace shows what a process that is not dumpable wrote only to root";
    struct {
        const char *input, *row, *message;
    } cases[] = {
        {"1\n3\n2\n1\n1\n2\n3\n", ",sale,3,", "===>THANK YOU"},
        {"2\n5081936\n3\nPie\n5\n30\n0.125\n0\n3\n", ",add,30,Pie,5,0.125,", "Adding Item  Successfull"},
        {"2\n5081936\n4\n3\n0\n3\n", ",delete,3,", "Deleted Successfully"},
    };
    for (auto &k : cases) {
        tempdir dir;
        launch l;
        l.input = k.input;
        l.env["OVENLARK_JOURNAL"] = dir.file("j.csv");
        l.wrapper = {"strace", "-qq", "-e", "trace=write,fdatasync", "-s", "256", "-o", dir.file("trace")};
        ASSERT_EQ(runprogram(l).status, 1);
        std::string trace = slurp(dir.file("trace"));
        std::size_t row = trace.find(k.row);
        ASSERT_NE(row, std::string::npos) << trace;
        std::size_t sync = trace.find("fdatasync(", row);
        std::size_t message = trace.find(k.message, row);
        ASSERT_NE(message, std::string::npos) << trace;
        EXPECT_LT(sync, message) << k.row;
        EXPECT_EQ(trace.find("write(1", row), trace.find("write(1", sync))
            << "output between the row and its sync";
    }
}

// A file-size limit just above the journal's size, or below it: the till
// starts, says why its rows are not written, and sells.
TEST(JournalProgram, AFileSizeLimitIsToldAndTheSalesGoOn) {
    struct {
        const char *what;
        int before;  // sales in the journal before
        long room;   // the limit over the journal's size then
        int sales;
    } cases[] = {
        {"room for the start line, not for much more", 0, 100, 3},
        {"below the journal's size", 3, -1, 1},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.what);
        tempdir dir;
        std::string path = dir.file("j.csv");
        launch first;
        first.input = k.before ? manysales(k.before) : "3\n";
        first.env["OVENLARK_JOURNAL"] = path;
        ASSERT_EQ(runprogram(first).status, 1);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        launch l;
        l.input = manysales(k.sales);
        l.env["OVENLARK_JOURNAL"] = path;
        l.fsizelimit = k.room > 0 ? st.st_size + k.room : 64;
        outcome o = runprogram(l);
        EXPECT_EQ(o.signal, 0);
        // The rows the journal could not take are on standard error.
        EXPECT_EQ(o.status, 5);
        EXPECT_EQ(occurrences(o.out, "===>THANK YOU<===") + occurrences(o.out, "Payment Success..."),
                  k.sales);
        EXPECT_NE(o.err.find("ovenlark: journal " + path + ": cannot write: File too large"),
                  std::string::npos)
            << o.err;
    }
}

TEST(BackupProgram, AFileSizeLimitGivesError) {
    tempdir dir;
    launch l;
    l.dir = dir.path;
    l.input = "2\n5081936\n7\n0\n3\n";
    l.fsizelimit = 0;
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("Error!"), std::string::npos);
    EXPECT_EQ(o.out.find("Backup Successfull"), std::string::npos);
    EXPECT_NE(o.err.find("cannot write: File too large"), std::string::npos) << o.err;
    EXPECT_EQ(entries(dir.path), 0u);
}

TEST(BackupProgram, ASignalDuringTheBarLeavesNoTemporaryFile) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        tempdir dir;
        std::ofstream(dir.file(backupname())) << "old";
        launch l;
        l.dir = dir.path;
        l.env["OVENLARK_PAUSE_SCALE"] = "0.2";
        l.input = "2\n5081936\n7\n";
        l.killat = "50 % Backing UP DATA";
        l.killsig = sig;
        outcome o = runprogram(l);
        EXPECT_EQ(o.signal, sig);
        EXPECT_EQ(entries(dir.path), 1u) << sig;
        EXPECT_EQ(slurp(dir.file(backupname())), "old");
        // The screen was given back.
        EXPECT_EQ(o.out.substr(o.out.size() - END.size()), END);
    }
}

TEST(BackupProgram, TheFolderIsSyncedAfterTheRename) {
    if (system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "no strace";
    tempdir dir, trace;
    launch l;
    l.dir = dir.path;
    l.input = "2\n5081936\n7\n0\n3\n";
    l.wrapper = {"strace", "-qq",          "-e", "trace=rename,renameat,renameat2,fsync,openat",
                 "-o",     trace.file("t")};
    ASSERT_EQ(runprogram(l).status, 1);
    std::string t = slurp(trace.file("t"));
    std::size_t rename = t.find("rename");
    ASSERT_NE(rename, std::string::npos) << t;
    std::size_t folder = t.find("O_DIRECTORY", rename);
    ASSERT_NE(folder, std::string::npos) << t;
    EXPECT_NE(t.find("fsync(", folder), std::string::npos) << t;
}

TEST(BackupProgram, AnotherUsersBackupIsNeverTakenOver) {
    otheruser nobody(65534);
    if (!nobody.skip.empty()) GTEST_SKIP() << nobody.skip;
    const std::string &dir = nobody.at->work;  // anyone may write in it
    std::string file = dir + "/" + backupname();
    for (mode_t mode : {0666, 0444}) {
        std::ofstream(file) << "old";
        chmod(file.c_str(), mode);
        launch l;
        l.as(nobody);
        l.input = "2\n5081936\n7\n0\n3\n";
        outcome o = runprogram(l);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.out.find("Error!"), std::string::npos) << mode;
        EXPECT_EQ(slurp(file), "old");
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 0777, mode);
        EXPECT_EQ(entries(dir), 1u);
    }
}

// A signal's end row has every column in its place, after a whole time
// field, and links to the row before it as every row does.
TEST(JournalProgram, ASignalNotesTheEndInItsOwnRow) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    launch l;
    l.dir = dir.path;
    l.input = "2\n5081936\n7\n";
    l.env["OVENLARK_JOURNAL"] = path;
    l.env["OVENLARK_PAUSE_SCALE"] = "0.2";  // the signal comes during the bar's pauses
    l.killat = "50 % Backing UP DATA";
    l.killsig = SIGTERM;
    outcome o = runprogram(l);
    EXPECT_EQ(o.signal, SIGTERM);
    std::string text = slurp(path);
    std::size_t last = text.rfind('\n', text.size() - 2) + 1;
    std::string row = text.substr(last);
    ASSERT_GT(row.size(), 29u) << text;
    std::size_t run = text.find(',', text.find(",start,") - 17);
    EXPECT_EQ(row.substr(29, row.size() - 29 - 65),
              text.substr(run, 18) + "end,,,,,,,,signal SIGTERM" +
                  std::string(columnsof(newestform) - columnsof(journalform::old), ',') + ",3,")
        << text;
    EXPECT_EQ(row.substr(0, 4), text.substr(run - 29, 4));  // the year, as the start row has it
    long rows = 0;
    EXPECT_EQ(chainbreak(text, &rows), 0) << text;
    EXPECT_EQ(rows, 3);  // start, login, end
}

// A file that is not a journal is refused before anything is drawn, and
// left as it is.
TEST(JournalProgram, AFileThatIsNotAJournalIsRefused) {
    tempdir dir;
    std::string path = dir.file("notes.txt");
    std::ofstream(path) << "my notes\n";
    launch l;
    l.input = manysales(1);
    l.env["OVENLARK_JOURNAL"] = path;
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "ovenlark: the journal " + path +
                  " is not a journal: its first line is not the journal's header (move it away or name "
                  "another)\n");
    EXPECT_EQ(slurp(path), "my notes\n");
}

// A journal that others could write is refused at start and by the report:
// its rows would rebuild the day, and it would receive the sales. One the
// program made itself is taken again, whatever the umask was.
TEST(JournalProgram, AJournalOthersCouldWriteIsRefused) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    launch l;
    l.input = manysales(1);
    l.env["OVENLARK_JOURNAL"] = path;
    l.umask = 0;
    outcome made = runprogram(l);
    l.umask = -1;
    ASSERT_EQ(made.status, 1) << made.err;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string before = slurp(path);
    std::string wrong = path + " can be written by others than its owner: chmod go-w " + path + "\n";
    for (mode_t mode : {0620, 0602, 0666}) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        for (bool report : {false, true}) {
            l.args = report ? std::vector<std::string>{"--report"} : std::vector<std::string>{};
            outcome o = runprogram(l);
            EXPECT_EQ(o.status, 2) << std::oct << mode << " " << report;
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err,
                      (report ? "ovenlark: --report: the journal " : "ovenlark: the journal ") + wrong);
        }
        EXPECT_EQ(slurp(path), before);
    }
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    l.args.clear();
    EXPECT_EQ(runprogram(l).status, 1);
    EXPECT_EQ(occurrences(slurp(path), ",sale,"), 2);
}

// Another user's journal is never taken, nor one that user could write:
// the till refuses it at start, and so does the report. Root's own is
// taken, as is the user's own.
TEST(JournalProgram, AnotherUsersJournalIsRefused) {
    otheruser nobody(65534);
    if (!nobody.skip.empty()) GTEST_SKIP() << nobody.skip;
    std::string path = nobody.at->work + "/j.csv";
    launch first;
    first.input = manysales(1);
    first.env["OVENLARK_JOURNAL"] = path;
    ASSERT_EQ(runprogram(first).status, 1);
    std::string before = slurp(path);
    const uid_t third = 1001;  // neither the one who runs it nor root; needs no account
    auto owned = [](uid_t uid) {
        return "is owned by user " + std::to_string(uid) +
               ", not by you or root: remove it, or use a file of your own";
    };
    struct {
        const char *what;
        bool asnobody;
        uid_t owner;
        mode_t mode;
        std::string wrong;  // empty: taken
    } cases[] = {
        {"a third user's that anyone may write", true, third, 0666, owned(third)},
        {"a third user's, in the report", true, third, 0644, owned(third)},
        {"the user's own that anyone may write", true, 65534, 0666,
         "can be written by others than its owner: chmod go-w " + path},
        {"the user's own", true, 65534, 0600, ""},
        {"root's, in the report", true, 0, 0644, ""},
        {"another user's, run by root", false, 65534, 0644, owned(65534)},
    };
    for (auto &k : cases) {
        ASSERT_EQ(chown(path.c_str(), k.owner, k.owner), 0);
        ASSERT_EQ(chmod(path.c_str(), k.mode), 0);
        for (bool report : {false, true}) {
            // Only the till writes: a file the user cannot write fails at
            // opening, before its owner is looked at.
            if (!report && k.asnobody && k.owner != 65534 && !(k.mode & S_IWOTH)) continue;
            launch l;
            if (k.asnobody) l.as(nobody);
            l.input = "3\n";
            l.env["OVENLARK_JOURNAL"] = path;
            if (report) l.args = {"--report"};
            outcome o = runprogram(l);
            SCOPED_TRACE(std::string(k.what) + (report ? ", report" : ", till"));
            // Root may read any user's own journal for the owner's report.
            if (k.wrong.empty() || (report && !k.asnobody)) {
                EXPECT_EQ(o.status, report ? 0 : 1) << o.err;
                continue;
            }
            EXPECT_EQ(o.status, 2);
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err,
                      std::string(report ? "ovenlark: --report: the journal " : "ovenlark: the journal ") +
                          path + " " + k.wrong + "\n");
        }
        if (k.wrong.empty())
            before = slurp(path);
        else
            EXPECT_EQ(slurp(path), before) << k.what;
    }
}

// A link at the journal's name is followed only when it is the user's own
// or root's: another user's, in a shared folder, would choose a file of the
// user's to write the rows into.
TEST(JournalProgram, AnotherUsersLinkIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    tempdir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);
    std::string target = dir.file("mine"), link = dir.file("j.csv");
    std::ofstream(target).flush();
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    for (uid_t owner : {65534u, 0u}) {
        ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
        launch l;
        l.input = "3\n";
        l.env["OVENLARK_JOURNAL"] = link;
        outcome o = runprogram(l);
        if (owner == 0) {
            EXPECT_EQ(o.status, 1) << o.err;
            EXPECT_EQ(slurp(target).rfind(carriedheader, 0), 0u);
            continue;
        }
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err,
                  "ovenlark: the journal " + link +
                      " is a link of user 65534, not yours or root's: remove it, or name the file itself\n");
        EXPECT_EQ(slurp(target), "");
    }
}

// As root in a shared sticky folder, another user's file at the backup's
// name is never taken over: it would keep its owner and mode and so hand
// that user the card numbers.
TEST(BackupProgram, AFilePlantedInAStickyFolderIsNotTakenOver) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
    tempdir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);
    std::string file = dir.file(backupname());
    std::ofstream(file) << "old";
    ASSERT_EQ(chown(file.c_str(), 1001, 1001), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    launch l;
    l.dir = dir.path;
    l.input = "1\n8\n1\n1\n2\n4444555\n1234\n2\n2\n5081936\n7\n0\n3\n";
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find("Error!"), std::string::npos);
    EXPECT_EQ(o.out.find("Backup Successfull"), std::string::npos);
    EXPECT_NE(o.err.find("ovenlark: backup ./" + backupname() +
                         ": the old backup is owned by user 1001, in a folder others can write: remove it, "
                         "or run the till in a folder of your own\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(slurp(file), "old");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1001u);
    EXPECT_EQ(entries(dir.path), 1u);
}

// One running till per journal: the till holds the journal's lock for its
// whole run, and a second till on it is refused before anything is drawn.
TEST(JournalProgram, ASecondTillOnTheJournalIsRefused) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    bool heldbyfirst = false;
    launch first;
    first.dir = dir.path;
    first.input = "2\n5081936\n7\n";
    first.env["OVENLARK_JOURNAL"] = path;
    first.env["OVENLARK_PAUSE_SCALE"] = "0.2";
    first.killat = "50 % Backing UP DATA";
    first.killsig = SIGTERM;
    first.atkill = [&] {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        heldbyfirst = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
    };
    runprogram(first);
    EXPECT_TRUE(heldbyfirst);

    int till = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // as a running till holds it
    ASSERT_EQ(flock(till, LOCK_EX | LOCK_NB), 0);
    std::string before = slurp(path);
    launch second;
    second.dir = dir.path;
    second.input = "3\n";
    second.env["OVENLARK_JOURNAL"] = path;
    outcome o = runprogram(second);
    close(till);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "ovenlark: the journal " + path +
                         " is in use by another till; each till needs its own journal\n");
    EXPECT_EQ(slurp(path), before);
}
