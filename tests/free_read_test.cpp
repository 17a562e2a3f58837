// Free-form reading: tokens, records and the end of the text through the
// read request on a unit in each profile, the reader over a text in
// memory, and its fast path against the full conversion.
#include "textrecord/free_read.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/free_read_support.hpp"
#include "support/test_support.hpp"
#include "textrecord/detail/common_number.hpp"
#include "textrecord/detail/free_reader.hpp"
#include "textrecord/number.hpp"
#include "textrecord/units.hpp"

namespace {

using namespace textrecord;
using test_support::bits;
using test_support::Outcome;
using test_support::run_in_child;
using test_support::TempDir;
using test_support::write_file;

constexpr UnitNumber unit = 10;

using test_support::fresh_targets;
using test_support::kept_int;
using test_support::kept_real;
using test_support::show;
using test_support::Value;
using test_support::Values;

// One request over all `targets`; returns the first non-zero status.
int read_request(Values& targets, RequestOptions options = {}) {
    if (const int status = begin_free_read(unit, options); status != 0) return status;
    for (Value& target : targets) {
        if (const int status = test_support::read_item(target); status != 0) return status;
    }
    end_free_read();
    return 0;
}

struct Result {
    int status = 0;
    std::string values;
};

// Reads the targets of `expected` from a file holding `text` in `profile`.
Result read_file_text(std::string_view text, const Profile& profile, const Values& expected,
                      RequestOptions options = {}) {
    TempDir dir;
    write_file(dir / "in.txt", text);
    const test_support::ScopedProfile profile_in_use(profile);
    EXPECT_EQ(connect_unit(unit, (dir / "in.txt").string(), {.status = "old"}), 0);
    Values targets = fresh_targets(expected);
    Result result;
    result.status = read_request(targets, options);
    result.values = show(targets);
    disconnect_unit(unit);
    return result;
}

const Profile* const both = nullptr;

struct Accepted {
    std::string_view text;
    const Profile* profile;  // both, or the one profile where this holds
    Values expected;
};

TEST(FreeRead, AcceptedRecords) {
    const Accepted cases[] = {
        // A model output record: on one line, spread over lines, with commas.
        {"10010203 12 34 1.37 8.5 45.0\n", both, {10010203, 12, 34, 1.37f, 8.5f, 45.0f}},
        {"10010203 12\n34\t1.37\n8.5 45.0\n", both, {10010203, 12, 34, 1.37f, 8.5f, 45.0f}},
        {"10010203,12,34,1.37,8.5,45.0\n", both, {10010203, 12, 34, 1.37f, 8.5f, 45.0f}},
        {"\n  \n\t\n\n 7\n", both, {7}},
        {"1\r\n2\r\n", both, {1, 2}},
        // Commas: separators after a value, null values otherwise.
        {"1,2\n", both, {1, 2}},
        {"1 , 2\n", both, {1, 2}},
        {"1 ,2\n", both, {1, 2}},
        {"1\n,2\n", both, {1, 2}},
        {"1,,3\n", both, {1, kept_int, 3}},
        {"1, ,3\n", both, {1, kept_int, 3}},
        {",5\n", both, {kept_int, 5}},
        {"1,\n,3\n", both, {1, kept_int, 3}},
        {",,3\n", both, {kept_int, kept_int, 3}},
        // Repeat forms.
        {"3*0.5\n", both, {0.5f, 0.5f, 0.5f}},
        {"2*\n", both, {kept_real, kept_real}},
        {"3*,5\n", both, {kept_int, kept_int, kept_int, 5}},
        {"2* 8\n", both, {kept_int, kept_int, 8}},
        {"2*7\n", both, {7, 7.0f}},
        {"3*2.5\n", both, {2, 2.5f, 2.5f}},
        {"0*5 6\n", both, {5, 6}},
        {"-1*5 6\n", both, {5, 6}},
        {"2147483647*1\n", both, {1, 1, 1}},
        {"2*t\n", both, {-1, -1.0f}},
        {"2*/ 9\n", both, {kept_int, kept_int}},
        // The slash leaves the remaining targets unchanged.
        {"5 / 7\n", both, {5, kept_int, kept_int}},
        {"5/7\n", both, {5, kept_real, kept_real}},
        {"/\n", both, {kept_int}},
        // Logical tokens.
        {"t T .TRUE. Tuesday\n", both, {-1, -1.0f, -1, -1.0f}},
        {"F f .f Fine,.F.\n", both, {0, 0.0f, 0, 0.0f, 0}},
        // Integer targets.
        {"2147483647 -2147483648 +007\n", both, {2147483647, -2147483647 - 1, 7}},
        {"12.7 -3.9 .5 1e3 2.5e9\n", both, {12, -3, 0, 1000, -1794967296}},
        {"1e39 4294967297.9 -2147483649.0\n", both, {0, 1, 2147483647}},
        // Real targets.
        {"1.5+3 2.0-1 1-2 1e 1.e\n", both, {1500.0f, 0.2f, 0.01f, 1.0f, 1.0f}},
        {"1E2 1d2 1D2 1q2 1Q2 -.5 5.\n",
         both,
         {100.0f, 100.0f, 100.0f, 100.0f, 100.0f, -0.5f, 5.0f}},
        {"1e-50 -1e-50\n", both, {0.0f, -0.0f}},
        {"-0.0 -0 -0.00\n", &flipstd_profile, {0.0f, 0.0f, 0.0f}},
        {"-0.0 -0 -0.00\n", &cellseries_profile, {-0.0f, -0.0f, -0.0f}},
        // The lenient profile gives odd tokens a value; the strict one refuses them.
        {"- + . e5 1e+ +-1\n", &flipstd_profile, {0, 0, 0, 0.0f, 1.0f, 0.0f}},
        {"-e5 1e-\n", &flipstd_profile, {0.0f, 1.0f}},
        // What follows the last value used is never looked at.
        {"1 ) ( * 'open\n", both, {1}},
        {"1 2 3\n", both, {1, 2}},
        // The last line without a line feed.
        {"1\n2", &cellseries_profile, {1, 2}},
    };
    for (const Accepted& c : cases) {
        for (const Profile* profile : {&flipstd_profile, &cellseries_profile}) {
            if (c.profile != both && c.profile != profile) continue;
            SCOPED_TRACE(testing::PrintToString(std::string(c.text)) +
                         (profile == &flipstd_profile ? " flipstd" : " cellseries"));
            const Result result = read_file_text(c.text, *profile, c.expected);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.values, show(c.expected));
        }
    }
}

TEST(FreeRead, RequestsStartOnTheirOwnLine) {
    TempDir dir;
    write_file(dir / "in.txt", "1 2 3\n4 ) junk\n5\n\n6\n7 8\n");
    const test_support::ScopedProfile profile_in_use(cellseries_profile);
    ASSERT_EQ(connect_unit(unit, (dir / "in.txt").string(), {.status = "old"}), 0);
    Values first{kept_int, kept_int};
    Values second{kept_int};
    Values third{kept_int, kept_real, kept_int};  // takes a value from each of three lines
    Values fourth{kept_int};
    EXPECT_EQ(read_request(first), 0);
    EXPECT_EQ(read_request(second), 0);
    EXPECT_EQ(read_request(third), 0);
    EXPECT_EQ(read_request(fourth, {.end_of_file_branch = true}), -1);
    disconnect_unit(unit);
    EXPECT_EQ(show(first), show({1, 2}));
    EXPECT_EQ(show(second), show(Values{4}));
    EXPECT_EQ(show(third), show({5, 6.0f, 7}));
    EXPECT_EQ(show(fourth), show(Values{kept_int}));
}

// A read still in progress when its thread connects the unit to another
// file or disconnects it takes the rest of its record, then the new
// file's lines, or the end of the file.
TEST(FreeRead, ReadInProgressWhenItsUnitIsConnectedAgainOrDisconnected) {
    TempDir dir;
    write_file(dir / "in.txt", "1 2\n3 4\n");
    write_file(dir / "other.txt", "7\n");
    const test_support::ScopedProfile profile_in_use(cellseries_profile);
    for (const bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect ? "disconnected" : "connected again");
        ASSERT_EQ(connect_unit(unit, (dir / "in.txt").string(), {.status = "old"}), 0);
        std::int32_t a = 0, b = 0, c = 0;
        ASSERT_EQ(begin_free_read(unit, {.status_variable = true}), 0);
        EXPECT_EQ(free_read_item(a), 0);
        if (disconnect) {
            disconnect_unit(unit);
        } else {
            ASSERT_EQ(connect_unit(unit, (dir / "other.txt").string(), {.status = "old"}), 0);
        }
        EXPECT_EQ(free_read_item(b), 0);
        EXPECT_EQ(free_read_item(c), disconnect ? -1 : 0);
        end_free_read();
        disconnect_unit(unit);
        EXPECT_EQ(show(Values{a, b, c}), show(Values{1, 2, disconnect ? 0 : 7}));
    }
}

struct EndOfFile {
    std::string_view text;
    const Profile* profile;
    Values expected;  // after the request returned -1
};

TEST(FreeRead, EndOfFileBranchKeepsWhatWasGiven) {
    const EndOfFile cases[] = {
        {"", both, {kept_int}},
        {"\n  \n", both, {kept_int}},
        {"1 2\n", both, {1, 2, kept_int, kept_int}},
        {"1 2\n3", &flipstd_profile, {1, 2, kept_int, kept_int}},
        {"1 2\n3", &cellseries_profile, {1, 2, 3, kept_int}},
        {"1,\n", both, {1, kept_real}},
        {"4 'runs on\nto the end\n", both, {4, kept_int}},
        {"5\n\x1a\n6\n", both, {5, kept_int}},
    };
    for (const EndOfFile& c : cases) {
        for (const Profile* profile : {&flipstd_profile, &cellseries_profile}) {
            if (c.profile != both && c.profile != profile) continue;
            SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
            const Result result =
                read_file_text(c.text, *profile, c.expected, {.end_of_file_branch = true});
            EXPECT_EQ(result.status, -1);
            EXPECT_EQ(result.values, show(c.expected));
        }
    }
}

struct Rejected {
    std::string_view text;
    const Profile* profile;
    Values targets;
    int number;
    Values given;  // the targets when the run ends
    // The line before the diagnostic, after "textrec: " and the file's name.
    std::string_view context;
};

std::string diagnostic_line(int number, const std::string& file) {
    const char* text = number == 59   ? "free-form I/O syntax error"
                       : number == 64 ? "input conversion error"
                                      : "end-of-file during read";
    return test_support::expected_diagnostic(number, text, unit, file);
}

// Runs the request in a child process; the child prints what its targets
// hold when the diagnostic ends it.
Outcome read_in_child(std::string_view text, const Profile& profile, const Values& targets,
                      const std::string& file) {
    write_file(file, text);
    return run_in_child([&] {
        use_profile(profile);
        (void)connect_unit(unit, file, {.status = "old"});
        Values held = fresh_targets(targets);
        // The diagnostic ends the run inside the request; flush what was given
        // after every item so that the parent sees it.
        if (begin_free_read(unit) != 0) std::_Exit(1);
        for (Value& target : held) {
            std::visit([](auto& t) { (void)free_read_item(t); }, target);
            std::printf("%s", show({target}).c_str());
            std::fflush(stdout);
        }
        std::_Exit(2);
    });
}

TEST(FreeRead, DiagnosticsEndTheRun) {
    const Rejected cases[] = {
        {"12a\n", both, {0}, 59, {}, " line 1: \"12a\" is not a number"},
        {"1.2.3\n", both, {0.0f}, 59, {}, " line 1: \"1.2.3\" is not a number"},
        {"1e5e5\n", both, {0.0f}, 59, {}, " line 1: \"1e5e5\" is not a number"},
        {"*5\n", both, {0}, 59, {}, " line 1: \"*5\" is not a number"},
        {"1 )\n", both, {0, 0}, 59, {1}, " line 1: \")\" is not a number"},
        {"(1.0,2.0)\n", both, {0.0f}, 59, {}, " line 1: \"(1.0\" is not a number"},
        {"1\r2\n", both, {0}, 59, {}, " line 1: \"1\\r2\" is not a number"},
        {"\f1\n", both, {0}, 59, {}, " line 1: \"\\x0c1\" is not a number"},
        {"2**5\n", both, {0}, 59, {}, " line 1: \"2**5\" is not a number"},
        {"2*3*4\n", both, {0, 0, 0}, 59, {3, 3}, " line 1: \"2*3*4\" is not a number"},
        {"-\n", &cellseries_profile, {0}, 59, {}, " line 1: \"-\" is not a number"},
        {"+\n", &cellseries_profile, {0}, 59, {}, " line 1: \"+\" is not a number"},
        {".\n", &cellseries_profile, {0.0f}, 59, {}, " line 1: \".\" is not a number"},
        {"e5\n", &cellseries_profile, {0.0f}, 59, {}, " line 1: \"e5\" is not a number"},
        {"-e5\n", &cellseries_profile, {0.0f}, 59, {}, " line 1: \"-e5\" is not a number"},
        {"+-1\n", &cellseries_profile, {0}, 59, {}, " line 1: \"+-1\" is not a number"},
        {"+-1\n", &flipstd_profile, {0}, 64, {}, " line 1: \"+-1\" cannot be read as an integer"},
        {"1e+\n", &cellseries_profile, {0.0f}, 59, {}, " line 1: \"1e+\" is not a number"},
        {"1e+-5\n", &cellseries_profile, {0.0f}, 59, {}, " line 1: \"1e+-5\" is not a number"},
        {"1e+-5\n",
         &flipstd_profile,
         {0.0f},
         64,
         {},
         " line 1: \"1e+-5\" cannot be read as a real number"},
        {"2147483648\n", both, {0}, 64, {}, " line 1: \"2147483648\" cannot be read as an integer"},
        {"2147483648 5\n",
         both,
         {0, 0},
         64,
         {},
         " line 1: \"2147483648\" cannot be read as an integer"},
        {"7 -2147483649\n",
         both,
         {0, 0},
         64,
         {7},
         " line 1: \"-2147483649\" cannot be read as an integer"},
        {"1-2\n", both, {0}, 64, {}, " line 1: \"1-2\" cannot be read as an integer"},
        {"1+2+3\n", both, {0.0f}, 64, {}, " line 1: \"1+2+3\" cannot be read as a real number"},
        {"1e5.\n", both, {0.0f}, 64, {}, " line 1: \"1e5.\" cannot be read as a real number"},
        {"'12'\n",
         both,
         {0},
         64,
         {},
         " line 1: the quoted text \"12\" cannot be read as an integer"},
        {"\"12\"\n",
         both,
         {0.0f},
         64,
         {},
         " line 1: the quoted text \"12\" cannot be read as a real number"},
        {"1e39\n", both, {0.0f}, 64, {}, " line 1: \"1e39\" cannot be read as a real number"},
        {"1e309\n", both, {0}, 64, {}, " line 1: \"1e309\" cannot be read as an integer"},
        {"1.5*2\n", both, {0}, 64, {}, " line 1: \"1.5*2\" cannot be read as an integer"},
        {"2147483648*1\n",
         both,
         {0},
         64,
         {},
         " line 1: \"2147483648*1\" cannot be read as an integer"},
        {"3 'it''s\n\nlong'\n",
         both,
         {0, 0},
         64,
         {3},
         " line 3: the quoted text \"it'slong\" cannot be read as an integer"},
        {"1 2\n", both, {0, 0, 0}, 24, {1, 2}, " ends after line 1 with values still to be read"},
        {"", both, {0}, 24, {}, " is empty"},
        {"9 'never closed\n",
         both,
         {0, 0},
         24,
         {9},
         " ends after line 1 with values still to be read"},
        {"1\n2", &flipstd_profile, {0, 0}, 24, {1}, " line 2 has no line end, so it is not read"},
    };
    TempDir dir;
    const std::string file = (dir / "in.txt").string();
    for (const Rejected& c : cases) {
        for (const Profile* profile : {&flipstd_profile, &cellseries_profile}) {
            if (c.profile != both && c.profile != profile) continue;
            SCOPED_TRACE(testing::PrintToString(std::string(c.text)) +
                         (profile == &flipstd_profile ? " flipstd" : " cellseries"));
            const Outcome outcome = read_in_child(c.text, *profile, c.targets, file);
            EXPECT_EQ(outcome.err, "textrec: " + file + std::string(c.context) + "\r\n" +
                                       diagnostic_line(c.number, file));
            EXPECT_EQ(outcome.status, c.number);
            EXPECT_EQ(outcome.out, show(c.given));
        }
    }
}

TEST(FreeRead, QuotedTextLimit) {
    TempDir dir;
    const std::string file = (dir / "in.txt").string();
    struct Case {
        std::string text;
        int number;
    };
    const std::string full(2049, 'q');
    const Case cases[] = {
        {"'" + full + "'\n", 64},
        {"'" + full + "x'\n", 59},
        {"'" + full.substr(1) + "''x'\n", 59},  // a doubled quote counts once
        {"'" + full.substr(1) + "''\n'\n", 64},
        {"'" + full.substr(0, 1000) + "\n" + full.substr(0, 1049) + "'\n", 64},
        {"'" + full.substr(0, 1000) + "\n" + full.substr(0, 1050) + "'\n", 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const Outcome outcome = read_in_child(c.text, cellseries_profile, {0}, file);
        // Before the diagnostic, where the read stood, the text cut short.
        EXPECT_TRUE(outcome.err.starts_with("textrec: " + file + " line ")) << outcome.err;
        EXPECT_NE(outcome.err.find("qqq...\" "), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.err.ends_with("\r\n" + diagnostic_line(c.number, file)));
        EXPECT_EQ(outcome.status, c.number);
    }
}

TEST(FreeRead, StatusVariableReturnsTheNumber) {
    struct Case {
        std::string_view text;
        int status;
        Values expected;
    };
    const Case cases[] = {
        {"1 12a\n", 59, {1, kept_int}},
        {"1 2147483648 3\n", 64, {1, kept_int, kept_int}},
        {"1\n", -1, {1, kept_int}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const Result result =
            read_file_text(c.text, cellseries_profile, c.expected, {.status_variable = true});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.values, show(c.expected));
    }
}

TEST(FreeRead, ConsoleInput) {
    // A UTF-8 byte-order mark that a Windows editor put first is no part
    // of the first answer.
    for (const std::string input : {"\n 1999,\n 2.5 rest\n",
                                    "\xef\xbb\xbf"
                                    "1999 2.5\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(input));
        const Outcome answered = run_in_child(
            [] {
                use_profile(cellseries_profile);
                std::int32_t year = 0;
                float height = 0.0f;
                (void)begin_free_read(-4);
                (void)free_read_item(year);
                (void)free_read_item(height);
                end_free_read();
                std::printf("%d %g\n", year, static_cast<double>(height));
                std::fflush(stdout);
            },
            {.input = input});
        EXPECT_EQ(answered.out, "1999 2.5\n");
        EXPECT_EQ(answered.status, 0);
    }

    const struct {
        std::string input;
        std::string context;
    } endings[] = {
        {"", "console input is empty"},
        {"\x1a\n", "console input is empty"},
        {"\xef\xbb\xbf", "console input is empty"},
        {"  \n\n", "console input ends after line 2 with values still to be read"},
        {"\n\x1a\nnot read\n", "console input ends after line 1 with values still to be read"},
    };
    for (const auto& [input, context] : endings) {
        SCOPED_TRACE(testing::PrintToString(input));
        const Outcome ended = run_in_child(
            [] {
                use_profile(cellseries_profile);
                std::int32_t year = 0;
                (void)begin_free_read(-4);
                (void)free_read_item(year);
                end_free_read();
            },
            {.input = input});
        EXPECT_EQ(ended.err, "textrec: " + context +
                                 "\r\ntextrec: severe (24): end-of-file during read, unit -4, "
                                 "file CONIN$\r\n");
        EXPECT_EQ(ended.status, 24);
    }
}

// Text in memory drives the same reader as a unit.
TEST(FreeRead, ReaderOverTextInMemory) {
    const std::string record = "2147483647*1.5 " + std::string(1'000'000, ' ') + "7";
    detail::LineBuffer lines(record, true);
    detail::FreeReader reader;
    ASSERT_EQ(reader.begin(lines, nullptr, cellseries_profile), 0);
    float value = 0.0f;
    std::int32_t truncated = 0;
    EXPECT_EQ(reader.item(value), 0);
    EXPECT_EQ(reader.item(truncated), 0);
    EXPECT_EQ(value, 1.5f);
    EXPECT_EQ(truncated, 1);
    reader.end();
    EXPECT_EQ(reader.begin(lines, nullptr, cellseries_profile), 24);
}

// A request over a record of one token gives what the conversion functions
// give for it; the reader takes common tokens apart on its own way through
// the record, and must not differ.
TEST(FreeRead, RequestAgreesWithConversionFunctions) {
    std::vector<std::string> tokens = {"0",
                                       "-0",
                                       "-0.0",
                                       "00012",
                                       ".5",
                                       "5.",
                                       "-.5",
                                       "+7",
                                       "12.7",
                                       "-3.9",
                                       "1.37",
                                       "2147483647",
                                       "2147483648",
                                       "-2147483648",
                                       "-2147483649",
                                       "123456789012345678",
                                       "1234567890123456789",
                                       "999999999999999999.5",
                                       ".000000000000000000000000000000000000000000000001234",
                                       "-",
                                       ".",
                                       "-.",
                                       "1e",
                                       "1-2",
                                       "+-1",
                                       "e5",
                                       "1e+"};
    std::mt19937 random(7);
    const std::string_view alphabet = "0123456789000000000.-+eD";
    for (int n = 0; n < 20000; ++n) {
        std::string token;
        const int length = 1 + static_cast<int>(random() % 24);
        for (int k = 0; k < length; ++k) token += alphabet[random() % alphabet.size()];
        tokens.push_back(token);
    }
    for (const Profile* profile : {&flipstd_profile, &cellseries_profile}) {
        const bool strict = profile->strict_numeric_tokens;
        for (const std::string& token : tokens) {
            SCOPED_TRACE(token);
            const int scan_status = scan_numeric_token(token, strict).status;
            // Alone in the text, and followed by a further line, which lets
            // the reader load words past the record.
            for (const std::string& record : {token + " ,\n", token + " ,\n12345678\n"}) {
                detail::LineBuffer lines(record, true);
                detail::FreeReader reader;
                ASSERT_EQ(reader.begin(lines, nullptr, *profile), 0);
                std::int32_t integer = kept_int;
                const Converted<std::int32_t> integer_expected = integer_value(token);
                const int integer_status = reader.item(integer);
                EXPECT_EQ(integer_status, scan_status != 0 ? scan_status : integer_expected.status);
                if (integer_status == 0) {
                    EXPECT_EQ(integer, integer_expected.value);
                }

                detail::LineBuffer again(record, true);
                ASSERT_EQ(reader.begin(again, nullptr, *profile), 0);
                float real = kept_real;
                const Converted<float> real_expected = real_value(token, profile->negative_zero);
                const int real_status = reader.item(real);
                EXPECT_EQ(real_status, scan_status != 0 ? scan_status : real_expected.status);
                if (real_status == 0) {
                    EXPECT_EQ(bits(real), bits(real_expected.value));
                }
            }
        }
    }
}

// A number with a non-zero digit that is too small for a single keeps its
// sign in both profiles; the profiles differ only for a token whose digits
// are all zeros. The same through the conversion and through a request.
TEST(FreeReadConversion, ZeroSignFollowsTheDigitsAndTheProfile) {
    struct Case {
        std::string_view token;
        float flipstd;
        float cellseries;
    };
    const Case cases[] = {
        {"-1e-50", -0.0f, -0.0f},
        {"-0.0000000000000000000000000000000000000000000000000001", -0.0f, -0.0f},
        {"-7.006492321624085e-46", -0.0f, -0.0f},
        {"-1e-999", -0.0f, -0.0f},
        {"1e-50", 0.0f, 0.0f},
        {"-0", 0.0f, -0.0f},
        {"-0.00", 0.0f, -0.0f},
        {"-0.0", 0.0f, -0.0f},
        {"-000e5", 0.0f, -0.0f},
        {"-", 0.0f, 0.0f},
        {"0", 0.0f, 0.0f},
        {"0e-5", 0.0f, 0.0f},
        {"-1e-45", -0x1p-149f, -0x1p-149f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.token));
        for (const Profile* profile : {&flipstd_profile, &cellseries_profile}) {
            const float expected = profile->negative_zero ? c.cellseries : c.flipstd;
            const Converted<float> got = real_value(c.token, profile->negative_zero);
            EXPECT_EQ(got.status, 0);
            EXPECT_EQ(bits(got.value), bits(expected)) << profile->window_close_event;
            if (profile->strict_numeric_tokens && c.token == "-") continue;
            const std::string record = std::string(c.token) + "\n";
            detail::LineBuffer lines(record, true);
            detail::FreeReader reader;
            ASSERT_EQ(reader.begin(lines, nullptr, *profile), 0);
            float read = kept_real;
            EXPECT_EQ(reader.item(read), 0);
            EXPECT_EQ(bits(read), bits(expected)) << profile->window_close_event;
        }
    }
}

// A token of the common shape (optional sign, up to nine digits, an
// optional point and up to nine decimals), written into `out`: zeros, the
// largest and smallest magnitudes, and numbers lying exactly halfway
// between two singles as well as plain random ones.
std::size_t common_token(std::mt19937_64& random, char* out) {
    char* p = out;
    const auto sign = random() % 3;
    if (sign == 1) *p++ = '-';
    if (sign == 2) *p++ = '+';
    const auto digits = [&p](std::uint64_t value, int count) {
        for (int k = count - 1; k >= 0; --k) {
            p[k] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        p += count;
    };
    const auto random_digits = [&random, &p](int count) {
        for (int k = 0; k < count; ++k) *p++ = static_cast<char>('0' + random() % 10);
    };
    const auto shape = random() % 16;
    if (shape == 0) {
        // A zero: "0", "00.000", ".0", "0.".
        const int whole = static_cast<int>(random() % 4);
        for (int k = 0; k < whole; ++k) *p++ = '0';
        if (whole == 0 || random() % 2 == 0) {
            *p++ = '.';
            const int decimals = static_cast<int>(random() % 10);
            for (int k = 0; k < (whole == 0 && decimals == 0 ? 1 : decimals); ++k) *p++ = '0';
        }
    } else if (shape == 1) {
        // The largest: nine nines, with or without decimals.
        digits(999999999, 9);
        if (random() % 2 == 0) {
            *p++ = '.';
            random_digits(static_cast<int>(random() % 10));
        }
    } else if (shape == 2) {
        // The smallest: a single non-zero digit in the ninth decimal.
        if (random() % 2 == 0) *p++ = '0';
        *p++ = '.';
        digits(1 + random() % 9, 9);
    } else if (shape <= 6) {
        // Halfway between two singles of 2^e..2^(e+1): an odd multiple of
        // 2^(e-24); below 2^24 its decimals are exact in 24 - e places.
        const int e = 15 + static_cast<int>(random() % 15);
        const std::uint64_t odd = 2 * ((std::uint64_t{1} << 23) + random() % (1u << 23)) + 1;
        if (e >= 24) {
            const std::uint64_t value = odd << (e - 24);
            digits(value, static_cast<int>(std::to_string(value).size()));
        } else {
            const int places = 24 - e;
            const std::uint64_t whole = odd >> places;
            std::uint64_t fraction = odd & ((std::uint64_t{1} << places) - 1);
            for (int k = 0; k < places; ++k) fraction *= 5;
            digits(whole, static_cast<int>(std::to_string(whole).size()));
            *p++ = '.';
            digits(fraction, places);
        }
    } else {
        const int whole = static_cast<int>(random() % 10);
        const int decimals = static_cast<int>(random() % 10);
        random_digits(whole);
        if (whole == 0 || decimals > 0 || random() % 2 == 0) {
            *p++ = '.';
            random_digits(whole == 0 && decimals == 0 ? 1 : decimals);
        }
    }
    return static_cast<std::size_t>(p - out);
}

// Records through a unit, over many blocks of its buffer: lines split off
// the block while the request holds it, digits loaded a word at a time up
// to each line end (LF or CR LF), the last line without a line end. Each
// value is what the full conversion gives for its token.
TEST(FreeRead, RecordsAcrossBlocksReadAsTheFullConversion) {
    std::mt19937_64 random(1409);
    std::vector<std::vector<std::string>> lines;
    std::string text;
    while (text.size() < 300'000) {
        std::vector<std::string>& line = lines.emplace_back();
        const auto count = 1 + random() % 7;
        for (std::uint64_t k = 0; k < count; ++k) {
            char token[32];
            line.emplace_back(token, common_token(random, token));
            text += line.back();
            text += k + 1 == count ? "" : random() % 5 == 0 ? "," : " ";
        }
        text += random() % 3 == 0 ? "\r\n" : "\n";
    }
    text.resize(text.size() - (text.ends_with("\r\n") ? 2 : 1));
    TempDir dir;
    write_file(dir / "in.txt", text);
    for (const Profile* profile : {&flipstd_profile, &cellseries_profile}) {
        const test_support::ScopedProfile profile_in_use(*profile);
        ASSERT_EQ(connect_unit(unit, (dir / "in.txt").string(), {.status = "old"}), 0);
        // flipstd never delivers a last line without a line end.
        const std::size_t delivered =
            profile->deliver_unterminated_last_line ? lines.size() : lines.size() - 1;
        for (std::size_t n = 0; n < delivered; ++n) {
            ASSERT_EQ(begin_free_read(unit, {.end_of_file_branch = true}), 0) << n;
            for (const std::string& token : lines[n]) {
                SCOPED_TRACE(token);
                const Converted<std::int32_t> whole = integer_value(token);
                if (whole.status == 0 && token.size() % 2 == 0) {
                    std::int32_t got = kept_int;
                    ASSERT_EQ(free_read_item(got), 0);
                    ASSERT_EQ(got, whole.value);
                } else {
                    float got = kept_real;
                    const Converted<float> full = real_value(token, profile->negative_zero);
                    ASSERT_EQ(free_read_item(got), full.status);
                    ASSERT_EQ(bits(got), bits(full.value));
                }
            }
            end_free_read();
        }
        EXPECT_EQ(begin_free_read(unit, {.end_of_file_branch = true}), -1);
        disconnect_unit(unit);
    }
}

// The reader takes numbers of the common shape apart on its own; over ten
// million of them (see common_shape_tokens), in records of many values, in both profiles and into
// both target types, it must give exactly what the full conversion gives,
// both in records followed by their line end in memory (LF or CR LF) and
// in a last line without one.
// How many tokens: TEXTRECORD_COMMON_SHAPE_TOKENS, 10,000,000 when unset;
// the debug and sanitizer presets ask for fewer, the release preset runs
// them all.
int common_shape_tokens() {
    const char* text = std::getenv("TEXTRECORD_COMMON_SHAPE_TOKENS");
    return text != nullptr && *text != '\0' ? std::atoi(text) : 10'000'000;
}

TEST(FreeReadConversion, CommonShapeReadsAsTheFullConversion) {
    const int token_count = common_shape_tokens();
    constexpr int per_record = 2000;
    std::mt19937_64 random(20261213);
    std::string record(per_record * 24 + 16, ' ');
    std::vector<std::string_view> tokens(per_record);
    for (int done = 0; done < token_count; done += per_record) {
        const std::size_t record_number = static_cast<std::size_t>(done / per_record);
        const Profile& profile = record_number / 8 % 2 == 0 ? flipstd_profile : cellseries_profile;
        std::size_t at = 0;
        for (std::string_view& token : tokens) {
            const std::size_t length = common_token(random, record.data() + at);
            token = std::string_view(record).substr(at, length);
            at += length;
            record[at++] = random() % 4 == 0 ? ',' : ' ';
        }
        // The record ends without a line end, with LF or CR LF followed by
        // the next line (so that the reader may load words past the record),
        // or with LF at the end of the text; and the last value ends at the
        // line end itself in every other record of each kind.
        if (record_number / 4 % 2 == 0) --at;
        const std::size_t ending = record_number % 4;
        if (ending == 2) record[at++] = '\r';
        if (ending != 0) record[at++] = '\n';
        if (ending == 1 || ending == 2) {
            for (const char c : std::string_view("1234567890\n")) record[at++] = c;
        }
        const std::string_view text = std::string_view(record).substr(0, at);

        detail::LineBuffer lines(text, true);
        detail::FreeReader reader;
        ASSERT_EQ(reader.begin(lines, nullptr, profile), 0);
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            const std::string_view token = tokens[k];
            ASSERT_EQ(detail::take_common_digits(token.data(), token.data() + token.size()).end,
                      token.data() + token.size())
                << token;
            if (k % 4 == 3) {
                std::int32_t got = kept_int;
                const Converted<std::int32_t> full = integer_value(token);
                ASSERT_EQ(reader.item(got), full.status) << token;
                if (full.status != 0) break;  // a whole number beyond 32 bits ends the request
                ASSERT_EQ(got, full.value) << token;
            } else {
                float got = kept_real;
                const Converted<float> full = real_value(token, profile.negative_zero);
                ASSERT_EQ(reader.item(got), full.status) << token;
                ASSERT_EQ(bits(got), bits(full.value))
                    << token << " " << profile.window_close_event;
            }
        }
        reader.end();
    }
}

}  // namespace

// An answer given as text reads as the same line would at a prompt.
TEST(FreeRead, AnswerGivenAsText) {
    struct Case {
        std::string_view text;
        int status;
        std::int32_t first;  // the targets start at 7 and 0.5
        float second;
    };
    const Case cases[] = {
        {"12,34.5", 0, 12, 34.5f}, {"  12 \t 3.45e1 rest", 0, 12, 34.5f},
        {"1.5e1\n2", 0, 15, 2.0f},  // a second line where the first ends
        {",2", 0, 7, 2.0f},         // a value left out keeps the target's
        {"3 /", 0, 3, 0.5f},       {"2*4", 0, 4, 4.0f},
        {"T F", 0, -1, 0.0f},      {"12", 24, 12, 0.5f},  // the text ends before the second value
        {"", 24, 7, 0.5f},         {"1x 2", 59, 7, 0.5f},
        {"+-1 2", 59, 7, 0.5f},  // cellseries' strict token rules
        {"1 1e39", 64, 1, 0.5f},   {"'12' 1", 64, 7, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t first = 7;
        float second = 0.5f;
        const textrecord::FreeTarget targets[] = {&first, &second};
        EXPECT_EQ(textrecord::free_read_text(c.text, textrecord::cellseries_profile, targets),
                  c.status);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    // The profile's own rules: a lone sign is 0 for flipstd, and a text
    // without a line end is a last line flipstd does not deliver.
    std::int32_t lone = 7;
    const textrecord::FreeTarget target[] = {&lone};
    EXPECT_EQ(textrecord::free_read_text("-", textrecord::flipstd_profile, target), 24);
    EXPECT_EQ(textrecord::free_read_text("-\n", textrecord::flipstd_profile, target), 0);
    EXPECT_EQ(lone, 0);
}
