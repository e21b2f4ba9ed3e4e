// The journal's file where others can change it: the owner's commands never
// make one and check it again before their row, and no remake by the till
// writes through a link planted at its name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "faults.h"
#include "harness.h"
#include "journal/writer.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

const std::string precious = "not the journal: a file of the user's\n";

// A file of the user's that a link at the journal's name points at, and
// whose bytes and inode must stay as they are.
struct target {
    std::string path;
    struct stat was {};
    explicit target(const std::string &at) : path(at) {
        std::ofstream(path) << precious;
        chmod(path.c_str(), 0600);
        stat(path.c_str(), &was);
    }
    bool untouched() const {
        struct stat now;
        return stat(path.c_str(), &now) == 0 && now.st_ino == was.st_ino && slurp(path) == precious;
    }
};

// Puts a link to the file at the name in its place, as another process could.
void plantlink(const std::string &name, const std::string &to) {
    std::string temp = name + ".planted";
    unlink(temp.c_str());
    if (symlink(to.c_str(), temp.c_str()) == 0) rename(temp.c_str(), name.c_str());
}

}  // namespace

// A missing journal, or one with no whole header, is refused by an owner's
// command and left as it was: no file, no folder, no header made.
TEST(OwnerJournal, NoJournalIsMadeForAnOwnersCommand) {
    struct {
        const char *what;
        const char *name;
        bool file;
        std::string text;
        std::string said;
    } cases[] = {
        {"no file", "j.csv", false, "",
         "ovenlark: cannot close: no journal at PATH: No such file or directory"},
        {"no folder", "day/j.csv", false, "",
         "ovenlark: cannot close: no journal at PATH: No such file or directory"},
        {"empty", "j.csv", true, "",
         "ovenlark: cannot close: the journal PATH is empty or holds only the start"},
        {"a header's start", "j.csv", true, "time,run,ev", "is empty or holds only the start of its header"},
        {"a header's start and NULs", "j.csv", true, std::string("time,run\0\0\0\0", 12),
         "is empty or holds only the start"},
    };
    for (auto &k : cases) {
        tempdir dir;
        std::string path = dir.file(k.name);
        const std::string &text = k.text;
        if (k.file) {
            std::ofstream(path, std::ios::binary) << text;
            chmod(path.c_str(), 0600);
        }
        journal j;
        j.ownercommand = "close";
        j.anyowner = true;
        std::string complaint = openjournal(j, path);
        std::string said = k.said;
        if (std::size_t at = said.find("PATH"); at != std::string::npos) said.replace(at, 4, path);
        EXPECT_NE(complaint.find(said), std::string::npos) << k.what << ": " << complaint;
        EXPECT_EQ(complaint.find('\n'), std::string::npos) << k.what;
        EXPECT_EQ(j.fd, -1) << k.what;
        EXPECT_EQ(j.folder, -1) << k.what;
        closejournal(j);
        struct stat st;
        EXPECT_EQ(stat(path.c_str(), &st) == 0, k.file) << k.what;
        if (k.file) {
            EXPECT_EQ(slurp(path), text) << k.what;
        }
        EXPECT_EQ(entries(dir.path), k.file ? 1u : 0u) << k.what;
    }
}

// What an owner's command checked at its open is checked again, on the
// folder's descriptor, right before its row: a journal replaced by a link,
// by another file, deleted, emptied or opened to others since takes no row,
// and neither does anything now at its name.
TEST(OwnerJournal, TheFileIsCheckedAgainBeforeTheRow) {
    struct {
        const char *what;
        void (*change)(const std::string &journal, const std::string &target);
        const char *said;
    } cases[] = {
        {"a link", [](const std::string &p, const std::string &t) { plantlink(p, t); },
         "deleted or replaced"},
        {"another file",
         [](const std::string &p, const std::string &) {
             std::string other = p + ".other";
             std::ofstream(other) << chainedheader;
             chmod(other.c_str(), 0600);
             rename(other.c_str(), p.c_str());
         },
         "deleted or replaced"},
        {"deleted", [](const std::string &p, const std::string &) { unlink(p.c_str()); },
         "deleted or replaced"},
        {"moved aside for a link",
         [](const std::string &p, const std::string &t) {
             rename(p.c_str(), (p + ".aside").c_str());
             plantlink(p, t);
         },
         "deleted or replaced"},
        {"emptied", [](const std::string &p, const std::string &) { (void)!truncate(p.c_str(), 0); },
         "emptied or cut short"},
        {"opened to others", [](const std::string &p, const std::string &) { chmod(p.c_str(), 0622); },
         "can be written by others"},
    };
    for (auto &k : cases) {
        tempdir dir;
        std::string path = dir.file("j.csv");
        target mine(dir.file("mine"));
        {
            journal till;
            ASSERT_EQ(openjournal(till, path), "");
            journalstart(till, "1.2.0");
        }
        std::string before = slurp(path);
        journal j;
        j.ownercommand = "close";
        ASSERT_EQ(openjournal(j, path), "") << k.what;
        k.change(path, mine.path);
        std::string now = slurp(path);
        ::testing::internal::CaptureStderr();
        zfigures c;
        c.z = 1;
        EXPECT_FALSE(journalclose(j, c)) << k.what;
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("ovenlark: the journal " + path + " ", 0), 0u) << k.what << ": " << err;
        EXPECT_NE(err.find(k.said), std::string::npos) << k.what << ": " << err;
        EXPECT_EQ(occurrences(err, "\n"), 1) << err;
        closejournal(j);
        EXPECT_TRUE(mine.untouched()) << k.what;
        EXPECT_EQ(slurp(path), now) << k.what;
        // The file that was opened got nothing either.
        if (std::string(k.what) == "opened to others") {
            EXPECT_EQ(now, before);
        }
    }
}

// The same, left alone: the row goes in, through the descriptor it checked.
TEST(OwnerJournal, AnUnchangedJournalTakesTheRow) {
    tempdir dir;
    std::string path = dir.file("j.csv");
    {
        journal till;
        ASSERT_EQ(openjournal(till, path), "");
        journalstart(till, "1.2.0");
    }
    journal j;
    j.ownercommand = "close";
    ASSERT_EQ(openjournal(j, path), "");
    zfigures c;
    c.z = 1;
    EXPECT_TRUE(journalclose(j, c));
    closejournal(j);
    EXPECT_NE(slurp(path).find(",close,"), std::string::npos);
}

// The path it plants a link at, and the file the link points at, for the
// fake look below: a process that swaps the name for a link just after the
// till looked at it.
static std::string plantname, plantto;
static int plantedstat(const char *path, struct stat *st) {
    int r = ::stat(path, st);
    if (!plantname.empty() && plantname == path) {
        plantlink(plantname, plantto);
        plantname.clear();
    }
    return r;
}
static int plantedlstat(const char *path, struct stat *st) {
    int r = ::lstat(path, st);
    if (!plantname.empty() && plantname == path) {
        plantlink(plantname, plantto);
        plantname.clear();
    }
    return r;
}

// The till makes its journal again when it was emptied or deleted while it
// ran; a link put at the name just after the till looked is never written
// through: the file it points at keeps its bytes, and no header lands there.
TEST(OwnerJournal, TheTillsRemakeNeverWritesThroughALinkPlantedAtTheName) {
    struct {
        const char *what;
        void (*change)(const std::string &journal);
        filecalls fs;
    } cases[] = {
        {"emptied", [](const std::string &p) { (void)!truncate(p.c_str(), 0); },
         with(&filecalls::stat, plantedstat)},
        {"deleted", [](const std::string &p) { unlink(p.c_str()); }, with(&filecalls::lstat, plantedlstat)},
    };
    for (auto &k : cases) {
        tempdir dir;
        std::string path = dir.file("j.csv");
        target mine(dir.file("mine"));
        journal j;
        j.fs = &k.fs;
        ASSERT_EQ(openjournal(j, path), "") << k.what;
        journalstart(j, "1.2.0");
        k.change(path);
        plantname = path;
        plantto = mine.path;
        ::testing::internal::CaptureStderr();
        journalbackup(j, "1.00", "ok");
        std::string err = ::testing::internal::GetCapturedStderr();
        plantname.clear();
        closejournal(j);
        EXPECT_TRUE(mine.untouched()) << k.what << ": " << err;
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << k.what;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << k.what;
    }
}
