// The built program in a pseudo-terminal: secrets are typed unseen, and the
// echo always comes back.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

struct pty {
    int master = -1;
    pid_t pid = -1;
    std::string seen;

    pty() {
        struct winsize ws = {30, 88, 0, 0};
        pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            setenv("OVENLARK_PAUSE_SCALE", "0", 1);
            setenv("OVENLARK_ADMIN_PASSWORD", "5081936", 1);
            chdir("/tmp");
            execl(OVENLARK_BINARY, "ovenlark", static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~pty() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(master);
    }
    // Reads until the text shows, or gives up after some seconds.
    bool waitfor(const std::string &text, int seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (seen.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            fd_set set;
            FD_ZERO(&set);
            FD_SET(master, &set);
            struct timeval tv = {0, 100000};
            if (select(master + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        return true;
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

TEST(Terminal, EchoComesBackWhenASignalEndsTheProgram) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        pty p;
        ASSERT_TRUE(p.waitfor(">> 3. Exit"));
        p.type("2\n");
        ASSERT_TRUE(p.waitfor("Back in Main Menu ) : "));
        EXPECT_FALSE(p.echoing());
        if (sig == SIGINT) {
            p.type("\x03");  // Ctrl-C
        } else {
            kill(p.pid, sig);
        }
        int ws = p.wait();
        EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << sig;
        EXPECT_TRUE(p.echoing()) << sig;
    }
}

}  // namespace
