// The password helper in a pseudo-terminal, run as a shell runs a job: the
// number is typed unseen, the echo always comes back, and the line printed
// opens the panel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/signals.h"
#include "counter/adminlock.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

const char firstprompt[] = "New admin password (a whole number): ";
const char secondprompt[] = "The same number again: ";
const char hashprefix[] = "admin_password_hash = $y$";

// A fresh home and working folder, removed with everything in them.
struct scratch {
    std::string path;
    scratch() {
        const char *t = std::getenv("TMPDIR");
        std::string pattern = std::string(t && t[0] == '/' ? t : "/tmp") + "/ovenlark-hash-XXXXXX";
        if (mkdtemp(pattern.data())) path = pattern;
        mkdir(home().c_str(), 0700);
        mkdir(work().c_str(), 0700);
    }
    ~scratch() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string home() const { return path + "/home"; }
    std::string work() const { return path + "/work"; }
};

// The helper as a job in its own process group, in the foreground of a
// pseudo-terminal whose session leader stands in for the shell: it takes
// the terminal back when the job stops, writes "<stopped>", and continues
// the job in the foreground once a line is typed. Standard input is
// /dev/null and standard output and error are pipes, so only the terminal
// can carry the prompts and the number.
struct job {
    scratch dir;
    int master = -1, outfd = -1, errfd = -1;
    pid_t pid = -1;
    std::string seen, out, err;
    int status = -1, signal = 0;  // how it ended

    // ignore: a signal the helper finds ignored at its start. SIGPIPE is at
    // its default, whatever the test's own.
    // echooff: the terminal is found with its echo off, as a run killed at a
    // hidden prompt leaves it.
    explicit job(std::vector<std::string> args = {"--hash-password"}, int ignore = 0, bool echooff = false) {
        int o[2], e[2];
        if (pipe(o) != 0 || pipe(e) != 0) return;
        struct winsize ws = {30, 88, 0, 0};
        pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            ::signal(SIGTTOU, SIG_IGN);
            pid_t helper = fork();
            if (helper == 0) {
                setpgid(0, 0);
                tcsetpgrp(0, getpid());
                ::signal(SIGTTOU, SIG_DFL);
                if (echooff) {
                    struct termios t;
                    tcgetattr(0, &t);
                    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                    tcsetattr(0, TCSANOW, &t);
                }
                int null = open("/dev/null", O_RDONLY);
                dup2(null, 0);
                dup2(o[1], 1);
                dup2(e[1], 2);
                for (int fd : {null, o[0], o[1], e[0], e[1]}) close(fd);
                if (chdir(dir.work().c_str()) != 0) _exit(126);
                ::signal(SIGPIPE, SIG_DFL);
                if (ignore) ::signal(ignore, SIG_IGN);
                clearenv();
                setenv("PATH", "/usr/bin:/bin", 1);
                setenv("HOME", dir.home().c_str(), 1);
                std::vector<char *> argv = {const_cast<char *>("ovenlark")};
                for (auto &a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                execv(OVENLARK_BINARY, argv.data());
                _exit(127);
            }
            for (int fd : {o[0], o[1], e[0], e[1]}) close(fd);
            setpgid(helper, helper);
            for (;;) {
                int st = 0;
                if (waitpid(helper, &st, WUNTRACED) < 0) _exit(125);
                if (WIFSTOPPED(st)) {
                    tcsetpgrp(0, getpgrp());
                    (void)!write(1, "<stopped>\n", 10);
                    char ch = 0;
                    while (read(0, &ch, 1) == 1 && ch != '\n') {
                    }
                    tcsetpgrp(0, helper);
                    kill(-helper, SIGCONT);
                    continue;
                }
                // The terminal hangs up once this, its session's leader, ends,
                // and a hangup drops what the helper wrote that the test has
                // not read yet: wait for the test's line end first.
                char ch = 0;
                while (read(0, &ch, 1) == 1 && ch != '\n') {
                }
                _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
            }
        }
        close(o[1]);
        close(e[1]);
        outfd = o[0];
        errfd = e[0];
    }
    ~job() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {master, outfd, errfd})
            if (fd >= 0) close(fd);
    }
    // Reads what is there, waiting at most ms; false when nothing is open.
    bool pump(int ms) {
        std::vector<pollfd> fds;
        if (!hungup) fds.push_back({master, POLLIN, 0});
        for (int fd : {outfd, errfd})
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        if (fds.empty()) return false;
        if (poll(fds.data(), fds.size(), ms) <= 0) return true;
        for (auto &p : fds) {
            if (!p.revents) continue;
            char buf[4096];
            ssize_t n = read(p.fd, buf, sizeof buf);
            std::string &to = p.fd == master ? seen : p.fd == outfd ? out : err;
            if (n > 0) {
                to.append(buf, static_cast<std::size_t>(n));
            } else if (p.fd == master) {
                hungup = true;  // kept open: its settings are still there to read
            } else {
                close(p.fd);
                (p.fd == outfd ? outfd : errfd) = -1;
            }
        }
        return true;
    }
    // Reads until the terminal shows the text once more than it did.
    bool waitfor(const std::string &text, int seconds = 10) {
        std::size_t from = shown;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (seen.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !pump(100)) return false;
        }
        shown = seen.find(text, from) + text.size();
        return true;
    }
    // Waits for the first prompt, or answers it and waits for the second.
    bool atprompt(bool second) {
        if (!waitfor(firstprompt)) return false;
        if (!second) return true;
        type("5081936\n");
        return waitfor(secondprompt);
    }
    void type(const std::string &keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    bool echoing() {
        struct termios t;
        return tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO);
    }
    // Waits for the end, with a bound, and takes the rest of the output.
    void finish() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((outfd >= 0 || errfd >= 0) && std::chrono::steady_clock::now() < end) pump(100);
        // The helper is gone: take all it left on the terminal, then let the
        // session's leader end.
        for (std::size_t before = std::string::npos; before != seen.size() && !hungup;) {
            before = seen.size();
            pump(100);
        }
        if (!hungup) (void)!write(master, "\n", 1);
        int ws = 0;
        if (outfd >= 0 || errfd >= 0) kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
        pid = -1;
        int code = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        if (code > 128) {
            signal = code - 128;
        } else {
            status = code;
        }
        for (int i = 0; i < 100 && !hungup; ++i) pump(10);
    }

   private:
    std::size_t shown = 0;
    bool hungup = false;
};

// The one line printed, checked for its shape; empty when it has none.
std::string hashof(const std::string &out) {
    if (out.rfind(hashprefix, 0) != 0 || out.back() != '\n') return "";
    if (std::count(out.begin(), out.end(), '\n') != 1) return "";
    return out.substr(sizeof hashprefix - 4, out.size() - (sizeof hashprefix - 4) - 1);
}

// The helper, given the two lines (no second when the first is refused).
struct typing {
    const char *first;
    std::optional<std::string> second;
    std::optional<int> opens;  // the number the line opens for; none: status 2
    const char *complaint = "";
};

TEST(HashPassword, TheNumberTypedTwice) {
    const typing cases[] = {
        {"5081936", "5081936", 5081936},
        {"05081936", "05081936", 5081936},  // hashed as %d shows it
        {"05081936", "5081936", 5081936},   // the same number either way
        {"  -2147483648\t", "-2147483648", INT_MIN},
        {"2147483647", "+2147483647", INT_MAX},
        {"5081936", "5081937", std::nullopt, "the two numbers differ"},
        {"5081936", "", std::nullopt, "not a whole number"},
        {"abc", std::nullopt, std::nullopt, "not a whole number"},
        {"5081936x", std::nullopt, std::nullopt, "not a whole number"},
        {"12 34", std::nullopt, std::nullopt, "not a whole number"},
        {"2147483648", std::nullopt, std::nullopt, "not a whole number"},
        {"-2147483649", std::nullopt, std::nullopt, "not a whole number"},
        {"", std::nullopt, std::nullopt, "not a whole number"},
        {"1.5", std::nullopt, std::nullopt, "not a whole number"},
        {"99999999999999999999999999999999999999999999999999999999999999999999999", std::nullopt,
         std::nullopt, "not a whole number"},
    };
    for (const typing &t : cases) {
        std::string name = std::string(t.first) + " / " + t.second.value_or("(not asked)");
        job j;
        ASSERT_TRUE(j.waitfor(firstprompt)) << name;
        EXPECT_FALSE(j.echoing()) << name;
        j.type(std::string(t.first) + "\n");
        if (t.second) {
            ASSERT_TRUE(j.waitfor(secondprompt)) << name;
            EXPECT_FALSE(j.echoing()) << name;
            j.type(*t.second + "\n");
        }
        j.finish();
        EXPECT_TRUE(j.echoing()) << name;
        EXPECT_EQ(j.signal, 0) << name;
        // Nothing typed shows on the terminal.
        for (const std::string &typed : {std::string(t.first), t.second.value_or("")}) {
            if (typed.size() > 2) {
                EXPECT_EQ(j.seen.find(typed), std::string::npos) << name;
            }
        }
        if (t.opens) {
            EXPECT_EQ(j.status, 0) << name;
            EXPECT_EQ(j.err, "") << name;
            std::string hash = hashof(j.out);
            ASSERT_NE(hash, "") << name << ": " << j.out;
            EXPECT_TRUE(hashusable(hash)) << name;
            EXPECT_TRUE(hashopens(hash, *t.opens)) << name;
            EXPECT_FALSE(hashopens(hash, *t.opens ^ 1)) << name;
        } else {
            EXPECT_EQ(j.status, 2) << name;
            EXPECT_EQ(j.out, "") << name;
            EXPECT_EQ(std::count(j.err.begin(), j.err.end(), '\n'), 1) << name << ": " << j.err;
            EXPECT_EQ(j.err.rfind("ovenlark: ", 0), 0u) << name << ": " << j.err;
            EXPECT_NE(j.err.find(t.complaint), std::string::npos) << name << ": " << j.err;
            if (std::string(t.first).size() > 2) {
                EXPECT_EQ(j.err.find(t.first), std::string::npos) << name;
            }
        }
        // The prompts go to the terminal only.
        EXPECT_EQ(j.out.find("password ("), std::string::npos) << name;
        EXPECT_EQ(j.err.find("password ("), std::string::npos) << name;
    }
}

// The end of input at either prompt is no number.
TEST(HashPassword, TheInputEnds) {
    for (bool atsecond : {false, true}) {
        job j;
        ASSERT_TRUE(j.atprompt(atsecond));
        j.type("\x04");  // Ctrl-D
        j.finish();
        EXPECT_EQ(j.status, 2) << atsecond;
        EXPECT_EQ(j.out, "") << atsecond;
        EXPECT_EQ(std::count(j.err.begin(), j.err.end(), '\n'), 1) << j.err;
        EXPECT_TRUE(j.echoing()) << atsecond;
    }
}

// A signal at either prompt gives the echo back, then ends the helper by
// that same signal, with nothing printed and the line ended: every signal
// the till gives the terminal back for, from the one table.
TEST(HashPassword, EverySignalGivesTheEchoBack) {
    std::vector<int> sigs = {SIGRTMIN, SIGRTMAX};
    for (int sig : caughtsignals())
        if (sig != SIGTSTP && sig != SIGTTIN && sig != SIGTTOU) sigs.push_back(sig);
    ASSERT_GE(sigs.size(), 20u);
    for (int sig : sigs) {
        bool common = sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT;
        for (bool atsecond : {false, true}) {
            if (atsecond && !common) continue;
            job j;
            ASSERT_TRUE(j.atprompt(atsecond));
            j.type("12");
            EXPECT_FALSE(j.echoing());
            if (sig == SIGINT) {
                j.type("\x03");  // Ctrl-C
            } else if (sig == SIGQUIT) {
                j.type("\x1c");  // Ctrl-backslash
            } else {
                // To the job the terminal has in front, as a hangup or kill would.
                pid_t front = tcgetpgrp(j.master);
                ASSERT_GT(front, 0);
                kill(-front, sig);
            }
            j.finish();
            EXPECT_EQ(j.signal, sig) << sig << " " << atsecond;
            EXPECT_TRUE(j.echoing()) << sig << " " << atsecond;
            EXPECT_EQ(j.out, "") << sig;
            EXPECT_NE(j.seen.find(std::string(atsecond ? secondprompt : firstprompt) + "\r\n"),
                      std::string::npos)
                << sig;
        }
    }
}

// With the terminal's output stopped (Ctrl-S), and the second prompt
// waiting in it, SIGTERM, SIGINT and SIGHUP still end the helper, by that
// signal and with the echo back: no wait of the signal path is without a
// bound.
TEST(HashPassword, ASignalEndsItWhileOutputIsStopped) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        job j;
        ASSERT_TRUE(j.atprompt(false));
        j.type("\x13");  // Ctrl-S
        // Let the line discipline take the Ctrl-S before the number comes,
        // and the helper write its next prompt before the signal does.
        usleep(200 * 1000);
        j.type("5081936\n");
        usleep(200 * 1000);
        pid_t front = tcgetpgrp(j.master);
        ASSERT_GT(front, 0);
        kill(-front, sig);
        j.finish();
        EXPECT_EQ(j.signal, sig) << sig;
        EXPECT_TRUE(j.echoing()) << sig;
        j.type("\x11");  // Ctrl-Q
    }
}

// A terminal found with its echo forgotten keeps it back after the helper,
// however it ends.
TEST(HashPassword, AnEchoFoundOffComesBack) {
    for (bool typed : {false, true}) {
        job j({"--hash-password"}, 0, true);
        ASSERT_TRUE(j.atprompt(typed));
        j.type(typed ? "5081936\n" : "\x04");
        j.finish();
        EXPECT_EQ(j.status, typed ? 0 : 2) << j.err;
        EXPECT_TRUE(j.echoing()) << typed;
    }
}

// A SIGINT ignored at the start, as for a job started in the background,
// stays ignored: Ctrl-C ends nothing, and the number still makes its line.
TEST(HashPassword, ASignalIgnoredAtStartStaysIgnored) {
    job j({"--hash-password"}, SIGINT);
    ASSERT_TRUE(j.atprompt(false));
    pid_t front = tcgetpgrp(j.master);
    ASSERT_GT(front, 0);
    kill(-front, SIGINT);
    j.type("5081936\n");
    ASSERT_TRUE(j.waitfor(secondprompt));
    j.type("5081936\n");
    j.finish();
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_TRUE(hashopens(hashof(j.out), 5081936)) << j.out;
}

// Standard output a pipe that nobody reads any more: the helper says so and
// ends with status 3, though SIGPIPE was at its default when it started.
TEST(HashPassword, AClosedPipeIsStatusThree) {
    job j;
    close(j.outfd);
    j.outfd = -1;
    ASSERT_TRUE(j.atprompt(true));
    j.type("5081936\n");
    j.finish();
    EXPECT_EQ(j.signal, 0);
    EXPECT_EQ(j.status, 3);
    EXPECT_NE(j.err.find("ovenlark: cannot write to standard output"), std::string::npos) << j.err;
    EXPECT_TRUE(j.echoing());
}

// Ctrl-Z gives the echo back while the helper is stopped; in the
// foreground again it hides it and asks once more, from the start of the
// number.
TEST(HashPassword, StoppedAndContinued) {
    job j;
    ASSERT_TRUE(j.atprompt(true));
    j.type("99");
    j.type("\x1a");  // Ctrl-Z
    ASSERT_TRUE(j.waitfor("<stopped>"));
    EXPECT_TRUE(j.echoing());
    j.type("fg\n");
    ASSERT_TRUE(j.waitfor("fg"));  // echoed while stopped
    ASSERT_TRUE(j.waitfor(secondprompt));
    EXPECT_FALSE(j.echoing());
    j.type("5081936\n");
    j.finish();
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_TRUE(hashopens(hashof(j.out), 5081936)) << j.out;
    EXPECT_TRUE(j.echoing());
}

// With no controlling terminal there is nothing to read the number from.
TEST(HashPassword, NoTerminal) {
    scratch dir;
    launch l;
    l.env = {{"HOME", dir.home()}};
    l.dir = dir.work();
    l.wrapper = {"setsid", "-w"};
    l.args = {"--hash-password"};
    l.input = "5081936\n5081936\n";  // standard input is never read
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find("/dev/tty"), std::string::npos) << o.err;
}

TEST(HashPassword, ShortFormsOfHelpAndVersion) {
    scratch dir;
    for (auto [shortform, longform] : {std::pair{"-h", "--help"}, std::pair{"-V", "--version"}}) {
        launch l;
        l.env = {{"HOME", dir.home()}};
        l.dir = dir.work();
        l.args = {shortform};
        outcome s = runprogram(l);
        l.args = {longform};
        outcome g = runprogram(l);
        EXPECT_EQ(s.status, 0) << shortform;
        EXPECT_EQ(s.out, g.out) << shortform;
        EXPECT_NE(s.out, "") << shortform;
    }
    launch l;
    l.env = {{"HOME", dir.home()}};
    l.dir = dir.work();
    l.args = {"-h"};
    EXPECT_NE(runprogram(l).out.find("--hash-password"), std::string::npos);
}

std::string readfile(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The line, appended to the installed configuration (which sets no
// password) as tee -a would, opens the panel through the built program; a
// second line appended is refused at start.
TEST(HashPassword, TheLinePrintedOpensThePanel) {
    job j;
    ASSERT_TRUE(j.waitfor(firstprompt));
    j.type("05081936\n");
    ASSERT_TRUE(j.waitfor(secondprompt));
    j.type("05081936\n");
    j.finish();
    ASSERT_EQ(j.status, 0) << j.err;
    ASSERT_NE(hashof(j.out), "");

    scratch dir;
    std::string conf = dir.path + "/ovenlark.conf";
    std::string installed = readfile(OVENLARK_SOURCE "/packaging/ovenlark.conf");
    ASSERT_NE(installed, "");
    {
        std::ofstream f(conf);
        f << installed << j.out;
    }
    ASSERT_EQ(chmod(conf.c_str(), 0600), 0);
    launch l;
    l.env = {{"OVENLARK_PAUSE_SCALE", "0"}, {"OVENLARK_CONFIG", conf}, {"HOME", dir.home()}};
    l.dir = dir.work();
    l.input = "2\n5081936\n0\n3\n";
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find(">>>> Admin Panel <<<<"), std::string::npos);

    l.input = "2\n05081937\n1\n3\n";
    o = runprogram(l);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out.find(">>>> Admin Panel <<<<"), std::string::npos);

    {
        std::ofstream f(conf, std::ios::app);
        f << j.out;
    }
    o = runprogram(l);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("given twice"), std::string::npos) << o.err;
}

}  // namespace
