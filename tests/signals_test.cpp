// The signal side: its one-value slots, and the program under signals
// through pipes.
#include "console/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace ovenlark;

void onehook(int) {}
void otherhook(int) {}

// A slot that holds one value refuses a second instead of dropping the first.
TEST(SignalSlots, ASecondRegistrationEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            setfatalhook(onehook);
            setfatalhook(otherhook);
        },
        "fatal hook set a second time");
    EXPECT_DEATH(
        {
            unfinishedfile("/tmp/one");
            unfinishedfile("/tmp/two");
        },
        "unfinished file set a second time");
    // Taken away first, the slot takes another.
    setfatalhook(onehook);
    setfatalhook(onehook);
    setfatalhook(nullptr);
    setfatalhook(otherhook);
    setfatalhook(nullptr);
    unfinishedfile("/tmp/one");
    unfinishedfile(nullptr);
    unfinishedfile("/tmp/two");
    unfinishedfile(nullptr);
}

// A fresh home and working folder under $TMPDIR, with the program's own
// configuration file in it.
struct scratch {
    std::string path;
    explicit scratch(bool journal) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovenlark-signals-XXXXXX";
        path = mkdtemp(pattern.data());
        std::ofstream(config()) << "admin_password = 5081936\njournal = "
                                << (journal ? journalpath() : std::string("off")) << "\n";
        chmod(config().c_str(), 0600);
    }
    ~scratch() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string config() const { return path + "/ovenlark.conf"; }
    std::string journalpath() const { return path + "/journal.csv"; }
    std::string lastrow() const {
        std::ifstream in(journalpath());
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return last;
    }
};

// The program with its input and output on pipes, as set up by the caller.
struct piped {
    pid_t pid = -1;
    int in = -1;    // the program's standard input, to write to
    int out = -1;   // its standard output, to read from
    int outw = -1;  // the writing end of that, kept when the pipe is sized
    std::mutex lock;
    std::string seen;
    std::thread reader;

    // ignore: a signal to ignore from before the start. inputfile: standard
    // input from this file instead of a pipe. Output is read unless drain
    // is false.
    piped(const scratch &s, int ignore, const std::string &inputfile, bool drain, int pipesize = 0) {
        int i[2], o[2];
        if (pipe(i) != 0 || pipe(o) != 0) return;
        if (pipesize) fcntl(o[1], F_SETPIPE_SZ, pipesize);
        pid = fork();
        if (pid == 0) {
            // A group of its own under this one, as a shell's job: a group
            // whose parents are all outside the session (as under a CI
            // runner) is orphaned, and the kernel drops its stops.
            setpgid(0, 0);
            int from = inputfile.empty() ? i[0] : open(inputfile.c_str(), O_RDONLY);
            dup2(from, 0);
            dup2(o[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            for (int fd : {i[0], i[1], o[0], o[1], null}) close(fd);
            if (chdir(s.path.c_str()) != 0) _exit(126);
            if (ignore) signal(ignore, SIG_IGN);
            clearenv();
            setenv("PATH", "/usr/bin:/bin", 1);
            setenv("HOME", s.path.c_str(), 1);
            setenv("OVENLARK_CONFIG", s.config().c_str(), 1);
            setenv("OVENLARK_PAUSE_SCALE", "0", 1);
            execl(OVENLARK_BINARY, "ovenlark", static_cast<char *>(nullptr));
            _exit(127);
        }
        setpgid(pid, pid);
        close(i[0]);
        if (pipesize)
            outw = o[1];
        else
            close(o[1]);
        in = i[1];
        out = o[0];
        if (drain)
            reader = std::thread([this] {
                char buf[4096];
                for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) {
                    std::lock_guard<std::mutex> g(lock);
                    seen.append(buf, static_cast<std::size_t>(n));
                }
            });
    }
    ~piped() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0) close(in);
        if (outw >= 0) close(outw);
        if (reader.joinable()) reader.join();
        close(out);
    }
    void type(const std::string &text) {
        ASSERT_EQ(write(in, text.data(), text.size()), (ssize_t)text.size());
    }
    void endinput() {
        close(in);
        in = -1;
    }
    // Waits, a bounded time, until cond holds.
    template <class F>
    static bool until(F cond, int seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool shows(const std::string &text) {
        return until([&] {
            std::lock_guard<std::mutex> g(lock);
            return seen.find(text) != std::string::npos;
        });
    }
    // The wait status, or -1 when it did not end in time.
    int wait(int seconds = 10) {
        int ws = 0;
        if (!until([&] { return waitpid(pid, &ws, WNOHANG) == pid; }, seconds)) return -1;
        pid = -1;
        if (reader.joinable()) reader.join();
        return ws;
    }
    std::string output() {
        std::lock_guard<std::mutex> g(lock);
        return seen;
    }
};

// Whether the writer waits on the pipe: what it holds stops growing. Seen
// from the reading end, so that it needs no look into the program, which is
// not dumpable and shows its state only to root. A write that does not fit
// whole may wait with room left, so the pipe need not be full.
bool writerwaits(int readend) {
    for (int last = -1, queued = 0, still = 0; still < 5; last = queued) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        if (ioctl(readend, FIONREAD, &queued) != 0) return false;
        still = queued > 0 && queued == last ? still + 1 : 0;
    }
    return true;
}

// With its output blocked, the program still dies of the signal that ends
// it, and the journal's last row says so.
TEST(SignalProgram, EndsWhileItsOutputIsBlocked) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        scratch s(true);
        std::string input;
        for (int i = 0; i < 2000; ++i) input += "9\n";
        std::ofstream(s.path + "/input") << input << "3\n";
        piped p(s, 0, s.path + "/input", false, 4096);
        // Full: the program waits in a write that nobody reads.
        ASSERT_TRUE(piped::until([&] { return writerwaits(p.out); })) << signame(sig);
        // Fill what room is left, so that not even a short write fits,
        // through an opening of its own: O_NONBLOCK must not reach the
        // program's.
        int fill = open(("/proc/self/fd/" + std::to_string(p.outw)).c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fill, 0);
        while (write(fill, "", 1) == 1) {
        }
        close(fill);
        kill(p.pid, sig);
        int ws = p.wait();
        ASSERT_NE(ws, -1) << signame(sig) << " could not end the program";
        EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << signame(sig);
        // The handler's write was made non-blocking for a while only: the
        // output it shares with whoever comes next is as it was.
        EXPECT_FALSE(fcntl(p.outw, F_GETFL) & O_NONBLOCK) << signame(sig);
        EXPECT_NE(s.lastrow().find(",end,,,,,,,,signal " + std::string(signame(sig))), std::string::npos)
            << s.lastrow();
    }
}

// Killed outright while a handler waits for room, the program leaves the
// output it shares with the shell as it was: the handlers never set a flag
// on it, so none is left behind.
TEST(SignalProgram, AKillDuringTheHandlersWaitLeavesTheSharedOutputAlone) {
    scratch s(true);
    std::string input;
    for (int i = 0; i < 2000; ++i) input += "9\n";
    std::ofstream(s.path + "/input") << input << "3\n";
    piped p(s, 0, s.path + "/input", false, 4096);
    ASSERT_TRUE(piped::until([&] { return writerwaits(p.out); }));
    int fill = open(("/proc/self/fd/" + std::to_string(p.outw)).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fill, 0);
    while (write(fill, "", 1) == 1) {
    }
    close(fill);
    int before = fcntl(p.outw, F_GETFL);
    kill(p.pid, SIGTERM);
    // The handler's first write waits a tenth of a second for room that
    // never comes: kill it in that wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    kill(p.pid, SIGKILL);
    int ws = p.wait();
    ASSERT_NE(ws, -1);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL);
    EXPECT_EQ(fcntl(p.outw, F_GETFL), before);
    EXPECT_FALSE(fcntl(p.outw, F_GETFL) & O_NONBLOCK);
}

// A signal ignored when the program starts stays ignored: SIGHUP under
// nohup, SIGINT and SIGQUIT for a job started in the background.
TEST(SignalProgram, ASignalIgnoredAtStartStaysIgnored) {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        scratch s(false);
        piped p(s, sig, "", true);
        ASSERT_TRUE(p.shows(">> 3. Exit")) << signame(sig);
        kill(p.pid, sig);
        p.type("3\n");
        p.endinput();
        int ws = p.wait();
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << signame(sig);
        EXPECT_NE(p.output().find("www.ovenlark.example"), std::string::npos) << signame(sig);
    }
}

// A stop and continue while reading from a pipe loses nothing of a line
// read in part, and draws nothing again: the output is as without the stop.
TEST(SignalProgram, AStopOnAPipeKeepsTheHalfReadLine) {
    const std::string before = "1\n1\n1", after = "5\n2\n3\n";
    std::string plain;
    {
        scratch s(false);
        piped p(s, 0, "", true);
        p.type(before + after);
        p.endinput();
        ASSERT_NE(p.wait(), -1);
        plain = p.output();
        ASSERT_NE(plain.find("Enter Item Quantity"), std::string::npos);
    }
    scratch s(false);
    piped p(s, 0, "", true);
    p.type(before);
    // Wait until the program has taken all of it in, then stop it there.
    ASSERT_TRUE(piped::until([&] {
        int queued = -1;
        return ioctl(p.in, FIONREAD, &queued) == 0 && queued == 0;
    }));
    ASSERT_TRUE(p.shows("Enter Item Quantity : "));
    kill(p.pid, SIGTSTP);
    int ws = 0;
    // Bounded, so that a stop that never comes fails instead of hanging.
    auto changed = [&](int how) {
        return piped::until([&] { return waitpid(p.pid, &ws, how | WNOHANG) == p.pid; });
    };
    ASSERT_TRUE(changed(WUNTRACED)) << "never stopped";
    ASSERT_TRUE(WIFSTOPPED(ws) && WSTOPSIG(ws) == SIGTSTP);
    kill(p.pid, SIGCONT);
    ASSERT_TRUE(changed(WCONTINUED)) << "never continued";
    p.type(after);
    p.endinput();
    ASSERT_NE(p.wait(), -1);
    EXPECT_EQ(p.output(), plain);
}

}  // namespace
