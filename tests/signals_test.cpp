// The signal side: its one-value slots, and the program under signals
// through pipes.
#include "signals.h"

#include <gtest/gtest.h>

namespace {

using namespace ovenlark;

void onehook(int) {}
void otherhook(int) {}

// A slot that holds one value refuses a second instead of dropping the first.
TEST(SignalSlots, ASecondRegistrationEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            setfatalhook(onehook);
            setfatalhook(otherhook);
        },
        "fatal hook set a second time");
    EXPECT_DEATH(
        {
            unfinishedfile("/tmp/one");
            unfinishedfile("/tmp/two");
        },
        "unfinished file set a second time");
    // Taken away first, the slot takes another.
    setfatalhook(onehook);
    setfatalhook(onehook);
    setfatalhook(nullptr);
    setfatalhook(otherhook);
    setfatalhook(nullptr);
    unfinishedfile("/tmp/one");
    unfinishedfile(nullptr);
    unfinishedfile("/tmp/two");
    unfinishedfile(nullptr);
}

}  // namespace
