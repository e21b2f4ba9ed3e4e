// Runs the program in a pseudo-terminal that is its controlling terminal,
// answering the questions it asks there one by one, with standard output
// and standard error kept apart in pipes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "program.h"

namespace ovenlark::testing {

struct asked {
    std::string terminal, out, err;  // what each showed
    int status = -1;
    bool hung = false;
};

// Each answer is typed once its question shows on the terminal; a question
// that never comes leaves the rest untyped.
inline asked runasked(const std::vector<std::string> &args, const std::map<std::string, std::string> &extra,
                      const std::vector<std::pair<std::string, std::string>> &answers, int seconds = 20) {
    // A fresh HOME and working folder for the run, as every run gets.
    runfolders fresh;
    const std::string dir = fresh.work;
    std::map<std::string, std::string> env = fresh.env();
    for (auto &[k, v] : extra) env[k] = v;
    asked a;
    int o[2], e[2];
    if (pipe(o) != 0 || pipe(e) != 0) return a;
    int master = -1;
    struct winsize ws = {30, 88, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(o[1], 1);
        dup2(e[1], 2);
        for (int fd : {null, o[0], o[1], e[0], e[1]}) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setonly(env);
        std::vector<std::string> words = {OVENLARK_BINARY};
        for (auto &w : args) words.push_back(w);
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(o[1]);
    close(e[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::size_t next = 0, searched = 0;
    bool outopen = true, erropen = true;
    while (outopen || erropen) {
        if (std::chrono::steady_clock::now() > deadline) {
            a.hung = true;
            kill(pid, SIGKILL);
            break;
        }
        if (next < answers.size()) {
            std::size_t at = a.terminal.find(answers[next].first, searched);
            if (at != std::string::npos) {
                searched = at + answers[next].first.size();
                std::string line = answers[next].second + "\n";
                (void)!write(master, line.data(), line.size());
                ++next;
            }
        }
        const short in = POLLIN, none = 0;
        pollfd fds[3] = {{master, in, 0}, {o[0], outopen ? in : none, 0}, {e[0], erropen ? in : none, 0}};
        poll(fds, 3, 50);
        char buf[4096];
        if (fds[0].revents & POLLIN) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) a.terminal.append(buf, static_cast<std::size_t>(n));
        }
        for (int i : {1, 2}) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                (i == 1 ? a.out : a.err).append(buf, static_cast<std::size_t>(n));
            else
                (i == 1 ? outopen : erropen) = false;
        }
    }
    int ws2 = 0;
    waitpid(pid, &ws2, 0);
    a.status = WIFEXITED(ws2) ? WEXITSTATUS(ws2) : -1;
    close(master);
    close(o[0]);
    close(e[0]);
    return a;
}

}  // namespace ovenlark::testing
