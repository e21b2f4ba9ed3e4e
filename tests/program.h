// Runs the built program as a user would, through pipes.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "scratch.h"

namespace ovenlark::testing {

// The same session in-process, for the bytes the program must write.
inline std::unique_ptr<session> inprocess(const std::string &input) {
    auto run = std::make_unique<session>(input);
    run->play();
    return run;
}

// A fresh HOME, working folder and empty configuration for one run of the
// program, so that the caller's own settings and journal are never touched.
struct runfolders {
    tempdir scratch;
    std::string home = made("home"), work = made("work"), conf = scratch.file("ovenlark.conf");

    explicit runfolders(const std::string &base = scratchroot()) : scratch(base) {
        std::ofstream touch(conf);
        chmod(conf.c_str(), 0600);  // whatever the caller's umask: the program refuses one others could write
    }
    std::string made(const std::string &name) {
        mkdir(scratch.file(name).c_str(), 0700);
        return scratch.file(name);
    }
    // The environment a run starts from: none of the caller's.
    std::map<std::string, std::string> env() const {
        return {{"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"OVENLARK_CONFIG", conf}};
    }
};

// Replaces the environment with the given one.
inline void setonly(const std::map<std::string, std::string> &env) {
    clearenv();
    for (auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
}

// Runs argv as uid, with no supplementary groups; 126 when that is refused.
inline int runas(uid_t uid, const std::vector<std::string> &argv) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2}) dup2(null, fd);
        setonly({{"PATH", "/usr/bin:/bin"}});
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(126);
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// Another user's run: a fresh folder that user can enter, holding a copy of
// the program, a HOME of its own, a working folder anyone may write and an
// empty configuration. The clone, and $TMPDIR, may sit below folders that
// user cannot enter, so each candidate is tried by running the copy as them.
struct otheruser {
    uid_t uid;
    std::string skip;  // why there is no such folder; empty when there is
    std::unique_ptr<runfolders> at;
    std::string program;

    explicit otheruser(uid_t id) : uid(id) {
        if (geteuid() != 0) {
            skip = "needs root to run the program as user " + std::to_string(uid);
            return;
        }
        for (const std::string &base : {scratchroot(), std::string("/tmp"), std::string("/var/tmp")}) {
            try {
                at = std::make_unique<runfolders>(base);
            } catch (const std::exception &) {
                continue;
            }
            program = at->scratch.file("ovenlark");
            chmod(at->scratch.path.c_str(), 0755);
            chmod(at->work.c_str(), 0777);
            chmod(at->conf.c_str(), 0644);
            if (chown(at->home.c_str(), uid, uid) == 0 &&
                std::filesystem::copy_file(OVENLARK_BINARY, program) &&
                runas(uid, {program, "--version"}) == 0)
                return;
            at.reset();
        }
        skip = "no folder under " + scratchroot() + ", /tmp or /var/tmp lets user " + std::to_string(uid) +
               " run a copy of the program";
    }
};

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
    std::string dir;   // the working folder; a fresh one when empty
    std::string home;  // HOME; a fresh one when empty
    std::string program = OVENLARK_BINARY;
    std::string stdoutpath;  // when set, standard output goes to this file
    bool closestdout = false;
    int seconds = 20;
    std::vector<std::string> args;     // after the program's name
    std::vector<std::string> wrapper;  // a command to run it under, such as strace
    long fsizelimit = -1;              // RLIMIT_FSIZE in bytes, when not -1
    int umask = -1;                    // the program's umask, when not -1
    uid_t uid = 0;                     // run as this user, when not 0: see as()
    std::string killat;                // send killsig once the output shows this
    int killsig = SIGKILL;
    std::size_t killafter = 0;     // or once this many bytes were written, when not 0
    std::function<void()> atkill;  // run just before the signal is sent

    // Runs it as the other user, from that user's folders.
    launch &as(const otheruser &u) {
        uid = u.uid;
        program = u.program;
        home = u.at->home;
        env["OVENLARK_CONFIG"] = u.at->conf;
        if (dir.empty()) dir = u.at->work;
        return *this;
    }
};

// Reads a terminal's master side into seen until the text shows; false at
// the end of its output or after some seconds.
inline bool readuntil(int master, std::string &seen, const std::string &text, int seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        struct pollfd ready = {master, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

inline outcome runprogram(const launch &l) {
    runfolders fresh;
    std::map<std::string, std::string> env = fresh.env();
    if (!l.home.empty()) env["HOME"] = l.home;
    for (auto &[k, v] : l.env) env[k] = v;
    const std::string &dir = l.dir.empty() ? fresh.work : l.dir;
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
        if (chdir(dir.c_str()) != 0) _exit(126);
        setonly(env);
        if (l.umask >= 0) ::umask(static_cast<mode_t>(l.umask));
        if (l.fsizelimit >= 0) {
            struct rlimit r = {static_cast<rlim_t>(l.fsizelimit), static_cast<rlim_t>(l.fsizelimit)};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        if (l.uid != 0 && (setgroups(0, nullptr) != 0 || setgid(l.uid) != 0 || setuid(l.uid) != 0))
            _exit(126);
        std::vector<std::string> words = l.wrapper;
        words.push_back(l.program);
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
