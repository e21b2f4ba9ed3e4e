/*
 * Holds the program's command and option tables and prints the help from them. A command row joins
 * a name and its help text to the function that runs it; an option row joins a name to a small
 * function that stores the value in the commandline. The run functions then read what they need
 * from that commandline, with onejournal settling which journal a command works on. printhelp
 * walks both tables between fixed blocks of text, so a new row shows up in the help without
 * further work. The prose blocks and the exit status list do not follow the tables and have to be
 * kept in step by hand.
 */
#include "app/commands.h"

#include <cstdio>
#include <cstring>

#include "app/hashpassword.h"
#include "app/office.h"

namespace ovenlark {

// Gives hashpassword the signature the table's function pointer asks for; the commandline is left
// unnamed because nothing in it is used.
int hashpasswordrun(commandline &) { return hashpassword(); }

// The order here is the order in the help. Names are written without their dashes, which printhelp
// adds. The arguments text is empty, not null, for a command that takes none, because printhelp
// reads its first character. Help text is broken by hand with newlines and has none at its end;
// each line gets six spaces in front, so it should stay within 74 characters to fit 80 columns.
const command commands[] = {
    {"report", "[YYYY-MM-DD] [--journal PATH]... [--z N|--month YYYY-MM|--year YYYY]",
     "print the day's report (default today) from the journal: takings,\n"
     "sales, voids, tax, card payments, catalogue changes, hours, runs with\n"
     "each close's Z, and problems; with several --journal, one for each\n"
     "till and the shop's sum, with each till's closes (float, expected,\n"
     "counted, difference, grand total); the journal is only read; with\n"
     "--office [--shop S] [--till T], the same from the head office's\n"
     "stored rows of every till, or of shop S's or till T's (--z needs\n"
     "--till)",
     true, reportrun},
    {"catalogue", "[YYYY-MM-DD] [--journal PATH]",
     "print the catalogue that date's last day left (default today), in\n"
     "the catalogue file's format; for a date with no rows, the one a new\n"
     "day would start from",
     true, cataloguerun},
    {"void", "N [--reason TEXT] [--journal PATH]",
     "void order N of the open day, as admin choice 8 numbers it: asks the\n"
     "admin password, shows the order, asks to confirm and for a reason;\n"
     "writes a void row that gives the sale back; no till may be running\n"
     "(with till_admin on, admin choice 9 voids at the running till)",
     true, voidrun},
    {"void-receipt", "R [--reason TEXT] [--journal PATH]",
     "void every line of receipt R of the open day in one write: asks the\n"
     "admin password, shows the lines, asks to confirm and for a reason; no\n"
     "till may be running",
     true, voidreceiptrun},
    {"receipt", "N [--text] [--journal PATH]",
     "print receipt N again on the receipt printer, marked DUPLICATE, and\n"
     "journal the copy (a copy row); no till may be running; with --text,\n"
     "write it as plain text to standard output instead: no lock, no row",
     true, receiptrun},
    {"close", "[--counted AMOUNT] [--rotate] [--journal PATH]",
     "close the day (Z): asks the admin password and the cash counted;\n"
     "writes a close row with every figure and prints the Z (on the\n"
     "receipt printer too, when one is set); the till's next start is a\n"
     "new day; no till may be running; with --rotate (or\n"
     "journal_rotate = close), moves the journal aside as an archive,\n"
     "journal-YYYY-MM-DD-zN.csv, and starts a new one that carries on its\n"
     "Z number, grand total and chain; an older journal rotated once is\n"
     "in the newest format",
     true, closerun},
    {"verify", "[--journal PATH] [--head SEQ:HEX]",
     "check the journal's chain row by row and name the first line where it\n"
     "breaks; with --head, also that row SEQ is there with a chain that\n"
     "begins with HEX, as a close printed it; the journal is only read",
     true, verifyrun},
    {"ship", "[--journal PATH]",
     "send the rows of the journal's archives, oldest first, and of the\n"
     "journal that the head office (the office setting) lacks, in batches,\n"
     "as the till setting's login; checks that the rows it holds are still\n"
     "the files'; runs beside a running till",
     true, shiprun},
    {"office-init", "",
     "make the head office's schema in the office setting's database, as\n"
     "its owner; a second run changes nothing",
     true, officeinitrun},
    {"hash-password", "",
     "ask for a new admin password twice at the terminal and print its\n"
     "admin_password_hash line for the configuration",
     false, hashpasswordrun},
};
// Taken from the table's own size, so that a row added above is counted without a second edit.
const std::size_t commandcount = sizeof commands / sizeof commands[0];

// A null value name marks a switch: its setter ignores the value and sets a flag. The journal
// setter appends, so each call adds a path and the commands that take one journal must check the
// count themselves. The other setters that take a value assign it, so a later call replaces an
// earlier one. The setters check nothing; a bad sum given to --counted, for one, is refused in
// closerun.
const commandoption commandoptions[] = {
    {"journal", "PATH",
     "the journal to read or write, in place of the settings' one, from the\n"
     "working folder; --report takes one for each till",
     [](commandline &cl, const char *value) { cl.journals.emplace_back(value); }},
    {"z", "N", "for --report: reprint Z number N, marked DUPLICATE",
     [](commandline &cl, const char *value) { cl.z = value; }},
    {"month", "YYYY-MM",
     "for --report: add up the Z's closed in that month: their count, net,\n"
     "cash, card, voids, tax by rate and grand total, a line for each Z,\n"
     "and a gap in their numbers or a Z its rows do not give",
     [](commandline &cl, const char *value) { cl.month = value; }},
    {"year", "YYYY", "for --report: the same for the Z's closed in that year",
     [](commandline &cl, const char *value) { cl.year = value; }},
    {"reason", "TEXT", "--void, --void-receipt: the reason, in place of asking for it",
     [](commandline &cl, const char *value) { cl.reason = value; }},
    {"counted", "AMOUNT", "--close: the cash counted in the drawer, in place of asking for it",
     [](commandline &cl, const char *value) { cl.counted = value; }},
    {"rotate", nullptr, "--close: move the journal aside as an archive and start a new one",
     [](commandline &cl, const char *) { cl.rotate = true; }},
    {"text", nullptr, "--receipt: write the receipt as plain text to standard output",
     [](commandline &cl, const char *) { cl.text = true; }},
    {"head", "SEQ:HEX", "for --verify: the head a close printed, to be found in the journal",
     [](commandline &cl, const char *value) { cl.head = value; }},
    {"office", nullptr,
     "for --verify: check the head office's stored chains in place of a\n"
     "file; with --journal, also the file against the stored copy; for\n"
     "--report: read the head office's stored rows in place of a file",
     [](commandline &cl, const char *) { cl.office = true; }},
    {"till", "T", "for --verify --office and --report --office: only the till named T",
     [](commandline &cl, const char *value) { cl.till = value; }},
    {"shop", "S", "for --report --office: only the tills of shop S",
     [](commandline &cl, const char *value) { cl.shop = value; }},
};
const std::size_t commandoptioncount = sizeof commandoptions / sizeof commandoptions[0];

// Returns the one journal a command is to use, or an empty string with the reason in err. Callers
// test the path, since err is written only on failure. The text in what goes into the message as
// given, dashes included: two --journal options to --close give "ovenlark: --close takes one
// --journal".
std::string onejournal(const commandline &cl, const char *what, std::string &err) {
    if (cl.journals.size() > 1) {
        err = std::string("ovenlark: ") + what + " takes one --journal";
        return "";
    }
    // A path on the command line wins over the settings, and a null set counts as no journal. An
    // empty path given with --journal does not fall back to the settings; it ends in the error
    // below.
    std::string path = cl.journals.empty() ? (cl.set ? cl.set->journal : "") : cl.journals[0];
    if (path.empty())
        err = std::string("ovenlark: ") + what +
              ": no journal is named, or it is off: there is nothing to read";
    return path;
}

namespace {

// The help is cut in three so that generated lists can go between the pieces: the commands and
// options after this one, the setting keys before usageend. The pieces are written with fputs,
// which adds no line end and reads no format, so each piece ends its own last line and a percent
// sign would print as it stands. OVENLARK_SYSCONFDIR is joined to the text beside it at compile
// time, so it has to be a string literal.
const char usagetop[] =
    "Usage: ovenlark [-h | --help | -V | --version]\n"
    "       ovenlark --COMMAND [ARGUMENTS] [OPTIONS]\n"
    "The counter program of a small bakery, run in a terminal; with no\n"
    "command, the till.\n";
// Then the commands and their options, from their tables.
const char usage[] =
    "\n"
    "Other arguments are ignored; the first command given is the one run.\n"
    "\n"
    "With the journal on, a start on the same day carries on where the day left\n"
    "off: takings, card payments (shown as ****1234), orders, items and stock.\n"
    "A new day (the first start of a date, or the first after a close) starts\n"
    "from the catalogue file, or from the seed items when none is set. One journal\n"
    "per till: a till holds its journal for its whole run, and a second till\n"
    "started on it is refused. A journal's last line that lacks only its line\n"
    "end (a power cut) counts as it will once the till ends it; a line cut\n"
    "anywhere else is skipped and counted. A terminal left with its echo off\n"
    "(a run killed at a hidden prompt) gets its echo back, and keeps it.\n"
    "\n"
    "With till_admin = on, the admin menu gains four choices after the eight:\n"
    " 9 voids an order of the day (a void row, as --void writes it); 10 gives an\n"
    "item a new price and, with a catalogue file, a new VAT rate (a price row);\n"
    "11 shows the day so far (X): what --close would count now, the float and\n"
    "the cash the drawer should hold (an x row); 12 prints a receipt again.\n"
    "The add dialog then asks the VAT rate with a catalogue file, and an empty\n"
    "name leaves it. 0 at each first prompt goes back to the admin menu.\n"
    "\n"
    "Settings (environment):\n"
    "  OVENLARK_ADMIN_PASSWORD  the whole number that opens the admin panel (32-bit)\n"
    "  OVENLARK_CONFIG          the configuration file to read\n"
    "  OVENLARK_PAUSE_SCALE     every pause times this number, 0 to 1000 (0: none)\n"
    "  OVENLARK_JOURNAL         the sales journal (a CSV file), or off\n"
    "  OVENLARK_CATALOGUE       the catalogue file each new day starts from (CSV)\n"
    "  OVENLARK_OPENING_FLOAT   the cash in the drawer as a day opens, such as 150.00\n"
    "\n"
    "Files:\n"
    "  The configuration is the first of: $OVENLARK_CONFIG, ./ovenlark.conf,\n"
    "  $XDG_CONFIG_HOME/ovenlark/ovenlark.conf (~/.config when that is unset,\n"
    "  empty or relative),\n"
    "  ../etc/ovenlark.conf beside the program, " OVENLARK_SYSCONFDIR "/ovenlark.conf.\n";
// Between the two, the keys of the configuration file, listed from the
// settings' own table so that they are written in one place.
const char usageend[] =
    "  The backup goes to the working directory, named after the build date.\n"
    "\n"
    "Exit status:\n"
    "  0  --help, --version, or a command did what it was asked\n"
    "  1  left through the main menu, or the input ended; --verify found a break;\n"
    "     --void or --void-receipt was not confirmed\n"
    "  2  an unknown option or a missing value; a bad setting; a bad catalogue\n"
    "     file for a new day; the journal in use by another till; --hash-password\n"
    "     made no hash; for --report, no date, no journal, or no journal's header;\n"
    "     for --report --z, no such Z; for --report --month or --year, a month or\n"
    "     year that is none; for --verify, no journal, not a journal or a bad\n"
    "     head; for --catalogue, --void, --void-receipt, --receipt and --close,\n"
    "     each refusal they name; a till with basket, change or receipt_printer\n"
    "     on a journal of an older version;\n"
    "     for --report --office, --z without --till, or no rows of the till\n"
    "     or shop named\n"
    "  3  standard output could not be written\n"
    "  4  out of memory\n"
    "  5  the till ended with journal rows it could not write (a full disk);\n"
    "     they are on standard error, in the journal's form\n"
    "  6  --ship, --office-init, --verify --office, --report --office: the head\n"
    "     office could not be reached within its connect_timeout (10 s unless the\n"
    "     office setting says), or the connection was lost; a later --ship\n"
    "     catches up\n";

// A line of help text, indented.
void indented(const char *text, const char *indent) {
    // Prints the text line by line. For "ab\ncd" the first pass prints ab and moves on 3, past the
    // newline; the second prints cd and moves on 2, on to the terminating null, where the loop
    // ends. Empty text prints nothing, and a newline at the very end would add no blank line.
    for (const char *line = text; *line;) {
        const char *nl = std::strchr(line, '\n');
        std::size_t n = nl ? static_cast<std::size_t>(nl - line) : std::strlen(line);
        // The line is not terminated where it ends, so the precision limits the print to n
        // characters; printf takes that precision as an int, hence the cast.
        std::printf("%s%.*s\n", indent, static_cast<int>(n), line);
        // The extra 1 is for the newline only. Added on the last line, it would step over the
        // terminating null and read beyond the text.
        line += n + (nl ? 1 : 0);
    }
}

}  // namespace

// --help, its commands and options from their tables.
int printhelp() {
    std::fputs(usagetop, stdout);
    std::puts("\nCommands:");
    for (std::size_t i = 0; i < commandcount; ++i) {
        const command &c = commands[i];
        // The space is printed only when arguments follow, so a bare command leaves no blank at
        // the line's end.
        std::printf("  --%s%s%s\n", c.name, *c.arguments ? " " : "", c.arguments);
        indented(c.help, "      ");
    }
    std::puts("\nOptions of the commands:");
    for (std::size_t i = 0; i < commandoptioncount; ++i) {
        const commandoption &o = commandoptions[i];
        // A switch has a null value name, which must not reach a %s, so an empty string stands in
        // for it.
        std::printf("  --%s%s%s\n", o.name, o.value ? " " : "", o.value ? o.value : "");
        indented(o.help, "      ");
    }
    std::fputs(usage, stdout);
    // The keys, wrapped within 80 columns at the commas between them.
    std::string keys = settingkeys() + ".", line = "  Its keys:";
    // Each pass takes one key with its comma and skips the space after it. With "a, b." the comma
    // is at 1, so the word is "a," and the next pass starts at 3; there no separator is left, so
    // "b." runs to the end and the loop stops.
    for (std::size_t at = 0; at < keys.size();) {
        std::size_t comma = keys.find(", ", at);
        std::size_t end = comma == std::string::npos ? keys.size() : comma + 1;
        std::string word = keys.substr(at, end - at);
        // The 1 is the space put before the word. With 70 characters on the line, a word of 7
        // makes 78 and stays, while one of 8 makes 79 and starts a new line.
        if (line.size() + 1 + word.size() > 78) {
            std::printf("%s\n", line.c_str());
            // Three spaces here and the one added before each word indent the continued lines by
            // four.
            line = "   ";
        }
        line += " " + word;
        at = comma == std::string::npos ? end : end + 1;
    }
    // The loop prints a line only when the next word does not fit, so the last one is still
    // waiting here.
    std::printf("%s\n", line.c_str());
    std::fputs(usageend, stdout);
    // Output may sit in the buffer until now, so a full disk can first show at the flush. ferror
    // also catches a write that failed earlier, even if this flush succeeds. Either one gives 3,
    // the status the help lists for standard output that could not be written.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 3;
}

}  // namespace ovenlark
