// The day's resume in the built program: without a thread for it, in a
// time zone west of Greenwich, and over a journal whose chain breaks.
#include <gtest/gtest.h>

#include <fstream>

#include "program.h"

using namespace ovenlark::testing;

namespace {

// A till of its own: a fresh HOME holding its settings and its journal.
struct counter {
    tempdir home;
    std::string conf = home.file("ovenlark.conf");
    counter() {
        std::ofstream(conf) << "journal = journal.csv\n";
        chmod(conf.c_str(), 0600);
    }
    launch with(const std::string &input) const {
        launch l;
        l.dir = home.path;
        l.input = input;
        l.env["HOME"] = home.path;
        l.env["OVENLARK_CONFIG"] = conf;
        return l;
    }
    std::string journal() const { return home.file("journal.csv"); }
};

const char twobrownies[] = "1\n3\n2\n1\n1\n2\n3\n";  // 2 Brownies, cash, then leave
const char showtotal[] = "2\n5081936\n1\n0\n3\n";
const char total[] = "Todays Total Cash : 140.46  \n";

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

}  // namespace

// When no thread can be made for the resume (its stack does not fit the
// memory limit), the day is replayed before the menu, and every signal
// still reaches the till.
TEST(ResumeProgram, WithoutAThreadTheDayResumesBeforeTheMenu) {
    if (sanitized()) GTEST_SKIP() << "a sanitizer's shadow memory does not fit the limit";
    counter t;
    ASSERT_EQ(runprogram(t.with(twobrownies)).status, 1);
    // A thread's stack is as big as the stack limit: 64 MiB does not fit
    // in 40 MiB, and the till itself does.
    std::vector<std::string> limited = {"/bin/sh", "-c",
                                        "ulimit -s 65536 && ulimit -v 40960 && exec \"$0\" \"$@\""};
    launch l = t.with(showtotal);
    l.wrapper = limited;
    outcome o = runprogram(l);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find(total), std::string::npos) << o.out.substr(0, 400);

    launch k = t.with("3\n");
    k.wrapper = limited;
    k.env["OVENLARK_PAUSE_SCALE"] = "0.3";  // the menu's pauses, for the signal to come in
    k.killat = ">> 1. Bakery Item List";
    k.killsig = SIGTERM;
    outcome killed = runprogram(k);
    EXPECT_EQ(killed.signal, SIGTERM) << killed.status << killed.err;
    EXPECT_NE(slurp(t.journal()).find(",end,,,,,,,,signal SIGTERM,"), std::string::npos)
        << slurp(t.journal());
}

// West of Greenwich the rows carry a negative offset; the day is theirs.
TEST(ResumeProgram, ADayWestOfGreenwichResumes) {
    counter t;
    launch first = t.with(twobrownies);
    first.env["TZ"] = "EST5EDT,M3.2.0,M11.1.0";  // New York's rule, whatever tzdata holds
    ASSERT_EQ(runprogram(first).status, 1);
    ASSERT_NE(slurp(t.journal()).find(":00,"), std::string::npos);
    launch second = t.with(showtotal);
    second.env["TZ"] = first.env["TZ"];
    outcome o = runprogram(second);
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find(total), std::string::npos) << o.out.substr(0, 400);
}

// A break in the chain is told in one held line within the 88 columns;
// the day resumes and the till sells on.
TEST(ResumeProgram, AChainBreakIsToldOnceAndSellingGoesOn) {
    counter t;
    ASSERT_EQ(runprogram(t.with(twobrownies)).status, 1);
    std::string text = slurp(t.journal());
    std::size_t note = text.find(",start,,,,,,,,1.");
    ASSERT_NE(note, std::string::npos) << text;
    text[note + 17] = '9';  // the version in line 2's note
    std::ofstream(t.journal(), std::ios::binary) << text;
    outcome o = runprogram(t.with(std::string("1\n3\n1\n1\n1\n2\n") + showtotal));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "ovenlark: the journal's chain breaks at line 2: ovenlark --verify tells more\n");
    EXPECT_NE(o.out.find("Todays Total Cash : 210.69  \n"), std::string::npos) << o.out.substr(0, 400);
}
