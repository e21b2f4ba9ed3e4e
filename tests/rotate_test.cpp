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
#include "chain.h"
#include "counter/settings.h"
#include "faults.h"
#include "journal/archives.h"
#include "journal/format.h"
#include "journal/values.h"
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

namespace {

// Three days, each closed with a rotation, and a fourth still open: three
// archives (Z 1 to 3) and the journal.
void threearchives(const shopfolder &shop) {
    for (int day = 0; day < 3; ++day) {
        ASSERT_EQ(shop.till(day == 1 ? onerye : cashrye).status, 1);
        asked closed = shop.close({"--rotate"});
        ASSERT_EQ(closed.status, 0) << closed.err;
    }
    ASSERT_EQ(shop.till(onerye).status, 1);
}

}  // namespace

// --verify checks each file and each link between them: intact over three
// archives and the journal; a missing archive, or one edited, is a break.
TEST(Rotation, VerifyChecksEveryArchiveAndEachLinkBetweenThem) {
    shopfolder shop;
    threearchives(shop);
    outcome intact = shop.command({"--verify"});
    EXPECT_EQ(intact.status, 0) << intact.out << intact.err;
    const std::string z1 = archivename("journal.csv", localdate(time(nullptr)), 1),
                      z2 = archivename("journal.csv", localdate(time(nullptr)), 2),
                      z3 = archivename("journal.csv", localdate(time(nullptr)), 3);
    EXPECT_NE(intact.out.find(z1 + ": intact: rows 1 to "), std::string::npos) << intact.out;
    EXPECT_NE(intact.out.find(z2 + ": follows " + z1 + "\n"), std::string::npos) << intact.out;
    EXPECT_NE(intact.out.find(z3 + ": follows " + z2 + "\n"), std::string::npos);
    EXPECT_NE(intact.out.find("journal.csv: follows " + z3 + "\n"), std::string::npos);
    EXPECT_NE(intact.out.find("journal.csv: intact: rows "), std::string::npos);
    // A rotation is no journal made again, and each archive's predecessor is here.
    EXPECT_EQ(intact.out.find("made again"), std::string::npos) << intact.out;
    // A head a close printed, in an archive, is found across the files.
    auto close2 = rowsin(shop.dir.file(z2)).back();
    outcome head = shop.command(
        {"--verify", "--head", fieldof(close2, "seq") + ":" + fieldof(close2, "chain").substr(0, 16)});
    EXPECT_EQ(head.status, 0) << head.out;
    outcome wrong = shop.command({"--verify", "--head", fieldof(close2, "seq") + ":0000000000000000"});
    EXPECT_EQ(wrong.status, 1) << wrong.out;

    // The middle archive gone: a break between the files around it.
    std::filesystem::rename(shop.dir.file(z2), shop.dir.file("elsewhere.csv"));
    outcome missing = shop.command({"--verify"});
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_NE(
        missing.out.find(z3 + ": its carry does not continue " + z1 + ": an archive is missing between them"),
        std::string::npos)
        << missing.out;
    std::filesystem::rename(shop.dir.file("elsewhere.csv"), shop.dir.file(z2));

    // An archive edited: its own chain breaks.
    std::string text;
    {
        std::ifstream in(shop.dir.file(z1));
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    std::size_t at = text.find(",7.00,cash,");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, ",1.00,cash,");
    chmod(shop.dir.file(z1).c_str(), 0600);
    std::ofstream(shop.dir.file(z1)) << text;
    outcome edited = shop.command({"--verify"});
    EXPECT_EQ(edited.status, 1) << edited.out;
    EXPECT_NE(edited.out.find(z1 + ": line "), std::string::npos) << edited.out;
}

// The month adds up the Z's of the journal and its archives, by the close
// rows' tax lines, and lists a gap in the Z numbers.
TEST(Rotation, TheMonthAddsUpTheArchivesAndNamesAGap) {
    shopfolder shop;
    threearchives(shop);
    const std::string month = localdate(time(nullptr)).substr(0, 7);
    outcome whole = shop.command({"--report", "--month", month});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("3 close(s): Z 1 to Z 3"), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("Total " + std::string(23, ' ') + "17.50\n"), std::string::npos) << whole.out;
    // Each Z's tax line summed (0.46 + 0.23 + 0.46), not the tax of the sum (1.14).
    char tax[128];
    std::snprintf(tax, sizeof tax, "  %-8s %16s %16s %16s\n", "7.00%", "17.50", "1.15", "16.35");
    EXPECT_NE(whole.out.find(tax), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("Problems\n  none"), std::string::npos) << whole.out;

    std::filesystem::remove(shop.dir.file(archivename("journal.csv", localdate(time(nullptr)), 2)));
    outcome gap = shop.command({"--report", "--month", month});
    ASSERT_EQ(gap.status, 0) << gap.err;
    EXPECT_NE(gap.out.find("2 close(s): Z 1 to Z 3"), std::string::npos) << gap.out;
    EXPECT_NE(gap.out.find("a gap in the Z numbers: Z 3 follows Z 1"), std::string::npos) << gap.out;
}

// A month's tax is its close rows' own lines, as each Z printed them, not
// what its rows would give today.
TEST(Rotation, TheMonthTakesTheTaxFromTheCloseRows) {
    shopfolder shop;
    ASSERT_EQ(shop.till(cashrye).status, 1);
    ASSERT_EQ(shop.close({"--rotate"}).status, 0);
    const std::string z1 = shop.archive(1);
    std::ifstream in(z1);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    std::size_t at = text.find(",7:7.00:0.46,");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 13, ",7:7.00:0.50,");
    chmod(z1.c_str(), 0600);
    std::ofstream(z1) << text;
    outcome month = shop.command({"--report", "--month", localdate(time(nullptr)).substr(0, 7)});
    ASSERT_EQ(month.status, 0) << month.err;
    char tax[128];
    std::snprintf(tax, sizeof tax, "  %-8s %16s %16s %16s\n", "7.00%", "7.00", "0.50", "6.50");
    EXPECT_NE(month.out.find(tax), std::string::npos) << month.out;
}

// A journal of the oldest form, which has no columns for a close, rotated
// into the newest: the archive keeps its bytes, the new file continues it
// by its SHA-256 and lines, and the period's close follows the carry.
TEST(Rotation, AnOldJournalIsRotatedIntoTheNewestForm) {
    shopfolder shop;
    const std::string today = localdate(time(nullptr));
    const std::string old = std::string(oldheader) + today +
                            "T08:00:00.000+00:00,0123456789abcdef,start,,,,,,,,1.1.0\n" + today +
                            "T08:00:00.001+00:00,0123456789abcdef,item,11,Rye loaf,40,3.5,,,,\n" + today +
                            "T08:01:00.000+00:00,0123456789abcdef,sale,11,Rye loaf,2,7.00,cash,,38,\n" +
                            today + "T08:02:00.000+00:00,0123456789abcdef,end,,,,,,,,exit\n";
    std::ofstream(shop.journal()) << old;
    chmod(shop.journal().c_str(), 0640);
    asked plain = shop.close();
    EXPECT_EQ(plain.status, 2);
    EXPECT_NE(plain.err.find("was made by an older version"), std::string::npos) << plain.err;

    asked rotated = shop.close({"--rotate"});
    ASSERT_EQ(rotated.status, 0) << rotated.err;
    EXPECT_NE(rotated.out.find("Z 1"), std::string::npos);
    EXPECT_EQ(slurp(shop.archive(1)), old);
    EXPECT_EQ(modeof(shop.archive(1)), 0400u);
    EXPECT_EQ(modeof(shop.journal()), 0640u);
    const std::string text = slurp(shop.journal());
    EXPECT_EQ(text.substr(0, std::string(carriedheader).size()), carriedheader);
    auto rows = rowsin(shop.journal());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(fieldof(rows[0], "seq"), "1");
    EXPECT_EQ(fieldof(rows[1], "event"), "carry");
    EXPECT_EQ(fieldof(rows[1], "continues").substr(0, 7), "sha256:");
    EXPECT_EQ(fieldof(rows[1], "continues").substr(71), ":5");
    EXPECT_EQ(fieldof(rows[1], "z"), "0");
    EXPECT_EQ(fieldof(rows[1], "net"), "7.00");
    EXPECT_EQ(fieldof(rows[1], "sales"), "1");
    EXPECT_EQ(fieldof(rows[2], "event"), "item");
    EXPECT_EQ(fieldof(rows[2], "quantity"), "38");
    EXPECT_EQ(fieldof(rows[3], "event"), "close");
    EXPECT_EQ(fieldof(rows[3], "z"), "1");
    EXPECT_EQ(fieldof(rows[3], "net"), "7.00");
    EXPECT_EQ(fieldof(rows[3], "grandtotal"), "7.00");
    EXPECT_EQ(fieldof(rows[3], "note"), "");
    outcome verify = shop.command({"--verify"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("journal.csv: follows "), std::string::npos) << verify.out;
    EXPECT_EQ(verify.out.find("made again"), std::string::npos) << verify.out;
    outcome report = shop.command({"--report", today});
    EXPECT_EQ(report.out.find("made again"), std::string::npos) << report.out;

    // The next day follows on from it.
    ASSERT_EQ(shop.till(onerye).status, 1);
    asked next = shop.close();
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(fieldof(rowsin(shop.journal()).back(), "z"), "2");
    EXPECT_EQ(fieldof(rowsin(shop.journal()).back(), "grandtotal"), "10.50");
}

// The setting takes never or close, and nothing else.
TEST(Rotation, TheSettingTakesNeverOrClose) {
    struct {
        const char *line;
        bool rotates;
        const char *wrong;
    } cases[] = {
        {"", false, ""},
        {"journal_rotate = never\n", false, ""},
        {"journal_rotate = close\n", true, ""},
        {"journal_rotate = always\n", false, "the setting journal_rotate is neither never nor close"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        tempdir dir;
        const std::string conf = dir.file("ovenlark.conf");
        std::ofstream(conf) << c.line;
        chmod(conf.c_str(), 0600);
        settings set;
        std::string complaint = loadsettings(
            set,
            [&](const char *name) { return std::string(name) == "OVENLARK_CONFIG" ? conf.c_str() : nullptr; },
            {});
        EXPECT_NE(complaint.find(c.wrong), std::string::npos) << complaint;
        EXPECT_EQ(complaint.empty(), *c.wrong == '\0') << complaint;
        EXPECT_EQ(set.rotateatclose, c.rotates);
    }
}

// The day's report, a Z's reprint and the catalogue of a date look in the
// journal's archives too.
TEST(Rotation, TheReportAndTheCatalogueFindTheArchives) {
    shopfolder shop;
    threearchives(shop);
    outcome day = shop.command({"--report"});
    ASSERT_EQ(day.status, 0) << day.err;
    EXPECT_NE(day.out.find("Total " + std::string(23, ' ') + "21.00\n"), std::string::npos) << day.out;
    EXPECT_NE(day.out.find("began the journal after a rotating close"), std::string::npos) << day.out;
    EXPECT_NE(day.out.find("Problems\n  none"), std::string::npos) << day.out;
    outcome z2 = shop.command({"--report", "--z", "2"});
    ASSERT_EQ(z2.status, 0) << z2.err;
    EXPECT_NE(z2.out.find("Z 2 DUPLICATE"), std::string::npos) << z2.out;
    EXPECT_NE(z2.out.find(archivename("journal.csv", localdate(time(nullptr)), 2)), std::string::npos)
        << z2.out;
    EXPECT_EQ(shop.command({"--report", "--z", "9"}).status, 2);

    // A date whose rows are only in an archive: the journal moved away.
    std::filesystem::remove(shop.journal());
    outcome cat = shop.command({"--catalogue"});
    ASSERT_EQ(cat.status, 0) << cat.err;
    EXPECT_NE(cat.out.find("11,Rye loaf,3.5,35,7"), std::string::npos) << cat.out;
}

namespace {

// The steps a rotation takes that make its files stay, in order.
std::vector<std::string> steps;
std::string kindof(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "folder" : "file";
}
int loggedfsync(int fd) {
    steps.push_back("fsync " + kindof(fd));
    return ::fsync(fd);
}
int loggeddatasync(int fd) {
    steps.push_back("fdatasync " + kindof(fd));
    return ::fdatasync(fd);
}
int loggedlink(int a, const char *from, int b, const char *to, int flags) {
    steps.push_back("link");
    return ::linkat(a, from, b, to, flags);
}
int loggedrename(int a, const char *from, int b, const char *to) {
    steps.push_back("rename");
    return ::renameat(a, from, b, to);
}
int loggedchmod(int fd, mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "chmod %o", static_cast<unsigned>(mode));
    steps.push_back(text);
    return ::fchmod(fd, mode);
}

}  // namespace

// The order PostgreSQL's durable_rename keeps: the new file synced with its
// mode, the archive's link synced in the folder, the rename synced in the
// folder, and only then the archive made read-only.
TEST(Rotation, ItsStepsStayInTheirOrder) {
    shopfolder shop;
    ASSERT_EQ(shop.till(cashrye).status, 1);
    journal j;
    zfigures z;
    closeforrotation(j, shop.journal(), z);
    filecalls fs = systemfiles();
    fs.fsync = loggedfsync;
    fs.fdatasync = loggeddatasync;
    fs.linkat = loggedlink;
    fs.renameat = loggedrename;
    fs.fchmod = loggedchmod;
    steps.clear();
    j.fs = &fs;
    EXPECT_EQ(rotateclosed(j, z, false), "");
    j.fs = &systemfiles();
    const std::vector<std::string> order = {"fdatasync file", "chmod 600",    "fsync file",
                                            "link",           "fsync folder", "rename",
                                            "fsync folder",   "chmod 400",    "fsync file"};
    EXPECT_EQ(steps, order);
}

// A journal replaced after the close opened it is not rotated: the file at
// its name stays as it is, and no archive is made of the one that went.
TEST(Rotation, AJournalReplacedMeanwhileIsNotRotated) {
    shopfolder shop;
    ASSERT_EQ(shop.till(cashrye).status, 1);
    journal j;
    zfigures z;
    closeforrotation(j, shop.journal(), z);
    std::filesystem::rename(shop.journal(), shop.dir.file("moved.csv"));
    std::ofstream(shop.journal()) << carriedheader;
    EXPECT_NE(rotateclosed(j, z, false).find("deleted or replaced"), std::string::npos);
    closejournal(j);
    EXPECT_EQ(slurp(shop.journal()), carriedheader);
    EXPECT_FALSE(std::filesystem::exists(shop.archive(1)));
}

// A journal of 1.2.0's columns, chained, is rotated the same way: its close
// row in its own columns, and the new file in the newest form chained on.
TEST(Rotation, AChainedOlderJournalIsRotatedIntoTheNewestForm) {
    shopfolder shop;
    std::ofstream(shop.journal()) << chainedheader;
    chmod(shop.journal().c_str(), 0600);
    ASSERT_EQ(shop.till(cashrye).status, 1);
    asked rotated = shop.close({"--rotate"});
    ASSERT_EQ(rotated.status, 0) << rotated.err;
    const std::string archived = slurp(shop.archive(1));
    EXPECT_EQ(archived.substr(0, std::string(chainedheader).size()), chainedheader);
    EXPECT_NE(archived.find(",close,"), std::string::npos);
    EXPECT_EQ(slurp(shop.journal()).substr(0, std::string(carriedheader).size()), carriedheader);
    auto rows = rowsin(shop.journal());
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(fieldof(rows[1], "event"), "carry");
    EXPECT_EQ(fieldof(rows[1], "z"), "1");
    outcome verify = shop.command({"--verify"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("journal.csv: follows "), std::string::npos) << verify.out;
}

// A carry whose figures are not what the file before it ends with is a
// break for --verify, even with the new file's chain made again over it.
TEST(Rotation, VerifyChecksTheCarriedFiguresAgainstTheFileBefore) {
    shopfolder shop;
    threearchives(shop);
    std::ifstream in(shop.journal(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    auto rows = rowsin(shop.journal());
    ASSERT_GE(lines.size(), 3u);
    ASSERT_EQ(fieldof(rows[1], "event"), "carry");
    // The carried grand total raised by a cent, every link after it forged.
    const std::string total = fieldof(rows[1], "grandtotal");
    std::size_t at = lines[2].find("," + total + ",");
    ASSERT_NE(at, std::string::npos);
    long long cents = 0;
    ASSERT_TRUE(centsof(total, cents));
    lines[2].replace(at + 1, total.size(), centstext(cents + 1));
    std::string prev = fieldof(rows[0], "note");
    prev = prev.substr(prev.rfind(':') + 1);  // the chain the file continues
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string body = lines[i].substr(0, lines[i].rfind(',') + 1);
        lines[i] = body + sha256hex(prev + body);
        prev = lines[i].substr(body.size());
    }
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    std::ofstream(shop.journal(), std::ios::binary | std::ios::trunc) << text;
    outcome v = shop.command({"--verify"});
    EXPECT_EQ(v.status, 1) << v.out;
    EXPECT_NE(v.out.find("journal.csv: its carry says grand total " + centstext(cents + 1) + "; "),
              std::string::npos)
        << v.out;
}

// A receipt of a day that a rotation moved aside is still found, in the
// journal's archive.
TEST(Rotation, AReceiptIsFoundInTheArchive) {
    shopfolder shop("change = on\n");
    // 2 Rye loaf, cash, 10.00 given: receipt 1.
    ASSERT_EQ(shop.till("1\n11\n2\n1\n1\n10\n1\n0\n3\n").status, 1);
    asked closed = shop.close({"--rotate"});
    ASSERT_EQ(closed.status, 0) << closed.err;
    outcome r = shop.command({"--receipt", "1", "--text"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("DUPLICATE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Rye loaf"), std::string::npos) << r.out;
    outcome none = shop.command({"--receipt", "2", "--text"});
    EXPECT_EQ(none.status, 2) << none.out;
}

// The man page's recipe checks a journal that follows an archive, from the
// link its start row names, and agrees with --verify's head.
TEST(Rotation, TheManPagesRecipeChecksAJournalThatFollowsAnArchive) {
    if (system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 to run the recipe";
    shopfolder shop;
    threearchives(shop);
    std::ifstream in(OVENLARK_SOURCE "/man/ovenlark.1");
    std::stringstream text;
    text << in.rdbuf();
    std::string man = text.str();
    std::size_t from = man.find("import hashlib");
    ASSERT_NE(from, std::string::npos);
    std::string recipe = man.substr(from, man.find(".EE", from) - from);
    for (std::size_t at; (at = recipe.find("\\e")) != std::string::npos;) recipe.replace(at, 2, "\\");
    std::ofstream(shop.dir.file("check.py")) << recipe;
    auto rows = rowsin(shop.journal());
    launch l;
    l.dir = shop.dir.path;
    l.program = "/usr/bin/env";
    l.args = {"python3", "check.py", "journal.csv"};
    outcome p = runprogram(l);
    EXPECT_EQ(p.status, 0) << p.err << p.out;
    EXPECT_EQ(p.out, "intact, head " + fieldof(rows.back(), "seq") + ":" +
                         fieldof(rows.back(), "chain").substr(0, 16) + "\n");
}

// A file in the way of a rotation's names never stops the till: the close
// is made, and the till goes on in the journal as it is, saying so.
TEST(Rotation, AFileInTheWayOfTheArchiveNeverStopsTheTill) {
    shopfolder shop;
    ASSERT_EQ(shop.till(cashrye).status, 1);
    std::ofstream(shop.archive(1)) << "junk\n";
    asked closed = shop.close({"--rotate"});
    ASSERT_EQ(closed.status, 0) << closed.err;
    EXPECT_NE(closed.out.find("Z 1"), std::string::npos);
    outcome next = shop.till(onerye);
    EXPECT_EQ(next.status, 1) << next.err;
    EXPECT_NE(next.err.find("the till goes on in the journal as it is"), std::string::npos) << next.err;
    EXPECT_EQ(slurp(shop.archive(1)), "junk\n");
    EXPECT_EQ(fieldof(rowsin(shop.journal()).back(), "event"), "end");
    EXPECT_EQ(occurrences(slurp(shop.journal()), ",sale,"), 2);
}

// A journal lost while no till ran carries on from the newest archive that
// is one: a file that only takes an archive's name, of a higher Z, is
// passed over, and the Z numbers go on.
TEST(Rotation, ANameAloneIsNoArchiveToCarryOnFrom) {
    shopfolder shop;
    threearchives(shop);
    const std::string before = fieldof(rowsin(shop.archive(3)).back(), "grandtotal");
    ASSERT_EQ(unlink(shop.journal().c_str()), 0);
    const std::string planted = shop.dir.file(archivename("journal.csv", "2099-01-01", 99));
    std::ofstream(planted) << oldheader;
    chmod(planted.c_str(), 0600);
    outcome t = shop.till(onerye);
    ASSERT_EQ(t.status, 1) << t.err;
    EXPECT_NE(t.err.find(archivename("journal.csv", localdate(time(nullptr)), 3)), std::string::npos)
        << t.err;
    asked closed = shop.close();
    ASSERT_EQ(closed.status, 0) << closed.err;
    auto rows = rowsin(shop.journal());
    EXPECT_EQ(fieldof(rows.back(), "z"), "4");
    long long was = 0, now = 0;
    ASSERT_TRUE(centsof(before, was));
    ASSERT_TRUE(centsof(fieldof(rows.back(), "grandtotal"), now));
    EXPECT_EQ(now - was, 350);
}

// The setting alone never keeps a journal reached through a link from its
// close: the close is made without a rotation, and says so.
TEST(Rotation, TheSettingClosesALinkedJournalWithoutRotatingIt) {
    shopfolder shop;
    ASSERT_EQ(shop.till(cashrye).status, 1);
    ASSERT_EQ(symlink("journal.csv", shop.dir.file("link.csv").c_str()), 0);
    std::ofstream(shop.conf) << "admin_password = 42\ncatalogue = catalogue.csv\njournal = link.csv\n"
                                "opening_float = 100\njournal_rotate = close\n";
    asked closed = shop.close();
    EXPECT_EQ(closed.status, 0) << closed.err;
    EXPECT_NE(closed.err.find("is a link: this close does not rotate it"), std::string::npos) << closed.err;
    EXPECT_EQ(fieldof(rowsin(shop.journal()).back(), "event"), "close");
    EXPECT_EQ(fieldof(rowsin(shop.journal()).back(), "note"), "");
    asked asked = shop.close({"--rotate"});
    EXPECT_EQ(asked.status, 2) << asked.err;
}

// A file that only takes an archive's name is a break of its own for
// --verify, which still checks every other file.
TEST(Rotation, VerifyNamesAFileThatOnlyTakesAnArchivesNameAndGoesOn) {
    shopfolder shop;
    threearchives(shop);
    const std::string junk = archivename("journal.csv", "2099-01-01", 99);
    std::ofstream(shop.dir.file(junk)) << "junk\n";
    outcome v = shop.command({"--verify"});
    EXPECT_EQ(v.status, 1) << v.out << v.err;
    EXPECT_NE(v.out.find(junk + ": "), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("is not a journal"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find(archivename("journal.csv", localdate(time(nullptr)), 2) + ": intact"),
              std::string::npos)
        << v.out;
    EXPECT_NE(v.out.find("journal.csv: intact"), std::string::npos) << v.out;
}
