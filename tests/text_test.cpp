/*
 * Checks the text and digest helpers against tables of known answers. The number table runs each
 * text through both readers, so their differing treatment of blanks and trailing text shows side
 * by side. The digest table builds a message, feeds it in pieces and compares the hex result.
 */
#include "console/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "console/sha256.h"

using namespace ovenlark;

// One rule for a whole number, wherever it is read: the prompts take the
// number at the start of the line, the settings and the password helper a
// text that is the number and nothing else.
TEST(Text, WholeNumbers) {
    struct {
        std::string text;
        std::optional<int> leading;
        // Bytes consumed, counted even when no number results: "2147483648" overflows yet uses 10,
        // a lone "-" uses 1, and a leading blank stops at 0.
        std::size_t used;
        std::optional<int> whole;
    } cases[] = {
        {"5081936", 5081936, 7, 5081936},
        {"+12", 12, 3, 12},
        {"-2147483648", -2147483648, 11, -2147483648},
        {"2147483647", 2147483647, 10, 2147483647},
        {"2147483648", std::nullopt, 10, std::nullopt},
        {"-2147483649", std::nullopt, 11, std::nullopt},
        {"000000000000000000000000000042", 42, 30, 42},
        {"999999999999999999999999999999", std::nullopt, 30, std::nullopt},
        {"12abc", 12, 2, std::nullopt},
        {"12 34", 12, 2, std::nullopt},
        {" \t42\r ", std::nullopt, 0, 42},
        {"42\n", 42, 2, std::nullopt},
        {"-", std::nullopt, 1, std::nullopt},
        {"+-1", std::nullopt, 1, std::nullopt},
        {"", std::nullopt, 0, std::nullopt},
        {"x1", std::nullopt, 0, std::nullopt},
    };
    for (auto &k : cases) {
        // No case expects 99, so a call that left the count unset would fail.
        std::size_t used = 99;
        EXPECT_EQ(leadingnumber(k.text, used), k.leading) << k.text;
        EXPECT_EQ(used, k.used) << k.text;
        EXPECT_EQ(parsenumber(k.text), k.whole) << k.text;
    }
}

TEST(Text, BlanksAreWithinALine) {
    for (char ch : std::string(" \t\r\v\f")) EXPECT_TRUE(blank(ch)) << int(ch);
    // The explicit length 5 keeps the NUL and what follows it; without it the string would end
    // after the newline.
    for (char ch : std::string("\n\0a0_", 5)) EXPECT_FALSE(blank(ch)) << int(ch);
    EXPECT_EQ(trim(" \t a b \f\r"), "a b");
    EXPECT_EQ(trim("\n a \n"), "\n a \n");
}

// The chain's digest against FIPS 180-4's examples, a block-edge length and
// a long input fed in uneven pieces.
TEST(Sha256, KnownDigests) {
    struct {
        std::string input;
        int repeat;
        // Bytes per update call. 4099 is 64 * 64 + 3, so each full piece shifts the next one's
        // start within a 64-byte block by 3.
        std::size_t piece;
        const char *digest;
    } cases[] = {
        {"", 1, 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, 7,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), 1, 55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(64, 'a'), 1, 64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"a", 1000000, 4099, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        std::string all;
        for (int i = 0; i < c.repeat; ++i) all += c.input;
        sha256state s;
        sha256init(s);
        // Empty input skips the loop, so its digest comes from init and hex alone. The last piece
        // may be short: a million bytes make 243 full pieces and one of 3943.
        for (std::size_t at = 0; at < all.size(); at += c.piece)
            sha256update(s, all.data() + at, std::min(c.piece, all.size() - at));
        // 64 hex digits and the terminator that the string comparison needs.
        char hex[65];
        sha256hex(s, hex);
        EXPECT_STREQ(hex, c.digest) << c.input.substr(0, 10) << " x" << c.repeat;
    }
}
