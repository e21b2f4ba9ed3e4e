// Runs a part of a test short of memory: in a child whose address space
// may grow by only a few MiB more, too little for yescrypt's usual 16.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace ovenlark::testing {

// The child's exit status of f, run under the limit; -1 when it did not
// end by itself.
inline int shortofmemory(const std::function<int()> &f) {
    pid_t pid = fork();
    if (pid == 0) {
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        if (pages <= 0) _exit(125);
        rlim_t room =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{6} << 20);
        struct rlimit r = {room, room};
        if (setrlimit(RLIMIT_AS, &r) != 0) _exit(125);
        _exit(f());
    }
    int ws = 0;
    if (pid < 0 || waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws)) return -1;
    return WEXITSTATUS(ws);
}

}  // namespace ovenlark::testing
