// The rotation at a close: the closed journal moved aside as an archive and
// a new one carrying on its Z numbers, grand total and chain; every failing
// step of it through the file calls; and the archives found again by the
// month's report and --verify.
#include "app/rotate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asked.h"
#include "faults.h"
#include "journal/archives.h"
#include "journal/format.h"
#include "journal/writer.h"
#include "program.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

const char catalogue[] =
    "serial,name,price,stock,vat\n"
    "11,Rye loaf,3.5,40,7\n"
    "12,Scone,2.25,10,\n";

// A shop's folder: its configuration, catalogue file and journal.
struct shopfolder {
    tempdir dir;
    std::string conf = dir.file("ovenlark.conf");
    explicit shopfolder(const std::string &extra = "") {
        std::ofstream(conf) << "admin_password = 42\ncatalogue = catalogue.csv\njournal = journal.csv\n"
                               "opening_float = 100\n"
                            << extra;
        chmod(conf.c_str(), 0600);
        std::ofstream(dir.file("catalogue.csv")) << catalogue;
    }
    std::string journal() const { return dir.file("journal.csv"); }
    std::map<std::string, std::string> env() const { return {{"OVENLARK_CONFIG", conf}, {"TZ", "UTC0"}}; }
    outcome till(const std::string &input) const {
        launch l;
        l.input = input;
        l.env = {{"OVENLARK_PAUSE_SCALE", "0"}, {"OVENLARK_CONFIG", conf}, {"TZ", "UTC0"}};
        return runprogram(l);
    }
    asked close(const std::vector<std::string> &more = {}) const {
        std::vector<std::string> args = {"--close", "--counted", "100"};
        args.insert(args.end(), more.begin(), more.end());
        return runasked(args, env(), {{"Admin password: ", "42"}});
    }
    outcome command(const std::vector<std::string> &args) const {
        launch l;
        l.env = {{"OVENLARK_CONFIG", conf}, {"TZ", "UTC0"}};
        l.args = args;
        return runprogram(l);
    }
    std::string archive(long long z) const {
        return dir.file(archivename("journal.csv", localdate(time(nullptr)), z));
    }
};

// The file's rows after its header, each as its fields.
std::vector<std::vector<std::string>> rowsin(const std::string &path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        splitrow(line, fields, newestform);
        rows.push_back(fields);
    }
    return rows;
}

std::string fieldof(const std::vector<std::string> &row, const char *column) {
    return row[static_cast<std::size_t>(journalfield(newestform, column))];
}

mode_t modeof(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

const std::string cashrye = "1\n11\n2\n1\n1\n1\n0\n3\n";  // 2 Rye loaf, cash: 7.00
const std::string onerye = "1\n11\n1\n1\n1\n1\n0\n3\n";   // 1 Rye loaf, cash: 3.50

}  // namespace

// A close with --rotate moves the journal aside, read-only, and the new one
// carries on: its first row follows the archive's last, its carry holds the
// Z number and grand total, and the next close (by the setting) numbers on.
TEST(Rotation, TheNextZNumbersOnAndTheGrandTotalCarries) {
    shopfolder shop;
    ASSERT_EQ(shop.till(cashrye).status, 1);
    asked first = shop.close({"--rotate"});
    ASSERT_EQ(first.status, 0) << first.err << first.terminal;
    const std::string z1 = shop.archive(1);
    ASSERT_TRUE(std::filesystem::exists(z1)) << first.err;
    EXPECT_EQ(modeof(z1), 0400u);
    EXPECT_EQ(modeof(shop.journal()), 0600u);
    auto old = rowsin(z1), now = rowsin(shop.journal());
    ASSERT_FALSE(old.empty());
    EXPECT_EQ(fieldof(old.back(), "event"), "close");
    EXPECT_EQ(fieldof(old.back(), "note"), "rotate");
    EXPECT_EQ(fieldof(old.back(), "taxes"), "7:7.00:0.46");
    ASSERT_GE(now.size(), 4u);
    EXPECT_EQ(fieldof(now[0], "event"), "start");
    EXPECT_EQ(fieldof(now[1], "event"), "carry");
    EXPECT_EQ(fieldof(now[2], "event"), "item");
    const std::string head = fieldof(old.back(), "seq") + ":" + fieldof(old.back(), "chain");
    EXPECT_EQ(fieldof(now[1], "continues"), head);
    EXPECT_NE(fieldof(now[0], "note").find("; continues " + head), std::string::npos);
    EXPECT_EQ(fieldof(now[0], "seq"), std::to_string(std::stoll(fieldof(old.back(), "seq")) + 1));
    EXPECT_EQ(fieldof(now[1], "z"), "1");
    EXPECT_EQ(fieldof(now[1], "grandtotal"), "7.00");
    EXPECT_EQ(fieldof(now[2], "quantity"), "38");  // the stock the day left
    EXPECT_FALSE(std::filesystem::exists(shop.dir.file(".journal.csv.rotate")));

    // The next day: the setting rotates every close.
    std::ofstream(shop.conf, std::ios::app) << "journal_rotate = close\n";
    ASSERT_EQ(shop.till(onerye).status, 1);
    asked second = shop.close();
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("Z 2"), std::string::npos) << second.out;
    auto closes = rowsin(shop.archive(2));
    EXPECT_EQ(fieldof(closes.back(), "z"), "2");
    EXPECT_EQ(fieldof(closes.back(), "grandtotal"), "10.50");
    EXPECT_EQ(fieldof(rowsin(shop.journal())[1], "grandtotal"), "10.50");

    outcome verify = shop.command({"--verify"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    outcome month = shop.command({"--report", "--month", localdate(time(nullptr)).substr(0, 7)});
    EXPECT_EQ(month.status, 0) << month.err;
    EXPECT_NE(month.out.find("2 close(s): Z 1 to Z 2"), std::string::npos) << month.out;
}

namespace {

// Calls that fail only the nth time they are made, so that each step of a
// rotation can fail in its turn.
int callsmade = 0, failingcall = 0;
bool failsnow() {
    if (++callsmade != failingcall) return false;
    errno = EIO;
    return true;
}
int fsyncnth(int fd) { return failsnow() ? -1 : ::fsync(fd); }
int fchmodnth(int fd, mode_t mode) { return failsnow() ? -1 : ::fchmod(fd, mode); }
int renamefails(int, const char *, int, const char *) {
    errno = EIO;
    return -1;
}
int unlinkfails(int, const char *, int) {
    errno = EIO;
    return -1;
}

// The close of the till's day written in the journal, as --close writes
// it, asking for a rotation; the journal is left open for it.
void closeforrotation(journal &j, const std::string &path, zfigures &z) {
    j.ownercommand = "close";
    j.anyowner = true;
    ASSERT_EQ(openjournal(j, path), "");
    z.z = 1;
    z.net = z.netcash = z.grandtotal = 700;
    z.openingfloat = 10000;
    z.expected = z.counted = 10700;
    z.taxes = {{700, 700, 46}};
    z.rotates = true;
    ASSERT_TRUE(journalclose(j, z));
}

struct faultcase {
    const char *step;
    filecalls fs;
    int nth;  // for the nth-call fakes: which call fails
};

}  // namespace

// Each step of the rotation failing in its turn: the journal's rows are all
// at its name or in the archive, never lost, and the next start (or close)
// finishes the rotation the close row asked for.
TEST(Rotation, EveryFailingStepLosesNothingAndTheNextStartFinishesIt) {
    filecalls both = systemfiles();
    both.renameat = renamefails;
    both.unlinkat = unlinkfails;  // a crash after the link: both names hold the old file
    const faultcase cases[] = {
        {"the stale file's removal", with(&filecalls::unlinkat, &fails<EACCES, int, const char *, int>), 0},
        {"the new file's making", with(&filecalls::openat, &fails<ENOSPC, int, const char *, int, mode_t>),
         0},
        {"its lock", with(&filecalls::flock, &fails<EIO, int, int>), 0},
        {"its header", with(&filecalls::write, &writefails<ENOSPC>), 0},
        {"its rows' sync", with(&filecalls::fdatasync, &fails<EIO, int>), 0},
        {"its mode", with(&filecalls::fchmod, &fchmodnth), 1},
        {"its sync", with(&filecalls::fsync, &fsyncnth), 1},
        {"the archive's link",
         with(&filecalls::linkat, &fails<EIO, int, const char *, int, const char *, int>), 0},
        {"the folder's sync after the link", with(&filecalls::fsync, &fsyncnth), 2},
        {"the new file's rename", with(&filecalls::renameat, &renamefails), 0},
        {"a crash between the link and the rename", both, 0},
        {"the folder's sync after the rename", with(&filecalls::fsync, &fsyncnth), 3},
        {"the archive's read-only mode", with(&filecalls::fchmod, &fchmodnth), 2},
        {"the archive's sync", with(&filecalls::fsync, &fsyncnth), 4},
        {"a name check", with(&filecalls::fstatat, &fails<EIO, int, const char *, struct stat *, int>), 0},
    };
    for (const faultcase &c : cases) {
        SCOPED_TRACE(c.step);
        shopfolder shop;
        ASSERT_EQ(shop.till(cashrye).status, 1);
        journal j;
        zfigures z;
        closeforrotation(j, shop.journal(), z);
        const std::string closed = slurp(shop.journal());
        const std::string archive = shop.dir.file(archivename("journal.csv", z.time.substr(0, 10), 1));
        callsmade = 0;
        failingcall = c.nth;
        j.fs = &c.fs;
        EXPECT_NE(rotateclosed(j, z, false), "");
        j.fs = &systemfiles();
        closejournal(j);
        // Nothing lost: the closed file is whole at one of the names.
        bool rotated = slurp(shop.journal()) != closed;
        EXPECT_EQ(slurp(rotated ? archive : shop.journal()), closed);
        if (rotated) {
            EXPECT_EQ(fieldof(rowsin(shop.journal())[1], "event"), "carry");
        }

        // The next start finishes it, before its own first row.
        outcome next = shop.till("3\n");
        EXPECT_EQ(next.status, 1) << next.err;
        EXPECT_EQ(slurp(archive), closed);
        EXPECT_EQ(modeof(archive), 0400u);
        auto rows = rowsin(shop.journal());
        ASSERT_GE(rows.size(), 5u);
        EXPECT_EQ(fieldof(rows[1], "event"), "carry");
        EXPECT_EQ(fieldof(rows[1], "continues"),
                  fieldof(rowsin(archive).back(), "seq") + ":" + fieldof(rowsin(archive).back(), "chain"));
        EXPECT_EQ(fieldof(rows[1], "z"), "1");
        EXPECT_EQ(fieldof(rows.back(), "event"), "end");
        EXPECT_FALSE(std::filesystem::exists(shop.dir.file(".journal.csv.rotate")));
        outcome verify = shop.command({"--verify"});
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    }
}

// A close finishes a rotation an earlier close asked for before its own.
TEST(Rotation, TheNextCloseFinishesAnUndoneRotationFirst) {
    shopfolder shop;
    ASSERT_EQ(shop.till(cashrye).status, 1);
    journal j;
    zfigures z;
    closeforrotation(j, shop.journal(), z);
    closejournal(j);
    asked next = shop.close();
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find("Z 2"), std::string::npos);
    auto rows = rowsin(shop.journal());
    EXPECT_EQ(fieldof(rows[1], "event"), "carry");
    EXPECT_EQ(fieldof(rows.back(), "z"), "2");
    EXPECT_EQ(fieldof(rows.back(), "grandtotal"), "7.00");
    EXPECT_EQ(fieldof(rows.back(), "note"), "");
}
