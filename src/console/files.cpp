/*
 * Fills a table of function pointers with thin wrappers over the system's file calls and builds a
 * few helpers on top. writeall, untrustedlink and syncfolder reach files through the table they
 * are given, so a caller can swap in calls that fail. The wrappers pass errno through untouched,
 * and the helpers keep it meaningful where they clean up after a failure. folderof works on the
 * path's text alone, and othercouldwrite judges a stat result the caller already has.
 */
#include "console/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace ovenlark {

namespace {

// open is variadic in C, so its own address would not fit the table's pointer type. The mode only
// counts when the flags can create a file.
int sysopen(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t sysread(int fd, void *p, size_t n) { return ::read(fd, p, n); }
ssize_t syspread(int fd, void *p, size_t n, off_t at) { return ::pread(fd, p, n, at); }
ssize_t syswrite(int fd, const void *p, size_t n) { return ::write(fd, p, n); }
int sysfsync(int fd) { return ::fsync(fd); }
int sysfdatasync(int fd) { return ::fdatasync(fd); }
int sysfstat(int fd, struct stat *st) { return ::fstat(fd, st); }
int syslstat(const char *path, struct stat *st) { return ::lstat(path, st); }
int sysstat(const char *path, struct stat *st) { return ::stat(path, st); }
int sysfchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int sysfchown(int fd, uid_t u, gid_t g) { return ::fchown(fd, u, g); }
int sysftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int sysclose(int fd) { return ::close(fd); }
int sysrename(const char *a, const char *b) { return std::rename(a, b); }
int sysunlink(const char *path) { return ::unlink(path); }
int syslink(const char *a, const char *b) { return ::link(a, b); }
int sysmkdir(const char *path, mode_t mode) { return ::mkdir(path, mode); }
int sysmkstemp(char *pattern) { return ::mkstemp(pattern); }
char *sysmkdtemp(char *pattern) { return ::mkdtemp(pattern); }
int sysflock(int fd, int op) { return ::flock(fd, op); }
int sysopenat(int at, const char *name, int flags, mode_t mode) { return ::openat(at, name, flags, mode); }
int sysfstatat(int at, const char *name, struct stat *st, int flags) {
    return ::fstatat(at, name, st, flags);
}
int sysrenameat(int a, const char *from, int b, const char *to) { return ::renameat(a, from, b, to); }
int syslinkat(int a, const char *from, int b, const char *to, int flags) {
    return ::linkat(a, from, b, to, flags);
}
int sysunlinkat(int at, const char *name, int flags) { return ::unlinkat(at, name, flags); }
int sysmkdirat(int at, const char *name, mode_t mode) { return ::mkdirat(at, name, mode); }
ssize_t sysreadlinkat(int at, const char *name, char *to, size_t size) {
    return ::readlinkat(at, name, to, size);
}
int syslistfolder(int folder, std::vector<std::string> &names) {
    // A descriptor of its own, since closedir closes the one it reads.
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR *d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return -1;
    }
    names.clear();
    // readdir returns null both at the end and on an error, so only an errno cleared beforehand
    // tells the two apart. After an error, names may hold part of the list.
    errno = 0;
    while (struct dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    int error = errno;
    ::closedir(d);
    errno = error;
    return error ? -1 : 0;
}

}  // namespace

const filecalls &systemfiles() {
    // The entries are matched to the struct's members by position. Several share a signature, such
    // as rename and link or fsync and close, so a swapped pair would still compile.
    static const filecalls fs = {
        sysopen,     sysread,   syspread,    syswrite,   sysfsync,      sysfdatasync,  sysfstat,
        syslstat,    sysstat,   sysfchmod,   sysfchown,  sysftruncate,  sysclose,      sysrename,
        sysunlink,   syslink,   sysmkdir,    sysmkstemp, sysflock,      sysopenat,     sysfstatat,
        sysrenameat, syslinkat, sysunlinkat, sysmkdirat, sysreadlinkat, syslistfolder, sysmkdtemp};
    return fs;
}

bool writeall(const filecalls &fs, int fd, const void *data, std::size_t size) {
    const char *p = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = fs.write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            struct pollfd room = {fd, POLLOUT, 0};
            // The result is not looked at, since the next write decides. This wait is the real
            // poll and not a call from the table.
            poll(&room, 1, -1);
            continue;
        }
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Only the last slash counts: "a/b" gives "a", "/a" gives "/" and "a" gives ".".
std::string folderof(const std::string &path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string othercouldwrite(const struct stat &st, const std::string &path) {
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return "is owned by user " + std::to_string(st.st_uid) +
               ", not by you or root: remove it, or use a file of your own";
    // Mode 0664 leaves the group's write bit and is refused, while 0644 leaves nothing.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "can be written by others than its owner: chmod go-w " + path;
    return "";
}

static bool trustedlink(const struct stat &link) { return link.st_uid == geteuid() || link.st_uid == 0; }

// The wide return type lets any owner's id stand beside -1.
long long untrustedlink(const filecalls &fs, const std::string &path, bool &link, std::string *end) {
    struct stat name;
    std::string at = path;
    link = fs.lstat(at.c_str(), &name) == 0 && S_ISLNK(name.st_mode);
    // As many links as the kernel itself would follow.
    for (int hops = 0; hops < 40; ++hops) {
        // A name that does not exist ends the walk like a plain file, so end may name a file yet
        // to be made.
        if (fs.lstat(at.c_str(), &name) != 0 || !S_ISLNK(name.st_mode)) {
            if (end) *end = at;
            return -1;
        }
        if (!trustedlink(name)) return name.st_uid;
        char to[PATH_MAX];
        ssize_t n = fs.readlinkat(AT_FDCWD, at.c_str(), to, sizeof to - 1);
        if (n < 0) {
            if (end) *end = at;
            return -1;
        }
        std::string target(to, static_cast<std::size_t>(n));
        std::size_t slash = at.rfind('/');
        // A relative target counts from the folder of its link: "/a/b/c" pointing to "../d"
        // becomes "/a/b/../d", left for the system to resolve.
        at = target[0] == '/' || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
    }
    return name.st_uid;
}

int syncfolder(const filecalls &fs, const std::string &folder) {
    int fd = fs.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    int r = fs.fsync(fd);
    // close may overwrite the errno that fsync left.
    int error = errno;
    fs.close(fd);
    errno = error;
    return r;
}

}  // namespace ovenlark
