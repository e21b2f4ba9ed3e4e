#include "journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "terminal.h"

namespace ovenlark {

namespace {

// Creates the missing folders of the path, each 0700.
void makefolders(const filecalls &fs, const std::string &path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        fs.mkdir(path.substr(0, at).c_str(), 0700);
}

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

void complain(journal &j, const char *what, int error) {
    ++j.failures;
    warn("ovenlark: journal " + j.path + ": " + what + ": " + std::strerror(error));
}

// Opens the path, creating the file when it is not there; -1 with errno set.
int openpath(const filecalls &fs, const std::string &path, bool link) {
    // A name that was no link when looked at is never followed as one: a
    // link put there since is refused, not followed.
    int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | (link ? 0 : O_NOFOLLOW);
    int fd = fs.open(path.c_str(), flags, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = fs.open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST) fd = fs.open(path.c_str(), flags, 0);
    }
    return fd;
}

// Every till that shares the journal writes to it only under this lock.
bool lock(const filecalls &fs, int fd) {
    while (fs.flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

void unlock(const filecalls &fs, int fd) {
    int error = errno;
    fs.flock(fd, LOCK_UN);
    errno = error;
}

std::string cannot(const char *what, const std::string &path) {
    return "ovenlark: cannot " + std::string(what) + " the journal " + path + ": " + std::strerror(errno);
}

// Under the lock: the file starts with the whole header, or is made to. An
// empty file, or one that holds only the start of the header (a crash
// during its first write), is given the whole header. Anything else is not
// a journal and is left as it is. Returns the complaint, or empty.
std::string readyheader(const filecalls &fs, int fd, const std::string &path) {
    constexpr std::size_t size = sizeof journalheader - 1;
    struct stat st;
    if (fs.fstat(fd, &st) != 0) return cannot("open", path);
    std::size_t have = st.st_size < static_cast<off_t>(size) ? static_cast<std::size_t>(st.st_size) : size;
    char head[size];
    if (have > 0 && fs.pread(fd, head, have, 0) != static_cast<ssize_t>(have)) return cannot("read", path);
    if (std::memcmp(head, journalheader, have) != 0)
        return "ovenlark: the journal " + path +
               " is not a journal: its first line is not the journal's header (move it away or name another)";
    if (have == size) return "";
    if (fs.ftruncate(fd, 0) != 0) return cannot("write", path);
    if (!writeall(fs, fd, journalheader, size)) {
        std::string complaint = cannot("write", path);
        fs.ftruncate(fd, 0);  // a header cut short never stays
        return complaint;
    }
    if (fs.fsync(fd) != 0 || syncfolder(fs, folderof(path)) != 0) return cannot("sync", path);
    return "";
}

// Opens the journal at its path, ready for rows: the descriptor, or -1 with
// the complaint set.
int attach(journal &j, std::string &complaint) {
    const filecalls &fs = *j.fs;
    makefolders(fs, j.path);
    // A link chooses the file the rows go to, so only the user's own links,
    // or root's, are followed: in a shared folder another user could make
    // one that points at a file of the user's.
    struct stat name;
    bool link = fs.lstat(j.path.c_str(), &name) == 0 && S_ISLNK(name.st_mode);
    if (link && name.st_uid != geteuid() && name.st_uid != 0) {
        complaint = "ovenlark: the journal " + j.path + " is a link of user " + std::to_string(name.st_uid) +
                    ", not yours or root's: remove it, or name the file itself";
        return -1;
    }
    int fd = openpath(fs, j.path, link);
    if (fd < 0) {
        complaint = cannot("open", j.path);
        return -1;
    }
    struct stat st;
    if (fs.fstat(fd, &st) != 0) {
        complaint = cannot("open", j.path);
    } else if (!S_ISREG(st.st_mode)) {
        complaint = "ovenlark: the journal " + j.path + " is not a regular file";
    } else if (std::string wrong = othercouldwrite(st, j.path); !wrong.empty()) {
        // Its rows rebuild the catalogue and the takings at start-up, and it
        // receives the sales: another user's file would steer both.
        complaint = "ovenlark: the journal " + j.path + " " + wrong;
    } else if (!lock(fs, fd)) {
        complaint = cannot("lock", j.path);
    } else {
        complaint = readyheader(fs, fd, j.path);
        unlock(fs, fd);
    }
    if (complaint.empty()) return fd;
    fs.close(fd);
    return -1;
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

// Under the lock: the line in one write, after a line end when the last
// line was torn (by a power cut). A write cut short is taken back to the
// size before it, so no fragment stays, whichever till writes next.
bool appendlocked(journal &j, std::string line) {
    const filecalls &fs = *j.fs;
    struct stat st;
    if (fs.fstat(j.fd, &st) != 0) {
        complain(j, "cannot look at it", errno);
        return false;
    }
    char last = '\n';
    if (st.st_size > 0 && fs.pread(j.fd, &last, 1, st.st_size - 1) != 1) {
        complain(j, "cannot read", errno);
        return false;
    }
    if (last != '\n') line.insert(0, 1, '\n');
    ssize_t n = fs.write(j.fd, line.data(), line.size());
    if (n == static_cast<ssize_t>(line.size())) return true;
    int error = n < 0 ? errno : shortreason(st.st_size + n);
    if (n > 0 && fs.ftruncate(j.fd, st.st_size) != 0) complain(j, "cannot take back a part row", errno);
    complain(j, "cannot write", error);
    return false;
}

// Seconds east of UTC at that moment: a row after a change to or from
// summer time carries the new offset.
long offsetat(long long unixms) {
    time_t when = static_cast<time_t>(unixms / 1000);
    struct tm tm;
    if (!localtime_r(&when, &tm)) return 0;
    return tm.tm_gmtoff;
}

// The whole row: its time, then the rest.
std::string row(journal &j, const journalrow &r) {
    char time[32];
    long long now = nowms();
    long offset = offsetat(now);
    j.utcoffset = static_cast<sig_atomic_t>(offset);  // the freshest for the signal path
    isotime(time, now, offset);
    return time + journaltail(j.run, r);
}

journalrow startrow(const journal &j) {
    journalrow r;
    r.event = "start";
    r.note = j.version;
    return r;
}

// Under the lock: whether the open journal is still the one at its path.
// When it was deleted or replaced, says so and makes it again: the header,
// then a start row for this run.
bool stillthere(journal &j) {
    const filecalls &fs = *j.fs;
    struct stat open, named;
    if (fs.fstat(j.fd, &open) != 0) {
        complain(j, "cannot look at it", errno);
        return false;
    }
    bool gone = open.st_nlink == 0;
    if (!gone && fs.stat(j.path.c_str(), &named) == 0) {
        gone = named.st_dev != open.st_dev || named.st_ino != open.st_ino;
    } else if (!gone) {
        // A path that cannot be looked at (its folder made private, say)
        // is no sign of a new file: keep writing to the open one.
        gone = errno == ENOENT || errno == ENOTDIR;
    }
    if (!gone) return true;
    warn("ovenlark: journal " + j.path + ": deleted or replaced while the till ran; making it again");
    std::string complaint;
    int fd = attach(j, complaint);
    if (fd < 0 || !lock(fs, fd)) {
        if (fd >= 0) {
            complaint = cannot("lock", j.path);
            fs.close(fd);
        }
        ++j.failures;
        warn(complaint);
        return false;
    }
    int old = j.fd;
    j.fd = fd;  // the signal path takes the new one from here on
    unlock(fs, old);
    fs.close(old);
    return appendlocked(j, row(j, startrow(j)));
}

// Writes one row under the lock, its time taken there, in one write; then,
// when sync is set, makes it stay before the caller says it was done.
bool writerow(journal &j, const journalrow &r, bool sync) {
    if (j.fd < 0) return true;
    const filecalls &fs = *j.fs;
    if (!lock(fs, j.fd)) {
        complain(j, "cannot lock", errno);
        return false;
    }
    bool ok = stillthere(j) && appendlocked(j, row(j, r));
    if (ok && sync && fs.fdatasync(j.fd) != 0) {
        complain(j, "cannot sync", errno);
        ok = false;
    }
    unlock(fs, j.fd);
    return ok;
}

std::string field(long long v) { return std::to_string(v); }

// The shortest text that reads back as the same float.
std::string shortest(float v) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, v);
    return error == std::errc() ? std::string(text, end) : std::string();
}

journal *onsignal = nullptr;

// Copies the text without its NUL; returns the end.
char *copy(char *out, const char *text) {
    std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

// Notes the end in the journal as a signal ends the program: only
// async-signal-safe work, on what was made ready when it was opened. The
// lock is not on POSIX's list of such calls, so it is never waited for: it
// is tried for a bounded time, and without it the row is not written.
void signalend(int sig) {
    journal *j = onsignal;
    if (!j || j->fd < 0) return;
    int error = errno;
    const filecalls &fs = *j->fs;
    int fd = j->fd;
    bool locked = false;
    for (int tries = 0; tries < 100 && !locked; ++tries) {
        locked = fs.flock(fd, LOCK_EX | LOCK_NB) == 0;
        struct timespec wait = {0, 2000000};
        if (!locked) nanosleep(&wait, nullptr);
    }
    struct stat st;
    char last = '\n';
    if (locked && fs.fstat(fd, &st) == 0 &&
        (st.st_size == 0 || fs.pread(fd, &last, 1, st.st_size - 1) == 1)) {
        char line[160];
        char *p = line;
        if (last != '\n') *p++ = '\n';
        isotime(p, nowms(), j->utcoffset);
        p = copy(p + std::strlen(p), j->signaltail);
        p = copy(p, signame(sig));
        *p++ = '\n';
        ssize_t size = p - line;
        ssize_t n = fs.write(fd, line, static_cast<std::size_t>(size));
        if (n == size)
            fs.fdatasync(fd);
        else if (n > 0)
            fs.ftruncate(fd, st.st_size);
    }
    if (locked) fs.flock(fd, LOCK_UN);
    errno = error;
}

}  // namespace

std::string journaltail(const char *run, const journalrow &r) {
    std::string line = ",";
    line += run;
    for (const journalcolumn &c : journalcolumns) {
        line += ',';
        line += csvfield(c.text ? guardformula(r.*c.field) : r.*c.field);
    }
    return line + "\n";
}

namespace {

bool formulastart(char ch) {
    return ch == '=' || ch == '+' || ch == '-' || ch == '@' || ch == '\t' || ch == '\r';
}

// Whether the text is apostrophes, at least this many, then a formula's start.
bool guarded(const std::string &text, std::size_t apostrophes) {
    std::size_t at = text.find_first_not_of('\'');
    if (at == std::string::npos) at = text.size();
    return at >= apostrophes && at < text.size() && formulastart(text[at]);
}

}  // namespace

std::string guardformula(const std::string &text) { return guarded(text, 0) ? "'" + text : text; }

std::string unguardformula(const std::string &text) { return guarded(text, 1) ? text.substr(1) : text; }

std::string csvfield(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string q = "\"";
    for (char ch : text) {
        if (ch == '"') q += '"';
        q += ch;
    }
    return q + "\"";
}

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
    std::string complaint;
    int fd = attach(j, complaint);
    if (fd < 0) return complaint;
    j.fd = fd;
    unsigned char id[8];
    if (getrandom(id, sizeof id, 0) != sizeof id) {
        long long t = nowms() ^ (static_cast<long long>(getpid()) << 40);
        std::memcpy(id, &t, sizeof id);
    }
    for (int i = 0; i < 8; ++i) std::snprintf(j.run + 2 * i, 3, "%02x", id[i]);
    j.utcoffset = static_cast<sig_atomic_t>(offsetat(nowms()));
    journalrow end;
    end.event = "end";
    end.note = "signal ";
    std::string tail = journaltail(j.run, end);
    tail.pop_back();  // the handler ends it with the signal's name
    std::snprintf(j.signaltail, sizeof j.signaltail, "%s", tail.c_str());
    return "";
}

journal::~journal() { closejournal(*this); }

void closejournal(journal &j) {
    if (onsignal == &j) onsignal = nullptr;
    if (j.fd >= 0) j.fs->close(j.fd);
    j.fd = -1;
}

bool journalstart(journal &j, const char *version) {
    j.version = version;
    return writerow(j, startrow(j), false);
}

bool journalsale(journal &j, int serial, const char *name, int quantity, const std::string &amount,
                 std::optional<int> cardno, int stock) {
    journalrow r;
    r.event = "sale";
    r.serial = field(serial);
    r.name = name;
    r.quantity = field(quantity);
    r.amount = amount;
    r.payment = cardno ? "card" : "cash";
    r.card = cardno ? lastfour(*cardno) : "";
    r.stock = field(stock);
    return writerow(j, r, true);
}

bool journaladd(journal &j, int serial, const char *name, int quantity, float price) {
    journalrow r;
    r.event = "add";
    r.serial = field(serial);
    r.name = name;
    r.quantity = field(quantity);
    r.amount = shortest(price);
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
    journalrow r;
    r.event = "end";
    r.note = note;
    if (j.failures > 0) r.note += "; " + std::to_string(j.failures) + " journal write(s) failed";
    return writerow(j, r, true);
}

void journalonsignal(journal *j) {
    onsignal = j;
    setfatalhook(signalend);
}

}  // namespace ovenlark
