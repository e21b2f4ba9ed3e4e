// ovenlark --catalogue [YYYY-MM-DD]: the catalogue a date's last day left,
// in the catalogue file's format, to carry on to the next day.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/commands.h"
#include "app/report.h"
#include "counter/cataloguefile.h"
#include "counter/resume.h"
#include "journal/reader.h"

namespace ovenlark {

namespace {

int refuse(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return 2;
}

// The catalogue a new day would start from: the file's, or the seed.
std::string newday(const settings *set, catalogue &cat) {
    if (!set || set->catalogue.empty()) {
        seedfood(cat);
        return "";
    }
    std::vector<stockitem> items;
    std::string complaint = readcataloguefile(set->catalogue, items);
    if (complaint.empty()) loadcatalogue(cat, items);
    return complaint;
}

}  // namespace

int cataloguerun(commandline &cl) {
    std::string day = cl.argument ? cl.argument : localdate(time(nullptr));
    if (!isdate(day))
        return refuse("ovenlark: --catalogue: " + day.substr(0, 40) + " is no date (give it as YYYY-MM-DD)");
    if (cl.journals.size() > 1) return refuse("ovenlark: --catalogue takes one --journal");
    std::string path = cl.journals.empty() ? (cl.set ? cl.set->journal : "") : cl.journals[0];
    catalogue cat;
    ledger led;
    bool rows = false;
    if (!path.empty()) {
        // Read through the journal's one reader, with its one trust rule.
        // The settings' journal not made yet holds no rows; one named on the
        // command line is meant to be there.
        struct stat st;
        std::string err;
        bool missing = false;
        int fd = openreader(systemfiles(), path, "--catalogue", path, st, err, &missing);
        if (fd < 0 && (!missing || !cl.journals.empty())) return refuse(err);
        if (fd >= 0) {
            replayresult res = replay(fd, dayscope(day), cat, led);
            close(fd);
            if (!res.problem.empty())
                return refuse("ovenlark: --catalogue: the journal " + path + ": " + res.problem);
            rows = res.days > 0;
        }
        // A date the journal has no rows of is looked for in its archives:
        // the last of them that holds its rows has its last day.
        if (!rows) {
            std::vector<archive> archives = archivesfor(path, day);
            for (auto a = archives.rbegin(); a != archives.rend() && !rows; ++a) {
                struct stat ast;
                int afd = openreader(systemfiles(), a->path, "--catalogue", a->path, ast, err);
                if (afd < 0) return refuse(err);
                replayresult res = replay(afd, dayscope(day), cat, led);
                close(afd);
                if (!res.problem.empty())
                    return refuse("ovenlark: --catalogue: the archive " + a->path + ": " + res.problem);
                rows = res.days > 0;
            }
        }
    }
    if (!rows)
        if (std::string complaint = newday(cl.set, cat); !complaint.empty()) return refuse(complaint);
    return printout(cataloguetext(cat), "--catalogue");
}

}  // namespace ovenlark
