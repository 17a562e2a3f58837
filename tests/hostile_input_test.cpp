// Free-form reading of input that no model wrote: binary garbage, NUL
// bytes, a line of 100 MB, a million empty lines, a quoted token that never
// closes, long runs of repeat forms, numbers of 10,000 digits. Each gives
// its values or its diagnostic, read through a real file in a child
// process, so that a diagnostic ends the run as it would in the programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <variant>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "support/free_read_support.hpp"
#include "support/peak_memory.hpp"
#include "support/test_support.hpp"
#include "textrecord/free_read.hpp"
#include "textrecord/units.hpp"

namespace {

using namespace textrecord;
using test_support::Outcome;
using test_support::run_in_child;
using test_support::TempDir;
using test_support::write_file;

// The child connects this unit and diagnostic_line expects it in the message, so both sides must
// go on using the same number.
constexpr UnitNumber unit = 10;

using test_support::kept_int;
using test_support::kept_real;
using test_support::show;
using test_support::Value;
using test_support::Values;

// What a child shows after its request ended: the values, then "end" (the
// request ended normally) or "eof" (the end-of-file branch was taken).
struct Shown {
    // The values expected on standard output before the run ends, including those printed before a
    // diagnostic: "5," followed by a NUL expects {5} and then 59.
    Values values;
    std::string ending;  // "end", "eof", or empty when a diagnostic ended the run
    // 0 stands for a run that exits with status 0 and writes nothing to standard error. Any other
    // number is expected both in the diagnostic text and as the exit status.
    int diagnostic = 0;
};

struct Request {
    const Profile* profile = &cellseries_profile;
    // Only the type of each entry matters: 0 asks for an integer and 0.0f for a real. The number
    // itself is not what the child's target holds before the read, which is why the null-value
    // cases ask for 0 and expect kept_int.
    Values targets;
    // When false, running out of input is diagnostic 24. When true, the read returns -1 instead
    // and the child prints "eof".
    bool end_of_file_branch = false;
};

// Reads `content`, stored in a file, into the targets through one request
// on unit 10 in a child process; prints each target after its item.
Outcome read_in_child(const TempDir& dir, const std::string& content, const Request& request) {
    const std::string file = (dir / "hostile.dat").string();
    write_file(file, content);
    return run_in_child([&] {
        use_profile(*request.profile);
        (void)connect_unit(unit, file, {.status = "old"});
        Values held = test_support::fresh_targets(request.targets);
        if (begin_free_read(unit, {.end_of_file_branch = request.end_of_file_branch}) == -1) {
            std::printf("eof");
            std::fflush(stdout);
            std::_Exit(0);
        }
        for (Value& target : held) {
            if (test_support::read_item(target) == -1) {
                std::printf("eof");
                std::fflush(stdout);
                std::_Exit(0);
            }
            std::printf("%s", show(target).c_str());
            std::fflush(stdout);
        }
        end_free_read();
        std::printf("end");
        std::fflush(stdout);
        std::_Exit(0);
    });
}

std::string diagnostic_line(int number, const TempDir& dir) {
    // Any number other than 24 and 59 falls through to the conversion text, which the cases here
    // use for 64 alone. A case with a new number needs its own branch.
    const std::string text = number == 24   ? "end-of-file during read"
                             : number == 59 ? "free-form I/O syntax error"
                                            : "input conversion error";
    return test_support::expected_diagnostic(number, text, unit, (dir / "hostile.dat").string());
}

// Whatever the bytes, the line before the diagnostic is one line that
// names the file, shows no control character as it stands (they come
// escaped) and shows at most about 40 characters of the token.
void expect_context_then_diagnostic(const std::string& err, int number, const TempDir& dir) {
    const std::string diagnostic = diagnostic_line(number, dir);
    // This has to stop the helper: with a shorter err, the subtraction below would wrap round and
    // the context would be meaningless.
    ASSERT_TRUE(err.ends_with(diagnostic)) << err;
    const std::string context = err.substr(0, err.size() - diagnostic.size());
    EXPECT_TRUE(context.starts_with("textrec: " + (dir / "hostile.dat").string())) << context;
    ASSERT_TRUE(context.ends_with("\r\n")) << context;
    // The range leaves out the closing CR LF, which the assertion above has proved to be there.
    // Without the cast, a byte such as 0x80 would be negative where char is signed, and would
    // count as a control character.
    EXPECT_TRUE(std::none_of(context.begin(), context.end() - 2, [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    })) << context;
    // The temporary path varies in length, so the limit is counted from it. The prefix, the shown
    // part of the token and the line end together get at most 239 characters, even for a token of
    // 100 MB.
    EXPECT_LT(context.size(), (dir / "hostile.dat").string().size() + 240) << context;
}

// Runs the request over `content` and checks exactly what it gives.
void expect_read(const std::string& content, const Request& request, const Shown& expected) {
    TempDir dir;
    const Outcome outcome = read_in_child(dir, content, request);
    // The child prints its values one by one, so this comparison needs show of a whole list to
    // equal the joined output of show for each value.
    EXPECT_EQ(outcome.out, show(expected.values) + expected.ending);
    if (expected.diagnostic == 0) {
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
    } else {
        expect_context_then_diagnostic(outcome.err, expected.diagnostic, dir);
        // 3221225472 is 0xC0000000, whose low eight bits are zero, so a parent that sees only
        // those bits gets the plain number, such as 59.
        EXPECT_EQ(outcome.status, expected.diagnostic);  // the low bits of 3221225472 + number
    }
}

struct Case {
    std::string name;
    std::string content;
    Request request;
    Shown expected;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // The case name is attached to each failure below. A fatal assertion leaves only the
        // helper it stands in, so the remaining cases still run.
        SCOPED_TRACE(c.name);
        expect_read(c.content, c.request, c.expected);
    }
}

const Values three_ints = {0, 0, 0};

TEST(HostileInput, BinaryGarbageGivesValuesOrADiagnostic) {
    // The seed is fixed and the standard defines this generator's sequence, so each run tests the
    // same bytes. The generator is not restarted between rounds or profiles, so the eight files
    // differ.
    std::mt19937 random(20261213);
    for (const Profile* profile : {&flipstd_profile, &cellseries_profile}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            std::string garbage(1 << 20, '\0');
            for (char& c : garbage) c = static_cast<char>(random());
            TempDir dir;
            const Outcome outcome =
                read_in_child(dir, garbage, {profile, {0, 0.0f, 0, 0.0f, 0, 0.0f}});
            // Either outcome passes, but it must be a complete one: "end" with a silent standard
            // error, or diagnostic 59 or 64 in its full form. Status 24 fails, since a megabyte is
            // not expected to run out before six values are read.
            if (outcome.status == 0) {
                EXPECT_EQ(outcome.err, "");
                EXPECT_TRUE(outcome.out.ends_with("end")) << outcome.out;
            } else {
                EXPECT_TRUE(outcome.status == 59 || outcome.status == 64) << outcome.status;
                expect_context_then_diagnostic(outcome.err, outcome.status, dir);
            }
        }
    }
    // The second case ends its request on the first line, so the bytes after it are never parsed
    // and cause no error.
    expect_cases({
        {"bytes above 127 are no digits", "\x80\xff 12\n", {.targets = {0}}, {{}, "", 59}},
        {"garbage after the last value used",
         "1 2\n\x80\x81\x82\x83",
         {.targets = {0, 0}},
         {{1, 2}, "end", 0}},
    });
}

TEST(HostileInput, NulBytesAreOrdinaryCharacters) {
    using namespace std::string_literals;
    // The s suffix keeps the literal's full length. A std::string made from a plain literal would
    // stop at the first NUL, and "12\0 34\n" would shrink to "12". A NUL neither ends a token nor
    // counts as a blank, hence 59 rather than the values 12 and 34.
    expect_cases({
        {"inside a token", "12\0 34\n"s, {.targets = {0, 0}}, {{}, "", 59}},
        {"a line of NULs", "\0\0\0\n"s, {.targets = {0.0f}}, {{}, "", 59}},
        {"after a value", "5,\0\n"s, {.targets = {0, 0}}, {{5}, "", 59}},
        {"on lines never read", "1 2\n\0\0\0\n"s, {.targets = {0, 0}}, {{1, 2}, "end", 0}},
        {"a last line of NULs without a line end is not delivered in flipstd",
         "\0\0"s,
         {.profile = &flipstd_profile, .targets = {0}, .end_of_file_branch = true},
         {{}, "eof", 0}},
    });
}

TEST(HostileInput, LineOfHundredMegabytes) {
    const std::size_t size = 100u << 20;
    // The digits are well formed but out of range, so they give 64 and not the syntax error 59. In
    // the last case each target takes one null value and keeps what it held; the commas left over
    // are dropped when the request ends.
    expect_cases({
        {"blanks before the values",
         std::string(size, ' ') + "7 8\n9\n",
         {.targets = {0, 0.0f}},
         {{7, 8.0f}, "end", 0}},
        {"one token of digits, integer",
         std::string(size, '1') + "\n",
         {.targets = {0}},
         {{}, "", 64}},
        {"commas: null values",
         std::string(size, ',') + "\n",
         {.targets = three_ints},
         {{kept_int, kept_int, kept_int}, "end", 0}},
    });
}

TEST(HostileInput, MillionEmptyLines) {
    std::string empty;
    // Alternating the two line ends covers both in one run, 500,000 of each.
    for (int k = 0; k < 1'000'000; ++k) empty += k % 2 == 0 ? "\n" : "\r\n";
    // Empty lines are passed over without using up a target, unlike commas, which give null
    // values.
    expect_cases({
        {"then a value", empty + "42\n", {.targets = {0}}, {{42}, "end", 0}},
        {"and nothing else", empty, {.targets = {0}}, {{}, "", 24}},
        {"and nothing else, with the branch",
         empty,
         {.targets = {0}, .end_of_file_branch = true},
         {{}, "eof", 0}},
        {"blank lines between two values",
         "1\n" + std::string(1'000'000, '\t') + "\n" + empty + "2\n",
         {.targets = {0, 0}},
         {{1, 2}, "end", 0}},
    });
}

TEST(HostileInput, QuotedTokenThatNeverCloses) {
    std::string lines = "'";
    for (int k = 0; k < 1000; ++k) lines += "a\n";
    std::string long_lines = "\"";
    for (int k = 0; k < 100'000; ++k) long_lines += "c\n";
    // These cases bracket the length limit without stating it: 1,000 letters over as many lines
    // still run to the end of the file, while 100,000 letters give 59 first. Each kind of quote
    // opens a token, and a line end does not close it.
    expect_cases({
        {"to the end of the file", lines, {.targets = {0}}, {{}, "", 24}},
        {"to the end of the file, with the branch",
         lines,
         {.targets = {0}, .end_of_file_branch = true},
         {{}, "eof", 0}},
        {"longer than a quoted text may be",
         "'" + std::string(10'000'000, 'b'),
         {.targets = {0}},
         {{}, "", 59}},
        {"over lines, longer than a quoted text may be",
         long_lines,
         {.targets = {0.0f}},
         {{}, "", 59}},
    });
}

TEST(HostileInput, RepeatedRepeatForms) {
    std::string nulls;
    for (int k = 0; k < 50'000; ++k) nulls += "2* ";
    // 50,000 forms of two nulls each fill 100,000 targets, and the last one takes the 9. The count
    // here and the one in given must change together with the loop above.
    Values many(100'001, 0);
    Values given(100'000, kept_int);
    given.push_back(9);
    // A count may exceed the targets; what remains is dropped. 2147483647 is the largest signed
    // 32-bit value, and one more gives 64. "3*4*5" has four targets because the fault appears only
    // once the three repeats are used up. A count of zero still gives its value once, so "0*7 8"
    // reads 7 and then 8.
    expect_cases({
        {"a count of a billion", "1000000000*5\n", {.targets = three_ints}, {{5, 5, 5}, "end", 0}},
        {"the largest count",
         "2147483647*2.5\n",
         {.targets = {0.0f, 0.0f}},
         {{2.5f, 2.5f}, "end", 0}},
        {"a count beyond 32 bits", "2147483648*1\n", {.targets = {0}}, {{}, "", 64}},
        {"fifty thousand null forms", nulls + "9\n", {.targets = many}, {given, "end", 0}},
        {"a repeat of a repeat", "3*4*5\n", {.targets = {0, 0, 0, 0}}, {{4, 4, 4}, "", 59}},
        {"a count of zero", "0*7 8\n", {.targets = {0, 0}}, {{7, 8}, "end", 0}},
    });
}

TEST(HostileInput, NumbersOfTenThousandDigits) {
    const std::string zeros(9999, '0');
    expect_cases({
        {"ten to the 9999th, integer", "1" + zeros + "\n", {.targets = {0}}, {{}, "", 64}},
        {"ten to the 9999th, real", "1" + zeros + "\n", {.targets = {0.0f}}, {{}, "", 64}},
        {"leading zeros",
         zeros + "5\n",
         {.targets = {0, 0.0f}, .end_of_file_branch = true},
         {{5}, "eof", 0}},
        {"leading zeros into both types",
         zeros + "5 " + zeros + "5\n",
         {.targets = {0, 0.0f}},
         {{5, 5.0f}, "end", 0}},
        {"ten to the -10000th", "0." + zeros + "1\n", {.targets = {0.0f}}, {{0.0f}, "end", 0}},
        {"ten thousand threes",
         "0." + std::string(10'000, '3') + "\n",
         {.targets = {0.0f, 0}},
         {{0.333333343f}, "", 24}},
        {"scaled back by the exponent",
         "1" + zeros + "0e-10000\n",
         {.targets = {0.0f}},
         {{1.0f}, "end", 0}},
        {"a real form beyond 64 bits into an integer",
         "1" + std::string(20, '0') + ".\n",
         {.targets = {0}},
         {{0}, "end", 0}},
        {"ten thousand nines, negative",
         "-" + std::string(10'000, '9') + "\n",
         {.targets = {0}},
         {{}, "", 64}},
    });
}

// The sanitizers keep memory of their own beside every block, and copy a
// block that grows: peak memory is only measured without them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool measures_memory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool measures_memory = false;
#else
constexpr bool measures_memory = true;
#endif
#else
constexpr bool measures_memory = true;
#endif

#ifndef _WIN32
// A line that never ends (console input from /dev/zero, /dev/zero named as
// the selected-heights file, a file of 2 GiB with no line feed) ends the
// run at the ceiling of 1 GiB, or at a quarter of a lower memory limit,
// with 41 and the line that names the file and the line; the buffer grows
// without being filled, so the run never holds much more than the ceiling.
TEST(HostileInput, EndlessLineMeetsTheCeiling) {
    TempDir dir;
    {
        std::FILE* sparse = std::fopen((dir / "long.out").string().c_str(), "wb");
        ASSERT_NE(sparse, nullptr);
        std::fclose(sparse);
        std::filesystem::resize_file(dir / "long.out", std::uintmax_t{2} << 30);
    }
    struct Endless {
        const char* name;
        std::string script;          // run by bash with the program as $1
        std::string shown;           // the file as the context line names it
        unsigned long memory_limit;  // RLIMIT_AS for the run, 0: none
        const char* ceiling;
    };
    // The run under a limit first: the peak of the children so far is
    // then this run's.
    const Endless cases[] = {
        {"under a limit of 512 MiB", "exec \"$1\" < /dev/zero", "console input", 512ul << 20,
         "128 MiB"},
        {"console input from /dev/zero", "exec \"$1\" < /dev/zero", "console input", 0, "1 GiB"},
        {"/dev/zero as the file",
         "printf '/dev/zero\\n10\\n248\\n12 34\\n0 99999999\\n' | exec \"$1\"", "/dev/zero", 0,
         "1 GiB"},
        {"2 GiB without a line feed",
         "printf 'long.out\\n10\\n248\\n12 34\\n0 99999999\\n' | exec \"$1\"", "long.out", 0,
         "1 GiB"},
    };
    for (const Endless& c : cases) {
        SCOPED_TRACE(c.name);
        // The sanitizers reserve far more address space than any limit.
        if (c.memory_limit != 0 && !measures_memory) continue;
        test_support::RunOptions options{
            .directory = dir.path(),
            .arguments = {"-c", c.script, "bash", test_support::cellseries_path},
            .time_limit = std::chrono::seconds(120)};
        if (c.memory_limit != 0) options.limits = {{RLIMIT_AS, c.memory_limit}};
        const Outcome outcome = test_support::run("/bin/bash", options);
        EXPECT_EQ(outcome.err, "textrec: " + c.shown + " line 1 is longer than " + c.ceiling +
                                   ", the most a line may hold\r\n"
                                   "textrec: severe (41): insufficient virtual memory\r\n");
        EXPECT_EQ(outcome.status, 41);
        if (measures_memory) {
            // Every child waited for so far: the largest is this run.
            const double ceiling_mib = c.memory_limit == 0 ? 1024.0 : 128.0;
            EXPECT_LE(test_support::peak_children_resident_mib(), ceiling_mib + 16.0);
        }
    }
}
#endif

}  // namespace
