// A journal's archives: the files a rotating close moved it aside into, in
// the journal's own folder, named by one pattern: the journal's name
// without ".csv", "-", the close's local date YYYY-MM-DD, "-z", the Z
// number (a whole number from 1, no leading zero), ".csv". Only names of
// exactly that pattern are archives.
#pragma once

#include <string>
#include <vector>

#include "console/files.h"

namespace ovenlark {

struct archive {
    std::string name;  // in the journal's folder
    std::string path;  // the folder's path joined with the name
    std::string date;  // YYYY-MM-DD
    long long z = 0;
};

// The archive's name for the journal's name, a date and a Z number:
// "journal.csv", "2027-01-04", 12 give "journal-2027-01-04-z12.csv".
std::string archivename(const std::string &journalname, const std::string &date, long long z);
// Whether the name is an archive of the journal's name; fills a when given.
bool isarchive(const std::string &journalname, const std::string &name, archive *a = nullptr);

// The journal an archive at the path belongs to: the same folder, its name
// the archive's stem and ".csv"; a path that names no archive is its own.
std::string journalofarchive(const std::string &path);

// The archives of the journal at the path, oldest first (by Z number, then
// date): read from its folder through fs. Empty, with err set when the
// folder cannot be read; a folder with none gives an empty list.
std::vector<archive> listarchives(const filecalls &fs, const std::string &journalpath, std::string &err);

}  // namespace ovenlark
