/*
 * Builds and recognises the names of a journal's archives, and lists the ones in its folder. One
 * strict name test serves both lookups: the listing keeps just the names it accepts, and the way
 * back from an archive to its journal cuts a stem from the name, then puts it to the same test.
 * The folder is reached only through the filecalls given.
 */
#include "journal/archives.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "journal/values.h"

namespace ovenlark {

namespace {

// The journal's name without ".csv", the stem of its archives' names.
std::string stemof(const std::string &journalname) {
    const std::string csv = ".csv";
    // A name that is ".csv" and nothing more is kept whole, so its stem is not empty.
    if (journalname.size() > csv.size() &&
        journalname.compare(journalname.size() - csv.size(), csv.size(), csv) == 0)
        return journalname.substr(0, journalname.size() - csv.size());
    return journalname;
}

std::string lastname(const std::string &path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string archivename(const std::string &journalname, const std::string &date, long long z) {
    return stemof(journalname) + "-" + date + "-z" + std::to_string(z) + ".csv";
}

bool isarchive(const std::string &journalname, const std::string &name, archive *a) {
    const std::string stem = stemof(journalname) + "-", csv = ".csv";
    // The least length is the stem, a date (10), "-z" (2), one digit and ".csv"; without it the
    // cuts below could run past the name.
    if (name.size() < stem.size() + 10 + 2 + 1 + csv.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - csv.size(), csv.size(), csv) != 0)
        return false;
    std::string date = name.substr(stem.size(), 10);
    std::string rest = name.substr(stem.size() + 10, name.size() - stem.size() - 10 - csv.size());
    if (!isdate(date) || rest.size() < 3 || rest.compare(0, 2, "-z") != 0) return false;
    std::string number = rest.substr(2);
    long long z = 0;
    // Eighteen digits fit a long long, and a first digit of 1 to 9 rules out a sign and leading
    // zeros.
    if (number[0] < '1' || number[0] > '9' || number.size() > 18 || !wholenumber(number, z) || z < 1)
        return false;
    if (a) {
        a->name = name;
        a->date = date;
        a->z = z;
    }
    return true;
}

std::string journalofarchive(const std::string &path) {
    const std::string name = lastname(path), csv = ".csv";
    // STEM-YYYY-MM-DD-zN.csv: the "-z" is the last one, the date before it.
    std::size_t z = name.rfind("-z");
    // In "journal-2027-01-04-z12.csv" the "-z" is at 18 and the dash and date take 11, which
    // leaves 7 for "journal". Below 11 the subtraction would wrap round.
    if (z == std::string::npos || z < 11) return path;
    std::string stem = name.substr(0, z - 11);
    if (!isarchive(stem + csv, name)) return path;
    return path.substr(0, path.size() - name.size()) + stem + csv;
}

std::vector<archive> listarchives(const filecalls &fs, const std::string &journalpath, std::string &err) {
    err.clear();
    std::vector<archive> found;
    const std::string folder = folderof(journalpath), journalname = lastname(journalpath);
    int fd = fs.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    std::vector<std::string> names;
    if (fd < 0 || fs.listfolder(fd, names) != 0) {
        // The message takes errno before the close, which could change it.
        err = "cannot read the folder " + folder + ": " + std::strerror(errno);
        if (fd >= 0) fs.close(fd);
        return found;
    }
    fs.close(fd);
    for (const std::string &name : names) {
        archive a;
        if (!isarchive(journalname, name, &a)) continue;
        a.path = journalpath.find('/') == std::string::npos ? name : folder + "/" + name;
        found.push_back(std::move(a));
    }
    // Z numbers compare as numbers, so z10 comes after z9, which sorting by name would not give.
    std::sort(found.begin(), found.end(),
              [](const archive &x, const archive &y) { return x.z != y.z ? x.z < y.z : x.date < y.date; });
    return found;
}

}  // namespace ovenlark
