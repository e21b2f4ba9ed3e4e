// Measures the program side by side with its baselines in one run and prints
// the ratios: pacing against the pauses asked for, responsiveness against
// cat, writes per prompt, memory against a trivial program, and the cost of
// the catalogue's tables and appends at 10,000 items against the seed, and
// the start-up cost of resuming the day from a long journal, and of a new
// day from the shop's catalogue file, and the head office's ship.
#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/wire.h"
#if OVENLARK_LIBPQ
#include "app/pq.h"
#endif
#include "counter/counter.h"
#include "counter/resume.h"
#include "journal/format.h"

using namespace ovenlark;
using clk = std::chrono::steady_clock;

namespace {

std::string program, trivial, peak;
std::string scratch;

// The runs read none of the caller's settings and write none of the caller's
// files: a fresh HOME and an empty configuration in the scratch folder, and
// no OVENLARK_* or XDG_* variable of the caller's.
void ownsettings() {
    std::vector<std::string> drop;
    for (char **e = environ; *e; ++e) {
        std::string var = *e;
        if (var.rfind("OVENLARK_", 0) == 0 || var.rfind("XDG_", 0) == 0)
            drop.push_back(var.substr(0, var.find('=')));
    }
    for (auto &name : drop) unsetenv(name.c_str());
    std::string home = scratch + "/home", conf = scratch + "/ovenlark.conf";
    mkdir(home.c_str(), 0700);
    std::ofstream touch(conf);
    setenv("HOME", home.c_str(), 1);
    setenv("OVENLARK_CONFIG", conf.c_str(), 1);
}

// In a forked child: runs the command with pauses at the given scale.
[[noreturn]] void execute(const std::vector<std::string> &argv, const char *scale) {
    setenv("OVENLARK_PAUSE_SCALE", scale, 1);
    setenv("OVENLARK_ADMIN_PASSWORD", "5081936", 1);
    std::vector<char *> args;
    for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

struct finished {
    double wall = 0, cpu = 0;  // seconds
    long maxrss = 0;           // KiB
    int status = -1;
};

// Runs a command with input from a file and output to /dev/null.
finished runwith(const std::vector<std::string> &argv, const std::string &input, const char *scale) {
    std::string path = scratch + "/input";
    std::ofstream(path, std::ios::binary) << input;
    auto start = clk::now();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(path.c_str(), O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (chdir(scratch.c_str()) != 0) _exit(126);
        execute(argv, scale);
    }
    int ws = 0;
    struct rusage ru;
    wait4(pid, &ws, 0, &ru);
    finished f;
    f.wall = std::chrono::duration<double>(clk::now() - start).count();
    f.cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    f.maxrss = ru.ru_maxrss;
    f.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return f;
}

// The pauses a session asks for, from an in-process run of it.
long long askedpauses(const std::string &input) {
    long long sum = 0;
    console c = stringconsole(input, nullptr, [&sum](int ms) { sum += ms; });
    shop s;
    s.lock.password = 5081936;
    backupplace place;
    place.dir = scratch;
    wireadmin(s, place);
    run(c, s);
    return sum;
}

std::string repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Adds an item with plenty of stock, serial 100, for long runs of sales.
const std::string bulkitem = "2\n5081936\n3\nBulk\n2000000000\n100\n1\n0\n";
const std::string sale = "1\n100\n1\n1\n1\n2\n";

void row(const char *what, double value, const char *unit, double target, bool below = true) {
    bool ok = below ? value <= target : value >= target;
    std::printf("%-46s %12.4f %-8s target %s %-8g %s\n", what, value, unit, below ? "<=" : ">=", target,
                ok ? "ok" : "MISSED");
}

void pacing() {
    // Start-up, sales, and the slowest admin screens: over 30 s of pauses.
    std::string input =
        "1\n3\n2\n1\n1\n2\n" + repeat("2\n5081936\n6\n1\n2\n0\n", 2) + "1\n3\n1\n1\n2\n1234\n1234\n2\n3\n";
    long long asked = askedpauses(input);
    finished f = runwith({program}, input, "1");
    std::printf("pacing: %.3f s of pauses asked for, %.3f s wall, %.4f s cpu\n", asked / 1000.0, f.wall,
                f.cpu);
    row("pacing: wall time / pauses asked for", f.wall / (asked / 1000.0), "", 1.002);
    row("pacing: cpu time / wall time", 100 * f.cpu / f.wall, "%", 0.2);
}

struct peer {
    pid_t pid;
    int in, out;
};

peer start(const std::vector<std::string> &argv) {
    int a[2], b[2];
    if (pipe2(a, O_CLOEXEC) || pipe2(b, O_CLOEXEC)) std::exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(a[0], 0);
        dup2(b[1], 1);
        close(a[0]), close(a[1]), close(b[0]), close(b[1]);
        execute(argv, "0");
    }
    close(a[0]);
    close(b[1]);
    return {pid, a[1], b[0]};
}

// Reads until the text read so far ends with the suffix; returns when the
// first byte came.
clk::time_point readuntil(int fd, const std::string &suffix, std::string &seen) {
    seen.clear();
    clk::time_point first{};
    char buf[65536];
    while (seen.size() < suffix.size() ||
           seen.compare(seen.size() - suffix.size(), suffix.size(), suffix) != 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) std::exit(1);
        if (seen.empty()) first = clk::now();
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return first;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

void responsiveness() {
    peer prog = start({program});
    peer cat = start({"cat"});
    const std::string menuend = ">> 3. Exit\n\n\t\t\t\t", listend = "Place Your Order: ";
    std::string seen;
    readuntil(prog.out, menuend, seen);
    std::vector<double> p, c;
    for (int i = 0; i < 10000; ++i) {
        bool tolist = i % 2 == 0;
        auto sent = clk::now();
        if (write(prog.in, tolist ? "1\n" : "0\n", 2) != 2) std::exit(1);
        p.push_back(std::chrono::duration<double, std::micro>(
                        readuntil(prog.out, tolist ? listend : menuend, seen) - sent)
                        .count());
        sent = clk::now();
        if (write(cat.in, "1\n", 2) != 2) std::exit(1);
        c.push_back(
            std::chrono::duration<double, std::micro>(readuntil(cat.out, "1\n", seen) - sent).count());
    }
    for (peer x : {prog, cat}) close(x.in);
    for (peer x : {prog, cat}) {
        std::string rest;
        char buf[4096];
        while (read(x.out, buf, sizeof buf) > 0) {
        }
        close(x.out);
        waitpid(x.pid, nullptr, 0);
    }
    std::printf(
        "responsiveness: answer to first byte, 10000 answers: p50 %.1f us, p99 %.1f us; cat p50 %.1f us, p99 "
        "%.1f us\n",
        percentile(p, 0.5), percentile(p, 0.99), percentile(c, 0.5), percentile(c, 0.99));
    row("responsiveness: p99 program / p99 cat", percentile(p, 0.99) / percentile(c, 0.99), "", 2);
}

void writes() {
    std::string input = bulkitem + repeat(sale, 10000) + "3\n";
    long prompts = std::count(input.begin(), input.end(), '\n');
    std::string trace = scratch + "/strace";
    // Standard output only: the journal, when on, makes writes of its own.
    finished f = runwith(
        {"/usr/bin/strace", "-e", "trace=write", "-e", "signal=none", "-s", "0", "-o", trace, program}, input,
        "0");
    std::ifstream in(trace);
    std::string line;
    long calls = 0;
    while (std::getline(in, line)) calls += line.rfind("write(1,", 0) == 0;
    if (f.status != 1 || calls == 0) {
        std::printf("writes: strace could not count (status %d)\n", f.status);
        return;
    }
    // Output is flushed before each read, and once more at the end for the
    // farewell, which no prompt follows.
    std::printf(
        "writes: %ld write calls on standard output for 10000 sales: %ld prompts, then the farewell\n", calls,
        prompts);
    row("writes: write calls per prompt, farewell aside", static_cast<double>(calls - 1) / prompts, "", 1);
}

// The sale's round trip, from the answer that pays to the first byte of
// the success screen, with the journal off and on side by side.
void journalcost() {
    const int sales = 2000;
    std::vector<double> trips[2];
    double seconds[2];
    for (int on = 0; on < 2; ++on) {
        std::string path = scratch + "/journal.csv";
        unlink(path.c_str());
        setenv("OVENLARK_JOURNAL", on ? path.c_str() : "off", 1);
        peer prog = start({program});
        unsetenv("OVENLARK_JOURNAL");
        std::string seen;
        const std::string menuend = ">> 3. Exit\n\n\t\t\t\t";
        readuntil(prog.out, menuend, seen);
        if (write(prog.in, bulkitem.data(), bulkitem.size()) != static_cast<ssize_t>(bulkitem.size()))
            std::exit(1);
        readuntil(prog.out, menuend, seen);
        auto begin = clk::now();
        for (int i = 0; i < sales; ++i) {
            const std::string upto = "1\n100\n1\n1\n";
            if (write(prog.in, upto.data(), upto.size()) != static_cast<ssize_t>(upto.size())) std::exit(1);
            readuntil(prog.out, "Select Method Of payment 1-2: ", seen);
            auto sent = clk::now();
            if (write(prog.in, "1\n", 2) != 2) std::exit(1);
            trips[on].push_back(std::chrono::duration<double, std::micro>(
                                    readuntil(prog.out, "\t\t\t\tSelect: ", seen) - sent)
                                    .count());
            if (write(prog.in, "2\n", 2) != 2) std::exit(1);
            readuntil(prog.out, menuend, seen);
        }
        seconds[on] = std::chrono::duration<double>(clk::now() - begin).count();
        close(prog.in);
        char buf[4096];
        while (read(prog.out, buf, sizeof buf) > 0) {
        }
        close(prog.out);
        waitpid(prog.pid, nullptr, 0);
    }
    double off99 = percentile(trips[0], 0.99), on99 = percentile(trips[1], 0.99);
    std::printf("journal: sale round trip p99 %.1f us off, %.1f us on; %.0f sales/s off, %.0f on\n", off99,
                on99, sales / seconds[0], sales / seconds[1]);
    auto mean = [](const std::vector<double> &v) {
        double sum = 0;
        for (double x : v) sum += x;
        return sum / v.size();
    };
    double added = mean(trips[1]) - mean(trips[0]);
    std::printf("journal: %.1f us added per sale on average\n", added);
    row("journal: time added per sale / 900 ms of pauses", 100 * std::max(added, 0.0) / 900000.0, "%", 1);
}

// Runs the command through the peak launcher, for its own peak memory.
finished measured(const std::string &cmd, const std::string &input) {
    std::string file = scratch + "/peak";
    finished f = runwith({peak, file, cmd}, input, "0");
    std::ifstream(file) >> f.maxrss;
    return f;
}

void memory() {
    finished base = measured(trivial, "x\n");
    finished prog = measured(program, "3\n");
    std::printf("memory: peak resident at start %ld KiB, trivial program %ld KiB\n", prog.maxrss,
                base.maxrss);
    row("memory: start / trivial program", static_cast<double>(prog.maxrss) / base.maxrss, "", 1.25);

    finished few = measured(program, bulkitem + repeat(sale, 1000) + "3\n");
    finished many = measured(program, bulkitem + repeat(sale, 101000) + "3\n");
    double perorder = (many.maxrss - few.maxrss) * 1024.0 / 100000;
    std::printf("memory: %ld KiB after 1000 orders, %ld KiB after 101000\n", few.maxrss, many.maxrss);
    row("memory: growth per order", perorder, "bytes", 64);

    std::string screens = "2\n5081936\n";
    // Both runs have input enough to fill the 64 KiB input buffer.
    finished once = measured(program, screens + repeat("5\n1\n8\n1\n2\n1\n", 10000) + "0\n3\n");
    finished often = measured(program, screens + repeat("5\n1\n8\n1\n2\n1\n", 40000) + "0\n3\n");
    std::printf("memory: %ld KiB after 10000 rounds of four admin screens, %ld KiB after 40000\n",
                once.maxrss, often.maxrss);
    row("memory: growth over 30000 more rounds", (often.maxrss - once.maxrss) * 1024.0, "bytes", 0);
}

// The start-up of a till over the journal at the path, pauses off, the
// fastest of three, against the same start with a journal of the header
// alone: the whole replay shows in the wall time.
void startcost(const std::string &path, const char *header, const std::string &what, const char *label) {
    std::string empty = scratch + "/empty.csv";
    std::ofstream(empty, std::ios::binary) << header;
    finished base, full;
    base.wall = full.wall = 1e9;
    for (int t = 0; t < 3; ++t) {
        setenv("OVENLARK_JOURNAL", empty.c_str(), 1);
        finished b = measured(program, "3\n");
        setenv("OVENLARK_JOURNAL", path.c_str(), 1);
        finished f = measured(program, "3\n");
        unsetenv("OVENLARK_JOURNAL");
        if (b.wall < base.wall) base = b;
        if (f.wall < full.wall) full = f;
    }
    unlink(empty.c_str());
    std::printf("resume: start with %s %.3f s, %ld KiB peak; header only %.3f s, %ld KiB\n", what.c_str(),
                full.wall, full.maxrss, base.wall, base.maxrss);
    row(("resume: start-up wall time, " + std::string(label)).c_str(), full.wall, "s", 1);
    row("resume: start-up peak resident, same run", full.maxrss / 1024.0, "MiB", 64);
}

// A row of the older columns' events.
journalrow rowof(const char *event, const char *serial, const char *name, const char *quantity,
                 const char *amount, const char *payment, const char *card, const std::string &stock,
                 const char *note) {
    journalrow r;
    r.event = event, r.serial = serial, r.name = name, r.quantity = quantity, r.amount = amount;
    r.payment = payment, r.card = card, r.stock = stock, r.note = note;
    return r;
}

// A run id as the till writes them: 16 hex digits.
std::string runid(long n) {
    char id[17];
    std::snprintf(id, sizeof id, "%016lx", n);
    return id;
}

// Start-up with a journal of 1,000,000 rows, 200,000 of them today's, in
// each format; with 160,000 adds and 160,000 deletes today; and after
// 100,000 past runs with ids of 4,000 bytes, which no till writes.
void resumecost() {
    const int rows = 1000000, today = 200000;
    std::string path = scratch + "/journal.csv";
    std::string day = localdate(time(nullptr));
    for (journalform form : {journalform::old, journalform::chained}) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string_view header = headerof(form);
        out << header;
        chainlink prev, next;
        auto put = [&](const std::string &time, const std::string &run, const journalrow &r) {
            out << formatrow(form, time, run, r, prev, next);
            prev = next;
        };
        // Earlier days: runs of a start and 99 sales each.
        for (int i = 0; i < rows - today; ++i) {
            if (i % 100 == 0)
                put("2000-01-01T09:00:00.000+00:00", runid(i / 100),
                    rowof("start", "", "", "", "", "", "", "", "1.0.0"));
            else
                put("2000-01-01T09:00:01.000+00:00", runid(i / 100),
                    rowof("sale", "3", "Brownies   ", "1", "70.23", "cash", "", "45", ""));
        }
        const std::string stamp = day + "T00:00:01.000+00:00", run = runid(999999);
        put(stamp, run, rowof("start", "", "", "", "", "", "", "", "1.0.0"));
        put(stamp, run, rowof("add", "100", "Bulk", "2000000000", "2.5", "", "", "", ""));
        for (int i = 0; i < today - 2; ++i)
            put(stamp, run,
                rowof("sale", "100", "Bulk", "1", "2.50", i % 4 == 0 ? "card" : "cash",
                      i % 4 == 0 ? "1234" : "", std::to_string(2000000000 - 1 - i), ""));
        out.close();
        startcost(path, std::string(header).c_str(),
                  std::to_string(rows) + " journal rows (" + std::to_string(today) + " today's, " +
                      (form == journalform::old ? "older format" : "chained") + ")",
                  form == journalform::old ? "1,000,000 rows" : "1,000,000 chained rows");
    }

    const int adds = 160000;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << oldheader;
        const std::string stamp = day + "T00:00:01.000+00:00," + runid(1) + ",";
        out << stamp << "start,,,,,,,,1.0.0\n";
        for (int i = 0; i < adds; ++i) out << stamp << "add," << 1000 + i << ",Rye loaf,10,2.5,,,,\n";
        // Last first: the removal that a walk from the front finds last.
        for (int i = adds - 1; i >= 0; --i) out << stamp << "delete," << 1000 + i << ",Rye loaf,,,,,,\n";
    }
    startcost(path, oldheader, "160,000 adds and 160,000 deletes today", "160,000 adds, 160,000 deletes");

    const int runs = 100000;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << oldheader;
        for (int i = 0; i < runs; ++i) {
            std::string id = std::to_string(i) + std::string(4000 - std::to_string(i).size(), 'x');
            out << "2000-01-01T09:00:00.000+00:00," << id << ",start,,,,,,,,1.0.0\n";
        }
    }
    startcost(path, oldheader, "100,000 past runs with 4,000-byte ids", "100,000 runs, 4,000-byte ids");
    unlink(path.c_str());
}

// A chained journal's header and that many cash sales; the last row's link.
chainlink writesales(std::ofstream &out, int rows) {
    out << chainedheader;
    chainlink prev, next;
    journalrow sold;
    sold.event = "sale", sold.serial = "3", sold.name = "Brownies   ", sold.quantity = "1";
    sold.amount = "70.23", sold.payment = "cash", sold.stock = "45";
    for (int i = 0; i < rows; ++i) {
        out << formatrow(journalform::chained, "2000-01-01T09:00:01.000+00:00", "00000000000000aa", sold,
                         prev, next);
        prev = next;
    }
    return prev;
}

// ovenlark --verify over a chained journal of 1,000,000 rows.
void verifycost() {
    const int rows = 1000000;
    std::string path = scratch + "/chained.csv";
    {
        std::ofstream out(path, std::ios::binary);
        writesales(out, rows);
    }
    finished best;
    best.wall = 1e9;
    for (int t = 0; t < 3; ++t) {
        std::string file = scratch + "/peak";
        finished f = runwith({peak, file, program, "--verify", "--journal", path}, "", "0");
        std::ifstream(file) >> f.maxrss;
        if (f.wall < best.wall) best = f;
    }
    std::printf("verify: %d chained rows %.3f s, %ld KiB peak\n", rows, best.wall, best.maxrss);
    row("verify: wall time, 1,000,000 rows", best.wall, "s", 1);
    row("verify: peak resident, same run", best.maxrss / 1024.0, "MiB", 64);
}

// The peak resident of a first start, on a fresh journal, from the largest
// catalogue files the rules allow: the most items (10,000, each row as
// long as a row of few bytes gets), and the most bytes (16 MiB, in one
// long price).
void largestcatalogue() {
    std::string items = scratch + "/most.csv", bytes = scratch + "/largest.csv";
    {
        std::ofstream out(items, std::ios::binary);
        out << "serial,name,price,stock,vat\n";
        for (int i = 1; i <= 10000; ++i)
            out << -2000000000 - i << ",\"" << repeat("\"\"", 24) << "\",123456.25,2147483647,19.75\n";
    }
    {
        std::ofstream out(bytes, std::ios::binary);
        out << "serial,name,price,stock\n1,Bun,1." << std::string(16 * 1024 * 1024 - 40, '0') << ",5\n";
    }
    for (const std::string &f : {items, bytes}) chmod(f.c_str(), 0644);
    long peaks[2] = {0, 0};
    for (int which = 0; which < 2; ++which) {
        std::string journal = scratch + "/largest" + std::to_string(which) + ".csv";
        unlink(journal.c_str());
        setenv("OVENLARK_JOURNAL", journal.c_str(), 1);
        setenv("OVENLARK_CATALOGUE", (which ? bytes : items).c_str(), 1);
        finished f = measured(program, "3\n");
        if (f.status != 1)
            std::printf("shop: the largest catalogue's start ended with status %d\n", f.status);
        peaks[which] = f.maxrss;
        unlink(journal.c_str());
    }
    unsetenv("OVENLARK_CATALOGUE");
    unsetenv("OVENLARK_JOURNAL");
    std::printf("shop: first start peak %ld KiB with 10,000 items, %ld KiB with a 16 MiB file\n", peaks[0],
                peaks[1]);
    row("shop: first start peak, largest catalogue", std::max(peaks[0], peaks[1]) / 1024.0, "MiB", 64);
}

// ovenlark --report --z 1, and --month of it, over a journal of 1,000,000
// sale rows closed by Z 1: the period is read from the journal as a
// stream, not held.
void zreprintcost() {
    const int rows = 1000000;
    std::string path = scratch + "/closed.csv";
    {
        std::ofstream out(path, std::ios::binary);
        chainlink prev = writesales(out, rows), next;
        journalrow z;
        z.event = "close", z.z = "1", z.net = "70230000.00", z.netcash = "70230000.00", z.netcard = "0.00";
        z.voids = "0", z.voidsum = "0.00", z.openingfloat = "0.00", z.expected = "70230000.00";
        z.counted = "70230000.00", z.difference = "0.00", z.grandtotal = "70230000.00";
        out << formatrow(journalform::chained, "2000-01-01T18:00:00.000+00:00", "00000000000000bb", z, prev,
                         next);
    }
    chmod(path.c_str(), 0600);
    std::string file = scratch + "/peak";
    finished f = runwith({peak, file, program, "--report", "--z", "1", "--journal", path}, "", "0");
    std::ifstream(file) >> f.maxrss;
    std::printf("zreprint: Z 1 over %d rows %.3f s, %ld KiB peak (status %d)\n", rows, f.wall, f.maxrss,
                f.status);
    row("zreprint: peak resident, 1,000,000 rows", f.maxrss / 1024.0, "MiB", 64);
    // The month of that Z, read in the same one pass as a stream.
    f = runwith({peak, file, program, "--report", "--month", "2000-01", "--journal", path}, "", "0");
    std::ifstream(file) >> f.maxrss;
    std::printf("zreprint: the month over %d rows %.3f s, %ld KiB peak (status %d)\n", rows, f.wall, f.maxrss,
                f.status);
    row("zreprint: month's peak resident, 1,000,000 rows", f.maxrss / 1024.0, "MiB", 64);
    unlink(path.c_str());
}

// The shop's catalogue file: what a 500-item file adds to a start (the
// journal off, so that every start is a new day read from the file), and
// the journal calls its opening catalogue adds to a new day's start.
void shopcatalogue() {
    std::string file = scratch + "/catalogue.csv";
    {
        std::ofstream out(file, std::ios::binary);
        out << "serial,name,price,stock,vat\n";
        for (int i = 1; i <= 500; ++i)
            out << i << ",Item number " << i << "," << i << ".25," << 1000 + i << ","
                << (i % 3 ? "7" : "19.5") << "\n";
    }
    chmod(file.c_str(), 0644);
    setenv("OVENLARK_JOURNAL", "off", 1);
    double seed = 1e9, fromfile = 1e9;
    for (int t = 0; t < 15; ++t) {
        unsetenv("OVENLARK_CATALOGUE");
        seed = std::min(seed, measured(program, "3\n").wall);
        setenv("OVENLARK_CATALOGUE", file.c_str(), 1);
        fromfile = std::min(fromfile, measured(program, "3\n").wall);
    }
    std::printf("shop: start-up %.2f ms with a 500-item catalogue file, %.2f ms with the seed\n",
                fromfile * 1e3, seed * 1e3);
    row("shop: start-up added by a 500-item catalogue", (fromfile - seed) * 1e3, "ms", 5);
    // A new day's start on a fresh journal, with the file and without:
    // the difference is the opening catalogue's own calls.
    std::string trace = scratch + "/strace";
    long writes[2] = {0, 0}, syncs[2] = {0, 0};
    for (int with = 0; with < 2; ++with) {
        std::string journal = scratch + "/day" + std::to_string(with) + ".csv";
        setenv("OVENLARK_JOURNAL", journal.c_str(), 1);
        if (with)
            setenv("OVENLARK_CATALOGUE", file.c_str(), 1);
        else
            unsetenv("OVENLARK_CATALOGUE");
        finished f = runwith({"/usr/bin/strace", "-f", "-y", "-e", "trace=write,pwrite64,fdatasync,fsync",
                              "-e", "signal=none", "-s", "0", "-o", trace, program},
                             "3\n", "0");
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            // Made beside its name and linked into place, the file may show
            // by the name it was made under.
            std::string name = "day" + std::to_string(with) + ".csv";
            bool journalfd = line.find("/" + name + ">") != std::string::npos ||
                             line.find("/." + name + ".new") != std::string::npos;
            if (!journalfd) continue;
            if (line.find("write") != std::string::npos) ++writes[with];
            if (line.find("sync(") != std::string::npos) ++syncs[with];
        }
        if (f.status != 1) std::printf("shop: strace could not count (status %d)\n", f.status);
    }
    unsetenv("OVENLARK_CATALOGUE");
    unsetenv("OVENLARK_JOURNAL");
    std::printf(
        "shop: a new day's start makes %ld writes and %ld syncs on the journal with the file, %ld and %ld "
        "without\n",
        writes[1], syncs[1], writes[0], syncs[0]);
    row("shop: writes the opening catalogue adds", static_cast<double>(writes[1] - writes[0]), "", 1);
    row("shop: syncs the opening catalogue adds", static_cast<double>(syncs[1] - syncs[0]), "", 1);
    largestcatalogue();
}

// Seconds per call of f, the fastest of a few tries.
template <typename F>
double timeit(F f, int reps) {
    double best = 1e9;
    for (int t = 0; t < 7; ++t) {
        auto s = clk::now();
        for (int i = 0; i < reps; ++i) f();
        best = std::min(best, std::chrono::duration<double>(clk::now() - s).count() / reps);
    }
    return best;
}

console quiet() {
    return stringconsole("", nullptr, [](int) {});
}

void catalogue_scale() {
    auto fill = [](shop &s, int items) {
        seedfood(s.cat);
        for (int i = 0; i < items - 9; ++i) insertend(s.cat, 1000 + i, "Rye loaf", 1000000, 2.5f);
        // Orders spread over the whole catalogue, one per item.
        for (const node *p = s.cat.list; p; p = p->next) s.led.orders.push_back({p->serial, 1});
    };
    shop small, large;
    fill(small, 9);
    fill(large, 10000);
    console c = quiet();
    auto table = [&c](shop &s) {
        return timeit([&] { foodlist(c, s.cat), c.out.clear(); }, s.cat.index.size() > 100 ? 20 : 20000) /
               countitem(s.cat);
    };
    auto preview = [&c](shop &s) {
        return timeit(
                   [&] {
                       for (int i = 0; i < ordercount(s.led); ++i)
                           order_view(c, s.cat, s.led.orders[i].serial, s.led.orders[i].quantity, i + 1);
                       c.out.clear();
                   },
                   ordercount(s.led) > 100 ? 20 : 20000) /
               ordercount(s.led);
    };
    double ts = table(small), tl = table(large), ps = preview(small), pl = preview(large);
    std::printf("catalogue: item table row %.1f ns at 9 items, %.1f ns at 10000\n", ts * 1e9, tl * 1e9);
    row("catalogue: table row cost, 10000 / 9 items", tl / ts, "", 2);
    std::printf("catalogue: order preview row %.1f ns at 9 items, %.1f ns at 10000\n", ps * 1e9, pl * 1e9);
    row("catalogue: preview row cost, 10000 / 9 items", pl / ps, "", 2);
    // The add dialog's work: the clash lookup, then the append.
    auto addonly = [](shop &s) {
        int next = 7000000;
        return timeit(
            [&] {
                if (!findfood(s.cat, next)) insertend(s.cat, next, "Muffins", 10, 5.25f);
                ++next;
            },
            2000);
    };
    double as = addonly(small), al = addonly(large);
    std::printf("catalogue: adding an item %.1f ns at 9 items, %.1f ns at 10000\n", as * 1e9, al * 1e9);
    row("catalogue: add cost, 10000 / 9 items", al / as, "", 2);
}

#if OVENLARK_LIBPQ
// The folder of the newest PostgreSQL server binaries, or empty.
std::string serverbin() {
    glob_t g;
    std::string found;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i) found = g.gl_pathv[i];
    globfree(&g);
    return found.empty() ? "" : found.substr(0, found.size() - 6);
}

// Runs argv quietly, as uid when not -1, and waits; its exit status.
int runas(const std::vector<std::string> &argv, uid_t uid) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2}) dup2(null, fd);
        if (uid != static_cast<uid_t>(-1) &&
            (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 || setuid(uid) != 0))
            _exit(126);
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

// A loopback port free a moment ago.
int freeport() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        std::exit(1);
    close(fd);
    return ntohs(a.sin_port);
}

// A TCP proxy on 127.0.0.1:from to 127.0.0.1:to that holds every chunk
// for delayms in each direction, so a round trip takes twice that; one
// connection at a time, in a child that runs until it is killed.
pid_t delayingproxy(int from, int to, int delayms) {
    int lsn = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(lsn, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(from));
    if (bind(lsn, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(lsn, 4) != 0) std::exit(1);
    pid_t pid = fork();
    if (pid != 0) {
        close(lsn);
        return pid;
    }
    struct held {
        clk::time_point due;
        std::string bytes;
    };
    for (;;) {
        int in = accept(lsn, nullptr, nullptr);
        if (in < 0) continue;
        int out = socket(AF_INET, SOCK_STREAM, 0);
        a.sin_port = htons(static_cast<uint16_t>(to));
        if (connect(out, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(in);
            close(out);
            continue;
        }
        for (int fd : {in, out}) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        int fds[2] = {in, out};
        std::deque<held> queue[2];  // queue[i]: read from fds[i], for the other
        bool open[2] = {true, true};
        while (open[0] || open[1] || !queue[0].empty() || !queue[1].empty()) {
            auto now = clk::now();
            for (int i = 0; i < 2; ++i)
                while (!queue[i].empty() && queue[i].front().due <= now) {
                    const std::string &b = queue[i].front().bytes;
                    if (write(fds[1 - i], b.data(), b.size()) != static_cast<ssize_t>(b.size()))
                        open[0] = open[1] = false;
                    queue[i].pop_front();
                }
            if (!open[0] && !open[1] && queue[0].empty() && queue[1].empty()) break;
            int wait = 100;
            for (auto &q : queue)
                if (!q.empty())
                    wait = std::min<int>(
                        wait, static_cast<int>(
                                  std::chrono::duration_cast<std::chrono::milliseconds>(q.front().due - now)
                                      .count()) +
                                  1);
            pollfd p[2] = {{in, static_cast<short>(open[0] ? POLLIN : 0), 0},
                           {out, static_cast<short>(open[1] ? POLLIN : 0), 0}};
            poll(p, 2, wait);
            for (int i = 0; i < 2; ++i)
                if (open[i] && (p[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    char buf[65536];
                    ssize_t n = read(fds[i], buf, sizeof buf);
                    if (n <= 0) {
                        open[0] = open[1] = false;
                        continue;
                    }
                    queue[i].push_back({clk::now() + std::chrono::milliseconds(delayms),
                                        std::string(buf, static_cast<std::size_t>(n))});
                }
        }
        close(in);
        close(out);
    }
}

// A chained journal of a day: a start, then the sales, rows in all.
void shipjournal(const std::string &path, int rows, const std::string &run) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << chainedheader;
    chainlink prev, next;
    out << formatrow(journalform::chained, "2000-01-01T09:00:00.000+00:00", run,
                     rowof("start", "", "", "", "", "", "", "", "1.2.0"), prev, next);
    prev = next;
    for (int i = 1; i < rows; ++i) {
        out << formatrow(journalform::chained, "2000-01-01T09:00:01.000+00:00", run,
                         rowof("sale", "3", "Brownies   ", "1", "70.23", i % 4 ? "cash" : "card",
                               i % 4 ? "" : "1234", "45", ""),
                         prev, next);
        prev = next;
    }
}

// ovenlark --ship: 100,000 rows into a fresh server on its socket, their
// resend, and a day of 1,500 rows through a proxy that gives the loopback
// a 20 ms round trip.
void shipcost() {
    std::string bin = serverbin();
    if (bin.empty()) {
        std::printf("ship: skipped: no PostgreSQL server binaries under /usr/lib/postgresql\n");
        return;
    }
    uid_t uid = static_cast<uid_t>(-1);
    std::string data = scratch + "/pg";
    mkdir(data.c_str(), 0700);
    if (geteuid() == 0) {
        // initdb refuses root: the server runs as nobody.
        struct passwd *p = getpwnam("nobody");
        if (!p) {
            std::printf("ship: skipped: running as root, and there is no user nobody\n");
            return;
        }
        uid = p->pw_uid;
        chmod(scratch.c_str(), 0711);
        if (chown(data.c_str(), uid, static_cast<gid_t>(-1)) != 0) return;
    }
    if (runas({bin + "initdb", "-D", data + "/data", "-U", "office", "--auth=trust", "-E", "UTF8",
               "--no-locale", "--no-sync"},
              uid) != 0) {
        std::printf("ship: skipped: initdb failed\n");
        return;
    }
    const int port = freeport(), proxyport = freeport();
    // On 127.0.0.1 for the proxy's run, for this bench only.
    if (runas({bin + "pg_ctl", "-D", data + "/data", "-l", data + "/log", "-w", "-o",
               "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(port) + " -k " + data, "start"},
              uid) != 0) {
        std::printf("ship: skipped: the server did not start\n");
        return;
    }
    std::string conf = scratch + "/ship.conf", journal = scratch + "/ship.csv";
    auto settings = [&](const std::string &office, const std::string &till) {
        std::ofstream(conf, std::ios::trunc) << "office = " << office << "\ntill = " << till
                                             << "\nshop = north\njournal = " << journal << "\n";
    };
    auto shipped = [&](const char *what) {
        finished f = runwith({program, "--ship"}, "", "0");
        if (f.status != 0) std::printf("ship: %s: --ship exited %d\n", what, f.status);
        return f.wall;
    };
    const char *before = std::getenv("OVENLARK_CONFIG");
    std::string kept = before ? before : "";
    setenv("OVENLARK_CONFIG", conf.c_str(), 1);
    const std::string socket = "host=" + data + " port=" + std::to_string(port) + " dbname=postgres user=";
    settings(socket + "office", "till1");
    runwith({program, "--office-init"}, "", "0");
    // The tills' login roles, made as the owner.
    {
        pqconnection c;
        if (!pqconnect(c, socket + "office").empty() ||
            pqscript(c,
                     "CREATE ROLE till1 LOGIN IN ROLE ovenlark_till;"
                     "CREATE ROLE till2 LOGIN IN ROLE ovenlark_till")
                    .status != pqreply::ok)
            std::printf("ship: the tills' roles were not made\n");
    }
    const int rows = 100000, day = 1500;
    shipjournal(journal, rows, "00000000000000aa");
    settings(socket + "till1", "till1");
    double first = shipped("100,000 rows");
    double again = shipped("resend");
    std::printf("ship: %d rows %.3f s into a fresh server; the resend %.3f s\n", rows, first, again);
    row("ship: 100,000 rows into a fresh server", first, "s", 2);
    row("ship: resend of the same 100,000 rows", again, "s", 2);

    pid_t proxy = delayingproxy(proxyport, port, 10);
    shipjournal(journal, day, "00000000000000bb");
    settings("host=127.0.0.1 port=" + std::to_string(proxyport) + " dbname=postgres user=till2", "till2");
    double slow = shipped("1,500 rows at 20 ms");
    std::printf("ship: a day of %d rows %.3f s over a 20 ms round trip\n", day, slow);
    row("ship: a day of 1,500 rows, 20 ms round trip", slow, "s", 0.3);
    kill(proxy, SIGKILL);
    waitpid(proxy, nullptr, 0);
    runas({bin + "pg_ctl", "-D", data + "/data", "-m", "immediate", "-w", "stop"}, uid);
    if (before)
        setenv("OVENLARK_CONFIG", kept.c_str(), 1);
    else
        unsetenv("OVENLARK_CONFIG");
}
#else
void shipcost() { std::printf("ship: skipped: built without the head office (libpq)\n"); }
#endif

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(
            stderr,
            "usage: %s PROGRAM TRIVIAL PEAK "
            "[pacing|responsiveness|writes|journal|memory|catalogue|resume|shop|verify|zreprint|ship]...\n",
            argv[0]);
        return 2;
    }
    // Absolute paths: the runs go on in a scratch directory.
    auto absolute = [](const char *p) {
        char *r = realpath(p, nullptr);
        std::string s = r ? r : p;
        std::free(r);
        return s;
    };
    program = absolute(argv[1]);
    trivial = absolute(argv[2]);
    peak = absolute(argv[3]);
    // Scratch space under $TMPDIR, or /tmp when it is unset.
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovenlark-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror(("cannot make " + pattern).c_str());
        return 1;
    }
    scratch = pattern;
    ownsettings();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("machine: %ld cores\n", sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<std::string> which(argv + 4, argv + argc);
    auto want = [&which](const char *name) {
        return which.empty() || std::find(which.begin(), which.end(), name) != which.end();
    };
    if (want("catalogue")) catalogue_scale();
    if (want("writes")) writes();
    if (want("journal")) journalcost();
    if (want("memory")) memory();
    if (want("responsiveness")) responsiveness();
    if (want("pacing")) pacing();
    if (want("resume")) resumecost();
    if (want("shop")) shopcatalogue();
    if (want("verify")) verifycost();
    if (want("zreprint")) zreprintcost();
    if (want("ship")) shipcost();
    std::system(("rm -rf '" + scratch + "'").c_str());
}
