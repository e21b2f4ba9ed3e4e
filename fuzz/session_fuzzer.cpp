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

#include "admin.h"
#include "counter.h"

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
                     item->quantity == x.stockbefore - x.quantity && s.led.orderserial.back() == x.serial &&
                     s.led.orderquantity.back() == x.quantity;
        // A card payment belongs to the order just recorded: same amount.
        if (x.bycard)
            sound = sound && s.led.cardamount.back() == static_cast<float>(lineamount(*item, x.quantity));
        if (!sound) __builtin_trap();
    }
};

// The planted faults of the current run.
int failingcall = 0;  // 1 mkstemp, 2 write, 3 fsync, 4 close, 5 rename
int journalevery = 0;
int journalwrites = 0;

int fmkstemp(char *p) {
    if (failingcall == 1) return errno = ENOSPC, -1;
    return mkstemp(p);
}
ssize_t fwrite_(int fd, const void *p, size_t n) {
    if (failingcall == 2) return errno = EIO, -1;
    return write(fd, p, n);
}
int ffsync(int fd) {
    if (failingcall == 3) return errno = EIO, -1;
    return fsync(fd);
}
int fclose_(int fd) {
    int r = close(fd);
    if (failingcall == 4) return errno = EIO, -1;
    return r;
}
int frename(const char *a, const char *b) {
    if (failingcall == 5) return errno = EXDEV, -1;
    return rename(a, b);
}
const backupfs faultyfs = {fmkstemp, fwrite_, ffsync, fclose_, frename, unlink};

ssize_t journalwrite(int fd, const void *p, size_t n) {
    if (journalevery && ++journalwrites % journalevery == 0) return errno = ENOSPC, -1;
    return write(fd, p, n);
}
const journalfs faultyjournal = {journalwrite, fdatasync};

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
    failingcall = journalevery = journalwrites = 0;
    if (size >= 4 && data[0] == 0xff) {
        failafter = data[1] * 97u;
        failingcall = data[2] % 6;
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
    s.admin_password = 5081936;
    static journal shared;
    if (shared.fd < 0 && openjournal(shared, std::string(scratch()) + "/journal.csv") != "") __builtin_trap();
    if (ftruncate(shared.fd, 0) != 0) __builtin_trap();
    s.jr = shared;
    s.jr.fs = &faultyjournal;
    backupplace place;
    place.dir = scratch();
    place.fs = &faultyfs;
    s.admin = [&place](console &con, shop &sh) { admin_login(con, sh, place); };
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
    if (failingcall && out.find("Backup Successfull...") != std::string::npos) __builtin_trap();
    if (temporaryleft()) __builtin_trap();
    return 0;
}
