// The built program where it must not lose a sale, hang or leak: the
// command line, settings that are no settings, the journal under kill -9 and
// full disks, and backups under signals and file-size limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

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
    EXPECT_EQ(v.out, "ovenlark 1.0.0\n");
    launch other;
    other.args = {"--verbose", "x"};
    other.input = "3\n";
    EXPECT_EQ(runprogram(other).status, 1);  // other arguments are ignored
}

// Each mistake ends with status 2 within a second, before anything is drawn.
TEST(Settings, MistakesThroughTheProgram) {
    tempdir dir;
    std::string fifo = dir.file("fifo");
    mkfifo(fifo.c_str(), 0600);
    std::ofstream(dir.file("big.conf")) << std::string(1 << 20, '#');
    auto conf = [&](const std::string &name, const std::string &text) {
        std::ofstream(dir.file(name)) << text;
        chmod(dir.file(name).c_str(), 0600);
        return dir.file(name);
    };
    struct {
        std::map<std::string, std::string> env;
        std::string complaint;
    } cases[] = {
        {{{"OVENLARK_CONFIG", "/dev/zero"}},
         "ovenlark: the configuration file /dev/zero is not a regular file"},
        {{{"OVENLARK_CONFIG", "/dev/urandom"}},
         "ovenlark: the configuration file /dev/urandom is not a regular file"},
        {{{"OVENLARK_CONFIG", fifo}}, "ovenlark: the configuration file " + fifo + " is not a regular file"},
        {{{"OVENLARK_CONFIG", dir.path}},
         "ovenlark: the configuration file " + dir.path + " is not a regular file"},
        {{{"OVENLARK_CONFIG", dir.file("big.conf")}},
         "ovenlark: the configuration file " + dir.file("big.conf") + " is larger than 64 KiB"},
        {{{"OVENLARK_CONFIG", ""}}, "ovenlark: OVENLARK_CONFIG is empty"},
        {{{"OVENLARK_CONFIG", conf("typo.conf", "admin_pasword = 5081936\n")}},
         "ovenlark: " + dir.file("typo.conf") + ":1: unknown setting admin_pasword"},
        {{{"OVENLARK_CONFIG", conf("swap.conf", "5081936 = admin_password\n")}},
         "ovenlark: " + dir.file("swap.conf") + ":1: unknown setting"},
        {{{"OVENLARK_CONFIG", conf("bom.conf",
                                   "\xEF\xBB\xBF"
                                   "admin_pasword = 1\n")}},
         "ovenlark: " + dir.file("bom.conf") + ":1: unknown setting admin_pasword"},
        {{{"OVENLARK_PAUSE_SCALE", "1e20"}},
         "ovenlark: OVENLARK_PAUSE_SCALE is not a decimal number from 0 to 1000"},
        {{{"OVENLARK_PAUSE_SCALE", "99999999999"}},
         "ovenlark: OVENLARK_PAUSE_SCALE is not a decimal number from 0 to 1000"},
        {{{"OVENLARK_PAUSE_SCALE", "1001"}},
         "ovenlark: OVENLARK_PAUSE_SCALE is not a decimal number from 0 to 1000"},
        {{{"OVENLARK_JOURNAL", dir.file("big.conf") + "/j.csv"}},
         "ovenlark: cannot open the journal " + dir.file("big.conf") + "/j.csv: Not a directory"},
    };
    for (auto &k : cases) {
        launch l;
        l.env = k.env;
        l.env["HOME"] = dir.path;
        l.input = "3\n";
        l.seconds = 1;
        outcome o = runprogram(l);
        EXPECT_FALSE(o.hung);
        EXPECT_EQ(o.status, 2) << k.complaint;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, k.complaint + "\n");
    }
    // An inline comment, and a relative XDG_CONFIG_HOME that is ignored.
    launch ok;
    ok.env = {{"OVENLARK_PAUSE_SCALE", "0"},
              {"XDG_CONFIG_HOME", "relative"},
              {"HOME", dir.path},
              {"OVENLARK_CONFIG", conf("ok.conf", "admin_password = 5081936 # the shop\n")}};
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
        // After a restart the file parses whole: every line has 11 fields.
        launch again;
        again.input = "3\n";
        again.env["OVENLARK_JOURNAL"] = path;
        EXPECT_EQ(runprogram(again).status, 1);
        std::istringstream lines(slurp(path));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(",sale,") == std::string::npos) continue;
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), 10) << line;
        }
    }
}

TEST(JournalProgram, SaleIsSyncedBeforeItsSuccessScreen) {
    if (system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "no strace";
    if (geteuid() != 0) GTEST_SKIP() << "strace shows what a process that is not dumpable wrote only to root";
    tempdir dir;
    launch l;
    l.input = "1\n3\n2\n1\n1\n2\n3\n";
    l.env["OVENLARK_JOURNAL"] = dir.file("j.csv");
    l.wrapper = {"strace", "-qq", "-e", "trace=write,fdatasync", "-s", "64", "-o", dir.file("trace")};
    ASSERT_EQ(runprogram(l).status, 1);
    std::string trace = slurp(dir.file("trace"));
    std::size_t sale = trace.find(",sale,3,");
    ASSERT_NE(sale, std::string::npos) << trace;
    std::size_t sync = trace.find("fdatasync(", sale);
    std::size_t screen = trace.find("===>THANK YOU");
    EXPECT_LT(sync, screen);
    EXPECT_EQ(trace.find("write(1", sale), trace.find("write(1", sync));  // no output in between
}

TEST(JournalProgram, AFullDiskIsToldAndTheSalesGoOn) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    launch first;
    first.input = "3\n";
    first.env["OVENLARK_JOURNAL"] = path;
    ASSERT_EQ(runprogram(first).status, 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    launch l;
    l.input = manysales(3);
    l.env["OVENLARK_JOURNAL"] = path;
    l.fsizelimit = st.st_size + 100;  // room for the start line, not for much more
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(occurrences(o.out, "===>THANK YOU<===") + occurrences(o.out, "Payment Success..."), 3);
    EXPECT_NE(o.err.find("ovenlark: journal " + path + ": cannot write: File too large"), std::string::npos)
        << o.err;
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
