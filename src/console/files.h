// The file calls the journal, the backup and the resume make, in one place,
// so that a test or the fuzzer can make any one of them fail.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ovenlark {

struct filecalls {
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void *data, size_t size);
    ssize_t (*pread)(int fd, void *data, size_t size, off_t at);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*fsync)(int fd);
    int (*fdatasync)(int fd);
    int (*fstat)(int fd, struct stat *st);
    int (*lstat)(const char *path, struct stat *st);
    int (*stat)(const char *path, struct stat *st);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*ftruncate)(int fd, off_t size);
    int (*close)(int fd);
    int (*rename)(const char *from, const char *to);
    int (*unlink)(const char *path);
    int (*link)(const char *from, const char *to);
    int (*mkdir)(const char *path, mode_t mode);
    int (*mkstemp)(char *pattern);
    int (*flock)(int fd, int operation);
    // The steps taken from a folder's descriptor, so that a name swapped
    // for a link, or a folder swapped on the way, never moves a write.
    int (*openat)(int folder, const char *name, int flags, mode_t mode);
    int (*fstatat)(int folder, const char *name, struct stat *st, int flags);
    int (*renameat)(int fromfolder, const char *from, int tofolder, const char *to);
    int (*linkat)(int fromfolder, const char *from, int tofolder, const char *to, int flags);
    int (*unlinkat)(int folder, const char *name, int flags);
    int (*mkdirat)(int folder, const char *name, mode_t mode);
    ssize_t (*readlinkat)(int folder, const char *name, char *to, size_t size);
    // The names in the folder open at the descriptor ("." and ".." left
    // out), in no order; the descriptor stays open. 0, or -1 with errno set.
    int (*listfolder)(int folder, std::vector<std::string> &names);
    // A new private folder (0700) in place of the pattern's six X's.
    char *(*mkdtemp)(char *pattern);
};

// The real calls. Each is async-signal-safe where its system call is.
const filecalls &systemfiles();

// Writes all of the bytes, going on after short writes and EINTR, and
// waiting for room where the descriptor is non-blocking (EAGAIN). False on
// failure, with errno set (ENOSPC when a write wrote nothing). Not for a
// signal handler: its wait has no bound.
bool writeall(const filecalls &fs, int fd, const void *data, std::size_t size);

// The folder a path names a file in: "." for a bare name.
std::string folderof(const std::string &path);

// Why a file that steers the till (its settings, its journal) may not be
// taken: only one that nobody but the user running the program or root
// could have written is. Judge the descriptor that is read, so that a file
// swapped in after the check is never the one taken. Returns what is wrong,
// to follow the file's name in a complaint, or empty.
std::string othercouldwrite(const struct stat &st, const std::string &path);

// Walks the links from the name to its file. A link may be followed to a
// file that steers the till (its settings, its journal) only when it is the
// user's own or root's, since in a shared folder another user could plant
// one that points anywhere; and so must every link it leads through.
// Returns -1 when every one may be followed (link tells whether the name is
// one at all), else the owner of the first that may not. A chain longer
// than the system follows counts as not to be followed. When end is given
// and every link may be followed, it gets the path the links lead to.
long long untrustedlink(const filecalls &fs, const std::string &path, bool &link, std::string *end = nullptr);

// Syncs the folder, so that a file made or renamed in it stays. 0, or -1
// with errno set.
int syncfolder(const filecalls &fs, const std::string &folder);

}  // namespace ovenlark
