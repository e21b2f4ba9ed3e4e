// The owner's commands beside the till: one table of them, which --help
// lists and main dispatches through. Each command lives in a file of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "counter/settings.h"

namespace ovenlark {

// What the command line said, besides the command itself.
struct commandline {
    // The first argument that is not an option after the command, such as
    // the report's date; null when there is none.
    const char *argument = nullptr;
    std::vector<std::string> journals;  // each --journal PATH, in order
    const char *head = nullptr;         // --head SEQ:HEX
    const char *z = nullptr;            // --z N
    const char *month = nullptr;        // --month YYYY-MM
    const char *year = nullptr;         // --year YYYY
    const char *reason = nullptr;       // --reason TEXT
    const char *counted = nullptr;      // --counted AMOUNT
    const char *till = nullptr;         // --till T, a till at the head office
    const char *shop = nullptr;         // --shop S, a shop at the head office
    bool office = false;                // --office: the head office's copy, not the file
    bool rotate = false;                // --rotate: this close moves the journal aside
    bool text = false;                  // --text: --receipt writes to standard output
    settings *set = nullptr;            // the settings, for a command that reads them
};

struct command {
    const char *name;       // the option, without its "--"
    const char *arguments;  // what may follow it, as --help shows it
    const char *help;       // for --help: lines of at most 70 columns
    bool readssettings;     // main loads the settings before it runs
    int (*run)(commandline &);
};

// The commands, in the order --help lists them.
extern const command commands[];
extern const std::size_t commandcount;

// An option that modifies a command: its name, the value's name, its help
// and where its value goes.
struct commandoption {
    const char *name;
    const char *value;  // null for an option that takes none
    const char *help;
    void (*take)(commandline &, const char *);
};
extern const commandoption commandoptions[];
extern const std::size_t commandoptioncount;

// The journal a command of one journal works on: the one --journal names,
// else the settings' one. Empty, with err set, when there is none or more
// than one was named; what names the command in err, such as "--verify".
std::string onejournal(const commandline &cl, const char *what, std::string &err);

// Prints --help: the usage, the commands and their options from their
// tables, the settings, the files and the exit statuses. Returns 0, or 3
// when standard output cannot be written.
int printhelp();

// Writes the text on standard output; a closed pipe is no signal death.
// Returns 0, or 3 with one line on standard error naming what.
int printout(const std::string &text, const char *what);

// The commands' own functions.
int reportrun(commandline &cl);
int hashpasswordrun(commandline &cl);
int verifyrun(commandline &cl);
int cataloguerun(commandline &cl);
int voidrun(commandline &cl);
int closerun(commandline &cl);
int receiptrun(commandline &cl);
int voidreceiptrun(commandline &cl);

}  // namespace ovenlark
