#include "journal/writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "console/sha256.h"
#include "console/terminal.h"
#include "journal/reader.h"
#include "journal/values.h"

namespace ovenlark {

namespace {

long long nowms() {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Appends the digits of v, at least width of them.
char *digits(char *out, long long v, int width) {
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n < width) tmp[n++] = '0';
    while (n > 0) *out++ = tmp[--n];
    return out;
}

// Counts a failure and tells it, but only the first while rows are held:
// a full disk would otherwise fill the held lines with one per sale.
void complain(journal &j, const char *what, int error) {
    ++j.failures;
    if (!j.holding) warn("ovenlark: journal " + j.path + ": " + what + ": " + std::strerror(error));
}

std::string cannot(const char *what, const std::string &path) {
    return "ovenlark: cannot " + std::string(what) + " the journal " + path + ": " + std::strerror(errno);
}

// Signals wait while the journal's state and the file disagree (a row
// written whose link is not yet the head, a descriptor being swapped), so
// that the signal path's end row always links to the row before it.
struct signalsheld {
    sigset_t before;
    signalsheld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
    }
    ~signalsheld() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    signalsheld(const signalsheld &) = delete;
    signalsheld &operator=(const signalsheld &) = delete;
};

// The last name of the path, the one its folder holds.
std::string lastname(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// Opens a folder for the steps taken in it: for reading, so that it can be
// synced, or where its reading is not allowed, only as a place to work from.
int openfolder(const filecalls &fs, int at, const char *name) {
    int fd = fs.openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0 && errno == EACCES) fd = fs.openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    return fd;
}

// Closes the descriptor, keeping errno.
void closekeeping(const filecalls &fs, int fd) {
    int error = errno;
    fs.close(fd);
    errno = error;
}

// Opens the folder that holds the path's file, one folder at a time from
// the first, so that every later step works from its descriptor. With make,
// a missing folder is made (0700) and synced in its parent, top down, so
// that no row shown as done can lose its folder to a power cut. Returns the
// descriptor, or -1 with errno set and the complaint's verb in what.
int openplace(const filecalls &fs, const std::string &path, bool make, const char *&what) {
    std::string folder = folderof(path);
    what = "open";
    int fd = openfolder(fs, AT_FDCWD, folder[0] == '/' ? "/" : ".");
    for (std::size_t at = 0; fd >= 0 && at < folder.size();) {
        std::size_t end = folder.find('/', at);
        if (end == std::string::npos) end = folder.size();
        std::string part = folder.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (make && fs.mkdirat(fd, part.c_str(), 0700) == 0 && fs.fsync(fd) != 0) {
            what = "sync";
            closekeeping(fs, fd);
            return -1;
        }
        int next = openfolder(fs, fd, part.c_str());
        closekeeping(fs, fd);
        fd = next;
    }
    return fd;
}

// Whether the name in the folder holds the file st describes, itself and
// not a link to it unless follow: the check made again right before a step
// that acts on the name.
bool holdsfile(const filecalls &fs, int folder, const std::string &name, const struct stat &st, bool follow) {
    struct stat now;
    if (fs.fstatat(folder, name.c_str(), &now, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISREG(now.st_mode) && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// The run lock: one running till per journal, never waited for. Returns
// the complaint, or empty.
std::string runlock(const filecalls &fs, int fd, const std::string &path, bool *held = nullptr) {
    int r;
    while ((r = fs.flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (r == 0) return "";
    if (held) *held = errno == EWOULDBLOCK;
    if (errno == EWOULDBLOCK)
        return "ovenlark: the journal " + path +
               " is in use by another till; each till needs its own journal";
    return cannot("lock", path);
}

// Makes a journal whole in the folder and puts it at the name: the header
// goes to a new file beside it, is synced, and then takes the name, either
// only where nothing is (linkat) or, when was is given, over the file it
// describes (renameat, for a journal emptied or holding only a header's
// start), checked to be still there right before. A link at the name is
// never followed: it is refused, or replaced itself. So no crash leaves a
// torn header at the name, and no link leads the header into another file.
// Returns the descriptor, locked; -1 with the complaint (for the path) set;
// or -2 when another file took the name first.
int makewhole(const filecalls &fs, int folder, const std::string &name, const std::string &path,
              const struct stat *was, std::string &complaint) {
    unsigned char id[6] = {0};
    if (getrandom(id, sizeof id, 0) != sizeof id) {
        long long t = nowms() ^ static_cast<long long>(getpid());
        std::memcpy(id, &t, sizeof id);
    }
    char tag[16];
    std::snprintf(tag, sizeof tag, "%02x%02x%02x%02x%02x%02x", id[0], id[1], id[2], id[3], id[4], id[5]);
    std::string temp = "." + name + ".new" + tag;
    int fd = fs.openat(folder, temp.c_str(),
                       O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
        complaint = cannot("open", path);
        return -1;
    }
    auto fail = [&](const char *what) {
        complaint = cannot(what, path);
        fs.unlinkat(folder, temp.c_str(), 0);
        closekeeping(fs, fd);
        return -1;
    };
    constexpr std::string_view header = headerof(newestform);
    if (fs.flock(fd, LOCK_EX | LOCK_NB) != 0) return fail("lock");
    if (!writeall(fs, fd, header.data(), header.size())) return fail("write");
    if (fs.fsync(fd) != 0) return fail("sync");
    if (was) {
        if (!holdsfile(fs, folder, name, *was, false)) {
            fail("write");
            return -2;
        }
        if (fs.renameat(folder, temp.c_str(), folder, name.c_str()) != 0) return fail("write");
    } else {
        if (fs.linkat(folder, temp.c_str(), folder, name.c_str(), 0) != 0) {
            bool taken = errno == EEXIST;
            fail("write");
            return taken ? -2 : -1;
        }
        if (fs.unlinkat(folder, temp.c_str(), 0) != 0) {
            complaint = cannot("write", path);
            fs.close(fd);
            return -1;
        }
    }
    if (fs.fsync(folder) != 0) {
        complaint = cannot("sync", path);
        fs.close(fd);
        return -1;
    }
    return fd;
}

// Makes the journal at the path whole again over the file that was (its
// descriptor's), which holds only the start of a header: at the name
// itself, or through the user's own or root's links at the name they lead
// to, from that name's folder. Returns as makewhole does.
int remake(const filecalls &fs, const std::string &path, const struct stat &was, std::string &complaint) {
    bool link;
    std::string end;
    if (long long who = untrustedlink(fs, path, link, &end); who >= 0) {
        complaint = "ovenlark: the journal " + path + " is a link of user " + std::to_string(who) +
                    ", not yours or root's: remove it, or name the file itself";
        return -1;
    }
    const char *what;
    int folder = openplace(fs, end, false, what);
    if (folder < 0) {
        complaint = cannot(what, path);
        return -1;
    }
    int fd = makewhole(fs, folder, lastname(end), path, &was, complaint);
    fs.close(folder);
    return fd;
}

// What the file at the descriptor holds at its start.
enum class holding { journal, headerstart, other, unreadable };

// A file holds a journal when it starts with a whole header of either
// form. One that holds only the start of a header (empty, cut short, or
// with NULs after it, as a crash during an older version's first write
// can leave) is to be made whole.
holding holds(const filecalls &fs, int fd, journalform &form) {
    constexpr std::size_t most = longestheader;
    struct stat st;
    if (fs.fstat(fd, &st) != 0) return holding::unreadable;
    // One byte more, for a header that a spreadsheet ended with CR LF.
    std::size_t have =
        st.st_size < static_cast<off_t>(most + 1) ? static_cast<std::size_t>(st.st_size) : most + 1;
    char head[most + 1];
    if (have > 0 && fs.pread(fd, head, have, 0) != static_cast<ssize_t>(have)) return holding::unreadable;
    std::string_view start(head, have);
    for (journalform f : journalforms) {
        std::string_view header = headerof(f), line = header.substr(0, header.size() - 1);
        if (start.substr(0, header.size()) == header ||
            (start.substr(0, line.size()) == line && start.substr(line.size(), 2) == "\r\n")) {
            form = f;
            return holding::journal;
        }
    }
    if (static_cast<std::size_t>(st.st_size) > most) return holding::other;
    return onlyheaderstart(start) ? holding::headerstart : holding::other;
}

// The link of the file's last whole row: a row with its line end, or the
// last line when it lacks only that with every field present. A line cut
// anywhere else is outside the chain. Seq 0 when no row has a link.
chainlink lastlink(const filecalls &fs, int fd) {
    journalform form = journalform::chained;
    journalline l;
    // Whole by the readers' one rule, so that the next row links to the
    // row they count last.
    if (holds(fs, fd, form) != holding::journal || !chainedform(form) || !lastwholeline(fs, fd, form, l))
        return chainlink();
    return l.link;
}

// The file as the ownership rule judges it: for root's owner commands, any
// owner is as good as root, while others' write access still refuses it.
struct stat judged(const journal &j, struct stat st) {
    if (j.anyowner && geteuid() == 0) st.st_uid = 0;
    return st;
}

// What an owner's command says of a journal it will not write: none at the
// path, or one that only the till would make whole.
std::string notwritten(const journal &j, const std::string &why) {
    return "ovenlark: cannot " + std::string(j.ownercommand) + ": " + why;
}

// Opens the journal at its path, ready for rows and locked for the run:
// the descriptor, with its form and last link, or -1 with the complaint set.
// Each step works from the descriptor of the journal's folder, which an
// owner's command keeps for its check before the write.
int attach(journal &j, std::string &complaint, journalform &form, chainlink &head) {
    const filecalls &fs = *j.fs;
    const bool owner = j.ownercommand != nullptr;
    const std::string name = lastname(j.path);
    const char *verb;
    int folder = openplace(fs, j.path, !owner, verb);
    if (folder < 0) {
        complaint = owner ? notwritten(j, "no journal at " + j.path + ": " + std::strerror(errno))
                          : cannot(verb, j.path);
        return -1;
    }
    // The folder goes with the descriptor to an owner's command, and is
    // closed on every other way out.
    auto done = [&](int fd, bool link) {
        if (owner && fd >= 0) {
            if (j.folder >= 0) fs.close(j.folder);
            j.folder = folder;
            j.name = name;
            j.vialink = link;
        } else {
            closekeeping(fs, folder);
        }
        return fd;
    };
    // Another process may make, repair or replace the file meanwhile: each
    // turn judges the file that is at the path once it is locked.
    for (int turn = 0; turn < 8; ++turn) {
        // A link chooses the file the rows go to, so only the user's own
        // links, or root's, are followed: in a shared folder another user
        // could make one that points at a file of the user's.
        bool link;
        if (long long who = untrustedlink(fs, j.path, link); who >= 0) {
            complaint = "ovenlark: the journal " + j.path + " is a link of user " + std::to_string(who) +
                        ", not yours or root's: remove it, or name the file itself";
            return done(-1, false);
        }
        // A name that was no link when looked at is never followed as one:
        // a link put there since is refused, not followed.
        int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | (link ? 0 : O_NOFOLLOW);
        int fd = fs.openat(folder, name.c_str(), flags, 0);
        if (fd < 0 && errno == ENOENT && owner) {
            complaint = notwritten(j, "no journal at " + j.path + ": " + std::strerror(errno));
            return done(-1, false);
        }
        // A link that leads nowhere is not made a journal through.
        if (fd < 0 && errno == ENOENT && !link) {
            fd = makewhole(fs, folder, name, j.path, nullptr, complaint);
            if (fd == -2) continue;
            form = newestform;
            head = chainlink();
            return done(fd, false);
        }
        if (fd < 0) {
            complaint = cannot("open", j.path);
            return done(-1, false);
        }
        struct stat st;
        holding what = holding::unreadable;
        if (fs.fstat(fd, &st) != 0) {
            complaint = cannot("open", j.path);
        } else if (!S_ISREG(st.st_mode)) {
            complaint = "ovenlark: the journal " + j.path + " is not a regular file";
        } else if (std::string wrong = othercouldwrite(judged(j, st), j.path); !wrong.empty()) {
            // Its rows rebuild the catalogue and the takings at start-up,
            // and it receives the sales: another user's file would steer both.
            complaint = "ovenlark: the journal " + j.path + " " + wrong;
        } else if (complaint = runlock(fs, fd, j.path, &j.lost); complaint.empty()) {
            // Replaced before it was locked: judge the new one. A name that
            // cannot be looked at tells nothing.
            struct stat now;
            bool moved = fs.fstatat(folder, name.c_str(), &now, link ? 0 : AT_SYMLINK_NOFOLLOW) == 0
                             ? now.st_dev != st.st_dev || now.st_ino != st.st_ino
                             : errno == ENOENT;
            if (moved) {
                fs.close(fd);
                continue;
            }
            what = holds(fs, fd, form);
            if (what == holding::unreadable) complaint = cannot("read", j.path);
            if (what == holding::other)
                complaint = "ovenlark: the journal " + j.path +
                            " is not a journal: its first line is not the journal's header (move it away or "
                            "name another)";
        }
        if (what == holding::journal) {
            head = chainedform(form) ? lastlink(fs, fd) : chainlink();
            return done(fd, link);
        }
        if (what == holding::headerstart && owner) {
            complaint = notwritten(j, "the journal " + j.path +
                                          " is empty or holds only the start of its header; start the "
                                          "till on it to make it whole");
            fs.close(fd);
            return done(-1, false);
        }
        if (what == holding::headerstart) {
            int made = link ? remake(fs, j.path, st, complaint)
                            : makewhole(fs, folder, name, j.path, &st, complaint);
            fs.close(fd);
            if (made == -2) continue;
            form = newestform;
            head = chainlink();
            return done(made, false);
        }
        fs.close(fd);
        return done(-1, false);
    }
    errno = EAGAIN;
    complaint = cannot("open", j.path);
    return done(-1, false);
}

// Why a write stopped short: it tells no reason, so the file-size limit or
// else the usual one.
int shortreason(off_t reached) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(reached) >= limit.rlim_cur)
        return EFBIG;
    return ENOSPC;
}

// Seconds east of UTC at that moment: a row after a change to or from
// summer time carries the new offset.
long offsetat(long long unixms) {
    time_t when = static_cast<time_t>(unixms / 1000);
    struct tm tm;
    if (!localtime_r(&when, &tm)) return 0;
    return tm.tm_gmtoff;
}

std::string stamp(journal &j) {
    char time[32];
    long long now = nowms();
    long offset = offsetat(now);
    j.utcoffset = static_cast<sig_atomic_t>(offset);  // the freshest for the signal path
    isotime(time, now, offset);
    return time;
}

// What the signal path writes after its time, made ready for the form.
void readysignal(journal &j) {
    journalrow end;
    end.event = "end";
    end.note = "signal ";
    chainlink none, unused;
    std::string line = formatrow(j.form, "", j.run, end, none, unused);
    // Up to the note, which the handler ends with the signal's name; then
    // in the chained form the empty columns up to seq.
    std::size_t note = line.find("signal ") + 7;
    std::snprintf(j.signaltail, sizeof j.signaltail, "%s", line.substr(0, note).c_str());
    std::string rest = chainedform(j.form)
                           ? std::string(columnsof(j.form) - columnsof(journalform::old) + 1, ',')
                           : std::string();
    std::snprintf(j.signalrest, sizeof j.signalrest, "%s", rest.c_str());
}

// The lines chained on again after the link, for held rows whose file
// changed under them; last gets the final link. Lines made in the older
// form get the newer form's empty columns, since a file made again is
// always in the newer form. The older form itself has no chain to mend.
std::string rechain(const std::string &lines, journalform was, journalform form, chainlink &last) {
    if (!chainedform(form)) return lines;
    std::string out;
    for (std::size_t at = 0, nl; (nl = lines.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string row = lines.substr(at, nl - at);
        if (!chainedform(was)) {
            row += std::string(columnsof(form) - columnsof(was), ',') + ",";
        } else {
            std::size_t chainat = row.rfind(',');
            row.resize(row.rfind(',', chainat - 1) + 1);
            row += std::string(columnsof(form) - columnsof(was), ',');
        }
        ++last.seq;
        row += std::to_string(last.seq) + ",";
        char chain[65];
        chainof(last.chain, row.data(), row.size(), chain);
        std::memcpy(last.chain, chain, sizeof chain);
        out += row;
        out.append(chain, 64);
        out += '\n';
    }
    return out;
}

// Whether the held rows are written, in one write after a line end when the
// last line was torn (by a power cut). A write cut short is taken back to
// the size before it, so no fragment stays. Written, they count as not yet
// synced, and the file's size goes to size.
bool writeheld(journal &j, const struct stat &st, off_t &size) {
    const filecalls &fs = *j.fs;
    char last = '\n';
    if (st.st_size > 0 && fs.pread(j.fd, &last, 1, st.st_size - 1) != 1) {
        complain(j, "cannot read", errno);
        return false;
    }
    std::string ended = last != '\n' ? "\n" + j.held : std::string();
    const std::string &text = last != '\n' ? ended : j.held;
    ssize_t n;
    {
        signalsheld quiet;
        n = fs.write(j.fd, text.data(), text.size());
        if (n == static_cast<ssize_t>(text.size())) {
            j.head = j.heldhead;
            j.unsynced += j.held;
            j.unsyncedrows += j.heldrows;
            j.held.clear();
            j.heldrows = 0;
            size = st.st_size + n;
            return true;
        }
    }
    int error = n < 0 ? errno : shortreason(st.st_size + n);
    if (n > 0 && fs.ftruncate(j.fd, st.st_size) != 0) {
        complain(j, "cannot take back a part row", errno);
        // What stays is read by the torn-line rule, as the next start reads
        // it; the held rows follow its last whole row.
        if (chainedform(j.form)) {
            signalsheld quiet;
            j.head = lastlink(fs, j.fd);
            chainlink link = j.head;
            j.held = rechain(j.held, j.form, j.form, link);
            j.heldhead = link;
        }
    }
    complain(j, "cannot write", error);
    return false;
}

// After a failed sync no later one is trusted (a failed fdatasync may have
// dropped the pages it could not write): the file goes back to its size at
// the last good sync, and the rows written since are held again, ahead of
// the rest, with their seq and chain as made.
void cutback(journal &j) {
    int error = 0;
    {
        // No signal may see the file cut while its head is still the cut row's.
        signalsheld quiet;
        if (j.fs->ftruncate(j.fd, j.synced) != 0) {
            error = errno;
        } else {
            if (j.held.empty()) j.heldhead = j.head;
            j.held = j.unsynced + j.held;
            j.heldrows += j.unsyncedrows;
            j.head = j.syncedhead;
            j.unsynced.clear();
            j.unsyncedrows = 0;
        }
    }
    if (error) complain(j, "cannot cut it back to its last synced size", error);
}

// The time of the row at the place (from 0) among the lines from the
// byte given on, from its line.
std::string timeof(const std::string &lines, std::size_t at, long place) {
    for (long i = 0; i < place && at != std::string::npos; ++i) {
        at = lines.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? "" : lines.substr(at, 29);
}

// Writes the held rows and syncs them when sync is set or when some of
// them waited: those from place skip on, waited of them (the rest are a
// new file's start row, first, and this call's rows, last). A till keeps
// them when that fails, and says once that it does; an owner's command,
// whose failure is its answer, lets them go. Returns whether all are on
// disk as asked.
bool flush(journal &j, const struct stat &st, bool sync, long skip, long waited) {
    const filecalls &fs = *j.fs;
    if (j.synced < 0) {
        j.synced = st.st_size;
        j.syncedhead = j.head;
    }
    std::size_t bytes = j.held.size();
    off_t size = 0;
    bool ok = writeheld(j, st, size);
    // The rows that waited, now at the end of those written since the sync.
    std::string from, to;
    if (ok && waited > 0) {
        from = timeof(j.unsynced, j.unsynced.size() - bytes, skip);
        to = timeof(j.unsynced, j.unsynced.size() - bytes, skip + waited - 1);
    }
    if (ok && (sync || waited > 0 || j.holding)) {
        if (fs.fdatasync(j.fd) == 0) {
            j.synced = size;
            j.syncedhead = j.head;
            j.unsynced.clear();
            j.unsyncedrows = 0;
        } else {
            int error = errno;
            cutback(j);
            complain(j, "cannot sync", error);
            ok = false;
        }
    }
    if (j.ownercommand) {
        signalsheld quiet;
        j.held.clear();
        j.heldrows = 0;
        return ok;
    }
    if (!ok && !j.holding) {
        warn("ovenlark: the journal " + j.path +
             " cannot be written: its rows are kept in memory and written once it can be");
        j.holding = true;
    }
    if (ok && j.holding) {
        warn("ovenlark: the journal " + j.path + " is written again: the " + std::to_string(waited) +
             " row(s) kept in memory are in it");
        j.holding = false;
    }
    if (ok && waited > 0) {
        j.laterows += waited;
        if (j.latefrom.empty()) j.latefrom = from;
        j.lateto = to;
    }
    return ok;
}

// Whether a row of the event may be kept past the bound: the end row, so
// that a run's end is never the row that is lost.
bool pastbound(const std::vector<journalrow> &rows) { return rows.size() == 1 && rows[0].event == "end"; }

// The held rows as a new file takes them: after its start row, chained on
// from it, the rows written to the file that went left to it. Signals
// wait meanwhile (the caller's).
void startover(journal &j, journalform was, const std::vector<journalrow> &start, const struct stat &st) {
    j.synced = st.st_size;
    j.syncedhead = j.head;
    j.unsynced.clear();
    j.unsyncedrows = 0;
    chainlink link = j.head;
    std::string time = stamp(j), text;
    for (const journalrow &r : start) text += formatrow(j.form, time, j.run, r, link, link);
    text += rechain(j.held, was, j.form, link);
    j.held = text;
    j.heldrows += static_cast<long>(start.size());
    j.heldhead = link;
}

journalrow startrow(const journal &j, const std::string &continues) {
    journalrow r;
    r.event = "start";
    r.note = (j.version.empty() ? std::string(OVENLARK_VERSION) : j.version) + continues;
    return r;
}

std::string field(long long v) { return std::to_string(v); }

journalrow itemrow(const node *n) {
    journalrow r;
    r.event = "item";
    r.serial = field(n->serial);
    r.name = n->name;
    r.quantity = field(n->quantity);
    r.amount = pricetext(n->price);
    r.vat = vattext(n->vat);
    return r;
}

// The rows that begin a file following an earlier one: its start row,
// which names what it continues, the carry row and the catalogue's items.
std::vector<journalrow> carryrows(const journal &j, const carryfigures &c, const catalogue &cat) {
    std::vector<journalrow> rows{startrow(j, "; continues " + continuestext(c.from))};
    journalrow r;
    r.event = "carry";
    r.continues = continuestext(c.from);
    r.z = field(c.z);
    r.grandtotal = centstext(c.grandtotal);
    r.receipt = field(c.receipt);
    r.net = centstext(c.net);
    r.netcash = centstext(c.netcash);
    r.netcard = centstext(c.netcard);
    r.voids = field(c.voids);
    r.voidsum = centstext(c.voidsum);
    r.sales = field(c.sales);
    r.taxes = taxestext(c.taxes);
    r.amount = centstext(c.daytakings);
    r.order = field(c.dayorders);
    r.note = c.lost;
    rows.push_back(std::move(r));
    for (const node *n = cat.list; n; n = n->next) rows.push_back(itemrow(n));
    return rows;
}

// The rows the till has made and not yet written: the held ones, read
// back from their lines, then those being written.
std::vector<journalrow> pendingrows(const journal &j, const std::vector<journalrow> &rows) {
    std::vector<journalrow> pending;
    std::vector<std::string> fields;
    for (std::size_t at = 0, nl; (nl = j.held.find('\n', at)) != std::string::npos; at = nl + 1) {
        if (!splitrow(j.held.substr(at, nl - at), fields, j.form)) continue;
        journalrow r;
        for (std::size_t i = 0; i < columnsof(j.form); ++i) r.*journalcolumns[i].field = fields[2 + i];
        pending.push_back(std::move(r));
    }
    pending.insert(pending.end(), rows.begin(), rows.end());
    return pending;
}

// Takes the new descriptor, its form and link, for the rows and the signal
// path alike.
void takefile(journal &j, int fd, journalform form, const chainlink &head) {
    signalsheld quiet;
    int old = j.fd;
    j.fd = fd;
    j.form = form;
    j.head = head;
    readysignal(j);
    if (old >= 0) j.fs->close(old);
}

// Whether the journal that took the path of the one the till wrote may take
// its rows: one with no rows yet (made again here, or by a rotation), or
// one whose last row is this till's last (a copy of its own put back). Any
// other is another till's or another day's, and its day would mix with ours.
bool ownfile(const filecalls &fs, int fd, const journal &j, journalform form, const chainlink &head) {
    struct stat st;
    if (fs.fstat(fd, &st) != 0) return false;
    if (st.st_size <= static_cast<off_t>(headerof(form).size())) return true;
    return chainedform(form) && chainedform(j.form) && head.seq > 0 && head.seq == j.head.seq &&
           std::strcmp(head.chain, j.head.chain) == 0;
}

// An owner's command's check, made at the open, made again right before
// its row, on the folder's descriptor it kept: the name still holds the
// file it opened and locked, a regular file, still a journal's length and
// one nobody else could write. It never makes a journal again. The file's
// size, for the row, goes to st.
bool stillopened(journal &j, struct stat &st) {
    const filecalls &fs = *j.fs;
    std::string wrong;
    if (fs.fstat(j.fd, &st) != 0) {
        complain(j, "cannot look at it", errno);
        return false;
    }
    if (st.st_nlink == 0 || !holdsfile(fs, j.folder, j.name, st, j.vialink))
        wrong = "was deleted or replaced since it was opened; nothing was written";
    else if (std::string others = othercouldwrite(judged(j, st), j.path); !others.empty())
        wrong = others;
    else if (st.st_size < static_cast<off_t>(headerof(j.form).size()))
        wrong = "was emptied or cut short since it was opened; nothing was written";
    if (wrong.empty()) return true;
    ++j.failures;
    warn("ovenlark: the journal " + j.path + " " + wrong);
    return false;
}

// Whether the open journal is still the one at its path and a journal. One
// that was deleted or replaced is made again, as at start; one emptied or
// cut short below its header is replaced by a whole one, from its folder's
// descriptor, only while the name still holds the open file. Either then
// gets a start row for this run, which names the chain it continues. The
// file's size, for the next row, goes to st.
bool stillthere(journal &j, struct stat &st, const std::vector<journalrow> &rows) {
    if (j.ownercommand) return stillopened(j, st);
    const filecalls &fs = *j.fs;
    struct stat named;
    if (fs.fstat(j.fd, &st) != 0) {
        complain(j, "cannot look at it", errno);
        return false;
    }
    bool gone = st.st_nlink == 0;
    if (!gone && fs.stat(j.path.c_str(), &named) == 0) {
        gone = named.st_dev != st.st_dev || named.st_ino != st.st_ino;
    } else if (!gone) {
        // A path that cannot be looked at (its folder made private, say)
        // is no sign of a new file: keep writing to the open one.
        gone = errno == ENOENT || errno == ENOTDIR;
    }
    bool emptied = !gone && st.st_size < static_cast<off_t>(headerof(j.form).size());
    if (!gone && !emptied) return true;
    warn("ovenlark: journal " + j.path +
         (emptied ? ": emptied or cut short while the till ran; making it again"
                  : ": deleted or replaced while the till ran; making it again"));
    std::string continues;
    if (chainedform(j.form) && j.head.seq > 0)
        continues = "; continues " + std::to_string(j.head.seq) + ":" + j.head.chain;
    std::string complaint;
    journalform form = newestform;
    chainlink head;
    int fd = emptied ? remake(fs, j.path, st, complaint) : -2;
    // Another file took the name meanwhile: judged as at start.
    if (fd == -2) {
        emptied = false;
        fd = attach(j, complaint, form, head);
    }
    if (fd >= 0 && !emptied && !ownfile(fs, fd, j, form, head)) {
        fs.close(fd);
        fd = -1;
        j.lost = true;
        complaint = "ovenlark: journal " + j.path + ": another journal took its place";
    }
    if (fd < 0) {
        ++j.failures;
        warn(complaint);
        if (j.lost)
            warn("ovenlark: this till's rows are no longer written: restart it on a journal of its own");
        return false;
    }
    // A file with no rows yet carries on the earlier one: the till's
    // figures for it, read before signals wait, since its replay takes time.
    carryfigures carry;
    const catalogue *cat = nullptr;
    struct stat made;
    bool carried = j.carrier && fs.fstat(fd, &made) == 0 &&
                   made.st_size <= static_cast<off_t>(headerof(form).size()) && form == newestform &&
                   j.carrier(j.fd, j.form, emptied, pendingrows(j, rows), carry, cat) && cat;
    if (carried) {
        carry.from = continuesfrom(fs, j.fd, j.form, j.head);
        // The chain goes on from the earlier file's last row; after a file
        // of the oldest form, which has none, from zeros.
        if (chainedform(j.form)) head = j.head;
    }
    // No signal may see the new file before the held rows follow its start.
    signalsheld quiet;
    journalform was = j.form;
    takefile(j, fd, form, head);
    if (fs.fstat(j.fd, &st) != 0) {
        complain(j, "cannot look at it", errno);
        return false;
    }
    // The start row is written with the row that follows, in one write.
    startover(j, was, carried ? carryrows(j, carry, *cat) : std::vector<journalrow>{startrow(j, continues)},
              st);
    return true;
}

// Writes the rows in one write, their time taken there, after any held
// ones; then, when sync is set, makes them stay before the caller says they
// were done. Rows that cannot be written are held (up to mostheld), in
// order, chained on from the last: the customer has paid. No rows at all
// tries the held ones again.
bool writerows(journal &j, const std::vector<journalrow> &rows, bool sync) {
    if (j.fd < 0) return true;
    if (j.lost) {
        ++j.failures;
        return false;
    }
    if (rows.empty() && j.held.empty()) return true;
    struct stat st;
    long waited = j.heldrows;
    bool there = stillthere(j, st, rows);
    if (j.lost) return false;
    long started = j.heldrows - waited;
    // A carry, its start row and items are synced with what follows them.
    if (started > 1) sync = true;
    if (!rows.empty()) {
        if (j.heldrows >= mostheld && !pastbound(rows)) {
            // Sales wait for room (journalhasroom); what else comes is lost, and counted.
            ++j.failures;
            return false;
        }
        chainlink link = j.held.empty() ? j.head : j.heldhead;
        std::string time = stamp(j), text;
        j.lasttime = time;
        for (const journalrow &r : rows) text += formatrow(j.form, time, j.run, r, link, link);
        signalsheld quiet;
        j.held += text;
        j.heldrows += static_cast<long>(rows.size());
        j.heldhead = link;
    }
    if (!there) {
        if (j.ownercommand) {
            signalsheld quiet;
            j.held.clear();
            j.heldrows = 0;
        } else if (!j.holding) {
            warn("ovenlark: the journal " + j.path +
                 " cannot be written: its rows are kept in memory and written once it can be");
            j.holding = true;
        }
        return false;
    }
    return flush(j, st, sync, started, waited);
}

bool writerow(journal &j, const journalrow &r, bool sync) { return writerows(j, {r}, sync); }

// The opposite of a figure as text: "240.46" and "-240.46" swap.
std::string negated(const std::string &text) {
    if (!text.empty() && text[0] == '-') return text.substr(1);
    return "-" + text;
}

journal *onsignal = nullptr;

// Copies the text without its NUL; returns the end.
char *copy(char *out, const char *text) {
    std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

// Notes the end in the journal as a signal ends the program: only
// async-signal-safe work, on what was made ready before. The till alone
// writes the file, so no lock is needed; the row links to the head, which
// signals never see half made.
// The journal the till's descriptor holds was deleted while it ran: its
// bytes, which the descriptor still reads, go to a new file at its name
// (never over one that took the name), with its mode, so that the next
// start finds every row. Only calls a signal handler may make; the copy is
// bounded by the file's size. The descriptor to end in, or fd as it was.
// The link before a file's first row, made before any signal comes.
const chainlink nolink;

// Cents as the journal writes money, "-240.46"; safe in a signal handler.
char *centsout(char *out, long long cents) {
    if (cents < 0) {
        *out++ = '-';
        cents = -cents;
    }
    out = digits(out, cents / 100, 1);
    *out++ = '.';
    return digits(out, cents % 100, 2);
}

// The carry row of a journal emptied under a signal, after the time: what
// the till started from (its Z number, grand total and last receipt), the
// rest of the period named lost, continuing the last row it wrote. Up to
// seq; safe in a signal handler. The newest form's columns, in order.
char *emptiedcarry(char *p, const journal &j) {
    p = copy(p, ",");
    p = copy(p, j.run);
    p = copy(p,
             ",carry,,,,0.00,,,,the journal was emptied while the till ran; this period's rows before it are "
             "lost,0,,");
    p = digits(p, j.signalz, 1);
    p = copy(p, ",0.00,0.00,0.00,0,0.00,,,,,");
    p = centsout(p, j.signalgrandtotal);
    *p++ = ',';
    p = digits(p, j.signalreceipt, 1);
    p = copy(p, ",,0,,");
    p = digits(p, j.head.seq, 1);
    *p++ = ':';
    p = copy(p, j.head.chain);
    return copy(p, ",,,");
}

// Copies the file at fd, from its start, to the descriptor to; false when
// a read or a write fails.
bool copyall(const filecalls &fs, int fd, int to) {
    char buf[8192];
    for (off_t at = 0;;) {
        ssize_t n = fs.pread(fd, buf, sizeof buf, at);
        if (n == 0) return true;
        if (n < 0 || fs.write(to, buf, static_cast<std::size_t>(n)) != n) return false;
        at += n;
    }
}

// The carry's link, for the end row after it; only the signal path writes it.
chainlink carrylink;

int restoredeleted(journal &j, int fd, const struct stat &st) {
    const filecalls &fs = *j.fs;
    if (j.ownercommand || j.path.empty()) return fd;
    // Deleted, or moved away: nothing is at the name now.
    struct stat named;
    bool gone = st.st_nlink == 0 || (fs.stat(j.path.c_str(), &named) != 0 && errno == ENOENT);
    if (!gone) return fd;
    int to = fs.open(j.path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                     st.st_mode & 0644);
    if (to < 0) {
        // Another file took the name: the rows go to standard error, as
        // rows the journal cannot take do, rather than with the process.
        if (st.st_nlink == 0) {
            const char line[] = "ovenlark: the journal was deleted and its name taken: its rows follow\n";
            fs.write(2, line, sizeof line - 1);
            copyall(fs, fd, 2);
        }
        return fd;
    }
    if (copyall(fs, fd, to)) return to;
    // Half a copy is no journal: the name is given up again.
    fs.close(to);
    fs.unlink(j.path.c_str());
    return fd;
}

void signalend(int sig) {
    journal *j = onsignal;
    if (!j || j->fd < 0) return;
    int error = errno;
    const filecalls &fs = *j->fs;
    int fd = j->fd;
    struct stat st;
    if (fs.fstat(fd, &st) == 0) fd = restoredeleted(*j, fd, st);
    char last = '\n';
    if (fs.fstat(fd, &st) == 0 && (st.st_size == 0 || fs.pread(fd, &last, 1, st.st_size - 1) == 1)) {
        const chainlink *prev = &j->head;
        bool keepheld = true;
        // Emptied while the till ran: the end row gets a header before it,
        // and chains from nothing, so that the next start can read it.
        std::string_view header = headerof(j->form);
        if (st.st_size < static_cast<off_t>(header.size()) && !j->ownercommand) {
            if (st.st_size > 0) fs.ftruncate(fd, 0);
            if (fs.write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
                errno = error;
                return;
            }
            st.st_size = static_cast<off_t>(header.size());
            last = '\n';
            prev = &nolink;
            keepheld = false;  // they chain on from rows that are gone
            // The newest form carries on: a carry row of what the till
            // started from, chained on from the last row it wrote.
            if (j->form == newestform && j->signalz >= 0 && j->head.seq > 0) {
                // A start row that names the row it continues, then the carry.
                char rows[1024];
                char *c = rows;
                chainlink at = j->head;
                for (int row = 0; row < 2; ++row) {
                    char *begin = c;
                    isotime(c, nowms(), j->utcoffset);
                    c += std::strlen(c);
                    if (row == 0) {
                        c = copy(c, ",");
                        c = copy(c, j->run);
                        c = copy(c, ",start,,,,,,,," OVENLARK_VERSION "; continues ");
                        c = digits(c, j->head.seq, 1);
                        *c++ = ':';
                        c = copy(c, j->head.chain);
                        for (std::size_t k = columnsof(newestform) - columnsof(journalform::old) + 1; k > 0;
                             --k)
                            *c++ = ',';
                    } else {
                        c = emptiedcarry(c, *j);
                    }
                    c = digits(c, at.seq + 1, 1);
                    *c++ = ',';
                    chainof(at.chain, begin, static_cast<std::size_t>(c - begin), c);
                    std::memcpy(at.chain, c, 64);
                    at.seq += 1;
                    c += 64;
                    *c++ = '\n';
                }
                if (fs.write(fd, rows, static_cast<std::size_t>(c - rows)) == c - rows) {
                    st.st_size += c - rows;
                    carrylink = at;
                    prev = &carrylink;
                }
            }
        }
        off_t base = st.st_size;
        // The held rows, as they stand, in one write; where that fails
        // they are taken back and the end row links to the file's last row.
        if (std::size_t held = keepheld ? j->held.size() : 0; held > 0) {
            bool ended = last == '\n' || fs.write(fd, "\n", 1) == 1;
            if (ended && fs.write(fd, j->held.data(), held) == static_cast<ssize_t>(held)) {
                prev = &j->heldhead;
                base += static_cast<off_t>(held) + (last != '\n');
                last = '\n';
            } else {
                fs.ftruncate(fd, st.st_size);
            }
        }
        char line[320];
        char *p = line;
        if (last != '\n') *p++ = '\n';
        char *row = p;
        isotime(p, nowms(), j->utcoffset);
        p = copy(p + std::strlen(p), j->signaltail);
        p = copy(p, signame(sig));
        p = copy(p, j->signalrest);
        if (chainedform(j->form)) {
            p = digits(p, prev->seq + 1, 1);
            *p++ = ',';
            chainof(prev->chain, row, static_cast<std::size_t>(p - row), p);
            p += 64;
        }
        *p++ = '\n';
        ssize_t size = p - line;
        ssize_t n = fs.write(fd, line, static_cast<std::size_t>(size));
        if (n == size)
            fs.fdatasync(fd);
        else if (n > 0)
            fs.ftruncate(fd, base);
    }
    errno = error;
}

}  // namespace

std::string lastfour(int cardno) {
    std::string d = std::to_string(cardno < 0 ? -static_cast<long long>(cardno) : cardno);
    return d.size() > 4 ? d.substr(d.size() - 4) : d;
}

void isotime(char *out, long long unixms, long utcoffset) {
    long long local = unixms + utcoffset * 1000LL;
    long long ms = ((local % 1000) + 1000) % 1000;
    long long secs = (local - ms) / 1000;
    long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    long long rest = secs - days * 86400;
    // Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm).
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char *p = out;
    p = digits(p, y, 4);
    *p++ = '-';
    p = digits(p, m, 2);
    *p++ = '-';
    p = digits(p, d, 2);
    *p++ = 'T';
    p = digits(p, rest / 3600, 2);
    *p++ = ':';
    p = digits(p, rest / 60 % 60, 2);
    *p++ = ':';
    p = digits(p, rest % 60, 2);
    *p++ = '.';
    p = digits(p, ms, 3);
    long off = utcoffset < 0 ? -utcoffset : utcoffset;
    *p++ = utcoffset < 0 ? '-' : '+';
    p = digits(p, off / 3600, 2);
    *p++ = ':';
    p = digits(p, off / 60 % 60, 2);
    *p = '\0';
}

std::string openjournal(journal &j, const std::string &path) {
    // A file-size limit below the journal's size must fail its writes, with
    // a reason told, rather than kill the till.
    signal(SIGXFSZ, SIG_IGN);
    j.path = path;
    j.lost = false;
    std::string complaint;
    journalform form = newestform;
    chainlink head;
    int fd = attach(j, complaint, form, head);
    if (fd < 0) return complaint;
    unsigned char id[8];
    if (getrandom(id, sizeof id, 0) != sizeof id) {
        long long t = nowms() ^ (static_cast<long long>(getpid()) << 40);
        std::memcpy(id, &t, sizeof id);
    }
    for (int i = 0; i < 8; ++i) std::snprintf(j.run + 2 * i, 3, "%02x", id[i]);
    j.utcoffset = static_cast<sig_atomic_t>(offsetat(nowms()));
    takefile(j, fd, form, head);
    return "";
}

journal::~journal() { closejournal(*this); }

void closejournal(journal &j) {
    if (onsignal == &j) onsignal = nullptr;
    if (j.fd >= 0) j.fs->close(j.fd);
    j.fd = -1;
    if (j.folder >= 0) j.fs->close(j.folder);
    j.folder = -1;
}

bool journalstart(journal &j, const char *version) {
    j.version = version;
    return writerow(j, startrow(j, ""), false);
}

static journalrow salerow(int serial, const char *name, int quantity, const std::string &amount,
                          const std::optional<std::string> &card, int stock) {
    journalrow r;
    r.event = "sale";
    r.serial = field(serial);
    r.name = name;
    r.quantity = field(quantity);
    r.amount = amount;
    r.payment = card ? "card" : "cash";
    r.card = card.value_or("");
    r.stock = field(stock);
    return r;
}

bool journalsale(journal &j, int serial, const char *name, int quantity, const std::string &amount,
                 const std::optional<std::string> &card, int stock) {
    return writerow(j, salerow(serial, name, quantity, amount, card, stock), true);
}

bool journaladd(journal &j, int serial, const char *name, int quantity, float price) {
    journalrow r;
    r.event = "add";
    r.serial = field(serial);
    r.name = name;
    r.quantity = field(quantity);
    r.amount = pricetext(price);
    return writerow(j, r, true);
}

bool journaldelete(journal &j, int serial, const char *name) {
    journalrow r;
    r.event = "delete";
    r.serial = field(serial);
    r.name = name;
    return writerow(j, r, true);
}

bool journalbackup(journal &j, const std::string &total, const std::string &note) {
    journalrow r;
    r.event = "backup";
    r.amount = total;
    r.note = note;
    return writerow(j, r, false);
}

bool journalend(journal &j, const std::string &note) {
    // The held rows first, so that the note can count them as written late.
    writerows(j, {}, true);
    journalrow r;
    r.event = "end";
    r.note = note;
    if (j.failures > 0) r.note += "; " + std::to_string(j.failures) + " journal write(s) failed";
    if (j.laterows > 0)
        r.note += "; " + std::to_string(j.laterows) + " row(s) written late, made " +
                  j.latefrom.substr(11, 8) + " to " + j.lateto.substr(11, 8);
    return writerow(j, r, true);
}

bool journalitems(journal &j, const catalogue &cat) {
    std::vector<journalrow> rows;
    for (const node *n = cat.list; n; n = n->next) rows.push_back(itemrow(n));
    if (rows.empty()) return true;
    return writerows(j, rows, true);
}

bool journallogin(journal &j, bool ok) {
    journalrow r;
    r.event = ok ? "login" : "wrongpassword";
    return writerow(j, r, false);
}

// A void or a close needs the new columns: an older journal has none for
// them, so it is refused rather than written half.
static bool chainedonly(journal &j, const char *what) {
    if (j.fd < 0 || chainedform(j.form)) return true;
    ++j.failures;
    warn("ovenlark: the journal " + j.path + " was made by an older version; start a new journal to " + what);
    return false;
}

static journalrow voidrow(const voidentry &v) {
    journalrow r;
    r.event = "void";
    r.order = field(v.order);
    r.serial = field(v.serial);
    r.name = v.name;
    r.quantity = field(-static_cast<long long>(v.quantity));
    r.amount = negated(v.amount);
    r.payment = v.card ? "card" : "cash";
    r.card = v.card ? v.lastfour : "";
    r.stock = v.stock ? field(*v.stock) : "";
    r.note = v.reason;
    r.receipt = v.receipt > 0 ? field(v.receipt) : "";
    return r;
}

bool journalvoid(journal &j, const voidentry &v) {
    if (!chainedonly(j, "void")) return false;
    if (v.receipt > 0 && !newestonly(j, "void a receipt")) return false;
    return writerow(j, voidrow(v), true);
}

bool journalvoids(journal &j, const std::vector<voidentry> &voids) {
    if (!newestonly(j, "void a receipt")) return false;
    std::vector<journalrow> rows;
    for (const voidentry &v : voids) rows.push_back(voidrow(v));
    return writerows(j, rows, true);
}

// The figures a close and an X both write: the Z number, the period's
// sums, the opening float and the cash expected.
static journalrow figuresrow(const char *event, const zfigures &z) {
    journalrow r;
    r.event = event;
    r.z = field(z.z);
    r.net = centstext(z.net);
    r.netcash = centstext(z.netcash);
    r.netcard = centstext(z.netcard);
    r.voids = field(z.voids);
    r.voidsum = centstext(z.voidsum);
    r.openingfloat = centstext(z.openingfloat);
    r.expected = centstext(z.expected);
    return r;
}

bool journalclose(journal &j, zfigures &z) {
    if (!chainedonly(j, "close")) return false;
    journalrow r = figuresrow("close", z);
    r.counted = centstext(z.counted);
    r.difference = centstext(z.difference);
    r.grandtotal = centstext(z.grandtotal);
    if (j.form == newestform) r.taxes = taxestext(z.taxes);
    if (z.rotates) r.note = "rotate";
    if (!writerow(j, r, true)) return false;
    z.seq = j.head.seq;
    z.chain = j.head.chain;
    z.time = j.lasttime;
    return true;
}

void journalonsignal(journal *j) {
    onsignal = j;
    setfatalhook(signalend);
}

bool newestonly(journal &j, const char *what) {
    if (j.fd < 0 || j.form == newestform) return true;
    ++j.failures;
    warn("ovenlark: the journal " + j.path + " was made by an older version; rotate it (ovenlark --close " +
         "--rotate) to " + what);
    return false;
}

continuation continuesfrom(const filecalls &fs, int fd, journalform form, const chainlink &head) {
    continuation c;
    c.chained = chainedform(form);
    if (c.chained) {
        c.seq = head.seq;
        c.hex = head.chain;
        return c;
    }
    sha256state h;
    sha256init(h);
    char buf[65536];
    off_t at = 0;
    for (ssize_t n; (n = fs.pread(fd, buf, sizeof buf, at)) > 0; at += n) {
        sha256update(h, buf, static_cast<std::size_t>(n));
        c.lines += std::count(buf, buf + n, '\n');
    }
    char hex[65];
    sha256hex(h, hex);
    c.hex = hex;
    return c;
}

bool journalcarry(journal &j, const carryfigures &c, const catalogue &cat) {
    if (!newestonly(j, "carry on an earlier journal")) return false;
    return writerows(j, carryrows(j, c, cat), true);
}

bool journalpayment(journal &j, const receiptpayment &p) {
    if (!newestonly(j, "number receipts")) return false;
    std::vector<journalrow> rows;
    const std::string receipt = field(p.receipt);
    for (const saleline &l : p.lines) {
        journalrow r = salerow(l.serial, l.name.c_str(), l.quantity, l.amount, p.card, l.stock);
        r.receipt = receipt;
        rows.push_back(std::move(r));
    }
    journalrow r;
    r.event = "payment";
    r.receipt = receipt;
    r.amount = p.total;
    r.payment = p.card ? "card" : "cash";
    r.card = p.card.value_or("");
    r.given = p.given;
    r.sales = field(static_cast<long long>(p.lines.size()));
    rows.push_back(std::move(r));
    return writerows(j, rows, true);
}

bool journalcopy(journal &j, long long receipt) {
    if (!newestonly(j, "print a copy")) return false;
    journalrow r;
    r.event = "copy";
    r.receipt = field(receipt);
    return writerow(j, r, false);
}

bool journalprintfail(journal &j, long long receipt, const std::string &why) {
    if (!newestonly(j, "number receipts")) return false;
    journalrow r;
    r.event = "printfail";
    r.receipt = field(receipt);
    r.note = why;
    return writerow(j, r, false);
}

bool journalprice(journal &j, const pricechange &c) {
    if (!newestonly(j, "change a price")) return false;
    journalrow r;
    r.event = "price";
    r.serial = field(c.serial);
    r.name = c.name;
    r.amount = pricetext(c.newprice);
    r.oldamount = pricetext(c.oldprice);
    r.vat = vattext(c.newvat);
    r.oldvat = vattext(c.oldvat);
    return writerow(j, r, true);
}

bool journalx(journal &j, const zfigures &x) {
    if (!newestonly(j, "journal an X")) return false;
    journalrow r = figuresrow("x", x);
    r.taxes = taxestext(x.taxes);
    return writerow(j, r, false);
}

bool journalhasroom(journal &j) {
    if (j.heldrows >= mostheld) writerows(j, {}, true);
    return j.heldrows < mostheld;
}

long journalleftover(journal &j, int fd) {
    if (j.heldrows == 0) return 0;
    std::string line = "ovenlark: the journal " + j.path + " could not take its last " +
                       std::to_string(j.heldrows) + " row(s); they follow, in its form\n";
    writeall(systemfiles(), fd, line.data(), line.size());
    writeall(systemfiles(), fd, j.held.data(), j.held.size());
    return j.heldrows;
}

}  // namespace ovenlark
