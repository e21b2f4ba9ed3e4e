// A journal that goes missing while its till runs, in a period that began
// the day before: the till makes it again with a carry row, and the close,
// the report, --verify, a restart and a void all carry on from it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "app/verify.h"
#include "asked.h"
#include "chain.h"
#include "counter/resume.h"
#include "faults.h"
#include "journal/archives.h"
#include "journal/format.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

// Every run of the test keeps UTC, so that days are the program's too.
struct utc {
    utc() {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

std::string yesterday() { return localdate(time(nullptr) - 86400); }
std::string at(const std::string &day, const char *clock) { return day + "T" + clock + ".000+00:00"; }

journalrow rowof(const char *event, const char *note = "") {
    journalrow r;
    r.event = event;
    r.note = note;
    return r;
}
journalrow saleof(int serial, const char *name, const char *amount, int stock) {
    journalrow r = rowof("sale");
    r.serial = std::to_string(serial);
    r.name = name;
    r.quantity = "1";
    r.amount = amount;
    r.payment = "cash";
    r.stock = std::to_string(stock);
    return r;
}

// Yesterday: a sale of 70.23, Z 1 of it, then a later run's sale of 20.13
// that opens the period the till goes on with today.
std::string yesterdayrows(chainlink &link) {
    std::string text = carriedheader, day = yesterday();
    auto add = [&](const char *clock, const char *run, const journalrow &r) {
        text += formatrow(newestform, at(day, clock), run, r, link, link);
    };
    const char a[] = "00000000000000aa", b[] = "00000000000000bb";
    add("09:00:00", a, rowof("start", "1.4.0"));
    add("09:10:00", a, saleof(2, "Coffee    ", "70.23", 45));
    add("12:00:00", a, rowof("end", "exit"));
    journalrow z = rowof("close");
    z.z = "1";
    z.net = z.netcash = "70.23";
    z.netcard = "0.00";
    z.voids = "0";
    z.voidsum = "0.00";
    z.openingfloat = "100.00";
    z.expected = z.counted = "170.23";
    z.difference = "0.00";
    z.grandtotal = "70.23";
    add("13:00:00", a, z);
    add("17:00:00", b, rowof("start", "1.4.0"));
    add("17:10:00", b, saleof(9, "Cold drinks", "20.13", 72));
    add("18:00:00", b, rowof("end", "exit"));
    return text;
}

// The shop's folder: a configuration naming the journal and the owner's
// password, and the journal itself.
struct shopfolder {
    utc keep;
    tempdir dir;
    std::string conf = dir.file("ovenlark.conf"), path = dir.file("journal.csv");
    chainlink yesterdayhead;
    shopfolder() {
        std::ofstream(conf) << "journal = " << path << "\nadmin_password = 42\nopening_float = 100\n";
        chmod(conf.c_str(), 0600);
        std::ofstream(path) << yesterdayrows(yesterdayhead);
        chmod(path.c_str(), 0600);
    }
    asked owner(const std::vector<std::string> &args) const {
        return runasked(args, {{"OVENLARK_CONFIG", conf}, {"TZ", "UTC0"}}, {{"Admin password: ", "42"}});
    }
    // A run of the till in-process on the journal, with what happens to
    // it after its first sale.
    std::unique_ptr<session> till(const std::string &input, const std::function<void()> &afterfirst = {},
                                  const std::function<void()> &aftersecond = {},
                                  const filecalls *fs = nullptr) {
        auto run = std::make_unique<session>(input);
        EXPECT_EQ(openjournal(run->s.jr, path), "");
        if (fs) run->s.jr.fs = fs;
        journalstart(run->s.jr, OVENLARK_VERSION);
        int sales = 0;
        run->s.onsale = [&sales, afterfirst, aftersecond](const shop &, const sale &) {
            ++sales;
            if (sales == 1 && afterfirst) afterfirst();
            if (sales == 2 && aftersecond) aftersecond();
        };
        run->play();
        closejournal(run->s.jr);
        return run;
    }
};

// The disk the test's writes go to: full or not.
bool diskfull = false;
ssize_t fullwrite(int fd, const void *data, size_t size) {
    if (diskfull) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size);
}

// The day's two sales, a Brownies (70.23) and a Cold drinks (20.13), both
// cash, then away.
const std::string twosales = "1\n3\n1\n1\n1\n1\n9\n1\n1\n1\n1\n0\n3\n";

// The figure a Z block shows on the line of its label.
std::string zfigure(const std::string &out, const std::string &label) {
    std::size_t at = out.rfind("  " + label + " ");
    if (at == std::string::npos) return "";
    std::size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    return line.substr(line.find_last_of(' ') + 1);
}

// The text with the report's wrapped lines joined again.
std::string unwrapped(std::string text) {
    for (std::size_t at; (at = text.find("\n    ")) != std::string::npos;) text.replace(at, 5, " ");
    return text;
}

std::vector<std::string> linesof(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

std::string field(const std::string &line, const char *column) {
    std::vector<std::string> fields;
    splitrow(line, fields, newestform);
    return fields.size() == static_cast<std::size_t>(journalfields(newestform))
               ? fields[static_cast<std::size_t>(journalfield(newestform, column))]
               : "";
}

}  // namespace

// Deleted or moved mid-day: the new file's first rows are the start, the
// carry and the catalogue, chained on from the earlier file's last row;
// the close counts every sale of the period and numbers on; the report
// and --verify say that the file was made again; a restart has the
// catalogue, the stock and the takings; a void of an earlier order is
// refused.
TEST(Carry, AJournalDeletedOrMovedMidDayCarriesOn) {
    for (bool moved : {false, true}) {
        shopfolder shop;
        std::string aside = shop.dir.file("aside.csv");
        shop.till(twosales, [&] {
            if (moved)
                ASSERT_EQ(rename(shop.path.c_str(), aside.c_str()), 0);
            else
                ASSERT_EQ(unlink(shop.path.c_str()), 0);
        });
        std::string text = slurp(shop.path);
        std::vector<std::string> lines = linesof(text);
        ASSERT_GE(lines.size(), 4u) << text;
        EXPECT_EQ(lines[0] + "\n", carriedheader);
        EXPECT_EQ(field(lines[1], "event"), "start") << text;
        // It continues the earlier file, whose last row is today's first sale.
        EXPECT_EQ(field(lines[1], "note"),
                  std::string(OVENLARK_VERSION) + "; continues " +
                      std::to_string(shop.yesterdayhead.seq + 2) + ":" +
                      field(lines[1], "note").substr(field(lines[1], "note").rfind(':') + 1))
            << text;
        EXPECT_EQ(field(lines[1], "seq"), std::to_string(shop.yesterdayhead.seq + 3)) << text;
        EXPECT_EQ(field(lines[2], "event"), "carry") << text;
        EXPECT_EQ(field(lines[2], "net"), "90.36") << text;
        EXPECT_EQ(field(lines[2], "z"), "1");
        EXPECT_EQ(field(lines[2], "grandtotal"), "70.23");
        EXPECT_EQ(field(lines[2], "order"), "1");
        EXPECT_EQ(field(lines[2], "amount"), "70.23");
        EXPECT_EQ(field(lines[3], "event"), "item");
        if (moved) {
            std::string before = slurp(aside);
            EXPECT_EQ(field(lines[2], "continues"),
                      field(linesof(before).back(), "seq") + ":" + field(linesof(before).back(), "chain"));
        }

        std::string out, err;
        EXPECT_EQ(verifyjournal(shop.path, nullptr, out, err), 0) << out << err;
        EXPECT_EQ(out.rfind("intact", 0), 0u) << out;
        EXPECT_NE(out.find("the journal was made again at "), std::string::npos) << out;

        asked report = shop.owner({"--report"});
        EXPECT_EQ(report.status, 0) << report.err;
        EXPECT_NE(unwrapped(report.out)
                      .find("; this period's rows before it are in a file that is not here (continues " +
                            std::to_string(shop.yesterdayhead.seq + 2) + ":"),
                  std::string::npos)
            << report.out;

        // A restart: the catalogue and stock as the till left them, and
        // the day's takings from both files.
        auto again = shop.till("1\n0\n2\n5081936\n1\n0\n3\n");
        std::string shown = again->scr.text();
        EXPECT_NE(shown.find("Todays Total Cash : 90.36"), std::string::npos) << moved;
        EXPECT_NE(shown.find("|     3      |    Brownies     |    70.23   |    45    |"), std::string::npos);
        EXPECT_NE(shown.find("|     9      |    Cold drinks  |    20.13   |    72    |"), std::string::npos);
        EXPECT_EQ(again->s.led.carriedorders, 1);
        EXPECT_EQ(ordercount(again->s.led), 2);
        launch l;
        l.input = "3\n";
        l.env = {{"OVENLARK_PAUSE_SCALE", "0"}, {"OVENLARK_CONFIG", shop.conf}, {"TZ", "UTC0"}};
        outcome held = runprogram(l);
        EXPECT_NE(held.err.find(
                      "ovenlark: orders 1-1 are in an earlier journal file; choices 2 and 8 show later ones"),
                  std::string::npos)
            << held.err;

        asked refused = shop.owner({"--void", "1", "--reason", "wrong"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("order 1 is in an earlier journal file"), std::string::npos)
            << refused.err;

        asked z = shop.owner({"--close", "--counted", "190.36"});
        EXPECT_EQ(z.status, 0) << z.err;
        EXPECT_NE(z.out.find("Z 2\n"), std::string::npos) << z.out;
        EXPECT_EQ(zfigure(z.out, "Net takings"), "110.49") << z.out;
        EXPECT_EQ(zfigure(z.out, "Grand total"), "180.72") << z.out;
        EXPECT_NE(z.out.find("Carried from an earlier file at "), std::string::npos) << z.out;
        EXPECT_NE(unwrapped(z.out).find("the journal was made again at "), std::string::npos) << z.out;
        EXPECT_EQ(z.out.find("chain breaks"), std::string::npos) << z.out;

        asked month = shop.owner({"--report", "--month", localdate(time(nullptr)).substr(0, 7)});
        EXPECT_EQ(month.status, 0) << month.err;
        EXPECT_EQ(month.out.find("a gap in the Z numbers"), std::string::npos) << month.out;

        asked reprint = shop.owner({"--report", "--z", "2"});
        EXPECT_EQ(reprint.status, 0) << reprint.err;
        EXPECT_NE(reprint.out.find("Carried from an earlier file at "), std::string::npos) << reprint.out;
        EXPECT_EQ(reprint.out.find("Z 2 says"), std::string::npos) << reprint.out;
        EXPECT_EQ(verifyjournal(shop.path, nullptr, out, err), 0) << out << err;
    }
}

// Emptied mid-day: the rows are gone, so the carry holds the Z number and
// grand total the till read at its start and the day it holds, and names
// the rest of the period as lost; the close counts the day and numbers on.
TEST(Carry, AnEmptiedJournalCarriesTheDayAndNamesTheRestLost) {
    shopfolder shop;
    shop.till(twosales, [&] { ASSERT_EQ(truncate(shop.path.c_str(), 0), 0); });
    std::string text = slurp(shop.path);
    std::vector<std::string> lines = linesof(text);
    ASSERT_GE(lines.size(), 3u) << text;
    EXPECT_EQ(field(lines[2], "event"), "carry") << text;
    EXPECT_EQ(field(lines[2], "net"), "70.23") << text;
    EXPECT_EQ(field(lines[2], "z"), "1");
    EXPECT_NE(field(lines[2], "note").find("the journal was emptied at "), std::string::npos) << text;

    asked z = shop.owner({"--close", "--counted", "190.36"});
    EXPECT_EQ(z.status, 0) << z.err;
    EXPECT_NE(z.out.find("Z 2\n"), std::string::npos) << z.out;
    EXPECT_EQ(zfigure(z.out, "Net takings"), "90.36") << z.out;
    EXPECT_EQ(zfigure(z.out, "Grand total"), "160.59") << z.out;
    EXPECT_NE(unwrapped(z.out).find("this period's rows before it are lost"), std::string::npos) << z.out;
    EXPECT_EQ(z.out.find("mismatched"), std::string::npos) << z.out;
}

// A journal lost while no till ran: the till that finds only its archives
// carries on from the newest, numbering the next Z on and keeping the
// grand total, and says that the journal after that archive is missing.
// With no archive either, the new journal starts at Z 1.
TEST(Carry, AJournalLostWhileNoTillRanCarriesOnFromItsNewestArchive) {
    for (bool archived : {true, false}) {
        shopfolder shop;
        std::string archive = shop.dir.file(archivename("journal.csv", yesterday(), 1));
        if (archived)
            ASSERT_EQ(rename(shop.path.c_str(), archive.c_str()), 0);
        else
            ASSERT_EQ(unlink(shop.path.c_str()), 0);
        launch l;
        l.input = "1\n9\n1\n1\n1\n1\n0\n3\n";
        l.env = {{"OVENLARK_PAUSE_SCALE", "0"}, {"OVENLARK_CONFIG", shop.conf}, {"TZ", "UTC0"}};
        outcome till = runprogram(l);
        EXPECT_EQ(till.status, 1) << till.err;
        EXPECT_EQ(till.err.find("was missing: it carries on from " +
                                archivename("journal.csv", yesterday(), 1)) != std::string::npos,
                  archived)
            << till.err;

        asked z = shop.owner({"--close", "--counted", "140.26"});
        EXPECT_EQ(z.status, 0) << z.err;
        EXPECT_NE(z.out.find(archived ? "Z 2\n" : "Z 1\n"), std::string::npos) << z.out;
        EXPECT_EQ(zfigure(z.out, "Net takings"), archived ? "40.26" : "20.13") << z.out;
        EXPECT_EQ(zfigure(z.out, "Grand total"), archived ? "110.49" : "20.13") << z.out;
        EXPECT_EQ(unwrapped(z.out).find("the journal after the archive " +
                                        archivename("journal.csv", yesterday(), 1) + " is missing") !=
                      std::string::npos,
                  archived)
            << z.out;
        std::string out, err;
        EXPECT_EQ(verifyjournal(shop.path, nullptr, out, err), 0) << out << err;
    }
}

// An earlier file of the oldest form has no chain: the carry continues
// its SHA-256 and count of lines, and the new file's chain starts from
// zeros; the close still counts the older file's sales.
TEST(Carry, AFileAfterAnUnchainedOneContinuesItsDigest) {
    shopfolder shop;
    std::string day = yesterday();
    std::ofstream(shop.path) << oldheader << at(day, "17:00:00") << ",00000000000000bb,start,,,,,,,,1.1.0\n"
                             << at(day, "17:10:00")
                             << ",00000000000000bb,sale,9,Cold drinks,1,20.13,cash,,72,\n";
    std::string before;
    shop.till(twosales, [&] {
        before = slurp(shop.path);
        ASSERT_EQ(unlink(shop.path.c_str()), 0);
    });
    std::string text = slurp(shop.path);
    std::vector<std::string> lines = linesof(text);
    ASSERT_GE(lines.size(), 3u) << text;
    EXPECT_EQ(field(lines[2], "continues"),
              "sha256:" + sha256hex(before) + ":" + std::to_string(linesof(before).size()))
        << text;
    EXPECT_EQ(field(lines[1], "seq"), "1");
    EXPECT_EQ(chainbreak(text), 0) << text;
    asked z = shop.owner({"--close", "--counted", "210.49"});
    EXPECT_EQ(z.status, 0) << z.err;
    EXPECT_NE(z.out.find("Z 1\n"), std::string::npos) << z.out;
    EXPECT_EQ(zfigure(z.out, "Net takings"), "110.49") << z.out;
    EXPECT_NE(unwrapped(z.out).find("(continues sha256:" + sha256hex(before).substr(0, 4) + "\u2026)"),
              std::string::npos)
        << z.out;
}

// A row held for a full disk when the journal goes missing comes after
// the carry, in order: the carry holds what the earlier file had, its
// item rows the stock before the held sale, and every row replays as
// written.
TEST(Carry, HeldRowsFollowTheCarryInOrder) {
    shopfolder shop;
    filecalls fs = with(&filecalls::write, fullwrite);
    shop.till(
        "1\n3\n1\n1\n1\n1\n3\n1\n1\n1\n1\n9\n1\n1\n1\n1\n0\n3\n", [] { diskfull = true; },
        [&] {
            diskfull = false;
            ASSERT_EQ(unlink(shop.path.c_str()), 0);
        },
        &fs);
    diskfull = false;
    std::string text = slurp(shop.path);
    std::vector<std::string> lines = linesof(text);
    std::vector<std::string> events;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (field(lines[i], "event") != "item")
            events.push_back(field(lines[i], "event") + "," + field(lines[i], "stock"));
    EXPECT_EQ(events, (std::vector<std::string>{"start,", "carry,", "sale,44", "sale,72", "end,"})) << text;
    EXPECT_EQ(field(lines[2], "net"), "90.36") << text;
    asked z = shop.owner({"--close", "--counted", "280.72"});
    EXPECT_EQ(z.status, 0) << z.err;
    EXPECT_EQ(zfigure(z.out, "Net takings"), "180.72") << z.out;
    EXPECT_EQ(z.out.find("mismatched"), std::string::npos) << z.out;
    std::string out, err;
    EXPECT_EQ(verifyjournal(shop.path, nullptr, out, err), 0) << out << err;
}

// A void at the till of an order that the journal made again left in the
// earlier file is refused at once, as it is after a restart.
TEST(Carry, TheTillRefusesToVoidAnOrderOfTheEarlierFile) {
    shopfolder folder;
    // The two sales, then the admin panel's void of order 1.
    auto run =
        std::make_unique<session>(twosales.substr(0, twosales.size() - 2) + "2\n5081936\n9\n1\n0\n0\n3\n");
    run->s.tilladmin = true;
    ASSERT_EQ(openjournal(run->s.jr, folder.path), "");
    journalstart(run->s.jr, OVENLARK_VERSION);
    int sales = 0;
    run->s.onsale = [&](const ovenlark::shop &, const sale &) {
        if (++sales == 1) {
            ASSERT_EQ(unlink(folder.path.c_str()), 0);
        }
    };
    run->play();
    closejournal(run->s.jr);
    EXPECT_NE(run->scr.text().find("Cannot void: order 1 is in an earlier journal file"), std::string::npos)
        << run->scr.text();
    EXPECT_EQ(slurp(folder.path).find(",void,"), std::string::npos);
}

// A till ended by a signal after its journal was deleted leaves the
// journal's rows at its name again, its end row after them; one ended after
// its journal was emptied leaves a journal the next start can read.
TEST(Carry, ASignalAfterTheJournalWentLeavesAJournalTheNextStartReads) {
    enum { deleted, moved, emptied } const ways[] = {deleted, moved, emptied};
    for (auto way : ways) {
        shopfolder shop;
        launch l;
        // 1 Cold drinks, cash: 20.13; the input stays open after it, so
        // that the till waits at its next prompt for the signal.
        l.wrapper = {"bash", "-c",
                     "exec \"$0\" < <({ printf '1\\n9\\n1\\n1\\n1\\n'; exec sleep 10; } 2>/dev/null)"};
        l.env = {{"OVENLARK_PAUSE_SCALE", "0"}, {"OVENLARK_CONFIG", shop.conf}, {"TZ", "UTC0"}};
        l.killat = "===>THANK YOU<===";
        l.killsig = SIGTERM;
        l.atkill = [&] {
            if (way == emptied)
                truncate(shop.path.c_str(), 0);
            else if (way == moved)
                rename(shop.path.c_str(), shop.dir.file("aside.csv").c_str());
            else
                unlink(shop.path.c_str());
        };
        outcome o = runprogram(l);
        EXPECT_EQ(o.signal, SIGTERM) << way;
        std::string text = slurp(shop.path);
        std::vector<std::string> lines = linesof(text);
        ASSERT_GE(lines.size(), 2u) << way << text;
        EXPECT_EQ(lines[0] + "\n", carriedheader) << way;
        EXPECT_EQ(field(lines.back(), "note"), "signal SIGTERM") << way << text;
        std::string out, err;
        EXPECT_EQ(verifyjournal(shop.path, nullptr, out, err), 0) << way << out << err;
        if (way != emptied) {
            EXPECT_NE(text.find(",sale,9,Cold drinks,1,20.13,cash,"), std::string::npos) << text;
        } else {
            // What the till started from is carried: the Z numbers go on.
            ASSERT_GE(lines.size(), 4u) << text;
            EXPECT_EQ(field(lines[1], "event"), "start") << text;
            EXPECT_EQ(field(lines[2], "event"), "carry") << text;
            EXPECT_EQ(field(lines[2], "z"), "1") << text;
            EXPECT_EQ(field(lines[2], "grandtotal"), "70.23") << text;
            EXPECT_NE(field(lines[2], "note").find("emptied"), std::string::npos) << text;
        }
        launch again;
        again.input = "3\n";
        again.env = {{"OVENLARK_PAUSE_SCALE", "0"}, {"OVENLARK_CONFIG", shop.conf}, {"TZ", "UTC0"}};
        EXPECT_EQ(runprogram(again).status, 1) << way;
        asked z = shop.owner({"--close", "--counted", "100"});
        EXPECT_EQ(z.status, 0) << way << z.err;
        EXPECT_NE(z.out.find("Z 2\n"), std::string::npos) << way << z.out;
    }
}

// A till ended by a signal after its journal was deleted and its name
// taken by another file leaves that file alone, and its rows on standard
// error rather than lost with it.
TEST(Carry, ASignalAfterTheNameWasTakenWritesTheRowsToStandardError) {
    shopfolder shop;
    launch l;
    l.wrapper = {"bash", "-c",
                 "exec \"$0\" < <({ printf '1\\n9\\n1\\n1\\n1\\n'; exec sleep 10; } 2>/dev/null)"};
    l.env = {{"OVENLARK_PAUSE_SCALE", "0"}, {"OVENLARK_CONFIG", shop.conf}, {"TZ", "UTC0"}};
    l.killat = "===>THANK YOU<===";
    l.killsig = SIGTERM;
    l.atkill = [&] {
        unlink(shop.path.c_str());
        std::ofstream(shop.path) << "mine\n";
    };
    outcome o = runprogram(l);
    EXPECT_EQ(o.signal, SIGTERM);
    EXPECT_EQ(slurp(shop.path), "mine\n");
    EXPECT_NE(o.err.find("its rows follow"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(",sale,9,Cold drinks,1,20.13,cash,"), std::string::npos) << o.err;
}
