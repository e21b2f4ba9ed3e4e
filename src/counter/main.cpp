// The counter program: settings, the terminal, then the run.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin.h"
#include "counter.h"
#include "settings.h"
#include "terminal.h"

using namespace ovenlark;

// The configuration that is installed beside the program, in ../etc.
static std::string installedconf() {
    char exe[PATH_MAX];
    // readlink writes no NUL, so the path's length comes from n alone.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    std::string path(exe, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    // A program at /opt/till/bin/counter looks for /opt/till/bin/../etc/ovenlark.conf.
    return path.substr(0, slash) + "/../etc/ovenlark.conf";
}

int main() {
    // Checked before settings are loaded, as the console below is built on descriptors 0 and 1.
    if (!standardfds()) {
        std::fprintf(stderr, "ovenlark: standard output is closed\n");
        return 3;
    }
    settings set;
    std::string complaint = loadsettings(
        set, [](const char *name) { return std::getenv(name); }, installedconf());
    if (!complaint.empty()) {
        std::fprintf(stderr, "%s\n", complaint.c_str());
        return 2;
    }
    installsignals();
    console c = fdconsole(0, 1, set.pausescale);
    shop s;
    s.admin_password = set.admin_password;
    // The shop has the password now, so set does not keep it through the run.
    set.admin_password.reset();
    backupplace place;
    // The lambda holds place by reference, so each admin login gets the same one; it must outlive
    // the run.
    s.admin = [&place](console &con, shop &sh) { admin_login(con, sh, place); };
    try {
        return run(c, s);
    } catch (const outputfailed &e) {
        // A failed write ends with status 3, like a closed output at the start; 2 means the
        // settings were refused.
        std::fprintf(stderr, "ovenlark: cannot write to standard output: %s\n", std::strerror(e.error));
        return 3;
    }
}
