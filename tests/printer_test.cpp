#include "counter/printer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "counter/receipt.h"
#include "faults.h"
#include "scratch.h"

using namespace ovenlark;
using namespace ovenlark::testing;

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every byte value, so that nothing on the way may change one.
std::string allbytes() {
    std::string b;
    for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
    return b;
}

// What a send in a child process came to: whether it returned before the
// watchdog, its reason, and how long it took.
struct bounded {
    bool returned = false;
    std::string reason;
    long long ms = 0;
};

// Sends in a child, so that a send that blocks (the fault these tests
// guard against) fails the test instead of hanging it.
bounded sendaside(const std::string &place, const std::string &bytes) {
    int p[2];
    if (pipe(p) != 0) return {};
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        close(p[0]);
        std::string why = sendtoprinter(systemfiles(), place, bytes);
        if (write(p[1], why.data(), why.size()) < 0) _exit(1);
        _exit(0);
    }
    close(p[1]);
    bounded out;
    std::string got;
    pollfd fd{p[0], POLLIN, 0};
    while (poll(&fd, 1, 10000) == 1) {
        char buf[512];
        ssize_t n = read(p[0], buf, sizeof buf);
        if (n <= 0) {
            out.returned = true;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    out.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                 .count();
    close(p[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    out.reason = got;
    return out;
}

// The flags the printer's open was given.
int openflags = 0;
int recordopen(const char *path, int flags, mode_t mode) {
    openflags = flags;
    return ::open(path, flags, mode);
}

// A write that takes only half of what it is given.
ssize_t halfwrite(int fd, const void *data, size_t size) { return ::write(fd, data, size / 2); }

}  // namespace

TEST(Printer, AFileGetsTheBytesAppended) {
    tempdir dir;
    std::string file = dir.file("paper");
    std::ofstream(file) << "before";
    EXPECT_EQ(sendtoprinter(systemfiles(), file, allbytes()), "");
    EXPECT_EQ(sendtoprinter(systemfiles(), file, "again"), "");
    EXPECT_EQ(slurp(file), "before" + allbytes() + "again");
}

// Opened to append, without blocking, following no link, taking no
// terminal, and never made.
TEST(Printer, TheOpenNeverBlocksFollowsOrCreates) {
    tempdir dir;
    std::string file = dir.file("paper");
    std::ofstream(file) << "";
    filecalls fs = with(&filecalls::open, recordopen);
    EXPECT_EQ(sendtoprinter(fs, file, "x"), "");
    for (int flag : {O_WRONLY, O_APPEND, O_NOFOLLOW, O_NONBLOCK, O_NOCTTY, O_CLOEXEC})
        EXPECT_EQ(openflags & flag, flag) << std::hex << flag;
    EXPECT_EQ(openflags & (O_CREAT | O_TRUNC), 0);

    std::string missing = dir.file("missing");
    EXPECT_EQ(sendtoprinter(systemfiles(), missing, "x"),
              "cannot open the receipt printer " + missing + ": No such file or directory");
    EXPECT_NE(access(missing.c_str(), F_OK), 0);

    std::string link = dir.file("link");
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    EXPECT_EQ(sendtoprinter(systemfiles(), link, "y"),
              "cannot open the receipt printer " + link + ": Too many levels of symbolic links");
    EXPECT_EQ(slurp(file), "x");
}

// A write that does not take every byte at once is a failure, never a wait.
TEST(Printer, AShortOrRefusedWriteFails) {
    tempdir dir;
    std::string file = dir.file("paper");
    std::ofstream(file) << "";
    struct {
        filecalls fs;
        std::string reason;
    } cases[] = {
        {with(&filecalls::write, halfwrite), "the receipt printer " + file + " took only 3 of 6 bytes"},
        {with(&filecalls::write, writefails<EAGAIN>), "the receipt printer " + file + " is full or stopped"},
        {with(&filecalls::write, writefails<EIO>),
         "cannot write to the receipt printer " + file + ": Input/output error"},
        {with(&filecalls::open, fails<EACCES, const char *, int, mode_t>),
         "cannot open the receipt printer " + file + ": Permission denied"},
    };
    for (auto &k : cases) EXPECT_EQ(sendtoprinter(k.fs, file, "abcdef"), k.reason);
}

// A printer that never reads: a FIFO with no reader, a terminal whose
// output is stopped, and one nobody reads that is full. Each fails, and
// within the bound the sale allows.
TEST(Printer, APrinterThatNeverReadsFailsWithinTheBound) {
    tempdir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bounded got = sendaside(fifo, "receipt");
    EXPECT_TRUE(got.returned) << "the send to a FIFO with no reader blocked";
    EXPECT_EQ(got.reason, "cannot open the receipt printer " + fifo + ": No such device or address");
    EXPECT_LT(got.ms, 2000);

    for (bool stopped : {true, false}) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        std::string name = ptsname(master);
        int slave = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(slave, 0);
        termios raw{};
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
        if (stopped) {
            ASSERT_EQ(tcflow(slave, TCOOFF), 0);
        } else {
            // Filled until it takes no more, as a printer that is off.
            // The kernel moves the bytes on aside, so full is when no room
            // has come for a while.
            std::string block(4096, 'x');
            pollfd room{slave, POLLOUT, 0};
            do
                while (write(slave, block.data(), block.size()) > 0 || write(slave, "x", 1) > 0) {
                }
            while (poll(&room, 1, 200) == 1);
        }
        got = sendaside(name, std::string(1000, 'r'));
        EXPECT_TRUE(got.returned) << "the send to a " << (stopped ? "stopped" : "full")
                                  << " terminal blocked";
        // A full one may take a few bytes, a short write that fails as well.
        EXPECT_EQ(
            got.reason.rfind("the receipt printer " + name + (stopped ? " is full or stopped" : " "), 0), 0u)
            << got.reason;
        EXPECT_LT(got.ms, 2000);
        close(slave);
        close(master);
    }
}

TEST(Printer, QueueNames) {
    for (const std::string &good : std::vector<std::string>{"q", "Office_1.a-b", "-x", std::string(127, 'a')})
        EXPECT_TRUE(queuename(good)) << good;
    for (const std::string &bad :
         std::vector<std::string>{"", "a b", "a/b", "a;b", "a\nb", "q$(id)", "caf\xC3\xA9",
                                  std::string(128, 'a'), std::string("a\0b", 3)})
        EXPECT_FALSE(queuename(bad)) << bad;
}

// A queue name that is not one never reaches lp.
TEST(Printer, ABadQueueNameRunsNothing) {
    for (const char *place : {"cups:", "cups:a;touch x", "cups:a b", "cups:../q"})
        EXPECT_EQ(sendtoprinter(systemfiles(), place, "x"),
                  "the receipt printer's queue name is not letters, digits, -, _ and .")
            << place;
}

// lp that cannot reach its server says so through its status.
TEST(Printer, LpThatCannotQueueFails) {
    if (access(lppath, X_OK) != 0) GTEST_SKIP() << lppath << " is not installed (the package cups-client)";
    tempdir dir;
    const char *was = std::getenv("CUPS_SERVER");
    std::string kept = was ? was : "";
    setenv("CUPS_SERVER", dir.file("no-server").c_str(), 1);
    std::string why = sendtoprinter(systemfiles(), "cups:q", "x", 10000);
    if (was)
        setenv("CUPS_SERVER", kept.c_str(), 1);
    else
        unsetenv("CUPS_SERVER");
    EXPECT_EQ(why.rfind("lp could not queue the receipt on q (status ", 0), 0u) << why;
}

// An lp that its server never answers holds the caller for the bound at
// most, and is reaped once it ends, without a wait.
TEST(Printer, ASlowLpIsLeftBehindThenReaped) {
    if (access(lppath, X_OK) != 0) GTEST_SKIP() << lppath << " is not installed (the package cups-client)";
    tempdir dir;
    // A server that takes the connection and never says a word.
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    dir.file("mute.sock").copy(a.sun_path, sizeof a.sun_path - 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(server, 4), 0);
    const char *was = std::getenv("CUPS_SERVER");
    std::string kept = was ? was : "";
    setenv("CUPS_SERVER", a.sun_path, 1);
    auto start = std::chrono::steady_clock::now();
    std::string why = sendtoprinter(systemfiles(), "cups:q", "x", 100);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
    if (was)
        setenv("CUPS_SERVER", kept.c_str(), 1);
    else
        unsetenv("CUPS_SERVER");
    EXPECT_EQ(why, "lp had not queued the receipt on q within 100 ms");
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(reapprinters(), 1);
    // The server goes: lp ends, and is reaped by a later look.
    close(server);
    int left = 1;
    for (int tries = 0; tries < 600 && (left = reapprinters()) != 0; ++tries) usleep(50 * 1000);
    EXPECT_EQ(left, 0);
}

namespace {

// Runs a program to its end with CUPS_SERVER set, its output kept.
int runwith(const std::vector<std::string> &args, const std::string &server, std::string &output) {
    int p[2];
    if (pipe(p) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        dup2(p[1], 1);
        dup2(p[1], 2);
        close(p[0]);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        std::string env = "CUPS_SERVER=" + server;
        char *envp[] = {const_cast<char *>("PATH=/usr/sbin:/usr/bin:/bin"), env.data(), nullptr};
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    close(p[1]);
    char buf[512];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private scheduler in a scratch folder, listening on a socket there;
// stopped on every way out of the test, and with the test if it dies.
struct privatecups {
    tempdir dir;
    pid_t pid = -1;
    std::string socket = dir.file("cups.sock");

    bool start() {
        chmod(dir.path.c_str(), 0755);  // its filters run as the lp user
        for (const char *d : {"root", "spool", "tmp", "cache", "state", "log"}) {
            mkdir(dir.file(d).c_str(), 0755);
        }
        std::ofstream(dir.file("root/cupsd.conf")) << "Listen " << socket
                                                   << "\nLogLevel warn\n<Location />\n  Order allow,deny\n  "
                                                      "Allow all\n</Location>\n";
        std::ofstream(dir.file("root/cups-files.conf"))
            << "ServerRoot " << dir.file("root") << "\nRequestRoot " << dir.file("spool") << "\nTempDir "
            << dir.file("tmp") << "\nCacheDir " << dir.file("cache") << "\nStateDir " << dir.file("state")
            << "\nErrorLog " << dir.file("log/error_log") << "\nAccessLog " << dir.file("log/access_log")
            << "\nPageLog " << dir.file("log/page_log") << "\nSandboxing Relaxed\n";
        std::string conf = dir.file("root/cupsd.conf"), files = dir.file("root/cups-files.conf");
        pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
            _exit(127);
        }
        // Ready once its socket takes a connection.
        for (int tries = 0; tries < 200; ++tries) {
            int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            socket.copy(a.sun_path, sizeof a.sun_path - 1);
            bool up = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            close(s);
            if (up) return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            usleep(50 * 1000);
        }
        return false;
    }
    ~privatecups() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int tries = 0; tries < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++tries) usleep(50 * 1000);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// A socket printer on the loopback: takes one job and keeps its bytes.
struct socketprinter {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;

    bool listen() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        port = ntohs(a.sin_port);
        return true;
    }
    // The bytes of one connection, to its end; waits up to 30 s for it.
    std::string take() {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) return "(no job came)";
        int c = accept(fd, nullptr, nullptr);
        std::string got;
        char buf[4096];
        pollfd q{c, POLLIN, 0};
        while (poll(&q, 1, 30000) == 1) {
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        close(c);
        return got;
    }
    ~socketprinter() { close(fd); }
};

}  // namespace

// A real CUPS raw queue: the bytes reach the printer's socket unchanged.
TEST(Printer, ACupsRawQueuePassesTheBytesUnchanged) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a private cupsd";
    for (const char *tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", lppath})
        if (access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is not installed (the packages cups, cups-client and cups-bsd)";
    socketprinter printer;
    ASSERT_TRUE(printer.listen());
    privatecups cups;
    ASSERT_TRUE(cups.start()) << "the private cupsd did not start; see " << cups.dir.file("log/error_log");
    std::string uri = "socket://127.0.0.1:" + std::to_string(printer.port), said;
    // Newer schedulers may refuse the raw model: then a queue of none.
    if (runwith({"/usr/sbin/lpadmin", "-p", "q", "-E", "-v", uri, "-m", "raw"}, cups.socket, said) != 0) {
        ASSERT_EQ(runwith({"/usr/sbin/lpadmin", "-p", "q", "-E", "-v", uri}, cups.socket, said), 0) << said;
    }

    receipt r;
    r.shop[0] = "Boulangerie du Port";
    r.lines = {{"Café crème 2€", 1, 250, 250, 1000}};
    r.total = 250;
    r.witness = "1:0123456789abcdef";
    const std::string bytes = escpos(r, 42) + allbytes();
    const char *was = std::getenv("CUPS_SERVER");
    std::string kept = was ? was : "";
    setenv("CUPS_SERVER", cups.socket.c_str(), 1);
    std::string why = sendtoprinter(systemfiles(), "cups:q", bytes, 10000);
    if (was)
        setenv("CUPS_SERVER", kept.c_str(), 1);
    else
        unsetenv("CUPS_SERVER");
    ASSERT_EQ(why, "");
    EXPECT_EQ(printer.take(), bytes);
    EXPECT_EQ(reapprinters(), 0);
}
