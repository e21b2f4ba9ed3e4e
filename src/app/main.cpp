// The command line: main reads the options and runs the command they name,
// or the till (src/app/till.cpp) when they name none.
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/till.h"

using namespace ovenlark;

// The option values getopt_long returns beyond the short ones.
constexpr int commandval = 1000, optionval = 2000;

// Complains of an option the program does not know or one without its
// value, and returns the status for that.
static int badoption(const std::string &what) {
    std::fprintf(stderr, "ovenlark: %s; ovenlark --help tells more\n", what.c_str());
    return 2;
}

// The name of the option that getopt_long returned as val.
static std::string optionname(int val) {
    if (val >= optionval && val < optionval + static_cast<int>(commandoptioncount))
        return std::string("--") + commandoptions[val - optionval].name;
    if (val >= commandval && val < commandval + static_cast<int>(commandcount))
        return std::string("--") + commands[val - commandval].name;
    if (val == 'h') return "--help";
    if (val == 'V') return "--version";
    return val > 0 && val < 256 ? std::string("-") + static_cast<char>(val) : "";
}

// Reads the options, then runs the first command given, or the till.
int main(int argc, char **argv) {
    std::vector<option> longs = {{"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}};
    for (std::size_t i = 0; i < commandcount; ++i)
        longs.push_back({commands[i].name, no_argument, nullptr, commandval + static_cast<int>(i)});
    for (std::size_t i = 0; i < commandoptioncount; ++i)
        longs.push_back({commandoptions[i].name, commandoptions[i].value ? required_argument : no_argument,
                         nullptr, optionval + static_cast<int>(i)});
    longs.push_back({nullptr, 0, nullptr, 0});
    // getopt_long takes any unambiguous start of a name (--rep for
    // --report); a mistyped command must not run another, so only whole
    // names are options.
    for (int i = 1; i < argc; ++i) {
        std::string_view given = argv[i];
        if (given == "--") break;
        if (given.substr(0, 2) != "--") continue;
        std::string_view name = given.substr(2, given.find('=') - 2);
        auto known =
            std::find_if(longs.begin(), longs.end() - 1, [name](const option &o) { return name == o.name; });
        if (known == longs.end() - 1) return badoption("unknown option --" + std::string(name));
        if (known->has_arg == required_argument && given.find('=') == std::string_view::npos) ++i;
    }
    // In order ("-"), so that an argument can be told to follow its
    // command; getopt itself says nothing (":").
    opterr = 0;
    int chosen = 0;  // the first command given: 'h', 'V' or a command's val
    commandline cl;
    for (int ch; (ch = getopt_long(argc, argv, "-:hV", longs.data(), nullptr)) != -1;) {
        if (ch == 1) {
            if (chosen >= commandval && !cl.argument) cl.argument = optarg;
            continue;
        }
        if (ch == ':') return badoption(optionname(optopt) + " needs a value");
        if (ch == '?') {
            // A value given to an option that takes none, as in --help=3.
            if (optopt >= commandval || optopt == 'h' || optopt == 'V')
                return badoption(optionname(optopt) + " takes no value");
            if (optopt) return badoption("unknown option " + optionname(optopt));
            std::string given = argv[optind - 1];
            return badoption("unknown option " + given.substr(0, given.find('=')));
        }
        if (ch >= optionval) {
            commandoptions[ch - optionval].take(cl, optarg);
            continue;
        }
        if (!chosen) chosen = ch;
    }
    if (chosen == 'h') return printhelp();
    if (chosen == 'V') {
        std::puts("ovenlark " OVENLARK_VERSION);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 3;
    }
    const command *cmd = chosen >= commandval ? &commands[chosen - commandval] : nullptr;
    if (cmd && !cmd->readssettings) return cmd->run(cl);
    settings set;
    if (int status = readysettings(set)) return status;
    if (cmd) {
        cl.set = &set;
        return cmd->run(cl);
    }
    return runtill(set);
}
