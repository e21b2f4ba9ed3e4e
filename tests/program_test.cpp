// The built program through pipes, as a script would drive it.
#include "program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

TEST(Program, TypicalSaleThenLeaving) {
    std::string input = "1\n3\n2\n1\n1\n2\n3\n";
    launch l;
    l.input = input;
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, inprocess(input)->scr.text());
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("Brought To You By www.ovenlark.example \n"), std::string::npos);
}

TEST(Program, EndOfInputEndsWithStatusOne) {
    for (std::string input : {"", "1\n3\n", "2\n5081936\n3\nBun\n"}) {
        launch l;
        l.input = input;
        outcome o = runprogram(l);
        EXPECT_FALSE(o.hung) << input;
        EXPECT_EQ(o.status, 1) << input;
        EXPECT_EQ(o.out, inprocess(input)->scr.text()) << input;
    }
}

TEST(Program, ThePasswordFromTheShippedConfiguration) {
    // A copy, so that its journal, kept beside it, stays out of the source tree.
    tempdir dir;
    std::string conf = dir.file("ovenlark.conf");
    std::filesystem::copy_file(OVENLARK_SOURCE "/ovenlark.conf", conf);
    launch l;
    l.env = {{"OVENLARK_PAUSE_SCALE", "0"}, {"OVENLARK_CONFIG", conf}};
    l.input = "2\n5081936\n0\n3\n";
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find(">>>> Admin Panel <<<<"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.file("journal.csv")));
}

// A copy of the program in PREFIX/bin reads PREFIX/etc/ovenlark.conf when
// no other configuration is there: its password opens the panel, and its
// journal is written.
TEST(Program, TheInstalledConfigurationBesideTheProgram) {
    tempdir prefix;
    for (const char *folder : {"bin", "etc"}) mkdir(prefix.file(folder).c_str(), 0700);
    std::string program = prefix.file("bin/ovenlark");
    std::filesystem::copy_file(OVENLARK_BINARY, program);
    chmod(program.c_str(), 0700);
    std::string conf = prefix.file("etc/ovenlark.conf");
    std::ofstream(conf) << "admin_password = 24680\njournal = " << prefix.file("j.csv") << "\n";
    chmod(conf.c_str(), 0600);
    launch l;
    l.program = program;
    // No configuration named: the lookup runs its course.
    l.wrapper = {"/usr/bin/env", "-u", "OVENLARK_CONFIG", "-u", "OVENLARK_ADMIN_PASSWORD"};
    l.input = "2\n24680\n0\n3\n";
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find(">>>> Admin Panel <<<<"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(prefix.file("j.csv")));
}

// Short of memory for the configured yescrypt hash, the start fails as out
// of memory (status 4), not as a bad setting. The limit is found from the
// run with a plain password: the least address space, in MiB, that it
// runs whole in, and then a little more, far less than the hash needs.
TEST(Program, AHashWithoutMemoryIsOutOfMemory) {
    tempdir dir;
    std::string plain = dir.file("plain.conf"), hashed = dir.file("hashed.conf");
    std::ofstream(plain) << "admin_password = 5081936\njournal = off\n";
    std::ofstream(hashed) << "admin_password_hash = "
                             "$y$j9T$J/x4fV2rrw9boGqwsJJ7B.$x.lGsiroTcbUYcaEE7hDjk8olVErZfw0mXh/q3tpWDD\n"
                             "journal = off\n";
    chmod(plain.c_str(), 0600);
    chmod(hashed.c_str(), 0600);
    auto under = [&](long mib, const std::string &conf) {
        launch l;
        l.env = {{"OVENLARK_PAUSE_SCALE", "0"}, {"OVENLARK_CONFIG", conf}};
        l.wrapper = {"/bin/sh", "-c", "ulimit -v " + std::to_string(mib * 1024) + " && exec \"$0\""};
        l.input = "2\n5081936\n0\n3\n";
        return runprogram(l);
    };
    auto runs = [&](long mib) {
        outcome o = under(mib, plain);
        return o.status == 1 && o.out.find(">>>> Admin Panel <<<<") != std::string::npos;
    };
    long low = 1, high = 4096;
    if (!runs(high)) GTEST_SKIP() << "the program does not run in " << high << " MiB";
    while (low < high) {
        long mid = (low + high) / 2;
        if (runs(mid))
            high = mid;
        else
            low = mid + 1;
    }
    outcome o = under(low + 4, hashed);
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_EQ(o.err, "ovenlark: out of memory\n");
    EXPECT_EQ(o.out.find("Admin Panel"), std::string::npos);
    // With room for it, the same hash opens the panel.
    o = under(low + 64, hashed);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find(">>>> Admin Panel <<<<"), std::string::npos);
}

TEST(Program, BackupWhoseNameIsTakenByADirectory) {
    tempdir dir;
    mkdir(dir.file(backupname()).c_str(), 0755);
    launch l;
    l.input = "2\n5081936\n7\n0\n3\n";
    l.dir = dir.path;
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("100 % Backing UP DATA...\n\n\t\t" + std::string(50, ' ') + "\n\n\n\t\t\tError!"),
              std::string::npos);
    EXPECT_EQ(o.out.find("Backup Successfull"), std::string::npos);
    EXPECT_EQ(entries(dir.path), 1u);
}

TEST(Program, BackupLandsInTheWorkingDirectory) {
    tempdir dir;
    launch l;
    l.input = "1\n1\n1\n1\n2\n777\n1\n2\n2\n5081936\n7\n0\n3\n";
    l.dir = dir.path;
    outcome o = runprogram(l);
    EXPECT_NE(o.out.find("Backup Successfull..."), std::string::npos);
    std::ifstream in(dir.file(backupname()), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(),
              "Total Cash Today : 720.83\r\n\r\n\r\nCard No ------- Money \r\n\r\n777 ------- 720.83 \r\n");
}

// A run at a small scale lasts its pauses: a sleep ten times too short, or
// one that does not sleep, is caught.
TEST(Program, RealPausesLastTheirLength) {
    std::string input = "3\n";
    session run(input);
    run.play();
    double asked = run.scr.paused() * 0.05 / 1000;
    launch l;
    l.input = input;
    l.env["OVENLARK_PAUSE_SCALE"] = "0.05";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runprogram(l).status, 1);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(took / asked, 0.9) << took;
    EXPECT_LT(took / asked, 2.5) << took;
}

// With pauses off, a typical sale writes once per prompt on standard output,
// and once more for the farewell.
TEST(Program, OneWritePerPrompt) {
    if (system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "no strace";
    tempdir dir;
    launch l;
    l.input = "1\n3\n2\n1\n1\n2\n1\n1\n1\n1\n2\n777\n4321\n2\n3\n";
    l.wrapper = {"strace", "-qq", "-e", "trace=write", "-s", "0", "-o", dir.file("t")};
    ASSERT_EQ(runprogram(l).status, 1);
    std::istringstream trace(slurp(dir.file("t")));
    int writes = 0;
    for (std::string line; std::getline(trace, line);) writes += line.rfind("write(1,", 0) == 0;
    EXPECT_EQ(writes, 15 + 1);
}
