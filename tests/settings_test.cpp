/*
 * Checks how the till's settings are worked out from a configuration file, OVENLARK_ variables and
 * built-in defaults, and how the admin password lock opens. A test fills a map that stands in for
 * the process environment, writes files into its own temporary folder and runs the loader, which
 * returns an empty string on success or a complaint to show the user. It then compares that string
 * and the fields of the settings object the loader filled. Within one test the map and the
 * settings object carry over from load to load, so the tables also show that values of an earlier
 * row do not linger. Some tests run only as root or change their expectation for root, because
 * file ownership is part of the rules.
 */
#include "counter/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "harness.h"
#include "memory.h"

using namespace ovenlark;
using namespace ovenlark::testing;

// The hash of 5081936, as mkpasswd -m yescrypt made it.
static const std::string hash5081936 =
    "$y$j9T$J/x4fV2rrw9boGqwsJJ7B.$x.lGsiroTcbUYcaEE7hDjk8olVErZfw0mXh/q3tpWDD";

// googletest builds a new fixture for each test, so the map, the folder and the settings start
// afresh there but not between the rows of one table.
struct SettingsTest : ::testing::Test {
    std::map<std::string, std::string> vars;
    tempdir dir;
    settings set;

    // The lambda captures this, so it sees changes made to vars after it was handed out. The
    // pointer it returns points into the map's own string and lasts only until that entry is
    // changed or erased. As with getenv, nullptr means unset, while a variable set to nothing
    // gives "", a difference EnvironmentMistakes depends on.
    environment env() {
        return [this](const char *name) -> const char * {
            auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
    // Writes a file readable by its owner only, unless mode says otherwise.
    // Made anew each time, so that the mode of an earlier one (0400) never
    // stops the write of a user who is not root.
    std::string write(const std::string &name, const std::string &text, mode_t mode = 0600) {
        unlink(dir.file(name).c_str());  // a read-only one is replaced even without root
        // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
        // the file closed before chmod runs.
        std::ofstream(dir.file(name)) << text;
        // The mode is set last and by chmod: a file made 0400 first could not be opened for
        // writing without root, and a mode given at creation would be cut down by the umask, which
        // would spoil tests that need exactly 0666 or 0664.
        chmod(dir.file(name).c_str(), mode);
        return dir.file(name);
    }
    // By default no installed places are passed; only LookupOrder gives some. The result is ""
    // when the settings were taken, otherwise the complaint.
    std::string load(const installedplaces &installed = {}) { return loadsettings(set, env(), installed); }
    // Loads the text as the named configuration file.
    std::string loadtext(const std::string &text, mode_t mode = 0600) {
        // The variable stays set after the call, so a later plain load() in the same test reads
        // this file again.
        vars["OVENLARK_CONFIG"] = write("c.conf", text, mode);
        return load();
    }
};

TEST_F(SettingsTest, TheEnvironmentPasswordComesFirst) {
    vars["OVENLARK_ADMIN_PASSWORD"] = "77";
    EXPECT_EQ(loadtext("admin_password_hash = " + hash5081936 + "\n"), "");
    EXPECT_EQ(set.lock.password, 77);
    // The variable must push out the file's hash as well as its number. A lock opens by either
    // one, as the row {1, hash5081936} of AdminLock shows, so a hash left beside 77 would still
    // open for 5081936.
    EXPECT_EQ(set.lock.hash, "");
}

TEST(SettingKeys, HelpListsTheTable) {
    // The whole text is compared, so a setting added, renamed or described anew, or a changed
    // order, needs the same change here.
    EXPECT_EQ(settingkeys(),
              "admin_password_hash (a crypt(3) hash), admin_password, journal, catalogue (a CSV "
              "file), opening_float (money, 0.00 unless set), card_terminal (on or off, off unless set), "
              "office (a libpq connection string, no password), till (the till's name at the head office), "
              "shop (the shop's name at the head office), journal_rotate (never or close, never unless set), "
              "basket (on or off: several items, one payment), "
              "change (on or off: ask the cash given, show the change), receipt_printer (a path or "
              "cups:QUEUE), receipt_width (32, 42 or 48), receipt_line1, receipt_line2, receipt_line3, "
              "receipt_line4, cash_drawer (on or off), till_admin (on or off, off unless set)");
}

TEST_F(SettingsTest, FileContents) {
    // The rows cover a comment line, blank lines, spaces round key and value, a CR before the
    // newline, a comment after the value, a UTF-8 byte order mark and both ends of the 32-bit
    // range. The literal with the mark is split in two because a hex escape takes as many hex
    // digits as follow: joined, \xBF would swallow the "ad" of admin_password.
    struct {
        std::string text;
        // std::nullopt means no plain password was given, which is not the same as a password of
        // 0.
        std::optional<int> password;
        bool hashed;
    } cases[] = {
        {"# the keeper's number\n\n  admin_password   =  -42  \r\n", -42, false},
        {"admin_password = 5081936 # the shop\n", 5081936, false},
        {"\xEF\xBB\xBF"
         "admin_password = 12\n",
         12, false},
        {"admin_password = 2147483647\n", 2147483647, false},
        {"admin_password = -2147483648\n", -2147483648, false},
        {"admin_password_hash = " + hash5081936 + "   # yescrypt\n", std::nullopt, true},
        {"\t\v\n", std::nullopt, false},
    };
    for (auto &k : cases) {
        EXPECT_EQ(loadtext(k.text), "") << k.text;
        // The same settings object serves all rows, so the nullopt expected in the hash row also
        // shows that the -2147483648 of the row before was cleared.
        EXPECT_EQ(set.lock.password, k.password) << k.text;
        EXPECT_EQ(set.lock.hash.empty(), !k.hashed) << k.text;
    }
}

// Every mistake is refused, in one line naming the file, the line and the
// setting, and never the password or the hash.
TEST_F(SettingsTest, FileMistakesAreRefusedClearly) {
    // A # begins a comment only after a blank: "5081936 # the shop" is taken in FileContents,
    // while "5081936#x" here is a bad number. With key and value swapped, the unknown name is the
    // password itself, so that complaint must leave the name out. The clash between password and
    // hash belongs to no single line and so carries no line number.
    struct {
        std::string text;
        std::string complaint;  // after "ovenlark: <file>"
    } cases[] = {
        {"\n\nadmin_pasword = 5081936\n", ":3: unknown setting admin_pasword"},
        {"Admin_Password = 5081936\n", ":1: unknown setting Admin_Password"},
        {"5081936 = admin_password\n", ":1: unknown setting"},
        {"admin_password = 1\nadmin_password = 5081936\n", ":2: the setting admin_password is given twice"},
        {"admin_password 5081936\n", ":1: expected a line key = value"},
        {"admin_password = 2147483648\n",
         ":1: the setting admin_password is not a whole number in the signed 32-bit range"},
        {"admin_password = 5081936#x\n",
         ":1: the setting admin_password is not a whole number in the signed 32-bit range"},
        {"admin_password_hash = xyz5081936\n",
         ":1: the setting admin_password_hash is not a yescrypt ($y$), SHA-512 ($6$) or SHA-256 ($5$) "
         "crypt(3) hash"},
        {"admin_password_hash = $1$5081936$abc\n", ":1: the setting admin_password_hash is not a yescrypt"},
        {"admin_password_hash = " + hash5081936.substr(0, 40) + "\n",
         ":1: the setting admin_password_hash is not"},
        {"admin_password = 5081936\nadmin_password_hash = " + hash5081936 + "\n",
         ": give admin_password or admin_password_hash, not both"},
        {"journal =\n", ":1: the setting journal is empty (use off to turn it off)"},
    };
    for (auto &k : cases) {
        std::string complaint = loadtext(k.text);
        // rfind with position 0 tests only whether the complaint starts with this text, so a row
        // may give just the beginning, as the ones ending in "is not a yescrypt" and "is not" do.
        EXPECT_EQ(complaint.rfind("ovenlark: " + dir.file("c.conf") + k.complaint, 0), 0u) << complaint;
        EXPECT_EQ(complaint.find('\n'), std::string::npos);
        // Most rows use 5081936 as the secret, whether as a number, inside a bad hash or in the
        // place of the key, so this one search covers them.
        EXPECT_EQ(complaint.find("5081936"), std::string::npos) << complaint;
        // These characters stand near the start of the hash, so they are also in the row that cuts
        // it to 40 characters.
        EXPECT_EQ(complaint.find("J/x4f"), std::string::npos) << complaint;
    }
}

TEST_F(SettingsTest, APlainPasswordOthersCanReadIsRefused) {
    // One read bit is enough for refusal, whether for the group (0640), for others (0604) or for
    // both (0644).
    for (mode_t mode : {0644, 0640, 0604}) {
        EXPECT_EQ(loadtext("admin_password = 5081936\n", mode),
                  "ovenlark: " + dir.file("c.conf") +
                      " holds a plain admin_password that others can read: chmod 600 " + dir.file("c.conf") +
                      ", or use admin_password_hash")
            << mode;
    }
    EXPECT_EQ(loadtext("admin_password = 5081936\n", 0600), "");
    EXPECT_EQ(loadtext("admin_password = 5081936\n", 0400), "");
    // A hash may be readable by others: the same 0644 that is refused for a plain password passes
    // here.
    EXPECT_EQ(loadtext("admin_password_hash = " + hash5081936 + "\n", 0644), "");
}

// The settings choose the password and the journal's place, so a file that
// someone else could have written is never taken, whatever its contents.
TEST_F(SettingsTest, AFileOthersCouldWriteIsRefused) {
    // A hash is used so that the rule about readable plain passwords stays out of the way and the
    // write bits alone decide.
    std::string text = "admin_password_hash = " + hash5081936 + "\n";
    std::string file = dir.file("c.conf");
    // A mode is refused when it shares a bit with 022, write for group or others. So 0644 & 022 is
    // 0 and the file is taken, while 0620 & 022 is 020 and 0602 & 022 is 002, and both are
    // refused.
    struct {
        mode_t mode;
        bool taken;
    } cases[] = {{0644, true},  {0600, true},  {0400, true},  {0664, false},
                 {0620, false}, {0646, false}, {0602, false}, {0666, false}};
    for (auto &k : cases) {
        EXPECT_EQ(loadtext(text, k.mode),
                  k.taken ? ""
                          : "ovenlark: the configuration file " + file +
                                " can be written by others than its owner: chmod go-w " + file)
            << std::oct << k.mode;
    }
}

TEST_F(SettingsTest, AnotherUsersFileIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    const uid_t nobody = 65534;
    // With a hash and mode 0644 the file passes the checks on its mode and its contents, so the
    // owner is all that can be wrong with it.
    std::string text = "admin_password_hash = " + hash5081936 + "\n";
    std::string theirs = write("ovenlark.conf", text, 0644);
    ASSERT_EQ(chown(theirs.c_str(), nobody, nobody), 0);
    auto refusal = [](const std::string &path) {
        return "ovenlark: the configuration file " + path +
               " is owned by user 65534, not by you or root: remove it, or use a file of your own";
    };
    vars["OVENLARK_CONFIG"] = theirs;
    EXPECT_EQ(load(), refusal(theirs));
    // Found in a shared working folder, as another user would plant it.
    vars = {{"HOME", dir.path}};
    // Given a null buffer, getcwd allocates one itself, which is why the path is freed below.
    char *was = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // The complaint gives the name as the search found it, relative to the working folder, not as
    // a full path.
    EXPECT_EQ(load(), refusal("ovenlark.conf"));
    // The working folder belongs to the whole process, and LookupOrder requires that it hold no
    // ovenlark.conf, so it has to be put back.
    EXPECT_EQ(chdir(was), 0);
    std::free(was);
    // That user takes both their own file and one of root's.
    std::string roots = write("root.conf", text, 0644);
    // The other user must be able to enter the temporary folder, or the child below could open
    // neither file.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    // Root given up with setuid cannot be taken back, so the switch of user happens in a child.
    // The changes to vars and set there touch only the child's copy of memory.
    pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user is changed, the process no longer has the right to
        // change its group.
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
        // A folder above this one may be closed to the user even with 0755 here. Exit status 77
        // tells the parent of that, and it skips the test instead of failing it.
        if (access(dir.path.c_str(), R_OK | X_OK) != 0) _exit(77);
        int failed = 0;
        for (const std::string &path : {theirs, roots}) {
            vars["OVENLARK_CONFIG"] = path;
            std::string complaint = load();
            if (!complaint.empty()) std::fprintf(stderr, "%s\n", complaint.c_str());
            // One refused file is enough to make the exit status 1, and the loop still goes on to
            // try the other.
            failed |= !complaint.empty();
        }
        // A failed expectation in the child would not reach the parent's googletest, so the exit
        // status carries the result. _exit leaves without running destructors or exit handlers,
        // and keeps the child from going on with the rest of the suite.
        _exit(failed);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "user 65534 cannot reach " << dir.path;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A link at the settings' name is followed only when it is the user's own
// or root's, as the journal's is: another user's, planted in a shared
// folder, would choose the file that rules the till.
TEST_F(SettingsTest, AnotherUsersLinkIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    std::string target = write("mine.conf", "admin_password = 77\n", 0600);
    // The file can be reached in one step, link to target, or in two, link to mid to target. The
    // second way shows that the owner of each link on the way counts, not just the first.
    std::string link = dir.file("ovenlark.conf"), mid = dir.file("mid.conf");
    ASSERT_EQ(symlink(target.c_str(), mid.c_str()), 0);
    vars["OVENLARK_CONFIG"] = link;
    // The link at the name, or one that the user's own link leads through.
    for (bool through : {false, true}) {
        unlink(link.c_str());
        // The relative "mid.conf" is resolved against the folder that holds the link, not the
        // working folder. The link is made anew as root, so in the second round only mid changes
        // hands.
        ASSERT_EQ(symlink(through ? "mid.conf" : target.c_str(), link.c_str()), 0);
        for (uid_t owner : {0u, 65534u}) {
            // lchown changes the link itself; chown would follow it and give away the target file.
            ASSERT_EQ(lchown((through ? mid : link).c_str(), owner, owner), 0);
            // Starting from fresh settings, the 77 expected below can only come from this load and
            // not from an earlier round.
            set = settings();
            std::string complaint = load();
            if (owner == 0) {
                EXPECT_EQ(complaint, "") << through;
                EXPECT_EQ(set.lock.password, 77) << through;
                continue;
            }
            // The complaint names the path the user configured, even when the foreign link is the
            // one behind it.
            EXPECT_EQ(complaint,
                      "ovenlark: the configuration file " + link +
                          " is a link of user 65534, not yours or root's: remove it, or name the file itself")
                << through;
        }
    }
}

TEST_F(SettingsTest, TheHashOpensForTheNumberAsPercentDShowsIt) {
    EXPECT_TRUE(hashusable(hash5081936));
    // The hash was made from the text "5081936", so the number has to be turned into plain decimal
    // digits before hashing. The minus sign of -5081936 is part of that text and gives another
    // hash.
    EXPECT_TRUE(hashopens(hash5081936, 5081936));
    EXPECT_FALSE(hashopens(hash5081936, 5081937));
    EXPECT_FALSE(hashopens(hash5081936, -5081936));
    // These are bare prefixes, a salt with no digest after it, and "*0", which crypt returns for a
    // failure.
    for (const char *h : {"", "$y$", "$6$", "xyz", "$6$salt$", "*0"}) EXPECT_FALSE(hashusable(h)) << h;
}

TEST(AdminLock, OpensByItsPasswordOrItsHash) {
    // Password and hash are alternatives: with {1, hash5081936}, typing 5081936 opens by the hash
    // though the plain number differs. With neither set the lock is locked, and typing 0 must not
    // open it, as it would if a missing password were read as 0.
    struct {
        adminlock lock;
        int typed;
        bool opens, locked;
    } cases[] = {
        {{5081936, ""}, 5081936, true, false},
        {{5081936, ""}, 5081937, false, false},
        {{std::nullopt, hash5081936}, 5081936, true, false},
        {{std::nullopt, hash5081936}, 1, false, false},
        {{1, hash5081936}, 5081936, true, false},
        {{std::nullopt, ""}, 0, false, true},
    };
    for (auto &k : cases) {
        EXPECT_EQ(opens(k.lock, k.typed), k.opens) << k.typed;
        EXPECT_EQ(locked(k.lock), k.locked) << k.typed;
    }
}

TEST_F(SettingsTest, FilesThatAreNoConfigurationAreRefused) {
    // A FIFO with no writer must never block the start-up: the alarm ends a
    // test that waits on it.
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(10);
    // Reading /dev/zero would never come to an end, and opening a FIFO to read can wait for a
    // writer, so such files must be told apart before any reading. The big file holds only #
    // characters, a valid comment, so its size of 65537 bytes is its one fault.
    struct {
        std::string path;
        std::string complaint;
    } cases[] = {
        {dir.file("missing.conf"), "ovenlark: cannot read the configuration file " +
                                       dir.file("missing.conf") + ": No such file or directory"},
        {dir.path, "ovenlark: the configuration file " + dir.path + " is not a regular file"},
        {"/dev/zero", "ovenlark: the configuration file /dev/zero is not a regular file"},
        {fifo, "ovenlark: the configuration file " + fifo + " is not a regular file"},
        {write("big.conf", std::string(64 * 1024 + 1, '#')),
         "ovenlark: the configuration file " + dir.file("big.conf") + " is larger than 64 KiB"},
    };
    for (auto &k : cases) {
        vars["OVENLARK_CONFIG"] = k.path;
        EXPECT_EQ(load(), k.complaint);
    }
    // The alarm is cancelled here, or it would go off in a later test and end the whole run.
    alarm(0);
    // Exactly 65536 bytes are still allowed. The file is a single comment line without a newline
    // at its end, so it also shows that the last line needs none.
    write("edge.conf", std::string(64 * 1024, '#'));
    vars["OVENLARK_CONFIG"] = dir.file("edge.conf");
    EXPECT_EQ(load(), "");
}

TEST_F(SettingsTest, EnvironmentMistakes) {
    // A variable that is set but empty is refused, not treated as unset; otherwise a slip in a
    // start script would quietly fall back to other settings.
    struct {
        const char *name, *value, *complaint;
    } cases[] = {
        {"OVENLARK_CONFIG", "", "ovenlark: OVENLARK_CONFIG is empty"},
        {"OVENLARK_ADMIN_PASSWORD", "", "ovenlark: OVENLARK_ADMIN_PASSWORD is empty"},
        {"OVENLARK_PAUSE_SCALE", "", "ovenlark: OVENLARK_PAUSE_SCALE is empty"},
        {"OVENLARK_JOURNAL", "", "ovenlark: OVENLARK_JOURNAL is empty"},
        {"OVENLARK_ADMIN_PASSWORD", "12 34",
         "ovenlark: OVENLARK_ADMIN_PASSWORD is not a whole number in the signed 32-bit range"},
        {"OVENLARK_ADMIN_PASSWORD", "2147483648",
         "ovenlark: OVENLARK_ADMIN_PASSWORD is not a whole number in the signed 32-bit range"},
    };
    for (auto &k : cases) {
        // Assigning the whole map drops the variable of the row before. HOME points at the empty
        // temporary folder, so no configuration file of the real user is found.
        vars = {{"HOME", dir.path}, {k.name, k.value}};
        EXPECT_EQ(load(), k.complaint) << k.name;
    }
}

TEST_F(SettingsTest, PauseScale) {
    // A value is digits with at most one dot and at least one digit, so ".5" and "2." pass and "."
    // does not. Signs, exponents and "nan" are refused, though strtod would read them. The upper
    // limit is included: 1000.0 passes and 1000.01 fails.
    struct {
        const char *value;
        bool ok;
        double scale;
    } cases[] = {{"0", true, 0},         {"1", true, 1},
                 {"0.25", true, 0.25},   {".5", true, 0.5},
                 {"2.", true, 2},        {"1000", true, 1000},
                 {"1000.0", true, 1000}, {"1001", false, 0},
                 {"1000.01", false, 0},  {"99999999999", false, 0},
                 {"1e20", false, 0},     {"-1", false, 0},
                 {"fast", false, 0},     {"1e3", false, 0},
                 {"1.2.3", false, 0},    {"nan", false, 0},
                 {".", false, 0}};
    for (auto &k : cases) {
        vars = {{"HOME", dir.path}, {"OVENLARK_PAUSE_SCALE", k.value}};
        std::string complaint = load();
        EXPECT_EQ(complaint.empty(), k.ok) << k.value;
        if (k.ok) {
            // Exact comparison of doubles is fine here, since values such as 0.25 and 0.5 have an
            // exact binary form.
            EXPECT_EQ(set.pausescale, k.scale) << k.value;
        } else {
            EXPECT_EQ(complaint, "ovenlark: OVENLARK_PAUSE_SCALE is not a decimal number from 0 to 1000");
        }
    }
}

TEST_F(SettingsTest, LookupOrder) {
    // The working directory of the tests has no ovenlark.conf.
    ASSERT_NE(access("ovenlark.conf", F_OK), 0);
    // The files are made from the lowest rank to the highest and earlier ones are left in place,
    // so each new one has to win over those already there. Their passwords differ, which tells
    // them apart by content as well as by path.
    mkdir(dir.file("etc").c_str(), 0700);
    std::string system = write("etc/system.conf", "admin_password = 4\n");
    std::string beside = write("etc/beside.conf", "admin_password = 3\n");
    vars["HOME"] = dir.path;
    // Loads with the same two installed places each time and returns the path of the file that was
    // used.
    auto found = [&] {
        EXPECT_EQ(load({beside, system}), "");
        return set.configfile;
    };
    // A missing installed file is passed over without complaint, unlike a missing file named by
    // OVENLARK_CONFIG, which FilesThatAreNoConfigurationAreRefused expects to be an error.
    EXPECT_EQ(load({dir.file("etc/none.conf"), system}), "");
    EXPECT_EQ(set.configfile, system);
    EXPECT_EQ(found(), beside);
    mkdir(dir.file(".config").c_str(), 0700);
    mkdir(dir.file(".config/ovenlark").c_str(), 0700);
    std::string home = write(".config/ovenlark/ovenlark.conf", "admin_password = 2\n");
    EXPECT_EQ(found(), home);
    // An empty or relative XDG_CONFIG_HOME is ignored.
    for (const char *x : {"", "xdg", "./xdg"}) {
        // An ignored value counts as unset, so the search goes on to .config under HOME.
        vars["XDG_CONFIG_HOME"] = x;
        EXPECT_EQ(found(), home) << x;
    }
    mkdir(dir.file("xdg").c_str(), 0700);
    mkdir(dir.file("xdg/ovenlark").c_str(), 0700);
    vars["XDG_CONFIG_HOME"] = dir.file("xdg");
    EXPECT_EQ(found(), beside);  // XDG_CONFIG_HOME holds none, so not ~/.config
    std::string xdg = write("xdg/ovenlark/ovenlark.conf", "admin_password = 1\n");
    EXPECT_EQ(found(), xdg);
    // The working directory comes before all of those.
    std::string here = write("ovenlark.conf", "admin_password = 5\n");
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    EXPECT_EQ(found(), "ovenlark.conf");
    // The password shows that the file's contents were read too, not just its name noted.
    EXPECT_EQ(set.lock.password, 5);
    // A file named outright wins even over the ovenlark.conf in the working folder, which is still
    // there.
    vars["OVENLARK_CONFIG"] = system;
    EXPECT_EQ(found(), system);
}

TEST_F(SettingsTest, TheJournalSetting) {
    // This home need not exist, as the test compares only the path that is worked out.
    vars["HOME"] = "/home/keeper";
    // A relative path in the file is taken from the file's own folder, so journal.csv becomes
    // dir.file("journal.csv"), while one in OVENLARK_JOURNAL stays as given. $XDG_STATE_HOME falls
    // back to .local/state under HOME when it is unset or, like "rel", relative. "off" in either
    // place gives an empty path.
    struct {
        std::string text;
        std::map<std::string, std::string> env;
        std::string journal;
    } cases[] = {
        {"", {}, ""},
        {"journal = off\n", {}, ""},
        {"journal = journal.csv\n", {}, dir.file("journal.csv")},
        {"journal = /var/lib/till.csv\n", {}, "/var/lib/till.csv"},
        {"journal = $XDG_STATE_HOME/ovenlark/journal.csv\n",
         {},
         "/home/keeper/.local/state/ovenlark/journal.csv"},
        {"journal = $XDG_STATE_HOME/ovenlark/journal.csv\n",
         {{"XDG_STATE_HOME", "/state"}},
         "/state/ovenlark/journal.csv"},
        {"journal = $XDG_STATE_HOME/ovenlark/journal.csv\n",
         {{"XDG_STATE_HOME", "rel"}},
         "/home/keeper/.local/state/ovenlark/journal.csv"},
        {"journal = journal.csv\n", {{"OVENLARK_JOURNAL", "off"}}, ""},
        {"journal = journal.csv\n", {{"OVENLARK_JOURNAL", "here.csv"}}, "here.csv"},
    };
    for (auto &k : cases) {
        for (auto &[name, value] : k.env) vars[name] = value;
        EXPECT_EQ(loadtext(k.text), "") << k.text;
        EXPECT_EQ(set.journal, k.journal) << k.text;
        // The row's variables are taken out again, or an OVENLARK_JOURNAL would override the file
        // of the rows after it.
        for (auto &[name, value] : k.env) vars.erase(name);
    }
}

// Short of memory, a well-formed yescrypt hash cannot be computed: that is
// no bad hash and no wrong password. At the start it fails as an
// allocation does; at the login the try is judged neither way.
TEST_F(SettingsTest, AHashShortOfMemoryIsNoBadHash) {
    vars["OVENLARK_CONFIG"] = write("c.conf", "admin_password_hash = " + hash5081936 + "\n");
    adminlock lock{std::nullopt, hash5081936};
    int status = shortofmemory([&] {
        // Each check sets its own bit, so the value that comes back tells which one failed. All
        // five together make 1 + 2 + 4 + 8 + 16 = 31, the 0x1f expected below.
        int bits = 0;
        bits |= (checkhash(hash5081936) == hashcheck::nomemory) << 0;
        bits |= (tryopen(lock, 5081936) == unlock::nomemory) << 1;
        // The wrong number must give the same answer as the right one, because without the
        // computation nothing is known about either.
        bits |= (tryopen(lock, 5081937) == unlock::nomemory) << 2;
        try {
            load();
        } catch (const std::bad_alloc &) {
            bits |= 1 << 3;
        }
        // The password comes before the hash, and needs no memory.
        adminlock both{7, hash5081936};
        bits |= (tryopen(both, 7) == unlock::open) << 4;
        return bits;
    });
    EXPECT_EQ(status, 0x1f);
    // With memory, hashes that crypt_checksalt passes but that are no hash
    // are still refused as such.
    EXPECT_EQ(checkhash(hash5081936), hashcheck::usable);
    for (const char *h : {"$y$", "$6$salt$", "$y$j9T$", "$y$jZZ$abc$"})
        EXPECT_EQ(checkhash(h), hashcheck::unknown) << h;
}

TEST_F(SettingsTest, TheCatalogueAndTheFloat) {
    // The sum is held in whole cents: "0.5" is 50, "150." is 15000 and "20.05" is 2005. The
    // largest one taken has twelve digits before the point, 999999999999.99, or 99999999999999
    // cents. Relative catalogue paths follow the same rule as the journal's, and a variable wins
    // over the file.
    struct {
        std::string text;
        std::map<std::string, std::string> env;
        std::string catalogue;
        long long cents;
    } cases[] = {
        {"", {}, "", 0},
        {"catalogue = shop.csv\n", {}, dir.file("shop.csv"), 0},
        {"catalogue = /srv/shop.csv\nopening_float = 150\n", {}, "/srv/shop.csv", 15000},
        {"catalogue = shop.csv\n", {{"OVENLARK_CATALOGUE", "mine.csv"}}, "mine.csv", 0},
        {"", {{"OVENLARK_CATALOGUE", "/srv/c.csv"}}, "/srv/c.csv", 0},
        {"opening_float = 0.5\n", {}, "", 50},
        {"opening_float = 99.99\n", {}, "", 9999},
        {"opening_float = 150.\n", {}, "", 15000},
        {"opening_float = 999999999999.99\n", {}, "", 99999999999999},
        {"opening_float = 150\n", {{"OVENLARK_OPENING_FLOAT", "20.05"}}, "", 2005},
    };
    for (auto &k : cases) {
        for (auto &[name, value] : k.env) vars[name] = value;
        EXPECT_EQ(loadtext(k.text), "") << k.text;
        EXPECT_EQ(set.catalogue, k.catalogue) << k.text;
        EXPECT_EQ(set.openingfloat, k.cents) << k.text;
        for (auto &[name, value] : k.env) vars.erase(name);
    }
    // Money is stricter than the pause scale: it needs a digit before the point, so ".5" is
    // refused, and at most two after it, so "1.005" is too.
    struct {
        std::string text;
        std::map<std::string, std::string> env;
        std::string complaint;
    } bad[] = {
        {"catalogue =\n", {}, "ovenlark: " + dir.file("c.conf") + ":1: the setting catalogue is empty"},
        {"opening_float = -1\n",
         {},
         ":1: the setting opening_float is not a sum of money such as 150 or 150.00"},
        {"opening_float = 1.005\n", {}, ":1: the setting opening_float is not a sum of money"},
        {"opening_float = 1e3\n", {}, ":1: the setting opening_float is not a sum of money"},
        {"opening_float = .5\n", {}, ":1: the setting opening_float is not a sum of money"},
        {"opening_float = 1000000000000\n", {}, ":1: the setting opening_float is not a sum of money"},
        {"opening_float =\n", {}, ":1: the setting opening_float is not a sum of money"},
        {"", {{"OVENLARK_CATALOGUE", ""}}, "ovenlark: OVENLARK_CATALOGUE is empty"},
        {"", {{"OVENLARK_OPENING_FLOAT", ""}}, "ovenlark: OVENLARK_OPENING_FLOAT is empty"},
        {"",
         {{"OVENLARK_OPENING_FLOAT", "12,50"}},
         "ovenlark: OVENLARK_OPENING_FLOAT is not a sum of money such as 150 or 150.00"},
    };
    for (auto &k : bad) {
        for (auto &[name, value] : k.env) vars[name] = value;
        std::string complaint = loadtext(k.text);
        // A complaint that begins with a colon is about a line of the file and gets the file's
        // name put before it; the others are already complete.
        std::string want =
            k.complaint[0] == ':' ? "ovenlark: " + dir.file("c.conf") + k.complaint : k.complaint;
        EXPECT_EQ(complaint.rfind(want, 0), 0u) << k.text << "\n" << complaint;
        for (auto &[name, value] : k.env) vars.erase(name);
    }
}

TEST_F(SettingsTest, TheCardTerminal) {
    // The blanks round = may be left out. The words are case-sensitive, so "On" is refused below,
    // and giving the setting twice is an error even when both values agree.
    struct {
        std::string text;
        bool on;
    } cases[] = {
        {"", false},
        {"card_terminal = on\n", true},
        {"card_terminal = off\n", false},
        {"card_terminal=on   # the shop's own\n", true},
    };
    for (auto &k : cases) {
        EXPECT_EQ(loadtext(k.text), "") << k.text;
        EXPECT_EQ(set.cardterminal, k.on) << k.text;
    }
    struct {
        const char *text, *complaint;  // after "ovenlark: <file>"
    } bad[] = {
        {"card_terminal = yes\n", ":1: the setting card_terminal is neither on nor off"},
        {"card_terminal = On\n", ":1: the setting card_terminal is neither on nor off"},
        {"card_terminal =\n", ":1: the setting card_terminal is neither on nor off"},
        {"card_terminal = on\ncard_terminal = on\n", ":2: the setting card_terminal is given twice"},
    };
    for (auto &k : bad)
        EXPECT_EQ(loadtext(k.text), "ovenlark: " + dir.file("c.conf") + k.complaint) << k.text;
}

// The receipt's settings: none set changes nothing; each is taken as
// given, and a bad one is refused with its line.
TEST_F(SettingsTest, TheReceiptSettings) {
    EXPECT_EQ(loadtext(""), "");
    EXPECT_FALSE(set.basket);
    EXPECT_FALSE(set.change);
    EXPECT_EQ(set.printer, "");
    // The width is 42 when none is given, which is why a line of exactly 42 characters is accepted
    // in the table below.
    EXPECT_EQ(set.receiptwidth, 42);
    for (const std::string &line : set.shoplines) EXPECT_EQ(line, "");
    EXPECT_FALSE(set.cashdrawer);
    struct {
        std::string text;
        std::string printer;
        int width;
        std::string line1, line4;
        bool drawer, basket, change;
    } cases[] = {
        {"receipt_printer = cups:Front_Desk.1-a\n", "cups:Front_Desk.1-a", 42, "", "", false, false, false},
        {"receipt_printer = off\n", "", 42, "", "", false, false, false},
        {"receipt_width = 48\ncash_drawer = on\n", "", 48, "", "", true, false, false},
        {"basket = on\nchange = on\n", "", 42, "", "", false, true, true},
        {"basket = off\nchange = off\ncash_drawer = off\n", "", 42, "", "", false, false, false},
        {"receipt_line1 = Boulangerie du Port — Brest\nreceipt_line4 = TVA FR12 €\n", "", 42,
         "Boulangerie du Port — Brest", "TVA FR12 €", false, false, false},
        {"receipt_line1 = " + std::string(42, 'x') + "\n", "", 42, std::string(42, 'x'), "", false, false,
         false},
    };
    for (auto &k : cases) {
        EXPECT_EQ(loadtext(k.text), "") << k.text;
        EXPECT_EQ(set.printer, k.printer) << k.text;
        // The row after the one with width 48 expects 42 again, so a load must go back to the
        // defaults and not keep what the last file set.
        EXPECT_EQ(set.receiptwidth, k.width) << k.text;
        // shoplines counts from 0, so receipt_line1 is at index 0 and receipt_line4 at index 3.
        EXPECT_EQ(set.shoplines[0], k.line1) << k.text;
        EXPECT_EQ(set.shoplines[3], k.line4) << k.text;
        EXPECT_EQ(set.cashdrawer, k.drawer) << k.text;
        EXPECT_EQ(set.basket, k.basket) << k.text;
        EXPECT_EQ(set.change, k.change) << k.text;
    }
    struct {
        std::string text, complaint;
    } wrong[] = {
        {"receipt_printer =\n", ":1: the setting receipt_printer is empty (use off to turn it off)"},
        {"receipt_printer = cups:a;b\n",
         ":1: the setting receipt_printer names no CUPS queue: after cups: come 1 to 127 letters, digits, -, "
         "_ "
         "and ."},
        {"receipt_printer = /dev/\x1b[2Jlp0\n", ":1: the setting receipt_printer holds a control character"},
        {"receipt_width = 40\n", ":1: the setting receipt_width is not 32, 42 or 48"},
        {"receipt_line1 = Chez\x07Paul\n", ":1: the setting receipt_line1 holds a control character"},
        {"receipt_line2 = " + std::string(33, 'x') + "\nreceipt_width = 32\n",
         ":1: the setting receipt_line2 is longer than the receipt's 32 characters"},
        {"cash_drawer = yes\n", ":1: the setting cash_drawer is neither on nor off"},
        {"basket = 1\n", ":1: the setting basket is neither on nor off"},
        {"change = ON\n", ":1: the setting change is neither on nor off"},
    };
    for (auto &k : wrong) {
        std::string complaint = loadtext(k.text);
        EXPECT_NE(complaint.find(k.complaint), std::string::npos) << k.text << "\n" << complaint;
    }
    // Run as root, only a character device is taken, since root's append
    // would reach any file.
    std::string paper = write("paper", "");
    // The relative name is taken from the configuration file's folder, so a user who is not root
    // gets the full path in set.printer.
    std::string complaint = loadtext("receipt_printer = paper\n");
    if (geteuid() == 0)
        EXPECT_NE(complaint.find(":1: the setting receipt_printer is not a character device"),
                  std::string::npos)
            << complaint;
    else
        EXPECT_EQ(set.printer, paper) << complaint;
}
