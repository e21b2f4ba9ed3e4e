/*
 * Makes and parses the links of the journal's hash chain, and checks rows against them on worker
 * threads where it can. The calling thread gathers rows into a batch and hands it over when full;
 * a worker recomputes the digests and keeps the earliest broken line. Each batch starts with the
 * link of the row before it, so workers need nothing from one another. One mutex guards the
 * waiting and spare batches, the end flag and the first break, while the batch being filled stays
 * with the calling thread.
 */
#include "journal/chain.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <system_error>

#include "console/sha256.h"
#include "journal/format.h"

namespace ovenlark {

void chainof(const char prev[64], const char *row, std::size_t length, char out[65]) {
    // The state sits on the stack here and nothing is allocated, so a
    // signal handler may call it.
    sha256state state;
    sha256init(state);
    sha256update(state, prev, 64);
    sha256update(state, row, length);
    sha256hex(state, out);
}

namespace {

// Without a branch per character: in a chain, digits and letters come at
// random, and a branch would guess wrong at every other one.
bool allhex(std::string_view text) {
    static const struct table {
        unsigned char hex[256] = {};
        constexpr table() {
            for (int c = '0'; c <= '9'; ++c) hex[c] = 1;
            for (int c = 'a'; c <= 'f'; ++c) hex[c] = 1;
        }
    } digits;
    unsigned char all = 1;
    // One character outside the table turns the result to 0 for good. The cast keeps a negative
    // char from indexing before the table. Empty text passes, so callers test the length
    // themselves.
    for (char ch : text) all &= digits.hex[static_cast<unsigned char>(ch)];
    return all;
}

}  // namespace

bool ischain(std::string_view text) { return text.size() == 64 && allhex(text); }

bool chainstart(std::string_view text) { return text.size() < 64 && allhex(text); }

// Empty text passes, as a seq cut before its first digit; "0" and "07" do not.
bool seqstart(std::string_view text) {
    if (!text.empty() && text[0] == '0') return false;
    if (text.size() > 18) return false;
    for (char ch : text)
        if (ch < '0' || ch > '9') return false;
    return true;
}

bool seqfield(std::string_view text, long long &seq) {
    // Eighteen digits at most: every such number fits, and no file holds more rows.
    if (text.empty() || !seqstart(text)) return false;
    long long n = 0;
    for (char ch : text) n = n * 10 + (ch - '0');
    seq = n;
    return true;
}

std::string continuestext(const continuation &c) {
    return c.chained ? std::to_string(c.seq) + ":" + c.hex
                     : "sha256:" + c.hex + ":" + std::to_string(c.lines);
}

// The text before the first colon picks the form: "sha256:HEX:12" gives an unchained file of 12
// lines, "57:HEX" the row with seq 57. The result is built aside, so c is unchanged on false.
bool continuesof(std::string_view text, continuation &c) {
    continuation read;
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    if (text.substr(0, colon) == "sha256") {
        std::string_view rest = text.substr(colon + 1);
        std::size_t second = rest.find(':');
        if (second == std::string_view::npos || !ischain(rest.substr(0, second)) ||
            !seqfield(rest.substr(second + 1), read.lines))
            return false;
        read.chained = false;
        read.hex = rest.substr(0, second);
    } else {
        if (!seqfield(text.substr(0, colon), read.seq) || !ischain(text.substr(colon + 1))) return false;
        read.hex = text.substr(colon + 1);
    }
    c = std::move(read);
    return true;
}

bool linkof(const std::vector<std::string> &fields, chainlink &out) {
    // seq and chain are the last two fields of every chained form.
    std::size_t n = fields.size();
    if (n != static_cast<std::size_t>(journalfields(journalform::chained)) &&
        n != static_cast<std::size_t>(journalfields(journalform::carried)))
        return false;
    const std::string &chain = fields[n - 1];
    long long seq = 0;
    if (!seqfield(fields[n - 2], seq) || !ischain(chain)) return false;
    out.seq = seq;
    std::memcpy(out.chain, chain.data(), 64);
    out.chain[64] = '\0';
    return true;
}

// The row's last 64 bytes are its own chain and stay out of the digest. A shorter row is refused
// first, as the subtraction would wrap round.
bool follows(const chainlink &prev, std::string_view row, const chainlink &link) {
    if (link.seq != prev.seq + 1 || row.size() < 64) return false;
    char computed[65];
    chainof(prev.chain, row.data(), row.size() - 64, computed);
    return std::memcmp(computed, link.chain, 64) == 0;
}

void chaincheck::check(std::string_view row, const chainlink &link, long lineno, bool hash) {
    if (hash && chainbreak == 0 && lineno >= notbefore && !follows(prev, row, link)) chainbreak = lineno;
    // Moves on even after a break, to the link as written, so one bad row does not make the rows
    // after it look bad too.
    prev = link;
}

chainqueue::chainqueue() {
    unsigned cores = std::thread::hardware_concurrency();
    // Four cores or more give 3 workers, two give 1; an unknown count, reported as 0, also gives
    // 1.
    unsigned want = cores > 4 ? 3 : cores > 1 ? cores - 1 : 1;
    // Every signal stays with the thread that handles it, as the resume's
    // own thread does.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // If a thread cannot start, the ones already running are kept; with none, take checks each row
    // itself.
    try {
        while (workers.size() < want) workers.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    filling.from = front;
}

void chainqueue::take(std::string_view row, const chainlink &link, long lineno) {
    if (workers.empty()) return front.check(row, link, lineno);
    // Without hashing this only moves front on to this row, ready to start the next batch.
    front.check(row, link, lineno, false);
    filling.text += row;
    filling.rows.push_back({lineno, filling.text.size(), link.seq});
    if (filling.rows.size() >= batchrows) handover();
}

void chainqueue::handover() {
    std::unique_lock<std::mutex> hold(lock);
    // At most two batches per worker wait, so 3 workers hold the caller back at 6.
    changed.wait(hold, [this] { return waiting.size() < 2 * workers.size(); });
    waiting.push_back(std::move(filling));
    if (!spare.empty()) {
        filling = std::move(spare.back());
        spare.pop_back();
    } else {
        filling = batch{};
    }
    // Callers waiting for room and workers waiting for rows share this condition, so all are
    // woken; waking one could pick the wrong side.
    changed.notify_all();
    hold.unlock();
    filling.text.clear();
    filling.rows.clear();
    // By now front stands at the last row handed over, the one before the next batch's first.
    filling.from = front;
    filling.from.chainbreak = 0;
}

void chainqueue::work() {
    for (;;) {
        batch mine;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [this] { return !waiting.empty() || done; });
            // The end flag alone does not stop a worker: batches still waiting are checked first.
            if (waiting.empty()) return;
            mine = std::move(waiting.front());
            waiting.erase(waiting.begin());
            changed.notify_all();
        }
        std::size_t from = 0;
        for (const batch::row &r : mine.rows) {
            std::string_view row(mine.text.data() + from, r.end - from);
            chainlink link;
            link.seq = r.seq;
            std::memcpy(link.chain, row.data() + row.size() - 64, 64);
            mine.from.check(row, link, r.line);
            from = r.end;
        }
        std::lock_guard<std::mutex> hold(lock);
        long b = mine.from.chainbreak;
        // Batches can finish out of order, so the lowest line wins: a break at 9000 found first
        // gives way to one at 5000.
        if (b && (firstbreak == 0 || b < firstbreak)) firstbreak = b;
        if (spare.size() < 2) spare.push_back(std::move(mine));
    }
}

long chainqueue::finish() {
    if (workers.empty()) return front.chainbreak;
    if (!filling.rows.empty()) handover();
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    changed.notify_all();
    for (std::thread &t : workers) t.join();
    workers.clear();
    // Kept in front because the destructor calls finish again: with no workers left, that call
    // returns this value at once.
    front.chainbreak = firstbreak;
    return firstbreak;
}

}  // namespace ovenlark
