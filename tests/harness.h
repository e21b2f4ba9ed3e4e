// Runs screens and whole sessions in-process: typed input in, the exact
// output bytes and the pause lengths out, with no waiting.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/wire.h"
#include "counter/counter.h"
#include "scratch.h"

namespace ovenlark::testing {

inline const std::string CLS = "\x1b[H\x1b[2J";
inline const std::string END = "\x1b[?1049l\x1b[23;0t";
inline const std::string RULE55 = "-------------------------------------------------------";

// A console over typed input that records output and pauses.
struct screen {
    std::string out;
    std::vector<int> pauses;
    console c;

    explicit screen(const std::string &input = "")
        : c(stringconsole(input, &out, [this](int ms) { pauses.push_back(ms); })) {}

    // The output so far, pending bytes included.
    std::string text() {
        flush(c);
        return out;
    }
    int paused() const {
        int sum = 0;
        for (int ms : pauses) sum += ms;
        return sum;
    }
};

// A whole run, from start-up to the end of the input.
struct session {
    screen scr;
    shop s;
    tempdir dir;
    backupplace place;
    int status = 0;

    explicit session(const std::string &input, std::optional<int> password = 5081936) : scr(input) {
        s.lock.password = password;
        place.dir = dir.path;
        wireadmin(s, place);
    }
    session &play() {
        status = run(scr.c, s);
        return *this;
    }
};

// The seed item table, as the customer and the keeper see it.
inline std::string seedtable() {
    std::string t =
        "\n\t\t______________________________________________________ "
        "\n\t\t|  Item No.  |   Item Name   |  Price  |   In Stock   |\n\t\t" +
        RULE55;
    const char *rows[] = {
        "|     5      |    Birthday Cakes  |    120.23   |    23    |",
        "|     6      |    Pancakes      |    100.67   |    13    |",
        "|     1      |    Cookies  |    720.83   |    8    |",
        "|     2      |    Coffee    |    70.23   |    46    |",
        "|     3      |    Brownies     |    70.23   |    46    |",
        "|     4      |    Hot Pudding    |    60.23   |    34    |",
        "|     7      |    Chocolate Ice cream  |    520.29   |    7    |",
        "|     8      |    Grain Breads  |    35.13   |    121    |",
        "|     9      |    Cold drinks  |    20.13   |    73    |",
    };
    for (const char *r : rows) t += std::string("\n\t\t") + r + "\n\t\t" + RULE55;
    return t;
}

// The main menu, from the line end before it to the cursor after its tabs.
inline std::string mainmenu() {
    return "\n" + CLS +
           "\n\n\n\n\n\t\t\t>> 1. Bakery Item List\n\n\t\t\t>> 2. Admin Panel\n\n\t\t\t>> 3. "
           "Exit\n\n\t\t\t\t";
}

// The whole content of a file.
inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Counts how often needle stands in hay.
inline int occurrences(const std::string &hay, const std::string &needle) {
    int n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace ovenlark::testing
