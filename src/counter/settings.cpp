#include "counter/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "catalogue/catalogue.h"
#include "console/files.h"
#include "console/text.h"
#include "counter/printer.h"
#include "counter/receipt.h"
#include "journal/writer.h"

namespace ovenlark {

namespace {

const std::size_t largestconfig = 64 * 1024;

// Every complaint is one line: the program, where the mistake is, what it is.
std::string refusal(const std::string &where, const std::string &what) { return "ovenlark: " + where + what; }

std::string cannotread(const std::string &path, int error) {
    return refusal("", "cannot read the configuration file " + path + ": " + std::strerror(error));
}

std::string badfile(const std::string &path, const std::string &what) {
    return refusal("", "the configuration file " + path + " " + what);
}

// The password setting, from the file or the environment; returns what is
// wrong with it, or empty.
std::string password(std::optional<int> &to, std::string_view text) {
    to = parsenumber(text);
    return to ? "" : "is not a whole number in the signed 32-bit range";
}

// A decimal number from 0 to 1000 such as 1, 0.5 or .25.
std::optional<double> scale(const std::string &t) {
    std::size_t whole = 0, fraction = 0, dots = 0;
    for (char ch : t) {
        if (ch >= '0' && ch <= '9')
            ++(dots ? fraction : whole);
        else if (ch == '.' && ++dots == 1)
            continue;
        else
            return std::nullopt;
    }
    // Few enough digits that the conversion cannot go out of range.
    if (whole + fraction == 0 || whole > 4 || fraction > 30) return std::nullopt;
    double v = std::strtod(t.c_str(), nullptr);
    if (v > 1000) return std::nullopt;
    return v;
}

// Whether the text looks like a key: a letter, then letters, digits or
// underscores. Only such text is ever shown back in a complaint.
bool keylike(std::string_view k) {
    if (k.empty() || !std::isalpha(static_cast<unsigned char>(k[0]))) return false;
    for (char ch : k)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') return false;
    return true;
}

// An XDG base folder: $variable when it is absolute, else fallback under
// HOME; empty when neither can be told.
std::string xdgfolder(const environment &env, const char *variable, const char *fallback) {
    if (const char *x = env(variable); x && x[0] == '/') return x;
    if (const char *h = env("HOME"); h && h[0] == '/') return std::string(h) + "/" + fallback;
    return "";
}

// The text of a configuration file, wiped when it goes: it may hold a
// password.
struct secrettext {
    std::string bytes;
    ~secrettext() { explicit_bzero(bytes.data(), bytes.size()); }
};

enum class opened { ok, missing, refused };

// Opens and reads a configuration file: a regular file of at most 64 KiB
// that only its owner, the user or root, can write; opened so that a FIFO or
// device can never block the start-up.
opened readconfigfile(const std::string &path, secrettext &text, struct stat &st, std::string &complaint) {
    // The journal's rule: a link is followed only when it is the user's own
    // or root's, and a name that was no link is never followed as one.
    bool link;
    if (long long who = untrustedlink(systemfiles(), path, link); who >= 0) {
        complaint = badfile(path, "is a link of user " + std::to_string(who) +
                                      ", not yours or root's: remove it, or name the file itself");
        return opened::refused;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (link ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        int error = errno;
        complaint = cannotread(path, error);
        return error == ENOENT ? opened::missing : opened::refused;
    }
    std::unique_ptr<int, void (*)(int *)> closer(&fd, [](int *f) { close(*f); });
    if (fstat(fd, &st) != 0) {
        complaint = cannotread(path, errno);
        return opened::refused;
    }
    if (!S_ISREG(st.st_mode)) {
        complaint = badfile(path, "is not a regular file");
        return opened::refused;
    }
    // The settings choose the password and where the journal writes: in a
    // shared folder another user's ovenlark.conf would otherwise rule the till.
    if (std::string wrong = othercouldwrite(st, path); !wrong.empty()) {
        complaint = badfile(path, wrong);
        return opened::refused;
    }
    // Files under /proc say they are empty, so the read itself is capped.
    text.bytes.assign(largestconfig + 1, '\0');
    std::size_t got = 0;
    while (got < text.bytes.size()) {
        ssize_t n = read(fd, text.bytes.data() + got, text.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            complaint = cannotread(path, errno);
            return opened::refused;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > largestconfig || static_cast<std::uint64_t>(st.st_size) > largestconfig) {
        complaint = badfile(path, "is larger than 64 KiB");
        return opened::refused;
    }
    text.bytes.resize(got);
    return opened::ok;
}

// A relative path of the file is taken from the file's folder.
std::string fromfolder(std::string_view value, const std::string &base) {
    return value[0] == '/' || base.empty() ? std::string(value) : base + "/" + std::string(value);
}

const char stateprefix[] = "$XDG_STATE_HOME/";

// Where a journal setting points: off, a path taken from base, or a path
// in the user's state folder.
std::string journalpath(std::string &to, std::string_view value, const std::string &base,
                        const environment &env) {
    if (value == "off") {
        to.clear();
    } else if (value.substr(0, sizeof stateprefix - 1) == stateprefix) {
        std::string state = statehome(env);
        if (state.empty()) return "names $XDG_STATE_HOME, but neither it nor HOME is an absolute path";
        to = state + "/" + std::string(value.substr(sizeof stateprefix - 1));
    } else {
        to = fromfolder(value, base);
    }
    return "";
}

std::string openingfloat(long long &to, std::string_view value) {
    std::optional<long long> cents = centsfield(value);
    if (!cents) return "is not a sum of money such as 150 or 150.00";
    to = *cents;
    return "";
}

// A switch: on or off, nothing else.
std::string onoff(bool &to, std::string_view value) {
    if (value != "on" && value != "off") return "is neither on nor off";
    to = value == "on";
    return "";
}

// A till's or shop's name at the head office: a till's is its login role
// there, so at most 63 bytes, and printable ASCII letters, digits, '-', '_'
// or '.', which no quoting can trip on.
std::string officename(std::string &to, std::string_view value) {
    if (value.empty() || value.size() > 63) return "is not a name of 1 to 63 characters";
    for (char ch : value)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_' && ch != '.')
            return "is not a name of letters, digits, '-', '_' and '.'";
    to = std::string(value);
    return "";
}

// The characters of a text a receipt shows as it is, or -1 when it holds a
// control, a bidi control or bytes that are not UTF-8.
long shownchars(std::string_view text) {
    std::string t(text);
    long n = 0;
    for (std::size_t i = 0, step; i < t.size(); i += step, ++n)
        if ((step = shownlength(t, i)) == 0) return -1;
    return n;
}

// Where receipts go. Run as root, only a character device or a queue is
// taken: root's write would otherwise append a receipt to any file named.
std::string printerplace(std::string &to, std::string_view value, const std::string &base) {
    if (value.empty()) return "is empty (use off to turn it off)";
    if (value == "off") {
        to.clear();
        return "";
    }
    if (shownchars(value) < 0) return "holds a control character";
    if (value.substr(0, sizeof cupsprefix - 1) == cupsprefix) {
        if (!queuename(value.substr(sizeof cupsprefix - 1)))
            return "names no CUPS queue: after cups: come 1 to 127 letters, digits, -, _ and .";
        to = std::string(value);
        return "";
    }
    to = fromfolder(value, base);
    struct stat st;
    if (geteuid() == 0 && (systemfiles().lstat(to.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)))
        return "is not a character device, as a receipt printer run as root must be (or use cups:QUEUE)";
    return "";
}

// A line of the file as a key sees it.
struct fileline {
    std::string_view value;
    const std::string &folder;  // the file's folder, for relative paths
    const environment &env;
};

// How a complaint names a key of the file.
std::string thesetting(const char *name) { return std::string("the setting ") + name + " "; }

// One row for each key of the file: its name, what --help adds to it, and
// how its value is taken. apply returns what is wrong with the value, to
// follow "the setting NAME ", or empty.
struct key {
    const char *name;
    const char *help;
    std::string (*apply)(settings &out, const fileline &line);
};

// A line of the shop's, atop each receipt; how long it may be is told once
// the width is known.
template <int n>
std::string shopline(settings &out, const fileline &line) {
    if (shownchars(line.value) < 0) return "holds a control character";
    out.shoplines[n] = std::string(line.value);
    return "";
}

const key keys[] = {
    {hashkey, " (a crypt(3) hash)",
     [](settings &out, const fileline &line) -> std::string {
         out.lock.hash = std::string(line.value);
         hashcheck got = checkhash(out.lock.hash);
         if (got == hashcheck::usable) return "";
         forgethash(out.lock);
         // Short of memory, the start fails as an allocation does.
         if (got == hashcheck::nomemory) {
             if (std::new_handler handler = std::get_new_handler()) handler();
             throw std::bad_alloc();
         }
         return "is not a yescrypt ($y$), SHA-512 ($6$) or SHA-256 ($5$) crypt(3) hash";
     }},
    {passwordkey, "",
     [](settings &out, const fileline &line) { return password(out.lock.password, line.value); }},
    {journalkey, "",
     [](settings &out, const fileline &line) -> std::string {
         if (line.value.empty()) return "is empty (use off to turn it off)";
         return journalpath(out.journal, line.value, line.folder, line.env);
     }},
    {cataloguekey, " (a CSV file)",
     [](settings &out, const fileline &line) -> std::string {
         if (line.value.empty()) return "is empty";
         out.catalogue = fromfolder(line.value, line.folder);
         return "";
     }},
    {floatkey, " (money, 0.00 unless set)",
     [](settings &out, const fileline &line) { return openingfloat(out.openingfloat, line.value); }},
    {terminalkey, " (on or off, off unless set)",
     [](settings &out, const fileline &line) { return onoff(out.cardterminal, line.value); }},
    // Kept as written: the till never reads it, and the office commands
    // judge it, so that a bad one never stops a till from starting.
    {officekey, " (a libpq connection string, no password)",
     [](settings &out, const fileline &line) -> std::string {
         out.office = std::string(line.value);
         return "";
     }},
    {tillkey, " (the till's name at the head office)",
     [](settings &out, const fileline &line) { return officename(out.till, line.value); }},
    {shopkey, " (the shop's name at the head office)",
     [](settings &out, const fileline &line) { return officename(out.shop, line.value); }},
    {rotatekey, " (never or close, never unless set)",
     [](settings &out, const fileline &line) -> std::string {
         if (line.value != "never" && line.value != "close") return "is neither never nor close";
         out.rotateatclose = line.value == "close";
         return "";
     }},
    {basketkey, " (on or off: several items, one payment)",
     [](settings &out, const fileline &line) { return onoff(out.basket, line.value); }},
    {changekey, " (on or off: ask the cash given, show the change)",
     [](settings &out, const fileline &line) { return onoff(out.change, line.value); }},
    {printerkey, " (a path or cups:QUEUE)",
     [](settings &out, const fileline &line) { return printerplace(out.printer, line.value, line.folder); }},
    {receiptwidthkey, " (32, 42 or 48)",
     [](settings &out, const fileline &line) -> std::string {
         std::optional<int> w = parsenumber(line.value);
         if (!w || !receiptwidth(*w)) return "is not 32, 42 or 48";
         out.receiptwidth = *w;
         return "";
     }},
    {shoplinekeys[0], "", shopline<0>},
    {shoplinekeys[1], "", shopline<1>},
    {shoplinekeys[2], "", shopline<2>},
    {shoplinekeys[3], "", shopline<3>},
    {drawerkey, " (on or off)",
     [](settings &out, const fileline &line) { return onoff(out.cashdrawer, line.value); }},
    {tilladminkey, " (on or off, off unless set)",
     [](settings &out, const fileline &line) { return onoff(out.tilladmin, line.value); }},
};

// Reads the key = value lines of the file into the settings.
std::string parseconfig(settings &out, const std::string &path, const secrettext &text, const struct stat &st,
                        const environment &env) {
    std::string_view all(text.bytes);
    if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);  // a UTF-8 BOM
    const std::string folder = folderof(path);
    bool seen[std::size(keys)] = {};
    int lineof[std::size(keys)] = {};
    for (int lineno = 1; !all.empty(); ++lineno) {
        std::size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
        // # starts a comment at the start of a line or after a blank.
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] == '#' && (i == 0 || blank(line[i - 1]))) {
                line = line.substr(0, i);
                break;
            }
        line = trim(line);
        if (line.empty()) continue;
        std::string where = path + ":" + std::to_string(lineno) + ": ";
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return refusal(where, "expected a line key = value");
        std::string_view name = trim(line.substr(0, eq));
        std::size_t k = 0;
        while (k < std::size(keys) && name != keys[k].name) ++k;
        if (k == std::size(keys))
            return refusal(where, keylike(name) ? "unknown setting " + std::string(name) : "unknown setting");
        if (seen[k]) return refusal(where, thesetting(keys[k].name) + "is given twice");
        seen[k] = true;
        lineof[k] = lineno;
        std::string wrong = keys[k].apply(out, {trim(line.substr(eq + 1)), folder, env});
        if (!wrong.empty()) return refusal(where, thesetting(keys[k].name) + wrong);
    }
    // The shop's lines fit the receipt, whichever key came first.
    for (std::size_t k = 0; k < std::size(keys); ++k)
        for (std::size_t n = 0; n < std::size(shoplinekeys); ++n)
            if (keys[k].name == shoplinekeys[n] &&
                shownchars(out.shoplines[n]) > static_cast<long>(out.receiptwidth))
                return refusal(path + ":" + std::to_string(lineof[k]) + ": ",
                               thesetting(keys[k].name) + "is longer than the receipt's " +
                                   std::to_string(out.receiptwidth) + " characters");
    if (out.lock.password && !out.lock.hash.empty())
        return refusal(path + ": ", std::string("give ") + passwordkey + " or " + hashkey + ", not both");
    if (out.lock.password && (st.st_mode & (S_IRGRP | S_IROTH)))
        return refusal(path, std::string(" holds a plain ") + passwordkey +
                                 " that others can read: chmod 600 " + path + ", or use " + hashkey);
    return "";
}

}  // namespace

std::string settingkeys() {
    std::string text;
    for (const key &k : keys) text += (text.empty() ? "" : ", ") + std::string(k.name) + k.help;
    return text;
}

std::string statehome(const environment &env) { return xdgfolder(env, "XDG_STATE_HOME", ".local/state"); }

std::string loadsettings(settings &out, const environment &env, const installedplaces &installed) {
    out = settings{};
    // An empty value is a mistake like any other.
    for (const char *name : {"OVENLARK_ADMIN_PASSWORD", "OVENLARK_CONFIG", "OVENLARK_PAUSE_SCALE",
                             "OVENLARK_JOURNAL", "OVENLARK_CATALOGUE", "OVENLARK_OPENING_FLOAT"})
        if (const char *v = env(name); v && !*v) return refusal("", std::string(name) + " is empty");
    if (const char *s = env("OVENLARK_PAUSE_SCALE")) {
        std::optional<double> v = scale(s);
        if (!v) return refusal("", "OVENLARK_PAUSE_SCALE is not a decimal number from 0 to 1000");
        out.pausescale = *v;
    }
    std::optional<int> envpassword;
    if (const char *p = env("OVENLARK_ADMIN_PASSWORD"))
        if (std::string wrong = password(envpassword, p); !wrong.empty())
            return refusal("", "OVENLARK_ADMIN_PASSWORD " + wrong);

    std::vector<std::string> candidates;
    const char *named = env("OVENLARK_CONFIG");
    if (named) {
        candidates.push_back(named);
    } else {
        candidates.push_back("ovenlark.conf");
        if (std::string user = xdgfolder(env, "XDG_CONFIG_HOME", ".config"); !user.empty())
            candidates.push_back(user + "/ovenlark/ovenlark.conf");
        for (const std::string &p : installed)
            if (!p.empty()) candidates.push_back(p);
    }
    for (const std::string &path : candidates) {
        secrettext text;
        struct stat st;
        std::string complaint;
        opened o = readconfigfile(path, text, st, complaint);
        if (o == opened::missing && !named) continue;
        if (o != opened::ok) return complaint;
        out.configfile = path;
        complaint = parseconfig(out, path, text, st, env);
        if (!complaint.empty()) return complaint;
        break;
    }

    if (envpassword) {
        // The environment's password takes the place of the file's.
        out.lock.password = envpassword;
        forgethash(out.lock);
    }
    if (const char *j = env("OVENLARK_JOURNAL"))
        if (std::string wrong = journalpath(out.journal, j, "", env); !wrong.empty())
            return refusal("OVENLARK_JOURNAL: ", thesetting(journalkey) + wrong);
    if (const char *c = env("OVENLARK_CATALOGUE")) out.catalogue = c;
    if (const char *f = env("OVENLARK_OPENING_FLOAT"))
        if (std::string wrong = openingfloat(out.openingfloat, f); !wrong.empty())
            return refusal("", "OVENLARK_OPENING_FLOAT " + wrong);
    return "";
}

std::optional<long long> centsfield(std::string_view text) {
    long long whole = 0;
    std::size_t i = 0, digits = 0;
    for (; i < text.size() && digit(text[i]); ++i)
        if (++digits <= 12) whole = whole * 10 + (text[i] - '0');
    if (digits == 0 || digits > 12) return std::nullopt;
    long long cents = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (int place = 0; place < 2; ++place) {
            cents *= 10;
            if (i < text.size() && digit(text[i])) cents += text[i++] - '0';
        }
    }
    if (i != text.size()) return std::nullopt;
    return whole * 100 + cents;
}

}  // namespace ovenlark
