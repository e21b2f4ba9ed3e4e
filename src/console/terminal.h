// The real terminal behind the console: standard input and output through
// file descriptors, pauses that sleep, echo control for secrets, and the
// signal paths that give the terminal back as it was found.
#pragma once

#include <string>

#include "console.h"

namespace ovenlark {

// Makes sure descriptors 0 and 2 are open, so that no file the program opens
// can take their place. Returns false when standard output is closed.
bool standardfds();

// A console over the given descriptors; pauses sleep scale times their length.
console fdconsole(int infd, int outfd, double scale);

// Installs the signal paths. Every signal whose default ends the program
// first restores the echo, ends the screen, removes an unfinished file and
// tells the fatal hook, then ends the program by that same signal. Ctrl-Z
// gives the terminal back until the program is resumed. SIGPIPE and SIGXFSZ
// are ignored, so that a failed write is seen as one.
void installsignals(int infd, int outfd);

// Gives the terminal back on a way out that is no signal: echo on, the
// screen ended (when it still stands), warnings written again.
void restoreterminal();

// Writes one line on standard error, and keeps it to write again once the
// screen has ended, since the alternate screen takes it along.
void warn(const std::string &line);
// Writes the kept warnings again, when standard error is a terminal.
void replaywarnings();

// A file to remove should a signal end the program before it is finished;
// null when there is none.
void unfinishedfile(const char *path);

// Called, from the signal handler, before a signal ends the program. It
// must do only async-signal-safe work.
void setfatalhook(void (*hook)(int sig));

// The signal's name, such as SIGTERM; safe in a signal handler.
const char *signame(int sig);

}  // namespace ovenlark
