// Runs the built program as a user would, through pipes.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ovenlark::testing {

struct outcome {
    std::string out, err;
    int status = -1;    // exit status, or -1 when killed
    int signal = 0;     // the signal that ended it
    bool hung = false;  // did not end in time
};

struct launch {
    std::string input;
    std::map<std::string, std::string> env{{"OVENLARK_PAUSE_SCALE", "0"},
                                           {"OVENLARK_ADMIN_PASSWORD", "5081936"}};
    std::string dir = "/tmp";
    std::string stdoutpath;  // when set, standard output goes to this file
    bool closestdout = false;
    int seconds = 20;
    std::vector<std::string> args;     // after the program's name
    std::vector<std::string> wrapper;  // a command to run it under, such as strace
    long fsizelimit = -1;              // RLIMIT_FSIZE in bytes, when not -1
    uid_t uid = 0;                     // run as this user, when not 0
    std::string killat;                // send killsig once the output shows this
    int killsig = SIGKILL;
    std::size_t killafter = 0;     // or once this many bytes were written, when not 0
    std::function<void()> atkill;  // run just before the signal is sent
};

inline outcome runprogram(const launch &l) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        if (l.closestdout) {
            close(1);
        } else if (!l.stdoutpath.empty()) {
            int fd = open(l.stdoutpath.c_str(), O_WRONLY);
            dup2(fd, 1);
        } else {
            dup2(out[1], 1);
        }
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (chdir(l.dir.c_str()) != 0) _exit(126);
        clearenv();
        setenv("PATH", "/usr/bin:/bin", 1);
        for (auto &[k, v] : l.env) setenv(k.c_str(), v.c_str(), 1);
        if (l.fsizelimit >= 0) {
            struct rlimit r = {static_cast<rlim_t>(l.fsizelimit), static_cast<rlim_t>(l.fsizelimit)};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        if (l.uid != 0 && (setgroups(0, nullptr) != 0 || setgid(l.uid) != 0 || setuid(l.uid) != 0))
            _exit(126);
        std::vector<std::string> words = l.wrapper;
        words.push_back(OVENLARK_BINARY);
        for (auto &a : l.args) words.push_back(a);
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    outcome o;
    std::size_t sent = 0;
    if (l.input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(l.seconds);
    bool outopen = true, erropen = true, killed = false;
    while (outopen || erropen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            o.hung = true;
            kill(pid, SIGKILL);
            break;
        }
        std::vector<pollfd> fds;
        if (outopen) fds.push_back({out[0], POLLIN, 0});
        if (erropen) fds.push_back({err[0], POLLIN, 0});
        if (in[1] >= 0) fds.push_back({in[1], POLLOUT, 0});
        poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        for (auto &p : fds) {
            if (!p.revents) continue;
            if (p.fd == in[1]) {
                ssize_t n = write(in[1], l.input.data() + sent, l.input.size() - sent);
                if (n > 0) sent += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN) sent = l.input.size();
                if (sent == l.input.size()) {
                    close(in[1]);
                    in[1] = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t n = read(p.fd, buf, sizeof buf);
            std::string &to = p.fd == out[0] ? o.out : o.err;
            if (n > 0) {
                to.append(buf, static_cast<std::size_t>(n));
                bool hit = (!l.killat.empty() && o.out.find(l.killat) != std::string::npos) ||
                           (l.killafter && o.out.size() >= l.killafter);
                if (hit && !killed) {
                    if (l.atkill) l.atkill();
                    kill(pid, l.killsig);
                    killed = true;
                }
            } else {
                (p.fd == out[0] ? outopen : erropen) = false;
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    o.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
    return o;
}

}  // namespace ovenlark::testing
