#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "admin.h"
#include "counter.h"
#include "terminal.h"

namespace ovenlark {

static int sysmkstemp(char *pattern) { return ::mkstemp(pattern); }
static ssize_t syswrite(int fd, const void *p, size_t n) { return ::write(fd, p, n); }
static int sysfsync(int fd) { return ::fsync(fd); }
static int sysclose(int fd) { return ::close(fd); }
static int sysrename(const char *a, const char *b) { return std::rename(a, b); }
static int sysunlink(const char *p) { return ::unlink(p); }

const backupfs &systemfs() {
    static const backupfs fs = {sysmkstemp, syswrite, sysfsync, sysclose, sysrename, sysunlink};
    return fs;
}

std::string backupname() { return std::string(__DATE__) + ".txt"; }

std::string backupcontent(const ledger &led) {
    std::string text = "Total Cash Today : " + money(led.totalcash) + "\r\n\r\n\r\n";
    text += "Card No ------- Money \r\n\r\n";
    for (const cardpayment &p : led.cards) text += p.card + " ------- " + money(p.amount) + " \r\n";
    return text;
}

void backuploader(console &c) { progressbar(c, "Backing UP DATA...", 50); }

// Writes all of the text; false on any failed or short write.
static bool writeall(const backupfs &fs, int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = fs.write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// The temporary file beside the backup: removed on every way out that does
// not rename it into place, a throw or a signal included.
struct tempfile {
    const backupfs &fs;
    std::vector<char> path;
    int fd = -1;
    tempfile(const backupfs &f, const std::string &pattern) : fs(f), path(pattern.begin(), pattern.end()) {
        path.push_back('\0');
        fd = fs.mkstemp(path.data());
        if (fd >= 0) unfinishedfile(path.data());
    }
    ~tempfile() {
        if (fd >= 0) fs.close(fd);
        if (!path.empty()) fs.unlink(path.data());
        unfinishedfile(nullptr);
    }
    void renamed() {
        unfinishedfile(nullptr);
        path.clear();
    }
};

// Gives the new file the old backup's mode and owner, or refuses to
// replace it. Returns the reason, or empty.
std::string keepmodeandowner(int fd, const std::string &target) {
    struct stat old;
    if (::stat(target.c_str(), &old) != 0) {
        if (errno == ENOENT) return "";  // a new backup: mkstemp made it 0600
        return std::string("cannot look at the old backup: ") + std::strerror(errno);
    }
    if (!S_ISREG(old.st_mode)) return "the old backup is not a regular file";
    // Read-only on purpose: leave it as it is, even for root.
    if (!(old.st_mode & S_IWUSR)) return "the old backup is read-only";
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return std::string("cannot keep its mode: ") + std::strerror(errno);
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
            return std::string("cannot keep its owner: ") + std::strerror(errno);
    return "";
}

std::string failed(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

void backupreport(console &c, shop &s, const backupplace &place) {
    const backupfs &fs = *place.fs;
    std::string target = place.dir + "/" + backupname();
    // The new content goes to a file beside the old backup and replaces it
    // only once it is whole on disk, so a failure never costs the last backup.
    tempfile temp(fs, place.dir + "/." + backupname() + ".XXXXXX");
    std::string reason = temp.fd >= 0 ? keepmodeandowner(temp.fd, target) : failed("cannot create a file");
    backuploader(c);
    if (reason.empty() && !writeall(fs, temp.fd, backupcontent(s.led))) reason = failed("cannot write");
    if (reason.empty() && fs.fsync(temp.fd) != 0) reason = failed("cannot sync");
    if (reason.empty()) {
        int fd = temp.fd;
        temp.fd = -1;
        if (fs.close(fd) != 0) reason = failed("cannot close");
    }
    if (reason.empty()) {
        if (fs.rename(temp.path.data(), target.c_str()) != 0)
            reason = failed("cannot rename");
        else
            temp.renamed();
    }
    // The rename is on disk only once its folder is.
    if (reason.empty()) {
        int dir = ::open(place.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || fs.fsync(dir) != 0) reason = failed("in place, but cannot sync its folder");
        if (dir >= 0) ::close(dir);
    }
    std::string total = money(s.led.totalcash);
    if (!reason.empty()) {
        warn("ovenlark: backup " + target + ": " + reason);
        journalbackup(s.jr, total, "error: " + reason);
        br(c, 3);
        pre(c, 3);
        print(c, "Error!");
        pause(c, 500);
        return;
    }
    journalbackup(s.jr, total, "ok");
    br(c, 2);
    pre(c, 4);
    print(c, "Backup Successfull...");
    pause(c, 1500);
}

}  // namespace ovenlark
