// The program's settings, from the environment and the configuration file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovenlark {

struct settings {
    std::optional<int> admin_password;
    std::string admin_password_hash;  // a crypt(3) string, or empty
    double pausescale = 1;
    std::string journal;     // the sales journal's path; empty when it is off
    std::string configfile;  // the configuration file read, or empty
};

// Reads an environment variable; null when it is unset.
using environment = std::function<const char *(const char *)>;

// The configuration files looked for after OVENLARK_CONFIG, the working
// directory and the user's folder: the one installed beside the program,
// then the one in the compiled-in system folder.
using installedplaces = std::vector<std::string>;

// Fills the settings. Returns a one-line complaint when a setting is bad,
// naming the setting (and the file and line) but never a password or hash;
// empty when all is well.
std::string loadsettings(settings &out, const environment &env, const installedplaces &installed);

// A whole number in the signed 32-bit range, blanks around it allowed.
std::optional<int> wholenumber(const std::string &text);

// Whether the hash is a yescrypt, SHA-512 or SHA-256 crypt(3) string that
// the system's crypt can check.
bool hashusable(const std::string &hash);
// Whether the number typed, as "%d" shows it, matches the hash.
bool hashopens(const std::string &hash, int typed);

// The user's state folder: $XDG_STATE_HOME when it is absolute, else
// ~/.local/state; empty when neither can be told.
std::string statehome(const environment &env);

}  // namespace ovenlark
