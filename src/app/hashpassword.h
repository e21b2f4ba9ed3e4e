// The password helper: makes the configuration line for a new admin
// password from a number typed twice at the terminal.
#pragma once

namespace ovenlark {

// Reads the number from /dev/tty twice with the echo off and prints
// "admin_password_hash = $y$..." on standard output. Reads no settings and
// no journal. Returns the exit status: 0 with the line printed; 2, with one
// line on standard error and no hash, when no terminal can be opened, what
// was typed is no signed 32-bit whole number, or the two differ; 3 when
// standard output cannot be written.
int hashpassword();

}  // namespace ovenlark
