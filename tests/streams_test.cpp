// The built program at its edges: the journal under a full disk, a signal,
// another time zone and a dangling link; and the standard streams closed, a
// pipe, or a terminal that hands over whole bursts of keys.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "journal/format.h"
#include "program.h"

using namespace ovenlark::testing;

namespace {

// The $5$ hash of 5081936.
const char confhash[] = "admin_password_hash = $5$pinsalt$ubQEcu7/8FYAwLq1D.ZqwOa70Jxudps5uscpUR9M0T4\n";

// A fresh home, working folder and configuration of the test's own, so
// that nothing of the caller's is read or written.
struct place {
    tempdir dir;
    std::string home = dir.file("home"), work = dir.file("work"), config = dir.file("ovenlark.conf");

    // journal: the journal setting, taken from this folder.
    explicit place(const std::string &journal = "off") {
        mkdir(home.c_str(), 0700);
        mkdir(work.c_str(), 0700);
        std::ofstream(config) << confhash << "journal = " << journal << "\n";
    }
    std::map<std::string, std::string> env() const {
        return {{"HOME", home}, {"OVENLARK_CONFIG", config}, {"OVENLARK_PAUSE_SCALE", "0"}};
    }
    launch run(const std::string &input) const {
        launch l;
        l.input = input;
        l.dir = work;
        l.env = env();
        return l;
    }
};

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out(1);
    for (char ch : line) {
        if (ch == ',')
            out.emplace_back();
        else
            out.back() += ch;
    }
    return out;
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

const std::string sale = "1\n3\n1\n1\n1\n2\n";

}  // namespace

TEST(JournalEdges, ASignalEndsTheJournalWithAWholeEndRow) {
    place p("j.csv");
    launch l = p.run("3\n");
    l.env["OVENLARK_PAUSE_SCALE"] = "1";  // so that the loading bar is on screen when the signal comes
    l.killat = "15 % Loading";
    l.killsig = SIGTERM;
    outcome o = runprogram(l);
    EXPECT_EQ(o.signal, SIGTERM);
    std::vector<std::string> all = lines(slurp(p.dir.file("j.csv")));
    ASSERT_FALSE(all.empty());
    std::vector<std::string> last = fields(all.back());
    ASSERT_EQ(last.size(), std::size_t(ovenlark::journalfields(ovenlark::newestform))) << all.back();
    EXPECT_EQ(last[2], "end");
    EXPECT_EQ(last[10], "signal SIGTERM");
}

TEST(JournalEdges, TimesCarryTheLocalOffset) {
    if (!exists("/usr/share/zoneinfo/Asia/Kolkata")) GTEST_SKIP() << "no time zone data (tzdata)";
    place p("j.csv");
    launch l = p.run(sale + "3\n");
    l.env["TZ"] = "Asia/Kolkata";
    ASSERT_EQ(runprogram(l).status, 1);
    std::vector<std::string> all = lines(slurp(p.dir.file("j.csv")));
    ASSERT_EQ(all.size(), 4u);
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].substr(23, 7), "+05:30,") << all[i];
}

TEST(JournalEdges, ADanglingLinkIsRefusedAndItsTargetNotMade) {
    place p("j.csv");
    ASSERT_EQ(symlink("target.csv", p.dir.file("j.csv").c_str()), 0);
    outcome o = runprogram(p.run("3\n"));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("journal " + p.dir.file("j.csv")), std::string::npos) << o.err;
    EXPECT_FALSE(exists(p.dir.file("target.csv")));
}

TEST(StandardStreams, ClosedOutputEndsBeforeAJournalIsOpened) {
    place p("j.csv");
    launch l = p.run(sale + "3\n");
    l.closestdout = true;
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.err.find("standard output"), std::string::npos) << o.err;
    EXPECT_FALSE(exists(p.dir.file("j.csv")));
}

// Started with standard error closed, the program must not let the journal
// take its number: a failed backup's reason would land in the journal.
TEST(StandardStreams, ClosedErrorIsNeverTheJournal) {
    place p("j.csv");
    ASSERT_EQ(mkdir((p.work + "/" + ovenlark::backupname()).c_str(), 0700), 0);
    launch l = p.run("2\n5081936\n7\n0\n3\n");
    l.wrapper = {"sh", "-c", "exec \"$0\" 2>&-"};
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("Error!"), std::string::npos);
    std::vector<std::string> all = lines(slurp(p.dir.file("j.csv")));
    ASSERT_GE(all.size(), 3u);
    for (const std::string &line : all)
        EXPECT_EQ(fields(line).size(), std::size_t(ovenlark::journalfields(ovenlark::newestform))) << line;
}

TEST(StandardStreams, AFailedBackupIsToldOnceThroughAPipe) {
    place p;
    launch l = p.run("2\n5081936\n7\n0\n3\n");
    l.fsizelimit = 0;
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("Error!"), std::string::npos);
    EXPECT_EQ(occurrences(o.err, "ovenlark: backup "), 1) << o.err;
    EXPECT_NE(o.err.find("cannot write: File too large"), std::string::npos) << o.err;
}

// Without line editing the terminal hands over a whole burst of keys at
// once: a password typed with the 2 that opened the login is still dropped.
TEST(StandardStreams, APasswordInTheBurstOfTheTwoIsNotTakenWithoutLineEditing) {
    place p;
    struct winsize ws = {30, 88, 0, 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct termios t;
        tcgetattr(0, &t);
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &t);
        clearenv();
        setenv("PATH", "/usr/bin:/bin", 1);
        for (auto &[k, v] : p.env()) setenv(k.c_str(), v.c_str(), 1);
        if (chdir(p.work.c_str()) != 0) _exit(126);
        execl(OVENLARK_BINARY, "ovenlark", static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string seen;
    auto waitfor = [&](const std::string &text) { return readuntil(master, seen, text); };
    auto type = [&](const std::string &keys) {
        EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    };
    EXPECT_TRUE(waitfor(">> 3. Exit"));
    type("2\n5081936\n");
    EXPECT_TRUE(waitfor("Back in Main Menu ) : "));
    // Back to the main menu and out; had the password been taken, 1 and 3
    // would be admin choices instead.
    type("1\n3\n");
    EXPECT_TRUE(waitfor("www.ovenlark.example"));
    EXPECT_EQ(seen.find(">>>> Admin Panel"), std::string::npos);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
}
