// The counter program: the command line, settings, the terminal, then the run.
#include <getopt.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/wire.h"
#include "console/terminal.h"
#include "counter/counter.h"
#include "counter/resume.h"
#include "counter/settings.h"

using namespace ovenlark;

static const char usagetop[] =
    "Usage: ovenlark [-h | --help | -V | --version]\n"
    "       ovenlark --COMMAND [ARGUMENTS] [OPTIONS]\n"
    "The counter program of a small bakery, run in a terminal; with no\n"
    "command, the till.\n";
// Then the commands and their options, from their tables.
static const char usage[] =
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
static const char usageend[] =
    "  The backup goes to the working directory, named after the build date.\n"
    "\n"
    "Exit status:\n"
    "  0  --help, --version, or a command did what it was asked\n"
    "  1  left through the main menu, or the input ended; --verify found a break;\n"
    "     --void was not confirmed\n"
    "  2  an unknown option or a missing value; a bad setting; a bad catalogue\n"
    "     file for a new day; the journal in use by another till; --hash-password\n"
    "     made no hash; for --report, no date, no journal, or no journal's header;\n"
    "     for --report --z, no such Z; for --verify, no journal, not a journal or a\n"
    "     bad head; for --catalogue, --void and --close, each refusal they name\n"
    "  3  standard output could not be written\n"
    "  4  out of memory\n"
    "  5  the till ended with journal rows it could not write (a full disk);\n"
    "     they are on standard error, in the journal's form\n";

// A line of help text, indented.
static void indented(const char *text, const char *indent) {
    for (const char *line = text; *line;) {
        const char *nl = std::strchr(line, '\n');
        std::size_t n = nl ? static_cast<std::size_t>(nl - line) : std::strlen(line);
        std::printf("%s%.*s\n", indent, static_cast<int>(n), line);
        line += n + (nl ? 1 : 0);
    }
}

static int help() {
    std::fputs(usagetop, stdout);
    std::puts("\nCommands:");
    for (std::size_t i = 0; i < commandcount; ++i) {
        const command &c = commands[i];
        std::printf("  --%s%s%s\n", c.name, *c.arguments ? " " : "", c.arguments);
        indented(c.help, "      ");
    }
    std::puts("\nOptions of the commands:");
    for (std::size_t i = 0; i < commandoptioncount; ++i) {
        const commandoption &o = commandoptions[i];
        std::printf("  --%s %s\n", o.name, o.value);
        indented(o.help, "      ");
    }
    std::fputs(usage, stdout);
    // The keys, wrapped within 80 columns at the commas between them.
    std::string keys = settingkeys() + ".", line = "  Its keys:";
    for (std::size_t at = 0; at < keys.size();) {
        std::size_t comma = keys.find(", ", at);
        std::size_t end = comma == std::string::npos ? keys.size() : comma + 1;
        std::string word = keys.substr(at, end - at);
        if (line.size() + 1 + word.size() > 78) {
            std::printf("%s\n", line.c_str());
            line = "   ";
        }
        line += " " + word;
        at = comma == std::string::npos ? end : end + 1;
    }
    std::printf("%s\n", line.c_str());
    std::fputs(usageend, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 3;
}

// The configuration that is installed beside the program, in ../etc.
static std::string installedconf() {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    std::string path(exe, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash) + "/../etc/ovenlark.conf";
}

// Reads the shop's catalogue file, when one is set, for the day the till
// may open. Returns the complaint that stops the start: a bad file, unless
// the journal shows today's day begun by an earlier start, which goes on
// from the journal with a warning.
static std::string takeopening(shop &s, const std::string &path) {
    if (path.empty()) return "";
    s.opening.fromfile = true;
    std::string complaint = readcataloguefile(path, s.opening.items);
    if (complaint.empty() || s.jr.fd < 0) return complaint;
    // Only on this path, so a good file costs the start nothing more.
    catalogue cat;
    ledger led;
    if (!replay(s.jr.fd, dayscope(localdate(time(nullptr))), cat, led).begun) return complaint;
    s.opening.problem = "ovenlark: the catalogue file has gone bad; today goes on from the journal";
    return "";
}

[[noreturn]] static void outofmemory() {
    restoreterminal();
    static const char line[] = "ovenlark: out of memory\n";
    (void)!write(2, line, sizeof line - 1);
    _exit(4);
}

// The option values getopt_long returns beyond the short ones.
constexpr int commandval = 1000, optionval = 2000;

// Complains of an option the program does not know or one without its
// value, and returns the status for that.
static int badoption(const std::string &what) {
    std::fprintf(stderr, "ovenlark: %s; ovenlark --help tells more\n", what.c_str());
    return 2;
}

// The name of the option that getopt_long returned as val.
static std::string optionname(int val) {
    if (val >= optionval && val < optionval + static_cast<int>(commandoptioncount))
        return std::string("--") + commandoptions[val - optionval].name;
    if (val >= commandval && val < commandval + static_cast<int>(commandcount))
        return std::string("--") + commands[val - commandval].name;
    if (val == 'h') return "--help";
    if (val == 'V') return "--version";
    return val > 0 && val < 256 ? std::string("-") + static_cast<char>(val) : "";
}

int main(int argc, char **argv) {
    std::vector<option> longs = {{"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}};
    for (std::size_t i = 0; i < commandcount; ++i)
        longs.push_back({commands[i].name, no_argument, nullptr, commandval + static_cast<int>(i)});
    for (std::size_t i = 0; i < commandoptioncount; ++i)
        longs.push_back(
            {commandoptions[i].name, required_argument, nullptr, optionval + static_cast<int>(i)});
    longs.push_back({nullptr, 0, nullptr, 0});
    // getopt_long takes any unambiguous start of a name (--rep for
    // --report); a mistyped command must not run another, so only whole
    // names are options.
    for (int i = 1; i < argc; ++i) {
        std::string_view given = argv[i];
        if (given == "--") break;
        if (given.substr(0, 2) != "--") continue;
        std::string_view name = given.substr(2, given.find('=') - 2);
        auto known =
            std::find_if(longs.begin(), longs.end() - 1, [name](const option &o) { return name == o.name; });
        if (known == longs.end() - 1) return badoption("unknown option --" + std::string(name));
        if (known->has_arg == required_argument && given.find('=') == std::string_view::npos) ++i;
    }
    // In order ("-"), so that an argument can be told to follow its
    // command; getopt itself says nothing (":").
    opterr = 0;
    int chosen = 0;  // the first command given: 'h', 'V' or a command's val
    commandline cl;
    for (int ch; (ch = getopt_long(argc, argv, "-:hV", longs.data(), nullptr)) != -1;) {
        if (ch == 1) {
            if (chosen >= commandval && !cl.argument) cl.argument = optarg;
            continue;
        }
        if (ch == ':') return badoption(optionname(optopt) + " needs a value");
        if (ch == '?') {
            if (!optionname(optopt).empty() && optopt >= commandval)
                return badoption(optionname(optopt) + " takes no value");
            if (optopt) return badoption("unknown option " + optionname(optopt));
            std::string given = argv[optind - 1];
            return badoption("unknown option " + given.substr(0, given.find('=')));
        }
        if (ch >= optionval) {
            commandoptions[ch - optionval].take(cl, optarg);
            continue;
        }
        if (!chosen) chosen = ch;
    }
    if (chosen == 'h') return help();
    if (chosen == 'V') {
        std::puts("ovenlark " OVENLARK_VERSION);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 3;
    }
    const command *cmd = chosen >= commandval ? &commands[chosen - commandval] : nullptr;
    if (cmd && !cmd->readssettings) return cmd->run(cl);
    // No core dump and no other process of this user may read a secret.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (!standardfds()) {
        std::fprintf(stderr, "ovenlark: standard output is closed\n");
        return 3;
    }
    std::set_new_handler([] { outofmemory(); });
    std::set_terminate([] {
        restoreterminal();
        std::abort();
    });
    settings set;
    std::string complaint = loadsettings(set, [](const char *name) { return std::getenv(name); },
                                         {installedconf(), OVENLARK_SYSCONFDIR "/ovenlark.conf"});
    if (!complaint.empty()) {
        std::fprintf(stderr, "%s\n", complaint.c_str());
        return 2;
    }
    if (cmd) {
        cl.set = &set;
        return cmd->run(cl);
    }
    shop s;
    if (!set.journal.empty()) {
        complaint = openjournal(s.jr, set.journal);
        if (!complaint.empty()) {
            std::fprintf(stderr, "%s\n", complaint.c_str());
            return 2;
        }
    }
    // Judged before anything is drawn; a bad file stops only a start that
    // would open a new day from it.
    complaint = takeopening(s, set.catalogue);
    if (!complaint.empty()) {
        std::fprintf(stderr, "%s\n", complaint.c_str());
        return 2;
    }
    if (s.jr.fd >= 0) {
        journalonsignal(&s.jr);
        journalstart(s.jr, OVENLARK_VERSION);
    }
    installsignals(0, 1);
    console c = fdconsole(0, 1, set.pausescale);
    // Ask the kernel for exact wake-ups; its default slack adds up over a run.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // Swapped, so that no copy of the hash stays behind.
    std::swap(s.lock, set.lock);
    backupplace place;
    wireadmin(s, place);
    try {
        int status = run(c, s);
        replaywarnings();
        // After the screen and the warnings, whole: the rows no disk took.
        return journalleftover(s.jr, 2) > 0 && status == 1 ? 5 : status;
    } catch (const outputfailed &e) {
        restoreterminal();
        journalend(s.jr, "output failed");
        std::fprintf(stderr, "ovenlark: cannot write to standard output: %s\n", std::strerror(e.error));
        journalleftover(s.jr, 2);
        return 3;
    } catch (const std::bad_alloc &) {
        outofmemory();
    }
}
