#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "console/fdconsole.h"
#include "console/files.h"
#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

TEST(Console, RunsOfLineEndsAndTabs) {
    screen t;
    br(t.c, 0);
    pre(t.c, 0);
    br(t.c, 2);
    pre(t.c, 3);
    middle1(t.c);
    cls(t.c);
    EXPECT_EQ(t.text(), "\n\n\t\t\t\n\n\n\n\n\n\n" + CLS);
}

TEST(Console, PrintFillsConversionsAndPrintLineAddsOneLineEnd) {
    screen t;
    print(t.c, "%d %% %s %c %0.2f|", -7, "Brownies   ", 'x', static_cast<double>(720.83f));
    printline(t.c, "done \n");
    EXPECT_EQ(t.text(), "-7 % Brownies    x 720.83|done \n\n");
}

TEST(Money, ShowsAmountsAsTheOldRuntimeDid) {
    struct {
        long double value;
        const char *shown;
    } cases[] = {
        {0.125L, "0.13"},
        {-0.625L, "-0.63"},
        {2.375L * 3, "7.13"},
        {2.675f, "2.67"},
        {1.005f, "1.00"},
        {70.23f, "70.23"},
        {16777216.0L, "16777216.00"},
        {-0.0L, "-0.00"},
        {0.0L * -2, "-0.00"},
        {0.0L, "0.00"},
        {-0.004L, "-0.00"},
        {0.005L, "0.01"},
        {0.994999L, "0.99"},
        {9.995L, "10.00"},
        {999.999L, "1000.00"},
        {3e38f, "300000000549775580000000000000000000000.00"},
        {3.4028234e38f, "340282346638528860000000000000000000000.00"},
        {1000000000000000.25, "1000000000000000.20"},
        {0.001L, "0.00"},
    };
    for (auto &k : cases) EXPECT_EQ(money(k.value), k.shown) << static_cast<double>(k.value);
}

struct numbercase {
    const char *input;
    std::optional<int> first;
    std::optional<int> second;  // the read that follows, with no discard
};

class ReadNumber : public ::testing::TestWithParam<numbercase> {};

TEST_P(ReadNumber, ReadsAsTheLineSays) {
    const numbercase &k = GetParam();
    screen t(k.input);
    EXPECT_EQ(readnumber(t.c), k.first);
    EXPECT_EQ(readnumber(t.c), k.second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNumber,
    ::testing::Values(numbercase{"42\n7\n", 42, 7}, numbercase{"  \t 42\n7\n", 42, 7},
                      numbercase{"\n\n\n42\n7\n", 42, 7},  // empty lines keep it waiting
                      numbercase{"-5\n7\n", -5, 7}, numbercase{"+5\n7\n", 5, 7},
                      numbercase{"12abc\n7\n", 12, std::nullopt},  // letters wait for the next read
                      numbercase{"1 2\n7\n", 1, 2},
                      numbercase{"abc 5\n7\n", std::nullopt, 7},  // no number uses up the line
                      numbercase{"-\n7\n", std::nullopt, 7}, numbercase{"- 5\n7\n", std::nullopt, 7},
                      numbercase{"2147483647\n-2147483648\n", 2147483647, -2147483648},
                      numbercase{"2147483648\n7\n", std::nullopt, 7},
                      numbercase{"-2147483649 3\n7\n", std::nullopt, 7},
                      numbercase{"123456789012345678901234567890\n7\n", std::nullopt, 7},
                      numbercase{"5\r\n7\r\n", 5, 7}, numbercase{"\v\f42\n7\n", 42, 7},
                      numbercase{"007\n-0\n", 7, 0}));

TEST(ReadNumber, EndOfInputEndsTheRead) {
    for (const char *input : {"", "\n\n  \n", "abc"}) {
        screen t(input);
        EXPECT_THROW(
            {
                readnumber(t.c);
                readnumber(t.c);
            },
            inputended)
            << input;
    }
}

TEST(ReadNumber, LastLineWithoutLineEndStillReads) {
    screen t("9");
    EXPECT_EQ(readnumber(t.c), 9);
    EXPECT_THROW(readnumber(t.c), inputended);
}

TEST(Discard, DropsOnlyTheRestOfTheLineTakenIn) {
    screen t("1 2 3\n4\n");
    EXPECT_EQ(readnumber(t.c), 1);
    discard(t.c);
    EXPECT_EQ(readnumber(t.c), 4);  // the next line was not touched
    discard(t.c);
    discard(t.c);
    EXPECT_THROW(readnumber(t.c), inputended);
}

TEST(ReadPrice, DecimalsAndExponentsInSinglePrecision) {
    struct {
        const char *input;
        std::optional<float> value;
    } cases[] = {{"5.25\n", 5.25f},        {"720.83\n", 720.83f},   {".5\n", 0.5f},
                 {"3.\n", 3.0f},           {"-1.5\n", -1.5f},       {"1e2\n", 100.0f},
                 {"2e\n", 2.0f},           {"abc\n", std::nullopt}, {".\n", std::nullopt},
                 {"1e99\n", std::nullopt}, {"inf\n", std::nullopt}, {"nan\n", std::nullopt}};
    for (auto &k : cases) {
        screen t(std::string(k.input) + "7\n");
        EXPECT_EQ(readprice(t.c), k.value) << k.input;
    }
}

TEST(ReadLine, TakesSpacesAndLeavesTheLineEndWaiting) {
    screen t("  Rye bread  \r\n\nnext\n");
    EXPECT_EQ(readline(t.c), "  Rye bread  ");  // no CR kept
    EXPECT_EQ(readline(t.c), "");               // the line end is still waiting
    discard(t.c);
    EXPECT_EQ(readline(t.c), "");  // an empty line matches nothing
    discard(t.c);
    EXPECT_EQ(readline(t.c), "next");
    screen last("Bun\r");  // the last line of a Windows script, with no line end
    EXPECT_EQ(readline(last.c), "Bun");
}

TEST(Console, OutputIsFlushedBeforeEveryReadAndSleepingPause) {
    std::vector<std::string> writes;
    console c = stringconsole("5\n", nullptr, [](int) {});
    c.sink = [&writes](const char *p, std::size_t n) {
        writes.emplace_back(p, n);
        return true;
    };
    echo(c, "a");
    pause(c, 100);  // a console that does not sleep need not flush here
    echo(c, "b");
    readnumber(c);
    c.sleeps = true;
    echo(c, "c");
    pause(c, 0);  // nothing to wait for
    pause(c, 100);
    EXPECT_EQ(writes, (std::vector<std::string>{"ab", "c"}));
}

TEST(Console, FailedOutputIsReported) {
    console c = stringconsole("", nullptr, [](int) {});
    c.sink = [](const char *, std::size_t) { return false; };
    echo(c, "x");
    EXPECT_THROW(flush(c), outputfailed);
}

TEST(ReadSecret, HiddenReadWipesWhatWasTyped) {
    screen t("5081936 2\n");
    std::vector<bool> calls;
    t.c.secrecy = [&calls](bool hide) { calls.push_back(hide); };
    {
        secretinput hide(t.c);
        EXPECT_EQ(readsecret(t.c), 5081936);
    }
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(t.c.line.find("5081936"), std::string::npos);
    EXPECT_EQ(t.text(), "\n");  // the line end the echo would have shown
    EXPECT_EQ(readnumber(t.c), 2);
}

TEST(ReadSecret, GivesTheEchoBackWhenInputEnds) {
    screen t("");
    std::vector<bool> calls;
    t.c.secrecy = [&calls](bool hide) { calls.push_back(hide); };
    EXPECT_THROW(
        {
            secretinput hide(t.c);
            readsecret(t.c);
        },
        inputended);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

// After a stop, the screen since the last clear is drawn again and the
// line is waited for anew.
TEST(Console, RedrawsTheScreenWhenResumed) {
    screen t;
    int calls = 0;
    t.c.takeline = [&calls](std::string &line) {
        if (++calls == 1) return take::resumed;
        line = "7\n";
        return take::line;
    };
    print(t.c, "old screen");
    cls(t.c);
    print(t.c, "Select: ");
    EXPECT_EQ(readnumber(t.c), 7);
    EXPECT_EQ(t.text(), "old screen" + CLS + "Select: " + CLS + "Select: ");
}

TEST(ReadSecret, PrintsNothingExtraWhenInputIsNoTerminal) {
    screen t("1234\n");
    EXPECT_EQ(readsecret(t.c), 1234);
    EXPECT_EQ(t.text(), "");
}

// The real reader caps a line at 8 MiB, but a run of blanks or zeros of
// any length still leads to the number after it, and what is kept of the
// line stays within the cap.
TEST(FdConsole, LongRunsOfBlanksOrZerosLeadToTheNumber) {
    const std::size_t run = 9u << 20;
    struct {
        const char *name;
        std::string input;
        std::optional<int> first, second;
    } cases[] = {
        {"blanks", std::string(run, ' ') + "3\n4\n", 3, 4},
        {"zeros", std::string(run, '0') + "3\n4\n", 3, 4},
        {"mixed blanks, then zeros",
         std::string(run, '\t') + std::string(run, ' ') + std::string(run, '0') + "15 7\n", 15, 7},
        {"zeros after a digit", "1" + std::string(run, '0') + "\n4\n", std::nullopt, 4},
        {"a long line of other bytes", std::string(run, 'x') + "3\n4\n", std::nullopt, 4},
    };
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovenlark-runs-XXXXXX";
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    unlink(path.c_str());
    int null = open("/dev/null", O_WRONLY);
    for (const auto &k : cases) {
        ASSERT_EQ(ftruncate(fd, 0), 0);
        ASSERT_EQ(pwrite(fd, k.input.data(), k.input.size(), 0), static_cast<ssize_t>(k.input.size()));
        lseek(fd, 0, SEEK_SET);
        console c = fdconsole(fd, null, 0);
        EXPECT_EQ(readnumber(c), k.first) << k.name;
        EXPECT_LE(c.line.size(), std::size_t{8} << 20) << k.name;
        EXPECT_EQ(readnumber(c), k.second) << k.name;
    }
    close(null);
    close(fd);
}

// Output to a non-blocking pipe that fills up waits for room instead of
// failing: the screen comes out whole once the reader catches up.
TEST(FdConsole, AFullNonBlockingOutputWaitsForRoom) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
    const std::string text(1u << 20, 'x');
    std::string got;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char buf[65536];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    });
    int null = open("/dev/null", O_RDONLY);
    {
        console c = fdconsole(null, p[1], 0);
        printline(c, text);
        EXPECT_NO_THROW(flush(c));
    }
    close(p[1]);
    reader.join();
    close(p[0]);
    close(null);
    EXPECT_EQ(got.size(), text.size() + 1);
}

// A write that writes nothing tells a full disk, since it tells no reason.
TEST(FdConsole, AWriteOfNothingIsAFullDisk) {
    filecalls fs = systemfiles();
    fs.write = [](int, const void *, size_t) -> ssize_t { return 0; };
    errno = 0;
    EXPECT_FALSE(writeall(fs, 1, "x", 1));
    EXPECT_EQ(errno, ENOSPC);
}

// Input from a non-blocking pipe with nothing in it yet waits for a line
// instead of ending.
TEST(FdConsole, AnEmptyNonBlockingInputWaitsForALine) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
    int null = open("/dev/null", O_WRONLY);
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)!write(p[1], "7\n", 2);
    });
    {
        console c = fdconsole(p[0], null, 0);
        std::optional<int> got;
        EXPECT_NO_THROW(got = readnumber(c));
        EXPECT_EQ(got, 7);
    }
    typist.join();
    for (int fd : {p[0], p[1], null}) close(fd);
}

// A long run of short pauses at a tiny scale lasts their sum: each sleep
// ends late, and the next pause runs from where the last was due to end,
// not from when it woke. After a wait of its own, a pause starts afresh.
TEST(Pauses, ARunOfPausesLastsTheirSum) {
    const long long start = 5000000000LL, late = 200000;  // each sleep wakes 0.2 ms late
    long long clock = start;
    std::vector<long long> asked;
    std::function<void(int)> pauser = pauses(
        0.01, [&] { return clock; },
        [&](long long until) {
            asked.push_back(until);
            clock = std::max(clock, until) + late;
        });
    for (int i = 0; i < 1000; ++i) pauser(100);  // 1 ms each
    ASSERT_EQ(asked.size(), 1000u);
    EXPECT_EQ(asked.back() - start, 1000LL * 1000000);
    EXPECT_EQ(clock - start, 1000LL * 1000000 + late);
    clock += 50000000;
    long long woke = clock;
    pauser(100);
    EXPECT_EQ(asked.back(), woke + 1000000);
    // No scale, no sleep.
    std::function<void(int)> none = pauses(
        0, [&] { return clock; }, [&](long long until) { asked.push_back(until); });
    none(100);
    EXPECT_EQ(asked.size(), 1001u);
}
