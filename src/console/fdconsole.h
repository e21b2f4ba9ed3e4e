// The real terminal behind the console: standard input and output through
// file descriptors, pauses that sleep, and echo control for secrets.
#pragma once

#include "console.h"

namespace ovenlark {

// Makes sure descriptors 0 and 2 are open, so that no file the program opens
// can take their place. Returns false when standard output is closed.
bool standardfds();

// A console over the given descriptors; pauses sleep scale times their length.
console fdconsole(int infd, int outfd, double scale);

}  // namespace ovenlark
