// A journal that cannot be written (a full disk, a file-size limit, a
// failed sync): its rows are held in order and written once it can be,
// with the chain intact; past the bound a sale is refused; and at exit the
// rows still unwritten are on standard error, with status 5.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "app/report.h"
#include "chain.h"
#include "console/signals.h"
#include "faults.h"
#include "harness.h"
#include "journal/writer.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// The disk the fake writes go to: full, or with room for writes of up to
// room bytes only (-1: any).
bool diskfull = false;
long room = -1;
ssize_t fullwrite(int fd, const void *data, size_t size) {
    if (diskfull || (room >= 0 && size > static_cast<size_t>(room))) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size);
}

// The rows of the text after its header, each cut to its columns from
// event up to and including the comma after note (a note that holds a
// comma is cut there).
std::vector<std::string> eventsof(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::size_t second = line.find(',', line.find(',') + 1);
        std::string rest = line.substr(second + 1);
        std::size_t at = 0;
        for (int i = 0; i < 9 && at != std::string::npos; ++i) at = rest.find(',', at + 1);
        out.push_back(rest.substr(0, at == std::string::npos ? at : at + 1));
    }
    return out;
}

// Standard error, caught in a file while f runs.
template <class F>
std::string stderrof(const std::string &file, F f) {
    int saved = dup(2), told = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(told, 2);
    f();
    dup2(saved, 2);
    close(saved);
    close(told);
    return slurp(file);
}

}  // namespace

// Three sales while the disk is full, then one with room again: all four
// rows are written, in order, once, with an unbroken chain; the till says
// once that it holds them and once that they are written; the end row
// counts the late rows.
TEST(FullDisk, HeldRowsAreWrittenInOrderOnceThereIsRoom) {
    session run("1\n3\n1\n1\n1\n1\n3\n1\n1\n1\n1\n3\n1\n1\n1\n1\n3\n1\n1\n1\n2\n3\n");
    std::string path = run.dir.file("j.csv");
    ASSERT_EQ(openjournal(run.s.jr, path), "");
    journalstart(run.s.jr, "1.2.0");
    filecalls fs = with(&filecalls::write, fullwrite);
    run.s.jr.fs = &fs;
    diskfull = true;
    int sold = 0;
    run.s.onsale = [&](const shop &, const sale &) {
        if (++sold == 3) diskfull = false;
    };
    std::string told = stderrof(run.dir.file("told"), [&] { run.play(); });
    diskfull = false;
    EXPECT_EQ(sold, 4);
    EXPECT_EQ(run.s.jr.heldrows, 0);
    closejournal(run.s.jr);
    std::string text = slurp(path);
    long rows = 0;
    EXPECT_EQ(chainbreak(text, &rows), 0) << text;
    std::vector<std::string> events = eventsof(text);
    ASSERT_GE(events.size(), 6u) << text;
    EXPECT_EQ(std::vector<std::string>(events.end() - 5, events.end() - 1),
              (std::vector<std::string>{
                  "sale,3,Brownies   ,1,70.23,cash,,45,,", "sale,3,Brownies   ,1,70.23,cash,,44,,",
                  "sale,3,Brownies   ,1,70.23,cash,,43,,", "sale,3,Brownies   ,1,70.23,cash,,42,,"}))
        << text;
    EXPECT_NE(text.find("\"exit; 3 journal write(s) failed; 3 row(s) written late, made "), std::string::npos)
        << text;
    EXPECT_EQ(occurrences(told, "cannot be written: its rows are kept in memory"), 1) << told;
    EXPECT_EQ(occurrences(told, "is written again: the 3 row(s) kept in memory are in it"), 1) << told;
    EXPECT_EQ(occurrences(told, "cannot write: No space left on device"), 1) << told;
}

namespace {

// A sync that fails once, as a disk's write-back error does, and loses
// what it could not write: the bytes since the last good sync read back
// as NULs, so that only rows written again are whole.
int syncfailures = 0;
off_t goodsize = -1;
int lossysync(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    if (syncfailures > 0) {
        --syncfailures;
        if (goodsize >= 0 && st.st_size > goodsize) {
            std::string zeros(static_cast<std::size_t>(st.st_size - goodsize), '\0');
            (void)!pwrite(fd, zeros.data(), zeros.size(), goodsize);
        }
        errno = EIO;
        return -1;
    }
    goodsize = st.st_size;
    return ::fdatasync(fd);
}

}  // namespace

// A failed sync is not trusted to have kept anything: the file is cut back
// to its size at the last good sync and the rows since are written again,
// so the journal ends whole and every row is there once.
TEST(FullDisk, AFailedSyncCutsTheFileBackAndWritesTheRowsAgain) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    journal j;
    ASSERT_EQ(openjournal(j, path), "");
    filecalls fs = with(&filecalls::fdatasync, lossysync);
    j.fs = &fs;
    journalstart(j, "1.2.0");
    ASSERT_TRUE(journalsale(j, 3, "Brownies   ", 1, "70.23", std::nullopt, 45));
    syncfailures = 1;
    EXPECT_FALSE(journallogin(j, false) && journalsale(j, 3, "Brownies   ", 1, "70.23", lastfour(1234), 44));
    EXPECT_EQ(j.heldrows, 2);
    EXPECT_EQ(j.head.seq, 2);  // the file's last row, for the signal path and a file made again
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, goodsize);
    EXPECT_TRUE(journalsale(j, 3, "Brownies   ", 1, "70.23", std::nullopt, 43));
    journalend(j, "exit");
    closejournal(j);
    std::string text = slurp(path);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(chainbreak(text), 0) << text;
    std::vector<std::string> events = eventsof(text);
    ASSERT_EQ(events.size(), 6u) << text;
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.end() - 1),
              (std::vector<std::string>{"start,,,,,,,,1.2.0,", "sale,3,Brownies   ,1,70.23,cash,,45,,",
                                        "wrongpassword,,,,,,,,,", "sale,3,Brownies   ,1,70.23,card,1234,44,,",
                                        "sale,3,Brownies   ,1,70.23,cash,,43,,"}))
        << text;
    EXPECT_NE(text.find(",end,,,,,,,,\"exit; 1 journal write(s) failed; 2 row(s) written late, made "),
              std::string::npos)
        << text;
}

// The bound: with 9,999 rows held a sale is made; with 10,000 the next is
// refused with a line of its own, until the journal can be written again.
// At the end the rows left go out whole, chained on from the file.
TEST(FullDisk, PastTheBoundASaleIsRefused) {
    const char *sells = "1\n3\n1\n1\n1\n2\n3\n", *refused = "1\n3\n1\n0\n3\n";
    struct {
        long held;  // rows held before the sale
        bool room;  // the disk has room again at the sale
        bool sold;
    } cases[] = {{mostheld - 1, false, true}, {mostheld, false, false}, {mostheld, true, true}};
    for (auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.held) + (k.room ? " with room" : ""));
        session run(k.sold ? sells : refused);
        std::string path = run.dir.file("j.csv");
        ASSERT_EQ(openjournal(run.s.jr, path), "");
        std::string before = slurp(path);
        filecalls fs = with(&filecalls::write, fullwrite);
        run.s.jr.fs = &fs;
        diskfull = true;
        std::string told = stderrof(run.dir.file("told"), [&] {
            journalstart(run.s.jr, "1.2.0");
            while (run.s.jr.heldrows < k.held) journallogin(run.s.jr, false);
            diskfull = !k.room;
            run.play();
        });
        EXPECT_EQ(run.s.jr.failures > 0, true);
        std::string screen = run.scr.text();
        EXPECT_EQ(screen.find("===>THANK YOU<===") != std::string::npos, k.sold);
        EXPECT_EQ(screen.find("Journal Can not be Written ") != std::string::npos, !k.sold);
        EXPECT_EQ(ordercount(run.s.led), k.sold ? 1 : 0);
        std::string left = stderrof(run.dir.file("left"), [&] { journalleftover(run.s.jr, 2); });
        diskfull = false;
        closejournal(run.s.jr);
        std::string text = slurp(path);
        if (k.room) {
            EXPECT_EQ(left, "");
            EXPECT_EQ(chainbreak(text), 0);
            EXPECT_EQ(occurrences(text, ",sale,"), 1);
            continue;
        }
        EXPECT_EQ(text, before);
        // One line that says what follows, then the rows, the end row past the bound.
        std::size_t nl = left.find('\n');
        ASSERT_NE(nl, std::string::npos);
        long rows = 0;
        EXPECT_EQ(chainbreak(text + left.substr(nl + 1), &rows), 0);
        long expected = (k.sold ? k.held + 1 : k.held) + 1;
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(left.substr(0, nl), "ovenlark: the journal " + path + " could not take its last " +
                                          std::to_string(expected) + " row(s); they follow, in its form");
        EXPECT_EQ(occurrences(left, ",sale,"), k.sold ? 1 : 0);
        EXPECT_NE(left.find(",end,,,,,,,,exit; "), std::string::npos);
    }
}

// A signal ends the program by itself: the held rows go to the journal
// first when it has room again, else the end row, when it fits, links to
// the file's last row.
TEST(FullDisk, ASignalWritesTheHeldRowsWhenItCan) {
    for (bool roomback : {true, false}) {
        SCOPED_TRACE(roomback ? "room" : "room for the end row only");
        tempdir dir;
        std::string path = dir.file("j.csv");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            static journal j;
            static filecalls fs = with(&filecalls::write, fullwrite);
            if (openjournal(j, path) != "" || !journalstart(j, "1.2.0")) _exit(2);
            j.fs = &fs;
            diskfull = true;
            journalsale(j, 3, "Brownies   ", 1, "70.23", std::nullopt, 45);
            journalsale(j, 3, "Brownies   ", 1, "70.23", std::nullopt, 44);
            diskfull = false;
            room = roomback ? -1 : 300;
            journalonsignal(&j);
            installsignals(0, 1);
            raise(SIGTERM);
            _exit(3);
        }
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM) << ws;
        std::string text = slurp(path);
        EXPECT_EQ(chainbreak(text), 0) << text;
        std::vector<std::string> want = {"start,,,,,,,,1.2.0,"};
        if (roomback)
            for (const char *stock : {"45", "44"})
                want.push_back(std::string("sale,3,Brownies   ,1,70.23,cash,,") + stock + ",,");
        want.push_back("end,,,,,,,,signal SIGTERM,");
        EXPECT_EQ(eventsof(text), want) << text;
    }
}

// Through the program, under a file-size limit that leaves no room: every
// sale still shows, and at exit its row is on standard error, chained on
// from the journal, with status 5.
TEST(FullDiskProgram, RowsTheJournalCannotTakeAreOnStandardErrorWithStatusFive) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    launch first;
    first.input = "3\n";
    first.env["OVENLARK_JOURNAL"] = path;
    ASSERT_EQ(runprogram(first).status, 1);
    std::string before = slurp(path);
    launch l;
    l.input = "1\n3\n1\n1\n1\n1\n9\n2\n1\n2\n4444555\n1234\n2\n3\n";
    l.env["OVENLARK_JOURNAL"] = path;
    l.fsizelimit = static_cast<long>(before.size());
    outcome o = runprogram(l);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(occurrences(o.out, "===>THANK YOU<==="), 1);
    EXPECT_EQ(occurrences(o.out, "Payment Success..."), 1);
    EXPECT_EQ(slurp(path), before);
    std::string intro =
        "ovenlark: the journal " + path + " could not take its last 4 row(s); they follow, in its form\n";
    std::size_t at = o.err.find(intro);
    ASSERT_NE(at, std::string::npos) << o.err;
    std::string rows = o.err.substr(at + intro.size());
    long count = 0;
    EXPECT_EQ(chainbreak(before + rows, &count), 0) << rows;
    std::vector<std::string> events = eventsof(before + rows);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end() - 1),
              (std::vector<std::string>{std::string("start,,,,,,,,") + OVENLARK_VERSION + ",",
                                        "sale,3,Brownies   ,1,70.23,cash,,45,,",
                                        "sale,9,Cold drinks,2,40.26,card,4555,71,,"}));
    EXPECT_EQ(events.back().rfind("end,,,,,,,,exit; ", 0), 0u) << events.back();
}

// The report names under Problems what a full disk leaves: a run whose end
// row counts failed writes and rows written late, each on a line of its
// own, and a run that stopped without an end row; not the day's last run,
// whose till may still run.
TEST(FullDisk, TheReportNamesLateRowsAndRunsWithoutAnEnd) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    auto row = [](const char *run, const char *time, const char *rest) {
        return std::string("2027-01-04T") + time + ".000+00:00," + run + "," + rest + "\n";
    };
    std::ofstream(path, std::ios::binary)
        << oldheader << row("00000000000000aa", "09:00:00", "start,,,,,,,,1.2.0")
        << row("00000000000000aa", "10:00:00", "sale,3,Brownies   ,1,70.23,cash,,45,")
        << row("00000000000000aa", "11:00:00",
               "end,,,,,,,,\"exit; 2 journal write(s) failed; 1 row(s) written late, made 10:00:00 to "
               "10:00:00\"")
        << row("00000000000000bb", "12:00:00", "start,,,,,,,,1.2.0")
        << row("00000000000000bb", "12:10:00", "sale,3,Brownies   ,1,70.23,cash,,44,")
        << row("00000000000000cc", "13:00:00", "start,,,,,,,,1.2.0");
    std::string out, err;
    ASSERT_EQ(dayreport(path, "2027-01-04", out, err), 0) << err;
    std::string problems = out.substr(out.find("\nProblems\n"));
    EXPECT_EQ(problems,
              "\nProblems\n"
              "  run 00000000000000aa: 2 journal write(s) failed\n"
              "  run 00000000000000aa: 1 row(s) written late, made 10:00:00 to 10:00:00\n"
              "  run 00000000000000bb: no end row: the till stopped without one\n"
              "  run 00000000000000cc: no end row: the till stopped without one\n")
        << out;
}

// A journal deleted while rows are held is made again: its start row comes
// first, then the held rows, chained on from it, then the next row.
TEST(FullDisk, AJournalMadeAgainTakesTheHeldRowsAfterItsStart) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    journal j;
    ASSERT_EQ(openjournal(j, path), "");
    journalstart(j, "1.2.0");
    filecalls fs = with(&filecalls::write, fullwrite);
    j.fs = &fs;
    diskfull = true;
    EXPECT_FALSE(journalsale(j, 3, "Brownies   ", 1, "70.23", std::nullopt, 45));
    diskfull = false;
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_TRUE(journalsale(j, 3, "Brownies   ", 1, "70.23", std::nullopt, 44));
    closejournal(j);
    std::string text = slurp(path);
    EXPECT_EQ(chainbreak(text), 0) << text;
    std::vector<std::string> events = eventsof(text);
    ASSERT_EQ(events.size(), 3u) << text;
    EXPECT_EQ(events[0].rfind("start,,,,,,,,1.2.0; continues 1:", 0), 0u) << text;
    EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()),
              (std::vector<std::string>{"sale,3,Brownies   ,1,70.23,cash,,45,,",
                                        "sale,3,Brownies   ,1,70.23,cash,,44,,"}));
}
