// Hostile input and failing surroundings, through the built program: it must
// end promptly, give the screens the in-process run gives, and never crash.
#include <gtest/gtest.h>

#include <memory>

#include "harness.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

static outcome piped(const std::string &input) {
    launch l;
    l.input = input;
    return runprogram(l);
}

struct hostilecase {
    const char *name;
    std::string input;
};

void PrintTo(const hostilecase &k, std::ostream *os) { *os << k.name; }

class Hostile : public ::testing::TestWithParam<hostilecase> {};

// Reaches every prompt of the program, with the given answer typed first.
static std::string everyprompt(const std::string &bad) {
    const char *steps[] = {
        "",                 // main menu
        "1\n",              // order prompt
        "3\n",              // quantity
        "2\n",              // confirmation
        "1\n",              // payment method
        "2\n",              // card number
        "777\n",            // PIN
        "1234\n",           // card receipt
        "1\n1\n2\n1\n1\n",  // cash receipt, after a second sale
        "2\n2\n",           // password
        "5081936\n",        // admin menu
        "3\n",              // item name
        "Bun\n",            // item quantity
        "4\n",              // item serial
        "12\n",             // item price
        "1.5\n4\n",         // delete serial
        "12\n5\n",          // instant item list back prompt
        "1\n8\n",           // order preview back prompt
        "1\n0\n3\n",
    };
    std::string s;
    for (const char *step : steps) s += step + bad;
    return s;
}

TEST_P(Hostile, SameScreensAsInProcessAndAPromptEnd) {
    const hostilecase &k = GetParam();
    outcome o = piped(k.input);
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "");
    auto run = inprocess(k.input);
    EXPECT_TRUE(o.out == run->scr.text()) << "output differs from the in-process run";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hostile,
    ::testing::Values(hostilecase{"MebibyteLine", std::string(1 << 20, 'x') + "\n3\n"},
                      hostilecase{"MebibyteOfBlanksThenAChoice", std::string(1 << 20, ' ') + "3\n"},
                      hostilecase{"NulBytes", std::string("\0\0 1\0\n3\n", 8)},
                      hostilecase{"HighBytes", "\xff\xfe\x80\n\xc3\xa9\n3\n"},
                      hostilecase{"LoneSigns", "-\n+\n- 3\n3\n"},
                      hostilecase{"ThirtyDigits", "123456789012345678901234567890\n3\n"},
                      hostilecase{"LettersAtEveryPrompt", everyprompt("abc\n")},
                      hostilecase{"SignsAtEveryPrompt", everyprompt("-\n")},
                      hostilecase{"HugeNumbersAtEveryPrompt", everyprompt("99999999999999999999\n")},
                      hostilecase{"CrLfSession", "1\r\n3\r\n2\r\n1\r\n1\r\n2\r\n3\r\n"}),
    [](const ::testing::TestParamInfo<hostilecase> &param) { return std::string(param.param.name); });

TEST(Hostile, CrLfScriptReadsLikeAUnixOne) {
    std::string lf = "1\n3\n2\n1\n1\n2\n2\n5081936\n3\nRye loaf\n4\n12\n1.5\n0\n3\n";
    std::string crlf;
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    outcome a = piped(lf), b = piped(crlf);
    EXPECT_EQ(a.out, b.out);
    auto run = inprocess(crlf);
    EXPECT_STREQ(findfood(run->s.cat, 12)->name, "Rye loaf");  // no CR kept
}

TEST(Hostile, NamesFromHostileLines) {
    struct {
        std::string typed;
        const char *kept;
    } cases[] = {
        {std::string(1 << 20, 'n'), "nnnnnnnnnnnnnnnnnnnnnnnn"},
        {std::string("Bu\0n", 4), "Bu"},
        {"Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9", "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"},
        {std::string(23, 'n') + "\xc3\xa9", "nnnnnnnnnnnnnnnnnnnnnnn"},
        // Refused, so the next line is the name.
        {"Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\xff", "Roll"},
        {"\x1b[6n", "Roll"},
    };
    for (auto &k : cases) {
        // A name that is taken makes "Roll" a quantity that is no number,
        // which is asked again.
        std::string input = "2\n5081936\n3\n" + k.typed + "\nRoll\n1\n12\n1\n0\n3\n";
        outcome o = piped(input);
        EXPECT_EQ(o.status, 1);
        auto run = inprocess(input);
        EXPECT_TRUE(o.out == run->scr.text());
        EXPECT_STREQ(findfood(run->s.cat, 12)->name, k.kept);
    }
}

TEST(Hostile, EndOfInputAtEveryPrompt) {
    std::string script = everyprompt("");
    int prompts = 0;
    for (std::size_t at = 0; at <= script.size(); at = script.find('\n', at) + 1) {
        std::string prefix = script.substr(0, at);
        for (const std::string &cut : {prefix, prefix + "1"}) {  // at a line end, and mid-line
            outcome o = piped(cut);
            ASSERT_FALSE(o.hung) << cut;
            EXPECT_EQ(o.status, 1) << cut;
            EXPECT_EQ(o.out, inprocess(cut)->scr.text()) << cut;
        }
        ++prompts;
        if (at == 0 && script.empty()) break;
        if (script.find('\n', at) == std::string::npos) break;
    }
    EXPECT_GT(prompts, 20);
}

TEST(Faults, StandardOutputThatFails) {
    launch full;
    full.input = "1\n0\n3\n";
    full.stdoutpath = "/dev/full";
    outcome a = runprogram(full);
    EXPECT_FALSE(a.hung);
    EXPECT_EQ(a.status, 3);
    EXPECT_EQ(std::count(a.err.begin(), a.err.end(), '\n'), 1) << a.err;
    EXPECT_NE(a.err.find("standard output"), std::string::npos);

    launch closed = full;
    closed.stdoutpath.clear();
    closed.closestdout = true;
    outcome b = runprogram(closed);
    EXPECT_FALSE(b.hung);
    EXPECT_EQ(b.status, 3);
    EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1) << b.err;
}

TEST(Faults, ReaderThatGoesAway) {
    // Endless wrong choices, and then the reader of the output closes: the
    // program must end instead of writing into the void.
    runfolders fresh;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        setonly(fresh.env());
        setenv("OVENLARK_PAUSE_SCALE", "0", 1);
        if (chdir(fresh.work.c_str()) != 0) _exit(126);
        execl("/bin/sh", "sh", "-c", "yes 9 | exec " OVENLARK_BINARY " 2>/dev/null",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    for (int i = 0; i < 10; ++i) ASSERT_GT(read(fds[0], buf, sizeof buf), 0);
    close(fds[0]);
    int ws = 0;
    for (int i = 0; i < 200 && waitpid(pid, &ws, WNOHANG) == 0; ++i) usleep(50000);
    if (kill(pid, 0) == 0 && waitpid(pid, &ws, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
        FAIL() << "still running after its reader went away";
    }
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 3);
}
