#include "settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "harness.h"

using namespace ovenlark;
using namespace ovenlark::testing;

struct SettingsTest : ::testing::Test {
    std::map<std::string, std::string> vars;
    tempdir dir;
    settings set;

    environment env() {
        return [this](const char *name) -> const char * {
            auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
    std::string write(const std::string &name, const std::string &text) {
        std::ofstream(dir.file(name)) << text;
        return dir.file(name);
    }
    std::string load(const std::string &installed = "") { return loadsettings(set, env(), installed); }
};

TEST_F(SettingsTest, TheEnvironmentComesFirst) {
    vars["OVENLARK_ADMIN_PASSWORD"] = "77";
    vars["OVENLARK_CONFIG"] = write("c.conf", "admin_password = 5081936\n");
    EXPECT_EQ(load(), "");
    EXPECT_EQ(set.admin_password, 77);
}

TEST_F(SettingsTest, TheConfigurationFileWithCommentsAndBlanks) {
    vars["OVENLARK_CONFIG"] =
        write("c.conf", "# the keeper's number\n\n  admin_password   =  -42  \r\nother = x\n");
    EXPECT_EQ(load(), "");
    EXPECT_EQ(set.admin_password, -42);
    EXPECT_EQ(set.pausescale, 1);
}

TEST_F(SettingsTest, BadValuesAreRefusedWithoutShowingThem) {
    for (const char *value : {"", "abc", "2147483648", "12 34", "1.5", "99999999999999999999"}) {
        vars["OVENLARK_ADMIN_PASSWORD"] = value;
        std::string complaint = load();
        EXPECT_NE(complaint.find("OVENLARK_ADMIN_PASSWORD"), std::string::npos) << value;
        if (*value) {
            EXPECT_EQ(complaint.find(value), std::string::npos) << value;
        }
        EXPECT_EQ(complaint.find('\n'), std::string::npos);
    }
    vars.clear();
    vars["OVENLARK_CONFIG"] = write("c.conf", "admin_password = 50819360000\n");
    std::string complaint = load();
    EXPECT_NE(complaint.find("admin_password"), std::string::npos);
    EXPECT_EQ(complaint.find("50819360000"), std::string::npos);
    vars["OVENLARK_CONFIG"] = write("d.conf", "admin_password 5081936\n");
    EXPECT_NE(load(), "");
}

TEST_F(SettingsTest, AnUnreadableNamedFileIsRefused) {
    vars["OVENLARK_CONFIG"] = dir.file("missing.conf");
    EXPECT_NE(load().find("missing.conf"), std::string::npos);
    vars["OVENLARK_CONFIG"] = dir.path;  // a directory
    EXPECT_NE(load(), "");
}

TEST_F(SettingsTest, NoSettingLeavesThePanelLocked) {
    vars["HOME"] = dir.path;
    EXPECT_EQ(load(), "");
    EXPECT_FALSE(set.admin_password);
}

TEST_F(SettingsTest, SearchOrderAfterTheNamedFile) {
    // The working directory of the tests has no ovenlark.conf.
    ASSERT_NE(access("ovenlark.conf", F_OK), 0);
    std::string installed = write("installed.conf", "admin_password = 3\n");
    vars["HOME"] = dir.path;
    EXPECT_EQ(findconfig(env(), installed), installed);
    mkdir(dir.file(".config").c_str(), 0755);
    mkdir(dir.file(".config/ovenlark").c_str(), 0755);
    std::string home = write(".config/ovenlark/ovenlark.conf", "admin_password = 2\n");
    EXPECT_EQ(findconfig(env(), installed), home);
    mkdir(dir.file("xdg").c_str(), 0755);
    mkdir(dir.file("xdg/ovenlark").c_str(), 0755);
    vars["XDG_CONFIG_HOME"] = dir.file("xdg");
    EXPECT_EQ(findconfig(env(), installed), installed);  // XDG_CONFIG_HOME holds none
    std::string xdg = write("xdg/ovenlark/ovenlark.conf", "admin_password = 1\n");
    EXPECT_EQ(findconfig(env(), installed), xdg);
}

TEST_F(SettingsTest, PauseScale) {
    struct {
        const char *value;
        bool ok;
        double scale;
    } cases[] = {{"0", true, 0},    {"1", true, 1},      {"0.25", true, 0.25}, {".5", true, 0.5},
                 {"2.", true, 2},   {"", false, 0},      {"-1", false, 0},     {"fast", false, 0},
                 {"1e3", false, 0}, {"1.2.3", false, 0}, {"nan", false, 0}};
    for (auto &k : cases) {
        vars["OVENLARK_PAUSE_SCALE"] = k.value;
        vars["OVENLARK_ADMIN_PASSWORD"] = "1";
        std::string complaint = load();
        EXPECT_EQ(complaint.empty(), k.ok) << k.value;
        if (k.ok) {
            EXPECT_EQ(set.pausescale, k.scale) << k.value;
        } else {
            EXPECT_NE(complaint.find("OVENLARK_PAUSE_SCALE"), std::string::npos);
        }
    }
}
