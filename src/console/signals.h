// The signal side of the terminal: the handlers that give the terminal back
// as it was found, the warnings that must outlive the screen, and the one
// file to remove should a signal end the program before it is finished.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ovenlark {

// Installs the signal paths. Every signal whose default ends the program
// first restores the echo, ends the screen, removes an unfinished file and
// tells the fatal hook, then ends the program by that same signal. Ctrl-Z
// gives the terminal back until the program is resumed. SIGPIPE and SIGXFSZ
// are ignored, so that a failed write is seen as one. A signal ignored at
// the start stays ignored. The handlers write through descriptions of
// their own of the output and of standard error, opened here.
void installsignals(int infd, int outfd);
// The signals installsignals catches, the real-time ones aside.
std::vector<int> caughtsignals();
// Writes to the output installsignals was given, with a bounded wait; safe
// in a signal handler (the fatal hook's).
void writeonsignal(const char *text, std::size_t length);

// Gives the terminal back on a way out that is no signal: echo on, the
// screen ended (when it still stands), warnings written again.
void restoreterminal();

// Writes one line on standard error, and keeps it to write again once the
// screen has ended, since the alternate screen takes it along. Past 64 KiB
// of them the oldest give way, and are counted.
void warn(const std::string &line);
// Writes the kept warnings again, when standard error is a terminal, after
// a line that counts any that gave way.
void replaywarnings();

// A file to remove should a signal end the program before it is finished;
// null when there is none. Naming a second one while one is named is a
// fault in the program, and ends it.
void unfinishedfile(const char *path);

// Called, from the signal handler, before a signal ends the program. It
// must do only async-signal-safe work. Null takes it away; setting another
// while one is set is a fault in the program, and ends it.
void setfatalhook(void (*hook)(int sig));

// The signal's name, such as SIGTERM; safe in a signal handler.
const char *signame(int sig);

// For the fd console: what the handlers must know of the terminal.

// Input is about to be hidden with these settings; saved gives it back.
void echohidden(const struct termios &saved, const struct termios &hidden);
// Input shows again.
void echoshown();
// The program's screen stands (true) or has ended (false).
void screenshown(bool on);
// Before each read and write: takes the terminal again when the program
// was resumed in front without a stop. Before a write, first stops the
// program while it is in the background of its terminal.
void ownterminal(bool writing);
// Appends the warnings held for the next clear, and lets them go.
void takeheld(std::string &out);
// tcsetattr, again when a signal cuts it short; safe in a signal handler.
bool setterminal(int fd, int how, const struct termios &t);
// Whether the program was stopped and resumed since resumeseen() was called.
bool resumepending();
void resumeseen();

}  // namespace ovenlark
