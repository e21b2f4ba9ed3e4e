// The program's settings, from the environment and the configuration file.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ovenlark {

struct settings {
    std::optional<int> admin_password;
    double pausescale = 1;
};

// Reads an environment variable; null when it is unset.
using environment = std::function<const char *(const char *)>;

// Fills the settings. Returns a one-line complaint when a setting is bad,
// naming the setting but never its value; empty when all is well.
// installedconf is the configuration that ships beside the program.
std::string loadsettings(settings &out, const environment &env, const std::string &installedconf);

// The configuration file the program uses, or empty when there is none.
std::string findconfig(const environment &env, const std::string &installedconf);

// A whole number in the signed 32-bit range, blanks around it allowed.
std::optional<int> wholenumber(const std::string &text);

}  // namespace ovenlark
