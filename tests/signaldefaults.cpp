// A runner may start the suite with some signals ignored: a shell's
// background job ignores SIGINT and SIGQUIT, nohup SIGHUP. A child inherits
// that, and the program keeps a signal it finds ignored, so every test that
// sends one would see it do nothing. The tests that want a signal ignored
// set that themselves.
#include <csignal>
#include <initializer_list>

namespace {

const bool reset = [] {
    for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM})
        std::signal(number, SIG_DFL);
    return true;
}();

}  // namespace
