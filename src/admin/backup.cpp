#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "admin/admin.h"
#include "console/terminal.h"
#include "counter/counter.h"

namespace ovenlark {

std::string backupname() { return std::string(__DATE__) + ".txt"; }

std::string backupcontent(const ledger &led) {
    std::string text = "Total Cash Today : " + centstext(led.totalcash) + "\r\n\r\n\r\n";
    text += "Card No ------- Money \r\n\r\n";
    for (const cardpayment &p : led.cards) text += p.card + " ------- " + centstext(p.amount) + " \r\n";
    return text;
}

void backuploader(console &c) { progressbar(c, "Backing UP DATA...", 50); }

namespace {

// The temporary file beside the backup: removed on every way out that does
// not rename it into place, a throw or a signal included.
struct tempfile {
    const filecalls &fs;
    std::vector<char> path;
    int fd = -1;
    tempfile(const filecalls &f, const std::string &pattern) : fs(f) {
        // Locked while it is written, so that another till's clean-up of
        // leftovers passes it by. That clean-up may have taken the name
        // between mkstemp and the lock: then make another.
        for (int tries = 0; tries < 8; ++tries) {
            path.assign(pattern.begin(), pattern.end());
            path.push_back('\0');
            fd = fs.mkstemp(path.data());
            if (fd < 0) return;
            unfinishedfile(path.data());
            struct stat st;
            if (fs.flock(fd, LOCK_EX) != 0 || fs.fstat(fd, &st) != 0 || st.st_nlink > 0) return;
            fs.close(fd);
            fd = -1;
        }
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

// What a failed call was for, with its reason.
std::string failed(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

// Gives the new file the old backup's mode, owner and group, or refuses to
// replace it. Returns the reason, or empty.
std::string keepmodeandowner(const filecalls &fs, int fd, const std::string &folder,
                             const std::string &target) {
    struct stat old;
    // The name itself, not what a link there points at: a link would lend
    // the backup the mode and owner of whatever it names.
    if (fs.lstat(target.c_str(), &old) != 0) {
        if (errno == ENOENT) return "";  // a new backup: mkstemp made it 0600
        return failed("cannot look at the old backup");
    }
    if (S_ISLNK(old.st_mode)) return "the old backup's name is a symbolic link";
    if (!S_ISREG(old.st_mode)) return "the old backup is not a regular file";
    // Anyone may plant a file in a shared sticky folder such as /tmp, but
    // only its owner may remove it: one that another user put there is
    // theirs, and taking its owner and mode would hand them the card numbers.
    // Without the sticky bit, whoever may write the folder may put a file
    // there as well.
    if (old.st_uid != geteuid()) {
        struct stat dir;
        if (fs.stat(folder.c_str(), &dir) != 0) return failed("cannot look at the backup's folder");
        if (dir.st_mode & (S_IWGRP | S_IWOTH))
            return "the old backup is owned by user " + std::to_string(old.st_uid) +
                   ", in a folder others can write: remove it, or run the till in a folder of your own";
    }
    // Read-only on purpose: leave it as it is, even for root.
    if (!(old.st_mode & S_IWUSR)) return "the old backup is read-only";
    // The new file's own owner and group: in a setgid folder its group is
    // the folder's, not ours.
    struct stat made;
    if (fs.fstat(fd, &made) != 0) return failed("cannot look at the new file");
    // The owner first: a change of owner may clear mode bits.
    if (made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        if (fs.fchown(fd, old.st_uid, old.st_gid) != 0) return failed("cannot keep its owner and group");
    if (fs.fchmod(fd, old.st_mode & 07777) != 0) return failed("cannot keep its mode");
    return "";
}

// Whether the name is one the temporary file's pattern gives: the prefix,
// then the six letters or digits mkstemp puts in place of its X's.
bool tempname(const std::string &name, const std::string &prefix) {
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// Removes what a backup cut short by a crash left in the folder, card
// numbers and all: temporary files of the backup's own pattern that are
// the user's own regular files of mode 0600, and that no backup is writing
// now (a writer holds a lock on its file).
void removeleftovers(const filecalls &fs, const std::string &folder) {
    const std::string prefix = "." + backupname() + ".";
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d))
            if (tempname(e->d_name, prefix)) names.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string &name : names) {
        std::string path = folder + "/" + name;
        int fd = fs.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
        if (fd < 0) continue;
        struct stat st, now;
        bool left = fs.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    (st.st_mode & 07777) == 0600 && fs.flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Still the file that was judged at that name.
        if (left && fs.lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
            fs.unlink(path.c_str());
        fs.close(fd);
    }
}

}  // namespace

void backupreport(console &c, shop &s, const backupplace &place) {
    const filecalls &fs = *place.fs;
    std::string target = place.dir + "/" + backupname();
    // The new content goes to a file beside the old backup and replaces it
    // only once it is whole on disk, so a failure never costs the last backup.
    removeleftovers(fs, place.dir);
    tempfile temp(fs, place.dir + "/." + backupname() + ".XXXXXX");
    std::string reason = temp.fd >= 0 ? "" : failed("cannot create a file");
    backuploader(c);
    if (reason.empty()) {
        std::string content = backupcontent(s.led);
        if (!writeall(fs, temp.fd, content.data(), content.size())) reason = failed("cannot write");
    }
    // Its mode and owner only once it is written: until then a crash leaves
    // a file of mode 0600, which the next backup knows to remove.
    if (reason.empty()) reason = keepmodeandowner(fs, temp.fd, place.dir, target);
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
        if (syncfolder(fs, place.dir) != 0) reason = failed("in place, but cannot sync its folder");
    }
    std::string total = centstext(s.led.totalcash);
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
