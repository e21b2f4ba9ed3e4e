// Fuzzes whole sessions: the input is everything typed from start-up to the
// end of input. Each run goes in-process with no pauses, any backup goes to
// a scratch directory, and every sale is checked against the ledger.
//
// An input that starts with the byte 0xff takes its next three bytes as the
// faults to plant: where the output fails, which backup call fails, and how
// often a journal write fails.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/wire.h"
#include "counter/counter.h"

using namespace ovenlark;

namespace {

// The scratch directory of this process, under $TMPDIR (or /tmp when it is
// unset), removed when it exits. Without one the runs cannot be checked.
const char *scratch() {
    static const std::string dir = [] {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ovenlark-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror(("ovenlark fuzzer: cannot make " + pattern).c_str());
            std::abort();
        }
        return pattern;
    }();
    // Registered once dir is made, so that it runs before dir is destroyed.
    static const int cleanup = std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
    (void)cleanup;
    return dir.c_str();
}

// What the ledger must hold after each sale.
struct books {
    int orders = 0;
    int cards = 0;

    void check(const shop &s, const sale &x) {
        ++orders;
        if (x.bycard) ++cards;
        const node *item = findfood(s.cat, x.serial);
        bool sound = ordercount(s.led) == orders && cardcount(s.led) == cards && item &&
                     item->quantity == x.stockbefore - x.quantity && s.led.orders.back().serial == x.serial &&
                     s.led.orders.back().quantity == x.quantity;
        // A card payment belongs to the order just recorded: same amount.
        if (x.bycard) sound = sound && s.led.cards.back().amount == linecents(*item, x.quantity);
        if (!sound) __builtin_trap();
    }
};

// The planted faults of the current run: which of the backup's calls fails,
// whether it did, and how often a journal write or sync fails.
enum { nofault, mkstempfault, writefault, fsyncfault, closefault, renamefault, statfault, faults };
int failingcall = nofault;
bool planted = false;
int journalevery = 0;
int journalcalls = 0;

bool failnow(int which) {
    if (failingcall != which) return false;
    planted = true;
    return true;
}
int fmkstemp(char *p) {
    if (failnow(mkstempfault)) return errno = ENOSPC, -1;
    return mkstemp(p);
}
ssize_t fwrite_(int fd, const void *p, size_t n) {
    if (failnow(writefault)) return errno = EIO, -1;
    return write(fd, p, n);
}
int ffsync(int fd) {
    if (failnow(fsyncfault)) return errno = EIO, -1;
    return fsync(fd);
}
int fclose_(int fd) {
    int r = close(fd);
    if (failnow(closefault)) return errno = EIO, -1;
    return r;
}
int frename(const char *a, const char *b) {
    if (failnow(renamefault)) return errno = EXDEV, -1;
    return rename(a, b);
}
int fstat_(const char *path, struct stat *st) {
    if (failnow(statfault)) return errno = EACCES, -1;
    return stat(path, st);
}
const filecalls faultyfs = [] {
    filecalls fs = systemfiles();
    fs.mkstemp = fmkstemp;
    fs.write = fwrite_;
    fs.fsync = ffsync;
    fs.close = fclose_;
    fs.rename = frename;
    fs.stat = fstat_;
    return fs;
}();

bool journalfails() { return journalevery && ++journalcalls % journalevery == 0; }
ssize_t journalwrite(int fd, const void *p, size_t n) {
    if (journalfails()) return errno = ENOSPC, -1;
    return write(fd, p, n);
}
int journalsync(int fd) {
    if (journalfails()) return errno = EIO, -1;
    return fdatasync(fd);
}
const filecalls faultyjournal = [] {
    filecalls fs = systemfiles();
    fs.write = journalwrite;
    fs.fdatasync = journalsync;
    return fs;
}();

// Whether the scratch directory holds a temporary file.
bool temporaryleft() {
    DIR *d = opendir(scratch());
    bool left = false;
    while (struct dirent *e = d ? readdir(d) : nullptr)
        left = left || (e->d_name[0] == '.' && e->d_name[1] != '\0' && e->d_name[1] != '.');
    if (d) closedir(d);
    return left;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::size_t failafter = 0;  // bytes of output before it fails; 0: never
    failingcall = journalevery = journalcalls = 0;
    planted = false;
    if (size >= 4 && data[0] == 0xff) {
        failafter = data[1] * 97u;
        failingcall = data[2] % faults;
        journalevery = data[3] % 5;
        data += 4;
        size -= 4;
    }
    std::string out;
    console c = stringconsole(std::string(reinterpret_cast<const char *>(data), size), &out, [](int) {});
    if (failafter)
        c.sink = [&out, failafter](const char *p, std::size_t n) {
            if (out.size() + n > failafter) return errno = EIO, false;
            out.append(p, n);
            return true;
        };
    shop s;
    s.lock.password = 5081936;
    // A fresh journal for every run, so that it does not grow without end.
    std::string journalpath = std::string(scratch()) + "/journal.csv";
    unlink(journalpath.c_str());
    if (openjournal(s.jr, journalpath) != "") __builtin_trap();
    s.jr.fs = &faultyjournal;
    backupplace place;
    place.dir = scratch();
    place.fs = &faultyfs;
    wireadmin(s, place);
    books b;
    s.onsale = [&b](const shop &sh, const sale &x) { b.check(sh, x); };
    try {
        if (run(c, s) != 1) __builtin_trap();
    } catch (const outputfailed &) {
        if (!failafter) __builtin_trap();
    }
    // A failed output or journal write never changes the ledger, a failed
    // backup never claims success, and no temporary file stays behind.
    if (ordercount(s.led) != b.orders || cardcount(s.led) != b.cards) __builtin_trap();
    if (planted && out.find("Backup Successfull...") != std::string::npos) __builtin_trap();
    if (temporaryleft()) __builtin_trap();
    return 0;
}
