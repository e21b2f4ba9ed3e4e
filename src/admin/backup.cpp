#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "admin.h"
#include "counter.h"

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
    for (int i = 0; i < cardcount(led); ++i)
        text += std::to_string(led.cardnumber[i]) + " ------- " + money(led.cardamount[i]) + " \r\n";
    return text;
}

void backuploader(console &c) { progressbar(c, "Backing UP DATA...", 50); }

// Writes all of the text; false on any failed or short write.
static bool writeall(const backupfs &fs, int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = fs.write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void backupreport(console &c, shop &s, const backupplace &place) {
    const backupfs &fs = *place.fs;
    std::string target = place.dir + "/" + backupname();
    // The new content goes to a file beside the old backup and replaces it
    // only once it is whole on disk, so a failure never costs the last backup.
    std::string pattern = place.dir + "/." + backupname() + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    int fd = fs.mkstemp(temp.data());
    if (fd >= 0) {
        // Give the backup the permissions a plainly created file would have.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    backuploader(c);
    bool ok = fd >= 0;
    if (ok) {
        ok = writeall(fs, fd, backupcontent(s.led)) && fs.fsync(fd) == 0;
        ok = fs.close(fd) == 0 && ok;
        ok = ok && fs.rename(temp.data(), target.c_str()) == 0;
        if (!ok) fs.unlink(temp.data());
    }
    if (!ok) {
        br(c, 3);
        pre(c, 3);
        print(c, "Error!");
        pause(c, 500);
        return;
    }
    br(c, 2);
    pre(c, 4);
    print(c, "Backup Successfull...");
    pause(c, 1500);
}

}  // namespace ovenlark
