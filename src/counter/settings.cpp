#include "settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace ovenlark {

static std::string trim(const std::string &s) {
    const char *blanks = " \t\r\n";
    std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

std::optional<int> wholenumber(const std::string &text) {
    std::string t = trim(text);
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

// A non-negative decimal number such as 1, 0.5 or .25.
static std::optional<double> scale(const std::string &t) {
    std::size_t digits = 0, dots = 0;
    for (char ch : t) {
        if (ch >= '0' && ch <= '9')
            ++digits;
        else if (ch == '.')
            ++dots;
        else
            return std::nullopt;
    }
    if (digits == 0 || dots > 1) return std::nullopt;
    return std::strtod(t.c_str(), nullptr);
}

static bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string findconfig(const environment &env, const std::string &installedconf) {
    if (const char *p = env("OVENLARK_CONFIG")) return p;
    if (exists("ovenlark.conf")) return "ovenlark.conf";
    std::string user;
    if (const char *x = env("XDG_CONFIG_HOME"); x && *x)
        user = x;
    else if (const char *h = env("HOME"); h && *h)
        user = std::string(h) + "/.config";
    if (!user.empty() && exists(user + "/ovenlark/ovenlark.conf")) return user + "/ovenlark/ovenlark.conf";
    if (!installedconf.empty() && exists(installedconf)) return installedconf;
    return "";
}

// Reads the whole file; false, with errno set, when it cannot.
static bool readwhole(const std::string &path, std::string &text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            int error = errno;
            close(fd);
            errno = error;
            return n == 0;
        }
    }
}

// Reads the key = value lines of the file into the settings.
static std::string readconfig(settings &out, const std::string &path) {
    std::string text;
    if (!readwhole(path, text))
        return "ovenlark: cannot read the configuration file " + path + ": " + std::strerror(errno);
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        std::size_t eq = t.find('=');
        if (eq == std::string::npos)
            return "ovenlark: " + path + ":" + std::to_string(number) + ": expected a line key = value";
        std::string key = trim(t.substr(0, eq));
        if (key != "admin_password") continue;  // a setting of some later version
        out.admin_password = wholenumber(t.substr(eq + 1));
        if (!out.admin_password)
            return "ovenlark: the setting admin_password in " + path +
                   " is not a whole number in the signed 32-bit range";
    }
    return "";
}

std::string loadsettings(settings &out, const environment &env, const std::string &installedconf) {
    out = settings{};
    if (const char *s = env("OVENLARK_PAUSE_SCALE")) {
        std::optional<double> v = scale(s);
        if (!v) return "ovenlark: OVENLARK_PAUSE_SCALE is not a non-negative decimal number";
        out.pausescale = *v;
    }
    if (const char *p = env("OVENLARK_ADMIN_PASSWORD")) {
        out.admin_password = wholenumber(p);
        if (!out.admin_password)
            return "ovenlark: OVENLARK_ADMIN_PASSWORD is not a whole number in the signed 32-bit range";
        return "";
    }
    std::string path = findconfig(env, installedconf);
    if (path.empty()) return "";
    return readconfig(out, path);
}

}  // namespace ovenlark
