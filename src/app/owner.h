// What the owner's writing commands (--void, --close) share: the journal
// opened under the till's run lock, so that no running till writes beside
// them, and the admin password asked at the terminal and checked as the
// login checks it.
#pragma once

#include <optional>
#include <string>

#include "counter/adminlock.h"
#include "journal/writer.h"

namespace ovenlark {

// Opens the journal at the path for one row of the command's own, without
// waiting for its lock. Returns a one-line complaint: no journal there, one
// empty or holding only the start of its header (never made whole here), a
// running till holds it, another user's or one others can write, or one
// made by an older version unless olderok (what names the command: "void",
// "close"). Each
// row written then checks again that the path still holds that file.
std::string openownjournal(journal &j, const std::string &path, const char *what, bool olderok = false);

// Asks the admin password at the terminal, hidden, and checks it. Returns
// a one-line complaint: no password configured, no terminal, nothing typed,
// a wrong password (noted in the journal as one); empty when it opens. The
// terminal stays open for the questions after it.
std::string askpassword(const adminlock &lock, journal &j);

// Asks a question at the terminal with the echo on; nothing when the input
// ends or fails. toolong tells that more than 64 bytes were typed (the
// text holds the first 64).
std::optional<std::string> askline(const char *prompt, bool &toolong);

// Asks to confirm the void the question shows ("yes"), then its reason
// unless one was given, at the terminal, and closes it; what names the
// command ("--void"). -1 with reason set to go on; else the status to end
// with, nothing voided.
int confirmvoid(const std::string &question, const char *what, const char *given, std::string &reason);

}  // namespace ovenlark
