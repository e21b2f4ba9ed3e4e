// The journal's chain recomputed from its definition alone, for the tests
// that check every row the program wrote: seq counts the rows from 1, and
// chain is SHA-256, in lowercase hex, of the previous row's chain (64 '0'
// before the first row) followed by the row's bytes up to and including
// the comma before chain.
#pragma once

#include <string>

#include "console/sha256.h"

namespace ovenlark::testing {

// The digest itself is checked against the standard's examples elsewhere.
inline std::string sha256hex(const std::string &bytes) {
    sha256state s;
    sha256init(s);
    sha256update(s, bytes.data(), bytes.size());
    char hex[65];
    ovenlark::sha256hex(s, hex);
    return hex;
}

// 0 when every row after the header links as defined; else the number of
// the first line that does not (the header is line 1). A last line without
// its line end is judged like the others; rows counts the rows checked.
inline long chainbreak(const std::string &text, long *rows = nullptr) {
    std::string prev(64, '0');
    long line = 1, seq = 0;
    std::size_t at = text.find('\n');
    if (at == std::string::npos) return 1;
    for (++at; at < text.size(); ++line) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(at, end - at);
        at = end + 1;
        std::size_t chainat = row.rfind(',');
        std::size_t seqat = chainat == std::string::npos ? std::string::npos : row.rfind(',', chainat - 1);
        if (seqat == std::string::npos) return line + 1;
        std::string chain = row.substr(chainat + 1);
        ++seq;
        if (row.substr(seqat + 1, chainat - seqat - 1) != std::to_string(seq)) return line + 1;
        if (chain != sha256hex(prev + row.substr(0, chainat + 1))) return line + 1;
        prev = chain;
    }
    if (rows) *rows = seq;
    return 0;
}

// The line that would follow the journal's text as the next row: its
// columns from time to note as given (the rest empty), then seq and chain
// after the text's last row.
inline std::string nextrow(const std::string &text, const std::string &tonote) {
    std::size_t end = text.size() - 1, start = text.rfind('\n', end - 1) + 1;
    std::string last = text.substr(start, end - start);
    std::size_t chainat = last.rfind(','), seqat = last.rfind(',', chainat - 1);
    long seq = std::stol(last.substr(seqat + 1, chainat - seqat - 1)) + 1;
    // The columns after note, up to seq, as the text's header has them.
    std::size_t fields = 1;
    for (std::size_t i = 0; i < text.find('\n'); ++i) fields += text[i] == ',';
    std::string row = tonote + std::string(fields - 2 - 11, ',') + "," + std::to_string(seq) + ",";
    return row + sha256hex(last.substr(chainat + 1) + row) + "\n";
}

}  // namespace ovenlark::testing
