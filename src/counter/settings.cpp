#include "settings.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "journal.h"

namespace ovenlark {

namespace {

const std::size_t largestconfig = 64 * 1024;

bool blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<int> number(std::string_view t) {
    t = trim(t);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size() || t.size() - i > 10) return std::nullopt;
    std::int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        v = v * 10 + (t[i] - '0');
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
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

// The text of a configuration file, wiped when it goes: it may hold a
// password.
struct secrettext {
    std::string bytes;
    ~secrettext() { explicit_bzero(bytes.data(), bytes.size()); }
};

enum class opened { ok, missing, refused };

// Opens and reads a configuration file: a regular file of at most 64 KiB,
// opened so that a FIFO or device can never block the start-up.
opened readconfigfile(const std::string &path, secrettext &text, struct stat &st, std::string &complaint) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return opened::missing;
        complaint = "ovenlark: cannot read the configuration file " + path + ": " + std::strerror(errno);
        return opened::refused;
    }
    std::unique_ptr<int, void (*)(int *)> closer(&fd, [](int *f) { close(*f); });
    if (fstat(fd, &st) != 0) {
        complaint = "ovenlark: cannot read the configuration file " + path + ": " + std::strerror(errno);
        return opened::refused;
    }
    if (!S_ISREG(st.st_mode)) {
        complaint = "ovenlark: the configuration file " + path + " is not a regular file";
        return opened::refused;
    }
    // Files under /proc say they are empty, so the read itself is capped.
    text.bytes.assign(largestconfig + 1, '\0');
    std::size_t got = 0;
    while (got < text.bytes.size()) {
        ssize_t n = read(fd, text.bytes.data() + got, text.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            complaint = "ovenlark: cannot read the configuration file " + path + ": " + std::strerror(errno);
            return opened::refused;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > largestconfig || static_cast<std::uint64_t>(st.st_size) > largestconfig) {
        complaint = "ovenlark: the configuration file " + path + " is larger than 64 KiB";
        return opened::refused;
    }
    text.bytes.resize(got);
    return opened::ok;
}

const char stateprefix[] = "$XDG_STATE_HOME/";

// Where a journal setting points: off, a path taken from base, or a path
// in the user's state folder.
std::string journalpath(std::string_view value, const std::string &base, const environment &env,
                        std::string &complaint, const std::string &where) {
    if (value == "off") return "";
    if (value.substr(0, sizeof stateprefix - 1) == stateprefix) {
        std::string state = statehome(env);
        if (state.empty()) {
            complaint =
                "ovenlark: " + where +
                "the setting journal names $XDG_STATE_HOME, but neither it nor HOME is an absolute path";
            return "";
        }
        return state + "/" + std::string(value.substr(sizeof stateprefix - 1));
    }
    if (value[0] == '/' || base.empty()) return std::string(value);
    return base + "/" + std::string(value);
}

// Reads the key = value lines of the file into the settings.
std::string parseconfig(settings &out, const std::string &path, const secrettext &text, const struct stat &st,
                        const environment &env) {
    std::string_view all(text.bytes);
    if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);  // a UTF-8 BOM
    bool seen[3] = {false, false, false};
    const char *keys[3] = {"admin_password", "admin_password_hash", "journal"};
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
        if (eq == std::string_view::npos) return "ovenlark: " + where + "expected a line key = value";
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        int k = 0;
        while (k < 3 && key != keys[k]) ++k;
        if (k == 3) {
            if (keylike(key)) return "ovenlark: " + where + "unknown setting " + std::string(key);
            return "ovenlark: " + where + "unknown setting";
        }
        if (seen[k]) return "ovenlark: " + where + "the setting " + keys[k] + " is given twice";
        seen[k] = true;
        if (k == 0) {
            out.admin_password = number(value);
            if (!out.admin_password)
                return "ovenlark: " + where +
                       "the setting admin_password is not a whole number in the signed 32-bit range";
        } else if (k == 1) {
            out.admin_password_hash = std::string(value);
            if (!hashusable(out.admin_password_hash)) {
                explicit_bzero(out.admin_password_hash.data(), out.admin_password_hash.size());
                out.admin_password_hash.clear();
                return "ovenlark: " + where +
                       "the setting admin_password_hash is not a yescrypt ($y$), SHA-512 ($6$) or SHA-256 "
                       "($5$) "
                       "crypt(3) hash";
            }
        } else {
            if (value.empty())
                return "ovenlark: " + where + "the setting journal is empty (use off to turn it off)";
            std::string complaint;
            out.journal = journalpath(value, folderof(path), env, complaint, where);
            if (!complaint.empty()) return complaint;
        }
    }
    if (seen[0] && seen[1])
        return "ovenlark: " + path + ": give admin_password or admin_password_hash, not both";
    if (seen[0] && (st.st_mode & (S_IRGRP | S_IROTH)))
        return "ovenlark: " + path + " holds a plain admin_password that others can read: chmod 600 " + path +
               ", or use admin_password_hash";
    return "";
}

std::string userconfig(const environment &env) {
    if (const char *x = env("XDG_CONFIG_HOME"); x && x[0] == '/')
        return std::string(x) + "/ovenlark/ovenlark.conf";
    if (const char *h = env("HOME"); h && h[0] == '/')
        return std::string(h) + "/.config/ovenlark/ovenlark.conf";
    return "";
}

}  // namespace

std::optional<int> wholenumber(const std::string &text) { return number(text); }

bool hashusable(const std::string &hash) {
    const char *prefixes[] = {"$y$", "$6$", "$5$"};
    bool known = false;
    for (const char *p : prefixes) known = known || hash.compare(0, 3, p) == 0;
    if (!known) return false;
    // crypt quietly reads many strings as some old salt, so a result proves
    // nothing; one of the same kind and length does.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof *data);
    const char *again = crypt_r("", hash.c_str(), data.get());
    bool usable = again && std::strncmp(again, hash.c_str(), 3) == 0 && std::strlen(again) == hash.size();
    explicit_bzero(data.get(), sizeof *data);
    return usable;
}

bool hashopens(const std::string &hash, int typed) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", typed);
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof *data);
    const char *got = crypt_r(text, hash.c_str(), data.get());
    bool opens = false;
    if (got && std::strlen(got) == hash.size()) {
        // Compared in full whatever the first difference.
        unsigned char diff = 0;
        for (std::size_t i = 0; i < hash.size(); ++i) diff |= static_cast<unsigned char>(got[i] ^ hash[i]);
        opens = diff == 0;
    }
    explicit_bzero(text, sizeof text);
    explicit_bzero(data.get(), sizeof *data);
    return opens;
}

std::string statehome(const environment &env) {
    if (const char *x = env("XDG_STATE_HOME"); x && x[0] == '/') return x;
    if (const char *h = env("HOME"); h && h[0] == '/') return std::string(h) + "/.local/state";
    return "";
}

std::string loadsettings(settings &out, const environment &env, const installedplaces &installed) {
    out = settings{};
    // An empty value is a mistake like any other.
    for (const char *name :
         {"OVENLARK_ADMIN_PASSWORD", "OVENLARK_CONFIG", "OVENLARK_PAUSE_SCALE", "OVENLARK_JOURNAL"})
        if (const char *v = env(name); v && !*v) return std::string("ovenlark: ") + name + " is empty";
    if (const char *s = env("OVENLARK_PAUSE_SCALE")) {
        std::optional<double> v = scale(s);
        if (!v) return "ovenlark: OVENLARK_PAUSE_SCALE is not a decimal number from 0 to 1000";
        out.pausescale = *v;
    }
    std::optional<int> envpassword;
    if (const char *p = env("OVENLARK_ADMIN_PASSWORD")) {
        envpassword = number(p);
        if (!envpassword)
            return "ovenlark: OVENLARK_ADMIN_PASSWORD is not a whole number in the signed 32-bit range";
    }

    std::vector<std::string> candidates;
    const char *named = env("OVENLARK_CONFIG");
    if (named) {
        candidates.push_back(named);
    } else {
        candidates.push_back("ovenlark.conf");
        if (std::string user = userconfig(env); !user.empty()) candidates.push_back(user);
        for (const std::string &p : installed)
            if (!p.empty()) candidates.push_back(p);
    }
    for (const std::string &path : candidates) {
        secrettext text;
        struct stat st;
        std::string complaint;
        opened o = readconfigfile(path, text, st, complaint);
        if (o == opened::missing && !named) continue;
        if (o == opened::missing)
            return "ovenlark: cannot read the configuration file " + path + ": " + std::strerror(ENOENT);
        if (o == opened::refused) return complaint;
        out.configfile = path;
        complaint = parseconfig(out, path, text, st, env);
        if (!complaint.empty()) return complaint;
        break;
    }

    if (envpassword) {
        // The environment's password takes the place of the file's.
        out.admin_password = envpassword;
        explicit_bzero(out.admin_password_hash.data(), out.admin_password_hash.size());
        out.admin_password_hash.clear();
    }
    if (const char *j = env("OVENLARK_JOURNAL")) {
        std::string complaint;
        out.journal = journalpath(j, "", env, complaint, "OVENLARK_JOURNAL: ");
        if (!complaint.empty()) return complaint;
    }
    return "";
}

}  // namespace ovenlark
