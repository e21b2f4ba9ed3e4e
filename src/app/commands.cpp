#include "app/commands.h"

#include "app/hashpassword.h"

namespace ovenlark {

int hashpasswordrun(commandline &) { return hashpassword(); }

const command commands[] = {
    {"report", "[YYYY-MM-DD] [--journal PATH]... [--z N]",
     "print the day's report (default today) from the journal: takings,\n"
     "sales, voids, tax, card payments, catalogue changes, hours, runs with\n"
     "each close's Z, and problems; with several --journal, one for each\n"
     "till and the shop's sum; the journal is only read",
     true, reportrun},
    {"catalogue", "[YYYY-MM-DD] [--journal PATH]",
     "print the catalogue that date's last day left (default today), in\n"
     "the catalogue file's format; for a date with no rows, the one a new\n"
     "day would start from",
     true, cataloguerun},
    {"void", "N [--reason TEXT] [--journal PATH]",
     "void order N of the open day, as admin choice 8 numbers it: asks the\n"
     "admin password, shows the order, asks to confirm and for a reason;\n"
     "writes a void row that gives the sale back; no till may be running",
     true, voidrun},
    {"close", "[--counted AMOUNT] [--journal PATH]",
     "close the day (Z): asks the admin password and the cash counted;\n"
     "writes a close row with every figure and prints the Z; the till's\n"
     "next start is a new day; no till may be running",
     true, closerun},
    {"verify", "[--journal PATH] [--head SEQ:HEX]",
     "check the journal's chain row by row and name the first line where it\n"
     "breaks; with --head, also that row SEQ is there with a chain that\n"
     "begins with HEX, as a close printed it; the journal is only read",
     true, verifyrun},
    {"hash-password", "",
     "ask for a new admin password twice at the terminal and print its\n"
     "admin_password_hash line for the configuration",
     false, hashpasswordrun},
};
const std::size_t commandcount = sizeof commands / sizeof commands[0];

const commandoption commandoptions[] = {
    {"journal", "PATH",
     "the journal to read or write, in place of the settings' one, from the\n"
     "working folder; --report takes one for each till",
     [](commandline &cl, const char *value) { cl.journals.emplace_back(value); }},
    {"z", "N", "for --report: reprint Z number N, marked DUPLICATE",
     [](commandline &cl, const char *value) { cl.z = value; }},
    {"reason", "TEXT", "--void: the reason, in place of asking for it",
     [](commandline &cl, const char *value) { cl.reason = value; }},
    {"counted", "AMOUNT", "--close: the cash counted in the drawer, in place of asking for it",
     [](commandline &cl, const char *value) { cl.counted = value; }},
    {"head", "SEQ:HEX", "for --verify: the head a close printed, to be found in the journal",
     [](commandline &cl, const char *value) { cl.head = value; }},
};
const std::size_t commandoptioncount = sizeof commandoptions / sizeof commandoptions[0];

std::string onejournal(const commandline &cl, const char *what, std::string &err) {
    if (cl.journals.size() > 1) {
        err = std::string("ovenlark: ") + what + " takes one --journal";
        return "";
    }
    std::string path = cl.journals.empty() ? (cl.set ? cl.set->journal : "") : cl.journals[0];
    if (path.empty())
        err = std::string("ovenlark: ") + what +
              ": no journal is named, or it is off: there is nothing to read";
    return path;
}

}  // namespace ovenlark
