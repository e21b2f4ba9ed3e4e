// The chain that links each row of the chained form to the one before it:
// a row's link (its seq and chain), the digest that makes a chain, the one
// parse of a seq and a chain, and the checker that runs over a whole file,
// on threads of its own where it can.
//
// A row's `chain` is the lowercase hex SHA-256 of the previous row's chain
// (64 lowercase hex characters; 64 '0' for the first row), directly
// followed by this row's bytes from its first byte up to and including the
// comma before `chain`. The line end is not hashed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ovenlark {

// A row's place and link in the chain; seq 0 and 64 '0' before the first row.
struct chainlink {
    long long seq = 0;
    char chain[65] = "0000000000000000000000000000000000000000000000000000000000000000";
};

// The chain of a row whose bytes up to and including the comma before
// `chain` are given, after the previous row's chain (64 hex characters).
// Allocates nothing and takes no lock: safe in a signal handler.
void chainof(const char prev[64], const char *row, std::size_t length, char out[65]);
// Whether the text is 64 lowercase hex digits.
bool ischain(std::string_view text);
// Whether the text could be the start of a chain cut short: fewer than 64
// lowercase hex digits.
bool chainstart(std::string_view text);
// A seq as the journal writes it: a whole number from 1, without a sign or
// a leading zero, that fits a long long. False for anything else.
bool seqfield(std::string_view text, long long &seq);
// Whether the text could be the start of such a seq cut short.
bool seqstart(std::string_view text);

// What a file continues, as its carry row's continues column writes it:
// the earlier file's last whole row, "SEQ:CHAIN" (CHAIN its 64 hex
// digits); or, for an earlier file of the oldest form, which has no chain,
// "sha256:HEX:LINES", the SHA-256 of its bytes and its count of lines, the
// header included.
struct continuation {
    bool chained = true;
    long long seq = 0;  // chained: the row's seq
    std::string hex;    // its chain, or the older file's SHA-256
    long long lines = 0;
};
std::string continuestext(const continuation &c);
bool continuesof(std::string_view text, continuation &c);

// The link of a row read whole in the chained form: its seq and its
// 64-hex chain. False when either is not one.
bool linkof(const std::vector<std::string> &fields, chainlink &out);
// Whether the row, its bytes without the line end, follows prev: its seq
// is the next and its chain the digest of prev's and its bytes.
bool follows(const chainlink &prev, std::string_view row, const chainlink &link);

// The chain, checked row by row: each whole row's seq must follow the one
// before and its chain must be the link of the chain before it and its own
// bytes. A break is named once: the check goes on from the row as written,
// so each row's check needs only the row before it.
struct chaincheck {
    chainlink prev;
    long chainbreak = 0;
    long notbefore = 0;  // a break on an earlier line is not named
    // A whole row of the chained form (its bytes, its link as read). With
    // hash false, only follows on from it.
    void check(std::string_view row, const chainlink &link, long lineno, bool hash = true);
};

// The rows' links, checked on threads of their own while the rows are
// read: the digest costs more than the rest of the reading, and since
// each row's check needs only the row before it, batches of rows can be
// checked side by side. A few batches wait at most, so memory stays
// bounded. Without a thread, each row is checked at once.
struct chainqueue {
    struct batch {
        chaincheck from;  // the row before the batch, as its check starts
        std::string text;
        struct row {
            long line;
            std::size_t end;  // in text
            long long seq;
        };
        std::vector<row> rows;
    };
    chaincheck front;  // follows every row given: the head, and each batch's start
    batch filling;
    std::vector<batch> waiting, spare;
    long firstbreak = 0;
    bool done = false;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread> workers;
    static constexpr std::size_t batchrows = 4096;

    chainqueue();
    chainqueue(const chainqueue &) = delete;
    chainqueue &operator=(const chainqueue &) = delete;
    ~chainqueue() { finish(); }

    // One whole row, its bytes without the line end and its link.
    void take(std::string_view row, const chainlink &link, long lineno);
    // Waits until every row given is checked; the first break's line, 0 none.
    long finish();

    void handover();
    void work();
};

}  // namespace ovenlark
