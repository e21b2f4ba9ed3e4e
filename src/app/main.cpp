// The counter program: the command line, settings, the terminal, then the run.
#include <sys/prctl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "counter.h"
#include "hashpassword.h"
#include "report.h"
#include "settings.h"
#include "terminal.h"
#include "wire.h"

using namespace ovenlark;

static const char usage[] =
    "Usage: ovenlark [-h | --help | -V | --version | --hash-password]\n"
    "       ovenlark --report [YYYY-MM-DD]\n"
    "The counter program of a small bakery, run in a terminal.\n"
    "\n"
    "  --hash-password  ask for a new admin password twice at the terminal and\n"
    "                   print its admin_password_hash line for the configuration\n"
    "  --report [DATE]  print the day's report (default today) from the journal:\n"
    "                   takings, sales, card payments, catalogue changes, hours,\n"
    "                   runs and problems; the journal is only read\n"
    "\n"
    "With the journal on, a start on the same day carries on where the day left\n"
    "off: takings, card payments (shown as ****1234), orders, items and stock.\n"
    "A new day starts from the seed items. One journal per till: a till holds its\n"
    "journal for its whole run, and a second till started on it is refused.\n"
    "\n"
    "Settings (environment):\n"
    "  OVENLARK_ADMIN_PASSWORD  the whole number that opens the admin panel (32-bit)\n"
    "  OVENLARK_CONFIG          the configuration file to read\n"
    "  OVENLARK_PAUSE_SCALE     every pause times this number, 0 to 1000 (0: no pauses)\n"
    "  OVENLARK_JOURNAL         the sales journal (a CSV file), or off\n"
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
    "  0  --help, --version, or --report printed the day's report\n"
    "  1  left through the main menu, or the input ended\n"
    "  2  a bad setting; the journal in use by another till; --hash-password\n"
    "     made no hash; for --report, no date,\n"
    "     no journal, or no journal's header\n"
    "  3  standard output could not be written\n"
    "  4  out of memory\n";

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

[[noreturn]] static void outofmemory() {
    restoreterminal();
    static const char line[] = "ovenlark: out of memory\n";
    (void)!write(2, line, sizeof line - 1);
    _exit(4);
}

int main(int argc, char **argv) {
    // Other arguments are ignored.
    const char *report = nullptr, *reportdate = nullptr;
    for (int i = 1; i < argc && !report; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::printf("  Its keys: %s.\n", settingkeys().c_str());
            std::fputs(usageend, stdout);
            return std::fflush(stdout) == 0 ? 0 : 3;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::puts("ovenlark " OVENLARK_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 3;
        }
        if (std::strcmp(argv[i], "--hash-password") == 0) return hashpassword();
        if (std::strcmp(argv[i], "--report") == 0) {
            report = argv[i];
            if (i + 1 < argc) reportdate = argv[i + 1];
        }
    }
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
    // The report reads the journal the till would use, and nothing more.
    if (report) return reportcommand(reportdate, set.journal);
    shop s;
    if (!set.journal.empty()) {
        complaint = openjournal(s.jr, set.journal);
        if (!complaint.empty()) {
            std::fprintf(stderr, "%s\n", complaint.c_str());
            return 2;
        }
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
        return status;
    } catch (const outputfailed &e) {
        restoreterminal();
        journalend(s.jr, "output failed");
        std::fprintf(stderr, "ovenlark: cannot write to standard output: %s\n", std::strerror(e.error));
        return 3;
    } catch (const std::bad_alloc &) {
        outofmemory();
    }
}
