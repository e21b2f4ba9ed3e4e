// The real terminal behind the console: standard input and output through
// file descriptors, pauses that sleep, and echo control for secrets.
#pragma once

#include <termios.h>

#include <functional>

#include "console/console.h"

namespace ovenlark {

// Makes sure descriptors 0 and 2 are open, so that no file the program opens
// can take their place. Returns false when standard output is closed.
bool standardfds();

// A console over the given descriptors; pauses sleep scale times their length.
// A terminal found with its echo forgotten gets it back, for good.
console fdconsole(int infd, int outfd, double scale);

// Pauses of scale times their length in milliseconds, slept by a clock in
// nanoseconds: now() tells the time, sleepuntil(t) sleeps until t. Each
// pause that comes within a millisecond of the last one's end runs from
// that end, so that a run of them lasts their sum.
std::function<void(int)> pauses(double scale, std::function<long long()> now,
                                std::function<void(long long)> sleepuntil);

// Whether the echo is off while lines are read whole: the mark of a run
// killed at a hidden prompt, as no program reads whole lines unseen for
// long. Such a terminal gets its echo back, as a login would give it.
bool echoforgotten(const struct termios &t);

}  // namespace ovenlark
