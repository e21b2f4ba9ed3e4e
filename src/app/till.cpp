#include "app/till.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "app/rotate.h"
#include "app/wire.h"
#include "console/signals.h"
#include "console/terminal.h"
#include "counter/carry.h"
#include "counter/counter.h"
#include "counter/payment.h"
#include "counter/resume.h"

namespace ovenlark {

namespace {

// The configuration that is installed beside the program, in ../etc.
std::string installedconf() {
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
std::string takeopening(shop &s, const std::string &path) {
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

// Ends the program for want of memory, with the terminal given back.
[[noreturn]] void outofmemory() {
    restoreterminal();
    static const char line[] = "ovenlark: out of memory\n";
    (void)!write(2, line, sizeof line - 1);
    _exit(4);
}

}  // namespace

void takereceipts(receiptsetup &to, const settings &set) {
    to.basket = set.basket;
    to.change = set.change;
    to.drawer = set.cashdrawer;
    to.printer = set.printer;
    to.width = set.receiptwidth;
    for (int i = 0; i < 4; ++i) to.shoplines[i] = set.shoplines[i];
    to.till = set.till;
}

int readysettings(settings &set) {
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
    std::string complaint = loadsettings(set, [](const char *name) { return std::getenv(name); },
                                         {installedconf(), OVENLARK_SYSCONFDIR "/ovenlark.conf"});
    if (!complaint.empty()) {
        std::fprintf(stderr, "%s\n", complaint.c_str());
        return 2;
    }
    return 0;
}

int runtill(settings &set) {
    shop s;
    s.cardterminal = set.cardterminal;
    // A journal missing at the start, whose archives are there, carries
    // on from the newest of them.
    bool missing = false;
    takereceipts(s.receipts, set);
    // The admin panel's reprint, when there is a printer to print on.
    if (!s.receipts.printer.empty())
        s.reprint = [&s](long long receipt, std::string &why) { return reprintreceipt(s, receipt, why); };
    s.tilladmin = set.tilladmin;
    s.openingfloat = set.openingfloat;
    if (!set.journal.empty()) {
        // A rotation a crash left undone is finished before the run's first
        // row. One that cannot be (a file in the way of its names) never
        // stops the till: the journal goes on in one file, and says so.
        if (std::string undone = finishrotation(set.journal, false); !undone.empty())
            warn(undone + "; the till goes on in the journal as it is");
        struct stat st;
        missing = s.jr.fs->stat(set.journal.c_str(), &st) != 0 && errno == ENOENT;
        std::string complaint = openjournal(s.jr, set.journal);
        if (!complaint.empty()) {
            std::fprintf(stderr, "%s\n", complaint.c_str());
            return 2;
        }
        // Receipt numbers and payment rows need the newest form's columns.
        if (numbered(s.receipts) && s.jr.form != newestform) {
            std::fprintf(stderr,
                         "ovenlark: the journal %s has no columns for receipts, which basket, change and "
                         "receipt_printer need: run ovenlark --close --rotate once to carry it into a new "
                         "journal\n",
                         set.journal.c_str());
            return 2;
        }
    }
    // Judged before anything is drawn; a bad file stops only a start that
    // would open a new day from it.
    std::string complaint = takeopening(s, set.catalogue);
    if (!complaint.empty()) {
        std::fprintf(stderr, "%s\n", complaint.c_str());
        return 2;
    }
    if (s.jr.fd >= 0) {
        journalonsignal(&s.jr);
        if (!missing || !carryfromarchive(s, set.journal)) journalstart(s.jr, OVENLARK_VERSION);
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

}  // namespace ovenlark
