#include "commands.h"

#include "hashpassword.h"

namespace ovenlark {

int hashpasswordrun(commandline &) { return hashpassword(); }

const command commands[] = {
    {"report", "[YYYY-MM-DD] [--journal PATH]...",
     "print the day's report (default today) from the journal: takings,\n"
     "sales, card payments, catalogue changes, hours, runs and problems;\n"
     "the journal is only read",
     true, reportrun},
    {"hash-password", "",
     "ask for a new admin password twice at the terminal and print its\n"
     "admin_password_hash line for the configuration",
     false, hashpasswordrun},
};
const std::size_t commandcount = sizeof commands / sizeof commands[0];

const commandoption commandoptions[] = {
    {"journal", "PATH", "the journal to read or write, in place of the settings' one",
     [](commandline &cl, const char *value) { cl.journals.emplace_back(value); }},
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
