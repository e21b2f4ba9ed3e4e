// The built program in a pseudo-terminal: secrets are typed unseen, and the
// echo always comes back.
#include <fcntl.h>
#include <grp.h>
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "admin/admin.h"
#include "program.h"

using namespace ovenlark::testing;

namespace {

struct pty {
    runfolders fresh;
    int master = -1;
    pid_t pid = -1;
    std::string seen;
    // With shell set, the pseudo-terminal's first process acts as a job
    // control shell, and the program runs as its job in a group of its own.
    // ask() sends it a command and returns its answer: 'b' takes the
    // terminal from the job, 'f' gives it back and continues the job, 'w'
    // waits for the job to stop and answers the stop signal.
    int command = -1, reply = -1;

    // Runs the program with no pauses, from fresh folders; config names a
    // configuration file to read instead of giving the password in the
    // environment. As another user, it runs that user's copy from their folders.
    // errors: a file for standard error instead of the terminal.
    // background: the job starts in the background, not given the terminal.
    // setup: run in the program's process just before it starts.
    explicit pty(const std::string &config = "", const otheruser *as = nullptr,
                 const std::string &errors = "", bool shell = false, bool background = false,
                 const std::function<void()> &setup = {}) {
        const runfolders &at = as ? *as->at : fresh;
        std::map<std::string, std::string> env = at.env();
        env["OVENLARK_PAUSE_SCALE"] = "0";
        if (config.empty())
            env["OVENLARK_ADMIN_PASSWORD"] = "5081936";
        else
            env["OVENLARK_CONFIG"] = config;
        std::string program = as ? as->program : OVENLARK_BINARY;
        struct winsize ws = {30, 88, 0, 0};
        int c[2] = {-1, -1}, r[2] = {-1, -1};
        if (shell && (pipe(c) != 0 || pipe(r) != 0)) return;
        pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0 && shell) {
            pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                // Start only once in front, as a shell's job would.
                for (int i = 0; i < 10000 && !background && tcgetpgrp(0) != getpid(); ++i) usleep(1000);
                close(c[0]);
                close(c[1]);
                close(r[0]);
                close(r[1]);
            } else {
                setpgid(job, job);
                close(c[1]);
                close(r[0]);
                signal(SIGTTOU, SIG_IGN);
                if (!background) tcsetpgrp(0, job);
                for (char k; read(c[0], &k, 1) == 1;) {
                    char answer = 'k';
                    int status = 0;
                    if (k == 'b') tcsetpgrp(0, getpgrp());
                    if (k == 'f') {
                        tcsetpgrp(0, job);
                        kill(-job, SIGCONT);
                    }
                    if (k == 'w')
                        answer = waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)
                                     ? static_cast<char>(WSTOPSIG(status))
                                     : 0;
                    if (write(r[1], &answer, 1) != 1) break;
                }
                kill(job, SIGKILL);
                _exit(0);
            }
        }
        if (pid == 0) {
            setonly(env);
            if (!errors.empty()) {
                int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(fd, 2);
                close(fd);
            }
            if (as && (setgroups(0, nullptr) != 0 || setgid(as->uid) != 0 || setuid(as->uid) != 0))
                _exit(126);
            if (chdir(at.work.c_str()) != 0) _exit(126);
            if (setup) setup();
            execl(program.c_str(), "ovenlark", static_cast<char *>(nullptr));
            _exit(127);
        }
        if (shell) {
            close(c[0]);
            close(r[1]);
            command = c[1];
            reply = r[0];
        }
    }
    ~pty() {
        if (command >= 0) close(command);  // the shell ends its job, then itself
        if (pid > 0) {
            if (command < 0) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (reply >= 0) close(reply);
        close(master);
    }
    char ask(char k) {
        char answer = 0;
        if (write(command, &k, 1) != 1 || read(reply, &answer, 1) != 1) return 0;
        return answer;
    }
    // Reads until the text shows, or gives up after some seconds.
    bool waitfor(const std::string &text, int seconds = 10) { return readuntil(master, seen, text, seconds); }
    // From the start to the admin menu, through the login.
    bool openpanel() {
        if (!waitfor(">> 3. Exit")) return false;
        type("2\n");
        if (!waitfor("Back in Main Menu ) : ")) return false;
        type("5081936\n");
        return waitfor("Enter Your From 1-0: ");
    }
    void type(const std::string &keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), (ssize_t)keys.size());
    }
    bool echoing() {
        struct termios t;
        tcgetattr(master, &t);
        return t.c_lflag & ECHO;
    }
    int wait() {
        int ws = 0;
        waitpid(pid, &ws, 0);
        pid = -1;
        return ws;
    }
};

// Both launchers keep the caller's own settings from the program: a journal
// named by the caller's environment, by a configuration in the caller's HOME
// or XDG_CONFIG_HOME, or by one in the tests' working folder, stays unwritten.
TEST(Launchers, TheCallersOwnSettingsAreNeverRead) {
    tempdir mine;
    std::string journal = mine.file("mine.csv");
    for (const char *folder : {"/.config/ovenlark", "/xdg/ovenlark", "/here"}) {
        std::filesystem::create_directories(mine.path + folder);
        std::string conf = mine.path + folder + "/ovenlark.conf";
        std::ofstream(conf) << "journal = " << journal << "\nadmin_password = 1\n";
        chmod(conf.c_str(), 0600);
    }
    std::map<std::string, std::string> callers = {{"HOME", mine.path},
                                                  {"XDG_CONFIG_HOME", mine.file("xdg")},
                                                  {"XDG_STATE_HOME", mine.file("state")},
                                                  {"OVENLARK_JOURNAL", journal}};
    std::map<std::string, std::optional<std::string>> saved;
    for (auto &[k, v] : callers) {
        const char *was = getenv(k.c_str());
        saved[k] = was ? std::optional<std::string>(was) : std::nullopt;
        setenv(k.c_str(), v.c_str(), 1);
    }
    std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(chdir(mine.file("here").c_str()), 0);

    launch l;
    l.input = "1\n3\n2\n1\n1\n2\n3\n";
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find("===>THANK YOU<==="), std::string::npos);
    {
        pty p;
        EXPECT_TRUE(p.waitfor(">> 3. Exit"));
        p.type(l.input);
        EXPECT_TRUE(p.waitfor("www.ovenlark.example"));
    }
    // Nor the installed configuration: the program is always told which file
    // to read, one of the test's own.
    launch shown;
    shown.program = "/usr/bin/env";
    std::istringstream lines(runprogram(shown).out);
    std::map<std::string, std::string> given;
    for (std::string line; std::getline(lines, line);)
        given[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    for (auto &[k, v] : given)
        EXPECT_TRUE(k.rfind("XDG_", 0) != 0 && k != "OVENLARK_JOURNAL") << k << "=" << v;
    EXPECT_EQ(given["HOME"].rfind(scratchroot() + "/ovenlark-test-", 0), 0u) << given["HOME"];
    EXPECT_EQ(given["OVENLARK_CONFIG"].rfind(scratchroot() + "/ovenlark-test-", 0), 0u)
        << given["OVENLARK_CONFIG"];

    EXPECT_EQ(chdir(cwd.c_str()), 0);
    for (auto &[k, v] : saved) v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_FALSE(std::filesystem::exists(mine.file("state")));
}

TEST(Terminal, PasswordAndPinAreNeverShown) {
    pty p;
    ASSERT_TRUE(p.waitfor(">> 3. Exit"));
    p.type("2\n");
    ASSERT_TRUE(p.waitfor("Back in Main Menu ) : "));
    EXPECT_FALSE(p.echoing());
    p.type("5081936\n");
    ASSERT_TRUE(p.waitfor("Enter Your From 1-0: "));
    EXPECT_TRUE(p.echoing());
    // The line end the echo would have shown stands after the prompt.
    EXPECT_NE(p.seen.find("Main Menu ) : \r\n"), std::string::npos);
    p.type("0\n1\n3\n1\n1\n2\n777\n");
    ASSERT_TRUE(p.waitfor("never save your pin]  : "));
    EXPECT_FALSE(p.echoing());
    p.type("4321\n");
    ASSERT_TRUE(p.waitfor("select: "));
    p.type("2\n3\n");
    ASSERT_TRUE(p.waitfor("www.ovenlark.example"));
    int ws = p.wait();
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1);
    EXPECT_EQ(p.seen.find("5081936"), std::string::npos);
    EXPECT_EQ(p.seen.find("4321"), std::string::npos);
    EXPECT_NE(p.seen.find("777"), std::string::npos);  // not a secret: echoed as typed
    EXPECT_TRUE(p.echoing());
}

// Every signal whose default ends the program gives the terminal back and
// then ends it by that same signal.
TEST(Terminal, EverySignalGivesTheTerminalBack) {
    std::vector<int> sigs = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,  SIGABRT,      SIGBUS,  SIGFPE,
                             SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM,  SIGSTKFLT,    SIGXCPU, SIGVTALRM,
                             SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
    for (int sig : sigs) {
        pty p;
        ASSERT_TRUE(p.waitfor(">> 3. Exit"));
        p.type("2\n");
        ASSERT_TRUE(p.waitfor("Back in Main Menu ) : "));
        EXPECT_FALSE(p.echoing());
        if (sig == SIGINT)
            p.type("\x03");  // Ctrl-C
        else
            kill(p.pid, sig);
        p.waitfor("\x1b[?1049l\x1b[23;0t", 5);
        int ws = p.wait();
        EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << sig;
        EXPECT_TRUE(p.echoing()) << sig;
        EXPECT_NE(p.seen.find("\x1b[?1049l\x1b[23;0t"), std::string::npos) << sig;
    }
}

// A password typed together with the 2 that opens the login is thrown away
// and never taken; the login screen's clear wipes its echo.
TEST(Terminal, APasswordTypedAheadIsNotTaken) {
    pty p;
    ASSERT_TRUE(p.waitfor(">> 3. Exit"));
    p.type("2\n5081936\n");
    ASSERT_TRUE(p.waitfor("Back in Main Menu ) : "));
    usleep(200000);
    p.waitfor(">>>> Admin Panel", 1);
    EXPECT_EQ(p.seen.find(">>>> Admin Panel"), std::string::npos);
    std::size_t login = p.seen.rfind("\x1b[H\x1b[2J");
    EXPECT_EQ(p.seen.find("5081936", login), std::string::npos);
    p.type("1\n3\n");
    EXPECT_TRUE(p.waitfor("www.ovenlark.example"));
}

// Which of the needles stand in the readable memory of the process. Huge
// mappings (a sanitizer's shadow) are skipped.
static std::vector<bool> inmemory(pid_t pid, const std::vector<std::string> &needles) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    std::vector<bool> found(needles.size(), false);
    std::string chunk(1 << 20, '\0');
    const std::size_t overlap = 64;
    for (std::string line; std::getline(maps, line);) {
        unsigned long from, to;
        char perms[5];
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r') continue;
        if (line.find("[vvar]") != std::string::npos || to - from > (1ul << 30)) continue;
        for (unsigned long at = from; at < to; at += chunk.size() - overlap) {
            ssize_t n = pread(mem, chunk.data(), std::min<unsigned long>(chunk.size(), to - at),
                              static_cast<off_t>(at));
            if (n <= 0) break;
            std::string_view seen(chunk.data(), static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < needles.size(); ++i)
                found[i] = found[i] || seen.find(needles[i]) != std::string_view::npos;
            if (static_cast<unsigned long>(n) < chunk.size()) break;
        }
    }
    close(mem);
    return found;
}

TEST(Terminal, NoSecretLingersInMemory) {
    if (geteuid() != 0) GTEST_SKIP() << "reading another process's memory needs root";
    tempdir dir;
    std::string conf = dir.file("ovenlark.conf");
    std::ofstream(conf) << "admin_password = 5081936\njournal = off\n";
    chmod(conf.c_str(), 0600);
    pty p(conf);
    ASSERT_TRUE(p.openpanel());
    p.type("0\n1\n7\n1\n1\n2\n");
    ASSERT_TRUE(p.waitfor("Enter Your Card No : "));
    p.type("777\n");
    ASSERT_TRUE(p.waitfor("never save your pin]  : "));
    p.type("86420975\n");
    ASSERT_TRUE(p.waitfor("select: "));
    usleep(100000);
    // The scan must read something: the item name is there.
    EXPECT_EQ(inmemory(p.pid, {"Chocolate Ice cream", "5081936", "86420975"}),
              (std::vector<bool>{true, false, false}));
    p.type("2\n3\n");
    EXPECT_TRUE(p.waitfor("www.ovenlark.example"));
}

// A message on standard error, the screen's own terminal, waits for the
// next clear and opens that screen in the same write, instead of pushing
// the rows of this one down; it is written again after the end. On
// another standard error it is written at once.
// The program's own configuration file, in a scratch folder of the test's.
struct ownconfig {
    tempdir dir;
    std::string path = dir.file("ovenlark.conf");
    ownconfig() {
        std::ofstream(path) << "admin_password = 5081936\njournal = off\n";
        chmod(path.c_str(), 0600);
    }
};

// With the terminal's output held by Ctrl-S, SIGTERM still ends the
// program, by that signal: the handler's writes wait a bounded time.
TEST(Terminal, ASignalEndsTheProgramWhileOutputIsHeld) {
    ownconfig conf;
    pty p(conf.path);
    ASSERT_TRUE(p.waitfor(">> 3. Exit"));
    p.type("\x13");
    // Let the line discipline take the Ctrl-S before the signal comes.
    usleep(200 * 1000);
    kill(p.pid, SIGTERM);
    int ws = 0;
    for (int i = 0; i < 1000 && waitpid(p.pid, &ws, WNOHANG) != p.pid; ++i) usleep(10 * 1000);
    bool ended = WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM;
    p.type("\x11");
    if (ended) p.pid = -1;
    EXPECT_TRUE(ended);
}

// Sent to the background just as it hides input, the program stops there
// by SIGTTOU; back in front, it hides input, and shows it again after the
// password, though the stop cut short the call that hid it.
TEST(Terminal, AStopWhileHidingInputKeepsTheEchoRight) {
    ownconfig conf;
    pty p(conf.path, nullptr, "", true);
    ASSERT_TRUE(p.waitfor(">> 3. Exit"));
    // Taken away only once the program waits in its read, so that the
    // stop comes where input is hidden, not at a read begun in the back.
    pid_t job = tcgetpgrp(p.master);
    for (int i = 0, asleep = 0; i < 400 && asleep < 3; ++i) {
        std::ifstream stat("/proc/" + std::to_string(job) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        asleep = state == "S" ? asleep + 1 : 0;
        usleep(5000);
    }
    ASSERT_EQ(p.ask('b'), 'k');
    p.type("2\n");
    ASSERT_EQ(p.ask('w'), SIGTTOU);
    ASSERT_EQ(p.ask('f'), 'k');
    ASSERT_TRUE(p.waitfor("Back in Main Menu ) : "));
    EXPECT_FALSE(p.echoing());
    p.type("5081936\n");
    ASSERT_TRUE(p.waitfor("Enter Your From 1-0: "));
    EXPECT_TRUE(p.echoing());
    EXPECT_EQ(p.seen.find("5081936"), std::string::npos);
}

TEST(Terminal, AMessageWaitsForTheNextScreen) {
    for (bool sameterminal : {true, false}) {
        ownconfig conf;
        std::string errors = conf.dir.file("errors");
        pty p(conf.path, nullptr, sameterminal ? "" : errors);
        // A folder where the backup goes: it fails with a reason.
        mkdir((p.fresh.work + "/" + ovenlark::backupname()).c_str(), 0700);
        ASSERT_TRUE(p.openpanel());
        p.type("7\n");
        ASSERT_TRUE(p.waitfor("Error!"));
        std::size_t error = p.seen.find("Error!");
        std::size_t clear = p.seen.rfind("\x1b[H\x1b[2J", error);
        std::string screen = p.seen.substr(clear, error - clear);
        EXPECT_EQ(screen.find("ovenlark: backup"), std::string::npos) << sameterminal;
        ASSERT_TRUE(p.waitfor(">>>> Admin Panel", 5));
        std::string shown;
        std::getline(std::ifstream(errors), shown);
        if (sameterminal) {
            EXPECT_NE(p.seen.find("\x1b[H\x1b[2Jovenlark: backup", error), std::string::npos);
        } else {
            EXPECT_EQ(p.seen.find("ovenlark: backup"), std::string::npos);
            EXPECT_NE(shown.find("ovenlark: backup"), std::string::npos);
        }
        p.type("0\n3\n");
        ASSERT_TRUE(p.waitfor("www.ovenlark.example"));
        p.wait();
        p.waitfor("not there", 1);
        std::size_t end = p.seen.rfind("\x1b[?1049l");
        ASSERT_NE(end, std::string::npos);
        if (sameterminal) {
            EXPECT_NE(p.seen.find("ovenlark: backup", end), std::string::npos);
            // Held once: the screens after the one it opened do not show it again.
            std::string before = p.seen.substr(0, end);
            std::size_t times = 0;
            for (std::size_t at = before.find("ovenlark: backup"); at != std::string::npos;
                 at = before.find("ovenlark: backup", at + 1))
                ++times;
            EXPECT_EQ(times, 1u);
        }
    }
}

TEST(Terminal, TheProcessIsNotDumpable) {
    otheruser nobody(65534);
    if (!nobody.skip.empty()) GTEST_SKIP() << nobody.skip;
    pty p("", &nobody);
    ASSERT_TRUE(p.waitfor(">> 3. Exit"));
    struct stat st;
    ASSERT_EQ(stat(("/proc/" + std::to_string(p.pid) + "/status").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

// A terminal found with its echo off while lines are read whole, as a run
// killed at a hidden prompt leaves it, gets its echo back for the screens
// and keeps it at the end. One that reads key by key was set so on
// purpose, and is left as it was.
TEST(Terminal, AnEchoFoundOffComesBack) {
    for (bool lines : {true, false}) {
        ownconfig conf;
        pty p(conf.path, nullptr, "", false, false, [lines] {
            struct termios t;
            tcgetattr(0, &t);
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO | (lines ? 0 : ICANON));
            tcsetattr(0, TCSANOW, &t);
        });
        ASSERT_TRUE(p.waitfor(">> 3. Exit")) << lines;
        EXPECT_EQ(p.echoing(), lines);
        if (!lines) continue;
        p.type("3\n");
        ASSERT_TRUE(p.waitfor("www.ovenlark.example"));
        int ws = p.wait();
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1);
        EXPECT_TRUE(p.echoing());
        EXPECT_NE(p.seen.find("3\r\n"), std::string::npos);  // seen as typed
    }
}

// Started in the background of its terminal, the program writes nothing
// there: it stops until it is brought to the front, then draws.
TEST(Terminal, AStartInTheBackgroundWaitsForTheFront) {
    ownconfig conf;
    pty p(conf.path, nullptr, "", true, true);
    // Looked at first, so that a program that draws fails here and does not
    // wait for a stop that never comes.
    p.waitfor("\x1b", 1);
    ASSERT_EQ(p.seen, "");
    ASSERT_EQ(p.ask('w'), SIGTTOU);
    ASSERT_EQ(p.ask('f'), 'k');
    EXPECT_TRUE(p.waitfor(">> 3. Exit"));
    EXPECT_EQ(p.seen.rfind("\x1b[22;0t\x1b[?1049h", 0), 0u);
}

// Held warnings outlive the screen: every one is written again after the
// end, waiting for the terminal as long as it takes. Past what is kept, the
// oldest give way to the latest, and a line counts them. A signal's path
// waits a bounded time: with nobody reading, SIGTERM still ends the program.
TEST(Terminal, HeldWarningsAreWrittenAgainAfterTheEnd) {
    for (int backups : {200, 3000, -3000}) {
        bool killed = backups < 0;
        backups = std::abs(backups);
        ownconfig conf;
        pty p(conf.path);
        // A folder where the backup goes: each one fails with a warning.
        mkdir((p.fresh.work + "/" + ovenlark::backupname()).c_str(), 0700);
        ASSERT_TRUE(p.openpanel());
        // Typed a hundred at a time, each batch once the last is done, and
        // read all along: the terminal's buffers are small.
        std::string batch;
        for (int i = 0; i < 100; ++i) batch += "7\n";
        std::size_t from = 0;
        int failed = 0;
        for (int done = 0; done < backups; done += 100) {
            p.type(batch);
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (failed < done + 100 && std::chrono::steady_clock::now() < end) {
                struct pollfd ready = {p.master, POLLIN, 0};
                char buf[65536];
                ssize_t n = poll(&ready, 1, 100) > 0 ? read(p.master, buf, sizeof buf) : 0;
                if (n < 0) break;
                p.seen.append(buf, static_cast<std::size_t>(n));
                for (std::size_t at; (at = p.seen.find("Error!", from)) != std::string::npos; ++failed)
                    from = at + 1;
            }
            ASSERT_EQ(failed, done + 100);
        }
        if (killed) {
            // More is kept than the terminal holds: the handler's writes
            // find no room, and must give up.
            kill(p.pid, SIGTERM);
            int ws = 0;
            for (int i = 0; i < 1000 && waitpid(p.pid, &ws, WNOHANG) != p.pid; ++i) usleep(10 * 1000);
            bool ended = WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM;
            if (ended) p.pid = -1;
            EXPECT_TRUE(ended);
            continue;
        }
        p.type("0\n3\n");
        ASSERT_TRUE(p.waitfor("www.ovenlark.example", 60)) << backups;
        // Slow to read on: the end's writes wait for room.
        usleep(300 * 1000);
        p.waitfor("not there, so read to the end", 10);
        p.wait();
        std::size_t end = p.seen.rfind("\x1b[?1049l");
        ASSERT_NE(end, std::string::npos);
        std::string after = p.seen.substr(end);
        int kept = 0;
        for (std::size_t at = after.find("ovenlark: backup"); at != std::string::npos;
             at = after.find("ovenlark: backup", at + 1))
            ++kept;
        std::size_t note = after.find(" earlier messages were dropped");
        if (backups == 200) {
            EXPECT_EQ(kept, 200);
            EXPECT_EQ(note, std::string::npos);
        } else {
            ASSERT_NE(note, std::string::npos);
            std::size_t digits = after.rfind("ovenlark: ", note) + 10;
            int dropped = std::stoi(after.substr(digits, note - digits));
            EXPECT_GE(kept, 256);
            EXPECT_EQ(kept + dropped, 3000) << kept << " kept";
            EXPECT_LT(note, after.find("ovenlark: backup"));
        }
    }
}

}  // namespace

namespace {

// A held warning longer than the window is cut to its 88 columns on the
// screen it waits for, so that it takes one line there, and is written
// whole again after the end.
TEST(Terminal, AHeldWarningTakesOneLineOfTheWindow) {
    ownconfig conf;
    // A journal deep enough that its warning takes more than the window.
    std::string journal = conf.dir.file(std::string(60, 'j') + ".csv");
    std::ofstream(conf.path) << "admin_password = 5081936\njournal = " << journal << "\n";
    pty p(conf.path);
    ASSERT_TRUE(p.openpanel());
    ASSERT_EQ(unlink(journal.c_str()), 0);
    p.type("7\n");  // the backup's row finds the journal gone
    ASSERT_TRUE(p.waitfor("Enter Your From 1-0: "));
    p.type("0\n3\n");
    ASSERT_TRUE(p.waitfor("www.ovenlark.example"));
    p.waitfor("not there, so read to the end", 2);
    p.wait();
    std::size_t end = p.seen.rfind("\x1b[?1049l");
    ASSERT_NE(end, std::string::npos);
    std::size_t at = p.seen.find("ovenlark: journal");
    ASSERT_LT(at, end);
    std::string shown = p.seen.substr(at, p.seen.find("\r\n", at) - at);
    std::size_t after = p.seen.find("ovenlark: journal", end);
    ASSERT_NE(after, std::string::npos);
    std::string whole = p.seen.substr(after, p.seen.find("\r\n", after) - after);
    ASSERT_GT(whole.size(), 88u) << whole;
    EXPECT_EQ(shown.size(), 88u) << shown;
    EXPECT_EQ(shown, whole.substr(0, 85) + "...");
}

}  // namespace
