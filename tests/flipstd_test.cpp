// flipstd run as a process in a scratch directory: exact bytes of std.dat,
// of the console output and of the diagnostics, and the exit status.
#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "switcher/parameter_file.hpp"
#include "textrecord/platform.hpp"
#include "textrecord/version.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The expected texts end their lines in CR LF on every platform, so a check of the console output
// compares bytes and not just visible text.
const std::string frame = " ----------------------------\r\n";

// Builds the whole console output of a run that advances: a frame line, the switch line and a
// second frame line. The selector is passed as the digit after the advance, not the one found in
// std.dat.
std::string report(const std::string& selector) {
    std::string line = " !! Wave breaking formula changed to: ";
    // The selector is right-aligned in 12 columns: "2" gets 11 blanks before it. A text longer
    // than 12 characters would wrap the unsigned subtraction to a huge count, and the string
    // constructor would throw.
    line += std::string(12 - selector.size(), ' ') + selector + "\r\n";
    return frame + line + frame;
}

// The header line that the worked example's header gives, selector `s`.
std::string header_line(char selector, const std::string& pair_count = "   3") {
    // The pair count goes in unchanged, so callers pass it already padded to its four columns, as
    // in "   3", "  -4" or " 150". With four columns there the line is 62 characters plus CR LF,
    // 64 bytes in all.
    return std::string("1  0  1  1  ") + pair_count +
           "  0  0  1  0  0  0.100  .2500  .0500  .5000  " + selector + "\r\n";
}

// The fifth value is the pair count, 3, and the fifteenth is the selector, 1; the two nines after
// it on that line are dropped. The pairs are then read across line ends as 12 34, 56 78 and 90 12,
// which leaves 99 and the last line unused.
const std::string worked_example =
    "1 0 1 1 3 0 0 1 0 0\n"
    "0.1 0.25 0.05 0.5 1 9 9\n"
    "12 34 56\n"
    "78\n"
    "90 12 99\n"
    "this line is never read\n";

// The selector has gone from 1 to 2. Each pair value is right-aligned in four columns with one
// blank between the two, and the LF line ends of the input have become CR LF.
const std::string worked_result = header_line('2') +
                                  "  12   34\r\n"
                                  "  56   78\r\n"
                                  "  90   12\r\n";

// Starts the program with the scratch directory as its current directory, where it looks for
// std.dat. The fault tests pass another program and an environment entry, and the rights test
// passes a user; the other tests need only the directory.
Outcome run_flipstd(const TempDir& dir, const std::string& program = test_support::flipstd_path,
                    std::vector<std::string> environment = {}, const std::string& user = {}) {
    return test_support::run(program,
                             {.directory = dir.path(), .environment = environment, .user = user});
}

TEST(Flipstd, WorkedExample) {
    TempDir dir;
    write_file(dir / "std.dat", worked_example);
    Outcome outcome = run_flipstd(dir);
    EXPECT_EQ(outcome.out, report("2"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    // Comparing the whole file also proves that the surplus values and the unread last line are
    // gone after the rewrite.
    EXPECT_EQ(read_file(dir / "std.dat"), worked_result);
    // The rewritten file reads back the same: a second run advances again.
    outcome = run_flipstd(dir);
    EXPECT_EQ(outcome.out, report("3"));
    // The first 64 bytes are the header line with its CR LF, so this looks at the advanced
    // selector and leaves the pair lines out.
    EXPECT_EQ(read_file(dir / "std.dat").substr(0, 64), header_line('3'));
}

TEST(Flipstd, SelectorAdvancesToThreeAndStays) {
    TempDir dir;
    // With a pair count of 0 the rewritten file is the header line alone, so the loop can compare
    // the complete file with header_line.
    write_file(dir / "std.dat", "1 0 1 1 0 0 0 1 0 0 0.1 0.25 0.05 0.5 0\n");
    // All four runs share one file, each reading what the run before it wrote: 0 becomes 1, then
    // 2, then 3, and the fourth run finds 3 and keeps it. The order of the expected digits
    // therefore matters.
    for (char expected : {'1', '2', '3', '3'}) {
        SCOPED_TRACE(expected);
        Outcome outcome = run_flipstd(dir);
        EXPECT_EQ(outcome.out, report(std::string(1, expected)));
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(read_file(dir / "std.dat"), header_line(expected, "   0"));
    }
}

TEST(Flipstd, HeaderAndPairListLayouts) {
    // One input for std.dat and the exact bytes expected after a successful run.
    struct Case {
        const char* what;
        std::string input;
        std::string output;
    };
    // Pair count 2 and selector 1, on purpose without a line end: each case that uses it adds its
    // own, since a header line without one is not read at all.
    const std::string head = "1 0 1 1 2 0 0 1 0 0 0.1 0.25 0.05 0.5 1";
    // Blanks, commas, tabs and line ends all separate values, and a read goes on over as many
    // lines as it needs. In the second case "5", "6 7" and "8 9 9" thus give the pairs 5 6 and 7
    // 8, and the second 9 is dropped with the rest of the file. Pairs the file does not give are
    // written as 0, so running out of pair values is no error, unlike running out of header
    // values.
    const Case cases[] = {
        {"header over several lines, values after the selector",
         "1 0 1\n1 2 0 0\n\n1 0 0\n0.1,0.25\t0.05 0.5\n1 9 9\n5 6 7 8\n",
         header_line('2', "   2") + "   5    6\r\n   7    8\r\n"},
        {"pairs across lines and values after the last one", head + "\n5\n6 7\n8 9 9\nnot read\n",
         header_line('2', "   2") + "   5    6\r\n   7    8\r\n"},
        {"file ending after the header", head + "\n",
         header_line('2', "   2") + "   0    0\r\n   0    0\r\n"},
        {"last pair without its second value", head + "\n5 6\n7\n",
         header_line('2', "   2") + "   5    6\r\n   7    0\r\n"},
        {"pair count zero drops the pair lines", "1 0 1 1 0 0 0 1 0 0 0.1 0.25 0.05 0.5 1\n5 6\n",
         header_line('2', "   0")},
        {"negative pair count", "1 0 1 1 -4 0 0 1 0 0 0.1 0.25 0.05 0.5 1\n5 6\n",
         header_line('2', "  -4")},
        {"widest pair values", head + "\n9999 -999 1 -5\n",
         header_line('2', "   2") + "9999 -999\r\n   1   -5\r\n"},
        {"a UTF-8 byte-order mark before the header", "\xef\xbb\xbf" + head + "\n5 6 7 8\n",
         header_line('2', "   2") + "   5    6\r\n   7    8\r\n"},
        {"a trailing line without end after the last pair is dropped", head + "\n5 6 7 8\n9",
         header_line('2', "   2") + "   5    6\r\n   7    8\r\n"},
        // A last line without its line end that holds no value (a slash
        // ends the list, a comma gives a null value): the pairs it does not
        // give stay 0.
        {"a slash on a last line without end", head + "\n12 34\n/",
         header_line('2', "   2") + "  12   34\r\n   0    0\r\n"},
        {"a comma on a last line without end", head + "\n12 34\n,",
         header_line('2', "   2") + "  12   34\r\n   0    0\r\n"},
        {"many pairs beyond the first hundred",
         "1 0 1 1 150 0 0 1 0 0 0.1 0.25 0.05 0.5 1\n" +
             [] {
                 std::string pairs;
                 // Gives the pairs 1 -1 up to 150 -150, one to a line, so a pair that is lost or
                 // moved beyond the hundredth shows up in the comparison.
                 for (int k = 1; k <= 150; ++k)
                     pairs += std::to_string(k) + " " + std::to_string(-k) + "\n";
                 return pairs;
             }(),
         [] {
             std::string lines = header_line('2', " 150");
             for (int k = 1; k <= 150; ++k) {
                 std::string first = std::to_string(k), second = std::to_string(-k);
                 // Pads both values to four columns. The widest one, -150, fills its field exactly
                 // and gets no padding; a longer value would wrap the unsigned subtraction.
                 lines += std::string(4 - first.size(), ' ') + first + " " +
                          std::string(4 - second.size(), ' ') + second + "\r\n";
             }
             return lines;
         }()},
    };
    // Each case gets a fresh directory, so no case can see a std.dat that an earlier one rewrote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "std.dat", c.input);
        Outcome outcome = run_flipstd(dir);
        // Nothing may be reported even where the input ends early or has values left over: these
        // layouts are accepted silently.
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(read_file(dir / "std.dat"), c.output);
    }
}

// The two diagnostic lines of a refusal, each beginning with a blank as the console report does.
// The cases below pair this text with exit status 65.
std::string refusal(const std::string& why) {
    return " flipstd: " + why + "\r\n flipstd: std.dat is left as it was\r\n";
}

TEST(Flipstd, FailuresLeaveTheFileAsItWas) {
    // One input that must stop the run, with the exact diagnostics and exit status. The expected
    // file content needs no field of its own, because it is the input.
    struct Case {
        const char* what;
        std::string input;
        std::string err;  // "@" stands for the full path of std.dat
        // For a failed read this is the number in the "severe" line, such as 24, 39, 59 or 64; for
        // a value the program itself refuses to write it is 65.
        int status;
    };
    const std::string head = "1 0 1 1 2 0 0 1 0 0 0.1 0.25 0.05 0.5 1\n";
    // The first cases fail while reading, the later ones read well but hold a value the fixed
    // columns cannot take. The limit applies to the rounded value: 0.99996 is below 1 but gives
    // 1.0000 at four decimals, past the largest 0.9999. The UTF-16 literal is split because a hex
    // escape would take in the digit 1 after it, and a 0 after "\0" would become part of the octal
    // escape.
    const Case cases[] = {
        {"header ends early", "1 0 1 1 2 0 0\n",
         "textrec: std.dat ends after line 1 with values still to be read\r\n"
         "textrec: severe (24): end-of-file during read, unit 2, file @\r\n",
         24},
        {"header line without end", "1 0 1 1 0 0 0 1 0 0 0.1 0.25 0.05 0.5 1",
         "textrec: std.dat line 1 has no line end, so it is not read\r\n"
         "textrec: severe (24): end-of-file during read, unit 2, file @\r\n",
         24},
        {"empty file", "",
         "textrec: std.dat is empty\r\n"
         "textrec: severe (24): end-of-file during read, unit 2, file @\r\n",
         24},
        {"bad header token", "1 0 1 1 2 0 0 1 0 0\nO.1 0.25 0.05 0.5 1\n",
         "textrec: std.dat line 2: \"O.1\" is not a number\r\n"
         "textrec: severe (59): free-form I/O syntax error, unit 2, file @\r\n",
         59},
        {"header integer out of range", "1 0 1 1 2 0 0 1 0 99999999999 0.1 0.25 0.05 0.5 1\n",
         "textrec: std.dat line 1: \"99999999999\" cannot be read as an integer\r\n"
         "textrec: severe (64): input conversion error, unit 2, file @\r\n",
         64},
        {"bad pair token", head + "1 2 3 x4\n",
         "textrec: std.dat line 2: \"x4\" is not a number\r\n"
         "textrec: severe (59): free-form I/O syntax error, unit 2, file @\r\n",
         59},
        // PowerShell 5.1's > writes UTF-16: no number can be read from it.
        {"UTF-16 text",
         std::string("\xff\xfe"
                     "1\0 \0"
                     "0\0\r\0\n\0",
                     10),
         "textrec: std.dat is UTF-16 text (it starts with a UTF-16 byte-order mark): save it "
         "as ANSI or UTF-8 text, in PowerShell with Out-File -Encoding ascii\r\n"
         "textrec: severe (39): error during read, unit 2, file @\r\n",
         39},
        {"header value too wide for its field", "1 0 1 12 2 0 0 1 0 0 0.1 0.25 0.05 0.5 1\n",
         refusal("header integer 4 is 12, outside its field (0 to 9)"), 65},
        {"real that rounds past its field", "1 0 1 1 0 0 0 1 0 0 0.1 0.99996 0.05 0.5 1\n",
         refusal("header real 2 is 0.99996, outside its field (0 to 0.9999)"), 65},
        {"negative selector is kept and cannot be written",
         "1 0 1 1 0 0 0 1 0 0 0.1 0.25 0.05 0.5 -1\n",
         refusal("the breaking selector is -1, outside its field (0 to 9)"), 65},
        {"pair count beyond its field, pairs given by a slash",
         "1 0 1 1 700000000 0 0 1 0 0 0.1 0.25 0.05 0.5 1\n/\n",
         refusal("the pair count is 700000000, outside its field (-999 to 9999)"), 65},
        {"pair value too wide", head + "1 2 10000 4\n",
         refusal("pair 2 first value is 10000, outside its field (-999 to 9999)"), 65},
        {"pair values on a last line without end", head + "1 2 3 4",
         refusal("pair values stand on a last line that has no line end"), 65},
        {"the second pair on a last line without end", head + "12 34\n56 78",
         refusal("pair values stand on a last line that has no line end"), 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "std.dat", c.input);
        Outcome outcome = run_flipstd(dir);
        std::string err = c.err;
        // The full path is known only once the scratch directory exists, so it is filled in here.
        // Only the first "@" is replaced, and the refusal texts, which have none, pass through
        // unchanged.
        if (auto at = err.find('@'); at != std::string::npos) {
            err.replace(at, 1, (dir / "std.dat").string());
        }
        EXPECT_EQ(outcome.err, err);
        EXPECT_EQ(outcome.status, c.status);
        // A failed read ends the run before the report, and a refusal is
        // found before it too: the console never announces a change that
        // did not happen.
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(read_file(dir / "std.dat"), c.input);
        // A single directory entry means that std.dat is still there and that no temporary file
        // was left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

// The run makes an empty std.dat to read, finds nothing in it and fails:
// the file it made does not stay behind.
TEST(Flipstd, MissingFileIsNotLeftBehind) {
    TempDir dir;
    Outcome outcome = run_flipstd(dir);
    EXPECT_EQ(outcome.err,
              "textrec: std.dat did not exist\r\n"
              "textrec: severe (24): end-of-file during read, unit 2, file " +
                  (dir / "std.dat").string() + "\r\n");
    EXPECT_EQ(outcome.status, 24);
    // symlink_status does not follow links, so a dangling link under this name would count as
    // something left behind too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "std.dat")));
}

std::vector<fs::path> files_in(const TempDir& dir) {
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The help, byte for byte; on Windows it names the text manual beside the
// program, which has no man.
const std::string flipstd_help =
    "Usage: flipstd\n"
    "Advances the wave breaking formula chosen in std.dat, the standard parameter\n"
    "file of the VORLUND wave model in the current directory, one step (0, 1, 2,\n"
    "3, then it stays at 3) and rewrites the file in its fixed columns. std.dat\n"
    "takes its new content only when the run ends normally; a value that does not\n"
    "fit its column leaves the file as it was.\n"
    "\n"
    "Options, each only as the sole argument (any other arguments are refused\n"
    "with status 2, std.dat untouched):\n"
    "  --help, -h, /?   show this text and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 rewritten; 65 refused, std.dat left as it was; 2 arguments\n"
#ifdef _WIN32
    "refused; otherwise 3221225472 plus the number of the diagnostic that ended\n"
    "the run. See flipstd.txt, the manual, beside flipstd.exe.\n";
#else
    "refused; otherwise the number of the diagnostic that ended the run. See\n"
    "flipstd(1).\n";
#endif

// Help is answered before any unit is touched: std.dat keeps its bytes and
// its modification time, and a missing one is not created.
TEST(Flipstd, HelpAndVersionLeaveStdDatUntouched) {
    // One empty directory serves all the cases, and it is checked again after each, so a std.dat
    // created by any of them would be noticed.
    TempDir empty;
    const Outcome help = test_support::run(test_support::flipstd_path,
                                           {.directory = empty.path(), .arguments = {"--help"}});
    // Once checked against the full text, this output serves as the expected answer for "-h" and
    // "/?" as well. Help and version lines end in a plain LF, unlike the report and the
    // diagnostics.
    EXPECT_EQ(help.out, flipstd_help);
    const std::string version = "flipstd " + std::string(textrecord::version) + "\n";
    // The version constant of the library and the macro for the project version must agree;
    // otherwise the program would answer with a version other than the project's.
    EXPECT_EQ(version, "flipstd " TEXTRECORD_PROJECT_VERSION "\n");
    const struct {
        const char* argument;
        // A reference to help.out or version, both of which are declared before the array and
        // outlive it.
        const std::string& answer;
    } cases[] = {{"--help", help.out}, {"-h", help.out}, {"/?", help.out}, {"--version", version}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        TempDir dir;
        write_file(dir / "std.dat", worked_example);
        // A rewrite with the same bytes would escape a comparison of content. Setting the time
        // back a week makes any rewrite visible, even on a file system with coarse time stamps.
        const fs::file_time_type last_week =
            fs::last_write_time(dir / "std.dat") - std::chrono::hours(24 * 7);
        fs::last_write_time(dir / "std.dat", last_week);
        // Runs the same argument once beside an existing std.dat and once where there is none.
        for (const TempDir* where : {&dir, &empty}) {
            const Outcome outcome =
                test_support::run(test_support::flipstd_path,
                                  {.directory = where->path(), .arguments = {c.argument}});
            EXPECT_EQ(outcome.out, c.answer);
            EXPECT_EQ(outcome.err, "");
            EXPECT_EQ(outcome.status, 0);
        }
        EXPECT_EQ(read_file(dir / "std.dat"), worked_example);
        EXPECT_EQ(fs::last_write_time(dir / "std.dat"), last_week);
        EXPECT_EQ(files_in(dir), std::vector<fs::path>{"std.dat"});
        EXPECT_EQ(files_in(empty), std::vector<fs::path>{});
    }
}

// Every other argument list is refused before any unit is touched, the
// first argument that cannot stand there named: std.dat keeps its bytes and
// its modification time, and a missing one is not created.
TEST(Flipstd, OtherArgumentsAreRefused) {
    const struct {
        std::vector<std::string> arguments;
        const char* named;  // the argument the refusal names
    } cases[] = {
        {{"--hlep"}, "--hlep"},
        {{"-V"}, "-V"},
        {{"-x"}, "-x"},
        {{"--HELP"}, "--HELP"},
        {{"--version=1"}, "--version=1"},
        {{"std.dat"}, "std.dat"},
        {{""}, ""},
        {{"two words"}, "two words"},
        {{"a", "b"}, "a"},
        {{"std.dat", "--help"}, "std.dat"},
        // Help or the version is answered only alone: what follows it is
        // the argument that does not belong.
        {{"--help", "--version"}, "--version"},
        {{"-h", "-h"}, "-h"},
        {{"--version", ""}, ""},
    };
    TempDir empty;
    for (const auto& c : cases) {
        // PrintToString quotes the strings, so a case with an empty argument can still be told
        // apart in the failure message.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        TempDir dir;
        write_file(dir / "std.dat", worked_example);
        const fs::file_time_type last_week =
            fs::last_write_time(dir / "std.dat") - std::chrono::hours(24 * 7);
        fs::last_write_time(dir / "std.dat", last_week);
        for (const TempDir* where : {&dir, &empty}) {
            const Outcome outcome = test_support::run(
                test_support::flipstd_path, {.directory = where->path(), .arguments = c.arguments});
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, "flipstd: unexpected argument \"" + std::string(c.named) +
                                       "\"; flipstd takes no arguments (see flipstd --help)\r\n");
            EXPECT_EQ(outcome.status, 2);
        }
        EXPECT_EQ(read_file(dir / "std.dat"), worked_example);
        EXPECT_EQ(fs::last_write_time(dir / "std.dat"), last_week);
        EXPECT_EQ(files_in(dir), std::vector<fs::path>{"std.dat"});
        EXPECT_EQ(files_in(empty), std::vector<fs::path>{});
    }
}

// std.dat cannot be connected: the run reads the default file dflt.2 as
// the library connects it, but never writes its values into std.dat. It
// ends before the report with why std.dat could not be used and that
// failure's diagnostic; without a dflt.2, with that line before the 29.
TEST(Flipstd, UnconnectableFileIsNeverRewrittenFromTheDefaultUnit) {
    TEXTRECORD_NOT_ON_WINDOWS("POSIX locks and symbolic links");
    struct Case {
        const char* name;
        std::string fault;  // for the fault build, or empty
        std::string reason;
        int number;
        std::string_view text;
    };
    const Case cases[] = {
        {"held by another program", "lock:1:11", "held by another program", 30, "open failure"},
        {"a directory", "", "Is a directory", 9, "permission to access file denied"},
        {"a dangling link", "", "No such file or directory", 29, "file not found"},
    };
    for (const Case& c : cases) {
        for (const bool default_file : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (default_file ? ", dflt.2 there" : ""));
            TempDir dir;
            if (c.name == std::string("a directory")) {
                fs::create_directory(dir / "std.dat");
            } else if (c.name == std::string("a dangling link")) {
                fs::create_symlink("nowhere.dat", dir / "std.dat");
            } else {
                write_file(dir / "std.dat", worked_example);
            }
            const std::string other = "1 0 1 1 0 0 0 1 0 0 0.7 0.75 0.75 0.75 2\n";
            if (default_file) write_file(dir / "dflt.2", other);
            const Outcome outcome = c.fault.empty()
                                        ? run_flipstd(dir)
                                        : run_flipstd(dir, test_support::flipstd_faults_path,
                                                      {"TEXTREC_TEST_FAULT=" + c.fault});
            EXPECT_EQ(outcome.out, "");
            const std::string reason = "textrec: std.dat: " + c.reason + "\r\n";
            if (default_file) {
                EXPECT_EQ(outcome.err,
                          reason + test_support::expected_diagnostic(c.number, c.text, 2,
                                                                     (dir / "std.dat").string()));
                EXPECT_EQ(outcome.status, c.number);
                EXPECT_EQ(read_file(dir / "dflt.2"), other);
            } else {
                EXPECT_EQ(outcome.err, reason +
                                           "textrec: severe (29): file not found, unit 2, "
                                           "file " +
                                           (dir / "dflt.2").string() + "\r\n");
                EXPECT_EQ(outcome.status, 29);
            }
            if (fs::is_regular_file(dir / "std.dat")) {
                EXPECT_EQ(read_file(dir / "std.dat"), worked_example);
            }
            EXPECT_TRUE(fs::is_directory(dir / "std.dat") || fs::is_symlink(dir / "std.dat") ||
                        fs::is_regular_file(dir / "std.dat"));
            EXPECT_FALSE(fs::exists(dir / "nowhere.dat"));
        }
    }
}

TEST(Flipstd, WithoutRightsToTheFile) {
    test_support::RunOptions options;
    TEXTRECORD_RIGHTS_TEST(options);
    // The system's own text for the refusal of writing.
#ifdef _WIN32
    const std::string denied_line =
        "textrec: " + textrecord::system_platform().process.error_text(ERROR_ACCESS_DENIED) +
        "\r\n";
#else
    const std::string denied_line = "textrec: Permission denied\r\n";
#endif
    {
        SCOPED_TRACE("unreadable");
        TempDir dir;
        write_file(dir / "std.dat", worked_example);
        Outcome outcome;
        {
            const test_support::ScopedRights none(dir / "std.dat", fs::perms::none);
            outcome = run_flipstd(dir, test_support::flipstd_path, {}, options.user);
        }
        EXPECT_EQ(outcome.err, denied_line.substr(0, 9) + "std.dat: " + denied_line.substr(9) +
                                   "textrec: severe (29): file not found, unit 2, file " +
                                   (dir / "dflt.2").string() + "\r\n");
        EXPECT_EQ(outcome.status, 29);
        EXPECT_EQ(read_file(dir / "std.dat"), worked_example);
    }
    {
        SCOPED_TRACE("read-only");
        TempDir dir;
        write_file(dir / "std.dat", worked_example);
        Outcome outcome;
        {
            const test_support::ScopedRights read_only(dir / "std.dat", fs::perms::owner_read |
                                                                            fs::perms::group_read |
                                                                            fs::perms::others_read);
            outcome = run_flipstd(dir, test_support::flipstd_path, {}, options.user);
        }
        EXPECT_EQ(outcome.out, report("2"));
        EXPECT_EQ(outcome.err, denied_line +
                                   "textrec: severe (38): error during write, unit 20, file " +
                                   (dir / "std.dat").string() + "\r\n");
        EXPECT_EQ(outcome.status, 38);
        EXPECT_EQ(read_file(dir / "std.dat"), worked_example);
    }
}

TEST(Flipstd, RewriteKeepsPermissionsAndTheLinkFollowedOnce) {
    TEXTRECORD_NOT_ON_WINDOWS("symbolic links and POSIX permission bits");
    TempDir dir;
    write_file(dir / "real.dat", worked_example);
    fs::permissions(dir / "real.dat",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.dat", dir / "std.dat");
    ASSERT_EQ(run_flipstd(dir).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "std.dat"));
    EXPECT_EQ(read_file(dir / "real.dat"), worked_result);
    EXPECT_EQ(fs::status(dir / "real.dat").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(files_in(dir), (std::vector<fs::path>{"real.dat", "std.dat"}));
}

// std.dat is a link that another process swaps for one to a file outside
// the directory during the run: the file rewritten is the one that was
// read, in its own directory, or none; the other file and its directory
// are never written, and nothing is left behind.
TEST(Flipstd, LinkSwappedDuringTheRunRedirectsNothing) {
    TEXTRECORD_NOT_ON_WINDOWS("symbolic links and POSIX permission bits");
    struct Case {
        const char* when;
        std::string fault;
        int status;
        bool rewritten;  // the file that was read holds the new content
    };
    const std::string swap = "relink:std.dat=protected/victim.txt";
    const Case cases[] = {
        // Between the read and the connection for the rewrite.
        {"before the rewrite's open", "open:2:" + swap, 38, false},
        // Between the rewrite's open and the making of its temporary file.
        {"between the rewrite's open and its replacement", "lock:2:" + swap, 38, false},
        // After the new content was written, before the check and rename.
        {"before the check", "sync:1:" + swap, 38, false},
        // After the check: the rename acts in the held directory, on the
        // file that was read, whatever the link says now.
        {"between the check and the rename", "rename:1:" + swap, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        TempDir dir;
        write_file(dir / "inside.dat", worked_example);
        fs::create_symlink("inside.dat", dir / "std.dat");
        fs::create_directory(dir / "protected");
        write_file(dir / "protected" / "victim.txt", "not for flipstd\n");
        fs::permissions(dir / "protected" / "victim.txt",
                        fs::perms::owner_read | fs::perms::owner_write);
        const Outcome outcome =
            run_flipstd(dir, test_support::flipstd_faults_path, {"TEXTREC_TEST_FAULT=" + c.fault});
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        if (c.status == 38) {
            EXPECT_EQ(outcome.err,
                      "textrec: std.dat changed during the run\r\n" +
                          test_support::expected_diagnostic(38, "error during write", 20,
                                                            (dir / "std.dat").string()));
        }
        EXPECT_EQ(read_file(dir / "inside.dat"), c.rewritten ? worked_result : worked_example);
        EXPECT_EQ(read_file(dir / "protected" / "victim.txt"), "not for flipstd\n");
        EXPECT_EQ(fs::status(dir / "protected" / "victim.txt").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::read_symlink(dir / "std.dat"), "protected/victim.txt");
        EXPECT_EQ(files_in(dir), (std::vector<fs::path>{"inside.dat", "protected", "std.dat"}));
        EXPECT_EQ(
            std::distance(fs::directory_iterator(dir / "protected"), fs::directory_iterator()), 1);
    }
}

// The current directory has no name the system can give (removed, or
// deeper than the longest path): names are still opened relative to it,
// never under "/", and diagnostics show them as given.
TEST(Flipstd, CurrentDirectoryWithoutAName) {
    TEXTRECORD_NOT_ON_WINDOWS("a current directory removed or too deep to name");
    const bool root_had_one = fs::exists(fs::symlink_status("/std.dat"));
    {
        SCOPED_TRACE("deeper than the longest path");
        TempDir dir;
        // 24 levels of 200 characters: past the 4096 of a path.
        const std::string script =
            "part=$(printf '%0200d' 0); for level in $(seq 24); do mkdir $part && cd $part || "
            "exit 9; done; printf '1 0 1 1 0 0 0 1 0 0 0.1 0.25 0.05 0.5 0\\n' > std.dat; \"$1\"; "
            "echo \"status $?\"; cat std.dat; rm std.dat; \"$1\"; echo \"status $?\"; ls -A; "
            "cd \"$2\" && rm -rf $part";
        // bash goes down by relative names where the full one grows too long.
        const Outcome outcome = test_support::run(
            "/bin/bash",
            {.directory = dir.path(),
             .arguments = {"-c", script, "bash", test_support::flipstd_path, dir.path().string()}});
        // Then with no std.dat: the one the run made goes again.
        EXPECT_EQ(outcome.out,
                  report("1") + "status 0\n" + header_line('1', "   0") + "status 24\n");
        EXPECT_EQ(outcome.err,
                  "textrec: std.dat did not exist\r\n"
                  "textrec: severe (24): end-of-file during read, unit 2, file "
                  "std.dat\r\n");
    }
    {
        SCOPED_TRACE("removed");
        TempDir dir;
        const std::string script = "mkdir gone && cd gone && rmdir ../gone && exec \"$1\"";
        const Outcome outcome = test_support::run(
            "/bin/sh", {.directory = dir.path(),
                        .arguments = {"-c", script, "sh", test_support::flipstd_path}});
        EXPECT_EQ(outcome.err,
                  "textrec: std.dat: No such file or directory\r\n"
                  "textrec: severe (29): file not found, unit 2, file dflt.2\r\n");
        EXPECT_EQ(outcome.status, 29);
    }
    if (!root_had_one) {
        EXPECT_FALSE(fs::exists(fs::symlink_status("/std.dat")));
    }
}

// A std.dat with more than one name cannot be replaced by a rename without
// cutting it off from its other names, and rewriting it in place leaves it
// torn when the disk fills or the run is stopped half-way: it is refused
// before it is touched, both names as they were.
TEST(Flipstd, HardLinkedFileIsRefusedUntouched) {
    TEXTRECORD_NOT_ON_WINDOWS("hard links are made and counted here with POSIX calls");
    TempDir dir;
    write_file(dir / "std.dat", worked_example);
    fs::create_hard_link(dir / "std.dat", dir / "other.dat");
    const Outcome outcome = run_flipstd(dir);
    EXPECT_EQ(outcome.out, report("2"));
    EXPECT_EQ(outcome.err,
              "textrec: std.dat has 2 names (hard links): it is rewritten only as one file of "
              "its own, so that a failure cannot leave it torn\r\n" +
                  test_support::expected_diagnostic(38, "error during write", 20,
                                                    (dir / "std.dat").string()));
    EXPECT_EQ(outcome.status, 38);
    EXPECT_EQ(read_file(dir / "std.dat"), worked_example);
    EXPECT_EQ(read_file(dir / "other.dat"), worked_example);
    EXPECT_EQ(fs::hard_link_count(dir / "std.dat"), 2u);
    EXPECT_EQ(files_in(dir), (std::vector<fs::path>{"other.dat", "std.dat"}));
}

#ifndef _WIN32
// On a real file system that is full: a std.dat of one name keeps its old
// bytes when the new content finds no room, and one of two names is
// refused before it is touched, both names keeping the old bytes. Mounting
// the small file system takes root, as CI has it; elsewhere the test says
// that it did not run.
TEST(Flipstd, FullFileSystemLeavesStdDatWhole) {
    if (geteuid() != 0) GTEST_SKIP() << "not run: mounting a small tmpfs needs root (CI runs it)";
    std::string pairs = "1 0 1 1 1000 0 0 1 0 0 0.1 0.25 0.05 0.5 1\n";
    for (int pair = 1; pair <= 1000; ++pair) pairs += std::to_string(pair) + " 7\n";
    for (const bool hard_linked : {false, true}) {
        SCOPED_TRACE(hard_linked ? "two names" : "one name");
        TempDir dir;
        const std::string mount =
            "mount -t tmpfs -o size=256k tmpfs '" + (dir / "small").string() + "'";
        fs::create_directory(dir / "small");
        ASSERT_EQ(std::system(mount.c_str()), 0) << mount;
        const std::string umount = "umount '" + (dir / "small").string() + "'";
        struct Unmount {
            std::string command;
            ~Unmount() { static_cast<void>(std::system(command.c_str())); }
        } unmount{umount};
        const fs::path small = dir / "small";
        write_file(small / "std.dat", pairs);
        if (hard_linked) fs::create_hard_link(small / "std.dat", small / "other.dat");
        {
            // Filled to the last block.
            std::FILE* filler = std::fopen((small / "filler").c_str(), "wb");
            ASSERT_NE(filler, nullptr);
            const std::string block(4096, 'x');
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
            }
            std::fclose(filler);
        }
        const Outcome outcome = test_support::run(test_support::flipstd_path, {.directory = small});
        EXPECT_EQ(outcome.status, 38) << outcome.err;
        EXPECT_EQ(outcome.out, report("2"));
        if (hard_linked) {
            EXPECT_EQ(outcome.err.rfind("textrec: std.dat has 2 names (hard links)", 0), 0u)
                << outcome.err;
            EXPECT_EQ(read_file(small / "other.dat"), pairs);
        } else {
            EXPECT_EQ(outcome.err,
                      "textrec: No space left on device\r\n" +
                          test_support::expected_diagnostic(38, "error during write", 20,
                                                            (small / "std.dat").string()));
        }
        EXPECT_EQ(read_file(small / "std.dat"), pairs);
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(small)) {
            names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, hard_linked ? (std::vector<fs::path>{"filler", "other.dat", "std.dat"})
                                     : (std::vector<fs::path>{"filler", "std.dat"}));
    }
}
#endif

// A refused write or a kill at any call of the rewrite: std.dat holds
// either its old bytes or the complete new content, never a part.
TEST(Flipstd, FaultsDuringTheRewrite) {
    // One kind of call to disturb, how to disturb it, and how many of its occurrences to try in
    // turn.
    struct Fault {
        std::string call;
        std::string what;  // an error number or "kill"
        // An upper bound, so the last numbers may go beyond the calls a run really makes. Such a
        // run meets no fault and has to end with the complete new content, which the checks below
        // accept.
        int calls;         // how many such calls a run makes, at most
    };
    const Fault faults[] = {
        {"write", "28", 8},    {"write", "5", 8},   {"write", "kill", 8},  {"sync", "5", 2},
        {"sync", "kill", 2},   {"rename", "18", 1}, {"rename", "kill", 1}, {"temp", "28", 1},
        {"close", "5", 3},     {"open", "kill", 2}, {"truncate", "5", 1},  {"rights", "5", 1},
        {"rights", "kill", 1},
    };
    for (const Fault& fault : faults) {
        for (int nth = 1; nth <= fault.calls; ++nth) {
            // The request has the form call:number:effect, so "write:3:28" makes the third write
            // fail with error 28 and "rename:1:kill" kills the run at its first rename.
            const std::string request = fault.call + ":" + std::to_string(nth) + ":" + fault.what;
            SCOPED_TRACE(request);
            TempDir dir;
            write_file(dir / "std.dat", worked_example);
            Outcome outcome = run_flipstd(dir, test_support::flipstd_faults_path,
                                          {"TEXTREC_TEST_FAULT=" + request});
            std::string now = read_file(dir / "std.dat");
            EXPECT_TRUE(now == worked_example || now == worked_result) << now;
            if (now != worked_result) {
                EXPECT_NE(outcome.status, 0) << "a failed rewrite reported as success";
            }
            // The reverse is not demanded: a run killed or failing after the new content is in
            // place may report failure although std.dat is already complete.
            if (outcome.status == 0 && outcome.signal == 0) {
                EXPECT_EQ(now, worked_result);
            }
        }
    }
}

// No temporary file can be made beside std.dat (no free inode, a directory
// the run may not write), or the new file cannot be given the old one's
// rights: the rewrite is refused, not done in place nor with other rights.
TEST(Flipstd, RefusedTemporaryFileOrRightsLeaveStdDatAlone) {
#ifdef _WIN32
    // These are the system's own error numbers, because the diagnostic expected below contains the
    // system's text for them.
    const int refusals[] = {ERROR_DISK_FULL, ERROR_ACCESS_DENIED};
#else
    const int refusals[] = {ENOSPC, EACCES};
#endif
    for (const std::string call : {"temp", "rights"}) {
        for (int error : refusals) {
            // The number 1 hits the first such call of the run.
            const std::string request = call + ":1:" + std::to_string(error);
            SCOPED_TRACE(request);
            TempDir dir;
            write_file(dir / "std.dat", worked_example);
            Outcome outcome = run_flipstd(dir, test_support::flipstd_faults_path,
                                          {"TEXTREC_TEST_FAULT=" + request});
            // The report is already out when the rewrite is refused, so the console shows the
            // advance while status 38 and the diagnostics tell that it failed.
            EXPECT_EQ(outcome.out, report("2"));
            EXPECT_EQ(outcome.err,
                      "textrec: " + textrecord::system_platform().process.error_text(error) +
                          "\r\ntextrec: severe (38): error during write, unit 20, file " +
                          (dir / "std.dat").string() + "\r\n");
            EXPECT_EQ(outcome.status, 38);
            EXPECT_EQ(read_file(dir / "std.dat"), worked_example);
            // Also after a refusal of the rights, when the new file already exists, no temporary
            // file may remain beside std.dat.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                      1);
        }
    }
}

// Windows: the paused run is watched through fork and /proc.
#ifndef _WIN32
// A run whose console is paused after it read std.dat, while another run
// advances the file, must not write its stale selector over that advance.
TEST(Flipstd, RunPausedWhileAnotherAdvancesIsRefused) {
    TempDir dir;
    write_file(dir / "std.dat", worked_example);
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    // A console nobody reads: the pipe is full before the run starts, so
    // its switch report waits.
    fcntl(console[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    // The loop ends when the pipe is full: the end is non-blocking at this point, so write then
    // returns -1 instead of hanging the test. Blocks of 4096 bytes are PIPE_BUF on Linux and are
    // written whole or not at all.
    while (write(console[1], block.data(), block.size()) > 0) {
    }
    // Back to blocking before the fork. The flag belongs to the open pipe end, which the child
    // shares, so its report would otherwise fail at once instead of waiting.
    fcntl(console[1], F_SETFL, 0);
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    const pid_t paused = fork();
    ASSERT_GE(paused, 0);
    // The child puts the full pipe on its standard output and the second pipe on its standard
    // error, then becomes flipstd in the scratch directory. It leaves through _exit if that fails,
    // so that buffers and exit handlers copied from the test process are not run twice.
    if (paused == 0) {
        dup2(console[1], 1);
        dup2(errors[1], 2);
        close(console[0]);
        close(errors[0]);
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        execl(test_support::flipstd_path.c_str(), "flipstd", nullptr);
        _exit(127);
    }
    // The parent must give up its write ends, or the reading loops below would never see the end
    // of the data after the child exits.
    close(console[1]);
    close(errors[1]);
    // Wait until the paused run has read std.dat, let go of it and waits in
    // its report: the other run then connects it and advances the selector.
    const std::string waiting_in_report = std::to_string(SYS_write) + " 0x1 ";
    // Waits at most 500 times 10 milliseconds, about five seconds. The first fields of
    // /proc/<pid>/syscall are the number of the call the process is blocked in and its first
    // argument, so the text sought means a write to descriptor 1.
    for (int tries = 0; tries < 500; ++tries) {
        const std::string call = read_file("/proc/" + std::to_string(paused) + "/syscall");
        // rfind with position 0 tests only whether the line starts with this text.
        if (call.rfind(waiting_in_report, 0) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This run has a console of its own and is not held up, so it completes the advance from 1 to
    // 2 while the first one still waits.
    const Outcome other = run_flipstd(dir);
    ASSERT_EQ(other.status, 0) << other.err;
    const std::string advanced = read_file(dir / "std.dat");
    ASSERT_EQ(advanced, worked_result);
    // Let the paused run go on: drain its console, collect its diagnostics.
    char buffer[4096];
    // Emptying the pipe lets the blocked report go through. The loop ends when the child exits and
    // its write end closes, so the run is over before its diagnostics are collected; these are
    // short enough to wait in their own pipe.
    while (read(console[0], buffer, sizeof buffer) > 0) {
    }
    std::string err;
    for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) {
        err.append(buffer, static_cast<std::size_t>(got));
    }
    close(console[0]);
    close(errors[0]);
    int status = 0;
    // Collects the exit status after both pipes are drained. Waiting before the console was read
    // would hang, as the child could not get past its report.
    waitpid(paused, &status, 0);
    EXPECT_EQ(err,
              "textrec: std.dat changed during the run\r\n"
              "textrec: severe (38): error during write, unit 20, file " +
                  (dir / "std.dat").string() + "\r\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 38);
    EXPECT_EQ(read_file(dir / "std.dat"), advanced) << "the other run's advance was lost";
}
#endif

}  // namespace
