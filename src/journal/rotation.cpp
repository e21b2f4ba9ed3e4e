#include "journal/rotation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/sha256.h"
#include "journal/archives.h"
#include "journal/reader.h"

namespace ovenlark {

namespace {

// The form the file's header names; false when it starts with none.
bool formof(const filecalls &fs, int fd, journalform &form) {
    char head[longestheader + 1];
    ssize_t n = fs.pread(fd, head, sizeof head, 0);
    if (n <= 0) return false;
    std::string_view start(head, static_cast<std::size_t>(n));
    for (journalform f : journalforms) {
        std::string_view header = headerof(f), line = header.substr(0, header.size() - 1);
        if (start.substr(0, header.size()) == header ||
            (start.substr(0, line.size()) == line && start.substr(line.size(), 2) == "\r\n")) {
            form = f;
            return true;
        }
    }
    return false;
}

// Whether the name in the folder holds the file st describes, itself and
// not a link to it.
bool holds(const filecalls &fs, int folder, const std::string &name, const struct stat &st) {
    struct stat now;
    if (fs.fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISREG(now.st_mode) && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

}  // namespace

bool unchainedend(const filecalls &fs, int fd, continuation &c) {
    sha256state s;
    sha256init(s);
    char chunk[65536];
    long long lines = 0;
    char last = '\n';
    off_t at = 0;
    for (ssize_t n; (n = fs.pread(fd, chunk, sizeof chunk, at)) != 0; at += n) {
        if (n < 0) return false;
        sha256update(s, chunk, static_cast<std::size_t>(n));
        for (ssize_t i = 0; i < n; ++i) lines += chunk[i] == '\n';
        last = chunk[n - 1];
    }
    if (last != '\n') ++lines;  // a last line without its line end is one
    char hex[65];
    sha256hex(s, hex);
    c.chained = false;
    c.hex = hex;
    c.lines = lines;
    return true;
}

std::string rotationtemp(const std::string &journalname) { return "." + journalname + ".rotate"; }

bool lastwholerow(const filecalls &fs, int fd, std::vector<std::string> &fields) {
    journalform form;
    journalline l;
    if (!formof(fs, fd, form) || !lastwholeline(fs, fd, form, l)) return false;
    splitfields(l);
    fields = std::move(l.fields);
    return true;
}

std::string rotatefile(journal &j, const carryfigures &c, const catalogue &cat, zfigures &z, bool closehere) {
    const filecalls &fs = *j.fs;
    auto cannot = [&](const std::string &what) {
        return "ovenlark: cannot rotate the journal " + j.path + ": " + what + ": " + std::strerror(errno);
    };
    auto moved = [&] {
        return "ovenlark: cannot rotate the journal " + j.path +
               ": it was deleted or replaced since it was opened; it was not rotated";
    };
    // The folder the file is in is the archives' place: a link's is not.
    if (j.vialink)
        return "ovenlark: cannot rotate the journal " + j.path + ": it is a link; name the file itself";
    struct stat old;
    if (j.folder < 0 || fs.fstat(j.fd, &old) != 0) return cannot("cannot look at it");
    if (!holds(fs, j.folder, j.name, old)) return moved();
    const std::string temp = rotationtemp(j.name);
    // A crash's leftover, never a journal: the journal's name was never its.
    if (fs.unlinkat(j.folder, temp.c_str(), 0) != 0 && errno != ENOENT)
        return cannot("cannot remove " + temp);
    int fd = fs.openat(j.folder, temp.c_str(),
                       O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return cannot("cannot make its new file");
    bool linked = false;
    std::string archive;
    // Takes back what was made, so that the folder is as it was: the
    // archive's link only while the journal's name still holds the file.
    auto fail = [&](const std::string &complaint) {
        int error = errno;
        if (linked && holds(fs, j.folder, j.name, old)) fs.unlinkat(j.folder, archive.c_str(), 0);
        fs.unlinkat(j.folder, temp.c_str(), 0);
        fs.fsync(j.folder);
        fs.close(fd);
        errno = error;
        return complaint;
    };
    constexpr std::string_view header = headerof(newestform);
    if (fs.flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(cannot("cannot lock its new file"));
    if (!writeall(fs, fd, header.data(), header.size())) return fail(cannot("cannot write its new file"));
    {
        // The new file's rows, by the writer, chained on from the old
        // file's last row (from zeros after an unchained one).
        journal next;
        next.fs = j.fs;
        next.path = j.path;
        next.version = j.version;
        std::memcpy(next.run, j.run, sizeof next.run);
        next.ownercommand = "rotate";
        next.anyowner = j.anyowner;
        next.form = newestform;
        next.head = chainedform(j.form) ? j.head : chainlink();
        next.name = temp;
        next.folder = fs.openat(j.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        next.fd = fd;
        bool written = next.folder >= 0 && journalcarry(next, c, cat);
        if (written && closehere) {
            zfigures inhere = z;
            inhere.rotates = false;  // the new file's own last row asks for nothing
            written = journalclose(next, inhere);
            z.time = inhere.time;
            z.seq = inhere.seq;
            z.chain = inhere.chain;
        }
        next.fd = -1;  // still this function's
        if (!written)
            return fail("ovenlark: cannot rotate the journal " + j.path + ": its new file was not written");
    }
    struct stat made;
    if (fs.fstat(fd, &made) != 0) return fail(cannot("cannot look at its new file"));
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        fs.fchown(fd, old.st_uid, old.st_gid) != 0)
        return fail(cannot("cannot give its new file the journal's owner"));
    if (fs.fchmod(fd, old.st_mode & 07777) != 0)
        return fail(cannot("cannot give its new file the journal's mode"));
    if (fs.fsync(fd) != 0) return fail(cannot("cannot sync its new file"));
    archive = archivename(j.name, z.time.substr(0, 10), z.z);
    if (!holds(fs, j.folder, j.name, old)) return fail(moved());
    if (fs.linkat(j.folder, j.name.c_str(), j.folder, archive.c_str(), 0) == 0) {
        linked = true;
    } else if (errno != EEXIST || !holds(fs, j.folder, archive, old)) {
        // An archive of another file by that name is never replaced.
        return fail(cannot("cannot name it " + archive));
    }
    // What linkat found at the name may have been put there since.
    if (!holds(fs, j.folder, archive, old)) {
        if (linked) fs.unlinkat(j.folder, archive.c_str(), 0);
        linked = false;
        return fail(moved());
    }
    if (fs.fsync(j.folder) != 0) return fail(cannot("cannot sync its folder"));
    if (!holds(fs, j.folder, j.name, old)) return fail(moved());
    if (fs.renameat(j.folder, temp.c_str(), j.folder, j.name.c_str()) != 0)
        return fail(cannot("cannot put its new file at its name"));
    fs.close(fd);
    if (fs.fsync(j.folder) != 0) return cannot("cannot sync its folder");
    if (!holds(fs, j.folder, archive, old)) return moved();
    if (fs.fchmod(j.fd, 0400) != 0 || fs.fsync(j.fd) != 0)
        return cannot("cannot make " + archive + " read-only");
    return "";
}

std::string lockarchive(const filecalls &fs, int folder, const std::string &name, const continuation &from) {
    int fd = fs.openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0)
        return errno == ENOENT ? ""
                               : "ovenlark: cannot open the archive " + name + ": " + std::strerror(errno);
    struct stat st;
    std::vector<std::string> fields;
    chainlink last;
    std::string complaint;
    if (fs.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0400 &&
        lastwholerow(fs, fd, fields) && linkof(fields, last) && from.chained && last.seq == from.seq &&
        from.hex == last.chain && (fs.fchmod(fd, 0400) != 0 || fs.fsync(fd) != 0))
        complaint = "ovenlark: cannot make the archive " + name + " read-only: " + std::strerror(errno);
    fs.close(fd);
    return complaint;
}

}  // namespace ovenlark
