#include "journal.h"

#include <fcntl.h>
#include <sys/random.h>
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

// Writes one line in one write, after a line end when the last was torn.
bool writeline(journal &j, std::string line) {
    if (j.fd < 0) return true;
    if (j.torn) line.insert(0, 1, '\n');
    ssize_t n = j.fs->write(j.fd, line.data(), line.size());
    if (n == static_cast<ssize_t>(line.size())) {
        j.torn = 0;
        return true;
    }
    int error = errno;
    if (n > 0) {
        j.torn = 1;
        error = ENOSPC;  // a short write tells no reason; the usual one
    }
    complain(j, "cannot write", error);
    return false;
}

std::string field(long long v) { return std::to_string(v); }

// The shortest text that reads back as the same float.
std::string shortest(float v) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, v);
    return error == std::errc() ? std::string(text, end) : std::string();
}

// A row the rebuilt day depends on: on disk before the success screen says so.
bool writesynced(journal &j, const std::string &line) {
    if (j.fd < 0) return true;
    if (!writeline(j, line)) return false;
    if (j.fs->fdatasync(j.fd) != 0) {
        complain(j, "cannot sync", errno);
        return false;
    }
    return true;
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

journal *onsignal = nullptr;

// Copies the text without its NUL; returns the end.
char *copy(char *out, const char *text) {
    std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

// Notes the end in the journal as a signal ends the program: only
// async-signal-safe work, on what was made ready when it was opened.
void signalend(int sig) {
    journal *j = onsignal;
    if (!j || j->fd < 0) return;
    char line[160];
    char *p = line;
    if (j->torn) *p++ = '\n';
    isotime(p, nowms(), j->utcoffset);
    p = copy(p + std::strlen(p), j->signaltail);
    p = copy(p, signame(sig));
    *p++ = '\n';
    if (j->fs->write(j->fd, line, static_cast<std::size_t>(p - line)) > 0) j->fs->fdatasync(j->fd);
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
    const filecalls &fs = *j.fs;
    j.path = path;
    auto refuse = [&](const char *what) {
        std::string complaint =
            "ovenlark: cannot " + std::string(what) + " the journal " + path + ": " + std::strerror(errno);
        if (j.fd >= 0) fs.close(j.fd);
        j.fd = -1;
        return complaint;
    };
    makefolders(fs, path);
    int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY;
    j.fd = fs.open(path.c_str(), flags, 0);
    if (j.fd < 0 && errno == ENOENT) {
        // Of two tills starting at once, only one creates it and writes the header.
        j.fd = fs.open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
        if (j.fd >= 0) {
            if (!writeall(fs, j.fd, journalheader, sizeof journalheader - 1)) return refuse("write");
            if (fs.fsync(j.fd) != 0 || syncfolder(fs, folderof(path)) != 0) return refuse("sync");
        } else if (errno == EEXIST) {
            j.fd = fs.open(path.c_str(), flags, 0);
        }
    }
    if (j.fd < 0) return refuse("open");
    struct stat st;
    if (fs.fstat(j.fd, &st) != 0) return refuse("open");
    if (!S_ISREG(st.st_mode)) {
        fs.close(j.fd);
        j.fd = -1;
        return "ovenlark: the journal " + path + " is not a regular file";
    }
    // A power cut may have torn the last line: keep it a line of its own.
    char last = '\n';
    if (st.st_size > 0 && fs.pread(j.fd, &last, 1, st.st_size - 1) != 1) return refuse("read");
    j.torn = last != '\n';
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
    journalrow r;
    r.event = "start";
    r.note = version;
    return writeline(j, row(j, r));
}

bool journalsale(journal &j, int serial, const char *name, int quantity, const std::string &amount,
                 std::optional<int> cardno, int stock) {
    if (j.fd < 0) return true;
    journalrow r;
    r.event = "sale";
    r.serial = field(serial);
    r.name = name;
    r.quantity = field(quantity);
    r.amount = amount;
    r.payment = cardno ? "card" : "cash";
    r.card = cardno ? lastfour(*cardno) : "";
    r.stock = field(stock);
    return writesynced(j, row(j, r));
}

bool journaladd(journal &j, int serial, const char *name, int quantity, float price) {
    journalrow r;
    r.event = "add";
    r.serial = field(serial);
    r.name = name;
    r.quantity = field(quantity);
    r.amount = shortest(price);
    return writesynced(j, row(j, r));
}

bool journaldelete(journal &j, int serial, const char *name) {
    journalrow r;
    r.event = "delete";
    r.serial = field(serial);
    r.name = name;
    return writesynced(j, row(j, r));
}

bool journalbackup(journal &j, const std::string &total, const std::string &note) {
    journalrow r;
    r.event = "backup";
    r.amount = total;
    r.note = note;
    return writeline(j, row(j, r));
}

bool journalend(journal &j, const std::string &note) {
    if (j.fd < 0) return true;
    journalrow r;
    r.event = "end";
    r.note = note;
    if (j.failures > 0) r.note += "; " + std::to_string(j.failures) + " journal write(s) failed";
    bool ok = writeline(j, row(j, r));
    if (ok && j.fs->fdatasync(j.fd) != 0) complain(j, "cannot sync", errno);
    return ok;
}

void journalonsignal(journal *j) {
    onsignal = j;
    setfatalhook(signalend);
}

}  // namespace ovenlark
