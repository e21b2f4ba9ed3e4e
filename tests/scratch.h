// Scratch folders for the tests. They go under $TMPDIR, or /tmp when it is
// unset, so that a machine whose /tmp is closed to the user still runs them.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovenlark::testing {

// The files a test makes get the modes it means, whatever the caller's
// umask (002 is common): a fixture journal that came out group-writable
// would be refused as one others could write.
inline const mode_t callersumask = umask(022);

// Where scratch folders go.
inline std::string scratchroot() {
    const char *t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// A fresh folder under base, owner-only, removed with everything in it.
struct tempdir {
    std::string path;
    explicit tempdir(const std::string &base = scratchroot()) {
        std::vector<char> pattern(base.begin(), base.end());
        const std::string name = "/ovenlark-test-XXXXXX";
        pattern.insert(pattern.end(), name.begin(), name.end());
        pattern.push_back('\0');
        // Failing here beats scattering files in the caller's folder.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder in " + base);
        path = pattern.data();
    }
    tempdir(const tempdir &) = delete;
    tempdir &operator=(const tempdir &) = delete;
    ~tempdir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// How many entries the folder holds, hidden ones included.
inline std::size_t entries(const std::string &dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

}  // namespace ovenlark::testing
