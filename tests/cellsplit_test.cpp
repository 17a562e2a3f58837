// cellsplit end to end: the real program in a temporary directory, the
// exact bytes of the cells' files, of what it prints and how it ends; and
// beside the real cellseries on seeded random model output, cell by cell.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_platform.hpp"
#include "support/test_support.hpp"
#include "textrecord/platform.hpp"
#include "textrecord/version.hpp"

namespace {

#ifdef _WIN32
constexpr int no_space = 112;  // ERROR_DISK_FULL
#else
// The number goes into the fault settings and, through error_text, into the message a run is
// expected to print, so both sides of that comparison come from the same platform.
constexpr int no_space = ENOSPC;
#endif

using test_support::Outcome;
using test_support::read_file;
using test_support::RunOptions;
using test_support::TempDir;
using test_support::write_file;

const auto diagnostic = test_support::expected_diagnostic;

// With orientation 248 the expected direction is 248 - 90 - 45 = 113; the other records here
// follow the same sum, 68 for a direction of 90 and 158 for 0. The stamp 10010203 splits in pairs
// into 10, 1, 2 and 3.
constexpr std::string_view example_record = "10010203 12 34 1.37 8.5 45.0\n";
// 55 bytes with its CR LF. The size tests lean on that: 64 KiB hold 1191 such lines, so 1300 or
// 1500 records for one cell are more than a cell's buffer takes.
constexpr std::string_view example_line =
    "   0 10  1  2  3   1.37   8.5   8.5  113.  99.0  999.\r\n";

// Serves for input records and for the expected lines alike; zero times gives an empty text.
std::string repeated(std::string_view text, int times) {
    std::string all;
    for (int k = 0; k < times; ++k) all += text;
    return all;
}

// The summary line, its time left open.
std::string summary_pattern(std::string_view counts, std::string_view after = "") {
    // Both arguments go into the regular expression as they are, so a caller must escape
    // parentheses, question marks and the like in them.
    return "cellsplit: " + std::string(counts) + ", [0-9]+\\.[0-9]{2} s" + std::string(after) +
           "\r\n";
}

// regex_match wants the whole text to fit, so a match also proves that nothing was printed before
// or after the pattern.
bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// googletest builds a new fixture for each test, so each starts in a directory of its own with
// program_ back at the plain cellsplit. Within a test the directory carries over from run to run,
// and a test that runs cellsplit twice has to remove the cells' files or pass --append.
class CellSplit : public ::testing::Test {
  protected:
    // The options are a copy, and their directory and arguments are overwritten here; a caller
    // sets just the rest, such as environment, limits or while_running.
    Outcome split(std::vector<std::string> arguments, RunOptions options = {}) {
        options.directory = dir_.path();
        options.arguments = std::move(arguments);
        return test_support::run(program_, options);
    }

    // cellseries in the same directory, with the answers as cellsplit's options give them.
    Outcome series(std::string_view cell, std::string_view window = "0 99999999",
                   std::string_view year = "10", std::string_view orientation = "248") {
        // cellseries takes its answers from standard input, one a line, in the order file, year,
        // orientation, cell, window. The default window takes in every eight-digit stamp. Its
        // lines end up in oneline.dat in the same directory, which a caller reads with file().
        RunOptions options;
        options.directory = dir_.path();
        options.input = "selhts.out\n" + std::string(year) + "\n" + std::string(orientation) +
                        "\n" + std::string(cell) + "\n" + std::string(window) + "\n";
        return test_support::run(test_support::cellseries_path, options);
    }

    void give_records(std::string_view text) { write_file(dir_ / "selhts.out", text); }
    std::string file(std::string_view name) const { return read_file(dir_ / name); }
    std::string path(std::string_view name) const { return (dir_ / name).string(); }

    // Every name in the directory, the model output included.
    std::set<std::string> names() const {
        // The walk is recursive and lists directories too, so a temporary file left in a
        // subdirectory would show up. Comparing this set with the expected one is how the tests
        // prove that nothing else stayed behind. generic_string gives forward slashes on Windows
        // as well.
        std::set<std::string> all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
            all.insert(std::filesystem::relative(entry.path(), dir_.path()).generic_string());
        }
        return all;
    }

    TempDir dir_;
    // Tests that need a failure or a pause at a given call put cellsplit_faults_path here before
    // their first split().
    std::string program_ = test_support::cellsplit_path;
};

const std::vector<std::string> example_answers = {"--year", "10", "--orientation", "248"};

// The added arguments come after year and orientation in the order given, which the messages about
// FILE depend on.
std::vector<std::string> with_answers(std::vector<std::string> more) {
    std::vector<std::string> all = example_answers;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

TEST_F(CellSplit, EveryCellToItsOwnFile) {
    // The third record belongs to the first cell again and is written with commas, so lines must
    // be gathered by cell and not by run of records, and both separators must read alike.
    give_records(std::string(example_record) + "10010203 5 -6 2.0 10.0 90.0\n" +
                 "10010204,12,34,1.37,8.5,45.0\n");
    const Outcome outcome = split(with_answers({"selhts.out"}));
    // Standard output stays empty because the summary goes to standard error.
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(matches(outcome.err, summary_pattern("3 records, 2 cells, 3 lines in 2 files")))
        << outcome.err;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(names(),
              (std::set<std::string>{"oneline_12_34.dat", "oneline_5_-6.dat", "selhts.out"}));
    EXPECT_EQ(
        file("oneline_12_34.dat"),
        std::string(example_line) + "   0 10  1  2  4   1.37   8.5   8.5  113.  99.0  999.\r\n");
    EXPECT_EQ(file("oneline_5_-6.dat"),
              "   0 10  1  2  3   2.00  10.0  10.0   68.  99.0  999.\r\n");
}

// Option values are read as cellseries reads the answers at its prompts.
TEST_F(CellSplit, OptionsInEveryFormGiveTheSameLines) {
    // The second record is for cell 1 1, which no form asks for; its missing file is the proof
    // that --cell was obeyed.
    give_records(std::string(example_record) + "10010203 1 1 2.0 10.0 90.0\n");
    // Each form must come out as year 10, orientation 248 and cell 12 34: 2.48e2 is 248, 1e1 is
    // 10, and 34.9 read as an integer loses its fraction and gives 34. The window whose two ends
    // are both 10010203 still holds the record, so both ends are included.
    const std::vector<std::string> forms[] = {
        {"--year=10", "--orientation=248", "--cell=12,34", "selhts.out"},
        {"selhts.out", "--cell", "12 34", "--orientation", "2.48e2", "--year", "10."},
        {"--cell", "12,34", "--window", "10010203,10010203", "--year", "10,", "--orientation",
         "248.0", "--", "selhts.out"},
        {"--quiet", "--cell", "+12 34.9", "--year", "1e1", "--orientation", "248", "selhts.out"},
    };
    for (const auto& arguments : forms) {
        SCOPED_TRACE(arguments[1]);
        // Without --append an existing cell file is refused with status 2, so the file of the form
        // before has to go first.
        std::filesystem::remove(dir_ / "oneline_12_34.dat");
        const Outcome outcome = split(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(file("oneline_12_34.dat"), example_line);
        EXPECT_FALSE(std::filesystem::exists(dir_ / "oneline_1_1.dat"));
    }
}

TEST_F(CellSplit, CommandLinesRefusedBeforeAnythingIsRead) {
    give_records(example_record);
    // The file stands in the way of the record's cell all through the test; its name and bytes
    // must be the same after each refusal.
    write_file(dir_ / "oneline_12_34.dat", "kept\r\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string line;  // after "cellsplit: ", before " (see cellsplit --help)"
    };
    const Case cases[] = {
        {{}, "no FILE given: name the selected-heights file to read"},
        {{"selhts.out"}, "--year is required (as cellseries asks for it)"},
        {{"--year", "10", "selhts.out"}, "--orientation is required (as cellseries asks for it)"},
        {{"selhts.out", "--year"}, "--year needs a value"},
        {with_answers({"--frobnicate", "selhts.out"}), "unknown option \"--frobnicate\""},
        {with_answers({"-q", "selhts.out"}), "unknown option \"-q\""},
        {with_answers({"--list=yes", "selhts.out"}), "--list takes no value"},
        {with_answers({"selhts.out", "other.out"}),
         "one FILE only, but \"other.out\" follows \"selhts.out\""},
        {{"--year", "1x", "--orientation", "248", "selhts.out"},
         "--year \"1x\" holds something that is not a number (an integer wanted, read as at the "
         "cellseries prompt)"},
        {{"--year", "10", "--orientation", "1e39", "selhts.out"},
         "--orientation \"1e39\" holds a value that cannot be read (a real number wanted, read as "
         "at the cellseries prompt)"},
        {with_answers({"--cell", "12", "selhts.out"}),
         "--cell \"12\" gives too few values (two integers I,J wanted, read as at the cellseries "
         "prompt)"},
        {with_answers({"--window", "", "selhts.out"}),
         "--window \"\" gives too few values (two integers START,END wanted, read as at the "
         "cellseries prompt)"},
        {with_answers({"--output", "cells.dat", "selhts.out"}),
         "--output \"cells.dat\" needs both {i} and {j}, one file per cell"},
        {with_answers({"--output", "c{i}.dat", "selhts.out"}),
         "--output \"c{i}.dat\" needs both {i} and {j}, one file per cell"},
        // What the command line holds never drives the terminal.
        {with_answers({"--\x1b[2J", "selhts.out"}), "unknown option \"--\\x1b[2J\""},
    };
    // Refusals share one shape: a single line on standard error that points to --help, status 2,
    // and a directory left as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome outcome = split(c.arguments);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "cellsplit: " + c.line + " (see cellsplit --help)\r\n");
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(names(), (std::set<std::string>{"oneline_12_34.dat", "selhts.out"}));
    }
    // A cell's file in the way, named or found in the file: nothing written.
    for (const auto& arguments :
         {with_answers({"--cell", "12,34", "selhts.out"}), with_answers({"selhts.out"})}) {
        // Cell 1 1 comes first, with the earlier stamp. Without --cell the run meets it before it
        // finds 12 34 blocked, and still no oneline_1_1.dat may be left.
        give_records("10010100 1 1 1.0 8.0 0.0\n" + std::string(example_record));
        const Outcome outcome = split(arguments);
        // Just the first 47 characters are compared, which is as far as the text quoted here goes;
        // the next check makes sure that it is a single line.
        EXPECT_EQ(outcome.err.substr(0, 47), "cellsplit: oneline_12_34.dat exists (the file o");
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(names(), (std::set<std::string>{"oneline_12_34.dat", "selhts.out"}));
        EXPECT_EQ(file("oneline_12_34.dat"), "kept\r\n");
    }
}

TEST_F(CellSplit, HelpAndVersionWhereverTheyStand) {
    // Version and help need no FILE, go to standard output and end with status 0. The version line
    // ends in a bare LF, unlike the CR LF of the diagnostics.
    const Outcome version = split({"--year", "10", "--version"});
    EXPECT_EQ(version.out, "cellsplit " + std::string(textrecord::version) + "\n");
    EXPECT_EQ(version.status, 0);
    // The last form shows that --help wins over an unknown option standing before it.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"selhts.out", "-h"}, {"--frobnicate", "--help"}}) {
        const Outcome help = split(arguments);
        // 62 is the length of the usage line with its line end.
        EXPECT_EQ(help.out.substr(0, 62),
                  "Usage: cellsplit --year YY --orientation DEG [OPTION]... FILE\n");
        EXPECT_NE(help.out.find("64 KiB a cell and 4 MiB in all"), std::string::npos);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.status, 0);
    }
    EXPECT_EQ(names(), (std::set<std::string>{}));
}

TEST_F(CellSplit, MissingFileIsCellseriesDiagnostic) {
    const Outcome outcome = split(with_answers({"selhts.out"}));
    // The exit status equals the number in the diagnostic. The 10 goes with the model output being
    // read; failures on the cells' files carry 12 in the same place.
    EXPECT_EQ(outcome.err, diagnostic(29, "file not found", 10, path("selhts.out")));
    EXPECT_EQ(outcome.status, 29);
    EXPECT_EQ(names(), (std::set<std::string>{}));
}

TEST_F(CellSplit, StampsGoingBackwardsAreRefused) {
    // The line named is the one that holds the stamp, in a record over lines.
    give_records("10010203 1 1\n1.0 8.0 0.0\n10010203 2 2 1 8 0\n\n10010100\n1 1 1.0 8.0 0.0\n");
    Outcome outcome = split(with_answers({"selhts.out"}));
    EXPECT_EQ(outcome.err,
              "cellsplit: selhts.out line 5: stamp 10010100 comes after stamp 10010203, so the "
              "stamps go backwards and the file is not what it seems (decimal commas, as in 1,37, "
              "turn every value into two); nothing written\r\n");
    EXPECT_EQ(outcome.status, 65);
    EXPECT_EQ(names(), (std::set<std::string>{"selhts.out"}));

    // With --append too: a file that held lines holds them again, one the
    // run made is gone, also after lines went to them on the way.
    give_records(repeated(example_record, 1500) + "10010203 5 5 1 8 0\n" +
                 "10010100 12 34 1 8 0\n");
    // 1500 records make 82,500 bytes for cell 12 34, past the 64 KiB buffer, so lines have gone
    // out before the backward stamp is met. This file must come back to its old bytes, while the
    // one for cell 5 5, new in this run, must disappear.
    write_file(dir_ / "oneline_12_34.dat", "kept\r\n");
    outcome = split(with_answers({"--append", "selhts.out"}));
    EXPECT_EQ(outcome.status, 65);
    EXPECT_EQ(names(), (std::set<std::string>{"oneline_12_34.dat", "selhts.out"}));
    EXPECT_EQ(file("oneline_12_34.dat"), "kept\r\n");
}

// A record that cannot be read ends the run as it ends cellseries; no cell
// file stays, nor a temporary one, also when lines had gone to one.
TEST_F(CellSplit, BadRecordLeavesNoFile) {
    const std::string records =
        repeated(example_record, 1500) + "10010204 1 1 1.0 8.0 0.0\n10010204 12 34 1x 8.5 45.0\n";
    give_records(records);
    const Outcome outcome = split(with_answers({"selhts.out"}));
    const std::string expected_err =
        "textrec: selhts.out line 1502: \"1x\" is not a number\r\n" +
        diagnostic(59, "free-form I/O syntax error", 10, path("selhts.out"));
    EXPECT_EQ(outcome.err, expected_err);
    EXPECT_EQ(outcome.status, 59);
    EXPECT_EQ(names(), (std::set<std::string>{"selhts.out"}));

    // With --append the lines before the failure stay, as cellseries leaves them.
    const Outcome appended = split(with_answers({"--append", "selhts.out"}));
    EXPECT_EQ(appended.err, expected_err);
    EXPECT_EQ(appended.status, 59);
    EXPECT_EQ(file("oneline_12_34.dat"), repeated(example_line, 1500));
    EXPECT_EQ(file("oneline_1_1.dat"), "   0 10  1  2  4   1.00   8.0   8.0  158.  99.0  999.\r\n");
}

TEST_F(CellSplit, CellsWithoutRecordsEndWithStatusOne) {
    give_records(std::string(example_record) + "10010300 1 1 1.0 8.0 0.0\n");
    // One cell has a record and the other has none. The first still gets its file, and status 1
    // tells of the second.
    Outcome outcome = split(with_answers({"--cell", "12,34", "--cell", "7,8", "selhts.out"}));
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1),
              "cellsplit: cell 7 8 has no record in selhts.out; no file for it\r\n");
    // Records of cells not asked for are counted too: two were read, though one line was written.
    EXPECT_TRUE(matches(outcome.err.substr(outcome.err.find('\n') + 1),
                        summary_pattern("2 records, 1 cell, 1 line in 1 file")));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(file("oneline_12_34.dat"), example_line);
    // Clears the way for the last check, which expects the model output alone in the directory.
    std::filesystem::remove(dir_ / "oneline_12_34.dat");

    // Without --cell: no record at all inside the window.
    outcome = split(with_answers({"--quiet", "--window", "10020000,10029999", "selhts.out"}));
    EXPECT_EQ(outcome.err, "cellsplit: selhts.out holds no record inside the window\r\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(names(), (std::set<std::string>{"selhts.out"}));
}

TEST_F(CellSplit, ListsTheCells) {
    give_records(
        "10010100 3 1 1 8 0\n10010100 1 2 1 8 0\n10010200 1 2 1 8 0\n10010300 -4 7 1 8 0\n");
    // Listing needs neither --year nor --orientation, since no line is made. The rows come sorted
    // by i and then j as numbers, with -4 first, not in the order of the file.
    Outcome outcome = split({"--list", "selhts.out"});
    EXPECT_EQ(outcome.out,
              "i j records first-stamp last-stamp\r\n"
              "-4 7 1 10010300 10010300\r\n"
              "1 2 2 10010100 10010200\r\n"
              "3 1 1 10010100 10010100\r\n");
    EXPECT_TRUE(matches(outcome.err, summary_pattern("4 records, 3 cells"))) << outcome.err;
    EXPECT_EQ(outcome.status, 0);
    // Just 10010200 lies between the two bounds. Cell 1 2 is listed with one record instead of
    // two, and cells with none inside the window get no row.
    outcome = split({"--list", "--quiet", "--window", "10010150 10010250", "selhts.out"});
    EXPECT_EQ(outcome.out, "i j records first-stamp last-stamp\r\n1 2 1 10010200 10010200\r\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(names(), (std::set<std::string>{"selhts.out"}));
}

TEST_F(CellSplit, AppendsAfterWhatFilesHold) {
    give_records(example_record);
    // The old text lacks a final line end on purpose, to fix what happens at the joint: nothing is
    // put in between.
    write_file(dir_ / "oneline_12_34.dat", "kept\r\nno line end");
    const Outcome outcome = split(with_answers({"--append", "--quiet", "selhts.out"}));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    // As cellseries appends: a last line without its end is continued.
    EXPECT_EQ(file("oneline_12_34.dat"), "kept\r\nno line end" + std::string(example_line));
}

TEST_F(CellSplit, OutputPatternNamesEachFile) {
    give_records(std::string(example_record) + "10010203 3 -2 2.0 10.0 90.0\n");
    // The directory has to exist beforehand; an output path in a missing one ends the run with
    // status 30, as the test with thousands of cells shows.
    std::filesystem::create_directory(dir_ / "feb");
    const Outcome outcome =
        split(with_answers({"--quiet", "--output", "feb/cell {j} of {i}.txt", "selhts.out"}));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(names(), (std::set<std::string>{"feb", "feb/cell -2 of 3.txt",
                                              "feb/cell 34 of 12.txt", "selhts.out"}));
    EXPECT_EQ(file("feb/cell 34 of 12.txt"), example_line);
}

// --plot: each cell's picture beside its file, the bytes waveplot draws of
// that file; a file appended to that holds other lines gets none.
TEST_F(CellSplit, PlotDrawsEachCellsFile) {
    give_records(std::string(example_record) + "10010203 3 -2 2.0 10.0 90.0\n" +
                 "10010206 12 34 1.5 9.0 50.0\n");
    const Outcome outcome = split(with_answers({"--quiet", "--plot", "selhts.out"}));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(names(),
              (std::set<std::string>{"oneline_12_34.dat", "oneline_12_34.dat.svg",
                                     "oneline_3_-2.dat", "oneline_3_-2.dat.svg", "selhts.out"}));
    for (const char* cell : {"oneline_12_34.dat", "oneline_3_-2.dat"}) {
        SCOPED_TRACE(cell);
        RunOptions options;
        options.directory = dir_.path();
        // waveplot draws the same data file to drawn.svg, which both passes share, so the second
        // drawing must replace the first for its comparison to hold.
        options.arguments = {cell, "-o", "drawn.svg"};
        ASSERT_EQ(test_support::run(test_support::waveplot_path, options).status, 0);
        EXPECT_EQ(file(std::string(cell) + ".svg"), file("drawn.svg"));
    }
    // The stamps 10010203 and 10010206 of the cell's two records give the times in the caption.
    EXPECT_NE(file("oneline_12_34.dat.svg").find(">2 records, 10-01-02 03:00 to 10-01-02 06:00<"),
              std::string::npos);

    // Appended to a file of other lines: the lines go in, the picture not.
    std::filesystem::remove(dir_ / "oneline_12_34.dat.svg");
    write_file(dir_ / "oneline_12_34.dat", "notes of the survey\r\n");
    const Outcome appended = split(with_answers({"--quiet", "--plot", "--append", "selhts.out"}));
    EXPECT_EQ(appended.err,
              "cellsplit: oneline_12_34.dat line 1 is not a one-line wave record (column 1: "
              "\"n\"); no picture for it\r\n");
    // The status is 65 although the lines were appended: the missing picture decides how the run
    // ends, not what the data file holds.
    EXPECT_EQ(appended.status, 65);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "oneline_12_34.dat.svg"));
    EXPECT_EQ(file("oneline_12_34.dat").substr(0, 21), "notes of the survey\r\n");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "oneline_3_-2.dat.svg"));

    const Outcome listed = split({"--list", "--plot", "selhts.out"});
    EXPECT_EQ(listed.err,
              "cellsplit: --plot draws the cells' files, which --list does not write (see "
              "cellsplit --help)\r\n");
    EXPECT_EQ(listed.status, 2);
}

TEST_F(CellSplit, LastLineWithoutLineEndIsReadAndSaid) {
    // The record is complete but for its line end. It must give the same line as ever, and the
    // summary gets a remark added to it.
    give_records("10010203 12 34 1.37 8.5 45.0");
    const Outcome outcome = split(with_answers({"selhts.out"}));
    EXPECT_TRUE(
        matches(outcome.err, summary_pattern("1 records, 1 cell, 1 line in 1 file",
                                             "; the last line has no line end and was read all the "
                                             "same \\(was the file still being written\\?\\)")))
        << outcome.err;
    EXPECT_EQ(file("oneline_12_34.dat"), example_line);
}

// Failures of the cells' files, through the platform: no cell file stays,
// and no temporary file.
TEST_F(CellSplit, FileFailuresLeaveNoFile) {
    program_ = test_support::cellsplit_faults_path;
    // Three cells, one past the 64 KiB a cell holds: writes go out on the way.
    give_records(repeated(std::string(example_record) + "10010203 1 1 1 8 0\n", 1300) +
                 "10010204 2 2 1 8 0\n");
    const std::string full = std::to_string(no_space);
    // The text of the error is asked of the system at run time, since its wording differs between
    // platforms.
    const std::string full_text = textrecord::system_platform().process.error_text(no_space);
    struct Case {
        std::string fault;
        std::string file;  // whose diagnostic
    };
    // A fault names an operation, which of its calls fails, and the error. Files are finished in
    // the order the cells first appear, so the second sync and rename belong to 1 1 and the third
    // temporary file to 2 2. The third write is the rest of 12 34, after one early write for each
    // of the two large cells.
    const Case cases[] = {
        {"write:1:" + full, "oneline_12_34.dat"}, {"write:3:" + full, "oneline_12_34.dat"},
        {"sync:2:" + full, "oneline_1_1.dat"},    {"rename:2:" + full, "oneline_1_1.dat"},
        {"temp:3:" + full, "oneline_2_2.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        RunOptions options;
        options.environment = {"TEXTREC_TEST_FAULT=" + c.fault};
        const Outcome outcome = split(with_answers({"selhts.out"}), options);
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1),
                  "textrec: " + full_text + "\r\n");
        // A temporary file that cannot be made counts as a failed open, 30; a failed write, sync
        // or rename counts as an error during write, 38. The first letter is enough to tell them
        // apart, as just "temp" begins with t.
        EXPECT_EQ(outcome.err.substr(outcome.err.find('\n') + 1),
                  c.fault[0] == 't' ? diagnostic(30, "open failure", 12, path(c.file))
                                    : diagnostic(38, "error during write", 12, path(c.file)));
        EXPECT_EQ(outcome.status, c.fault[0] == 't' ? 30 : 38);
        // Checked in each pass, which also matters for the next: a cell file left behind would
        // have it refused before its fault is reached.
        EXPECT_EQ(names(), (std::set<std::string>{"selhts.out"}));
    }
    // With --append a write cut short is taken back to its last whole
    // line, and the other cells' lines of the records read go to their files.
    write_file(dir_ / "oneline_12_34.dat", "kept\r\n");
    RunOptions options;
    // "short" lets part of the write through before the error, so the file is likely to end in the
    // middle of a line.
    options.environment = {"TEXTREC_TEST_FAULT=write:1:short:" + full};
    const Outcome outcome = split(with_answers({"--append", "selhts.out"}), options);
    EXPECT_EQ(outcome.err, "textrec: " + full_text + "\r\n" +
                               diagnostic(38, "error during write", 12, path("oneline_12_34.dat")));
    EXPECT_EQ(outcome.status, 38);
    const std::string kept = file("oneline_12_34.dat");
    // 6 bytes are "kept" with its line end. More than one further line must be there, or the
    // comparison below could pass on a file to which nothing was added.
    ASSERT_GT(kept.size(), 6u + example_line.size());
    // The division rounds down to whole lines, so a leftover piece of a line makes the two texts
    // differ in length and the check fail.
    EXPECT_EQ(kept, "kept\r\n" + repeated(example_line, static_cast<int>((kept.size() - 6) /
                                                                         example_line.size())));
    const std::string other = file("oneline_1_1.dat");
    EXPECT_EQ(other.size() % example_line.size(), 0u);
    // When the first write for 12 34 fails, near its 1192nd line, about as many records of 1 1
    // have been read. More than 1000 lines shows that they were written out and not dropped with
    // the failure.
    EXPECT_GT(other.size(), 1000 * example_line.size());
}

#ifndef _WIN32
TEST_F(CellSplit, InterruptLeavesNoFile) {
    program_ = test_support::cellsplit_faults_path;
    give_records(repeated(example_record, 1300) + "10010204 1 1 1 8 0\n");
    const std::filesystem::path marker = dir_ / test_support::paused_marker;
    RunOptions options;
    // Held at the write of the first 64 KiB, its temporary file made.
    options.environment = {"TEXTREC_TEST_FAULT=write:1:pause"};
    // The paused program puts the marker there and goes on when it is removed. The signal has to
    // arrive between the two, while the temporary file exists; the wait for the marker gives up
    // after 1000 tries of 10 ms.
    options.while_running = [&](int pid) {
        for (int tries = 0; tries < 1000 && !std::filesystem::exists(marker); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGINT);
        // Gives the signal time to be taken in before the held write is let go.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::filesystem::remove(marker);
    };
    options.time_limit = std::chrono::seconds(20);
    const Outcome outcome = split(with_answers({"selhts.out"}), options);
    EXPECT_EQ(outcome.err, "textrec: error (200): program aborting due to control-C event\r\n");
    // 128 plus 2, the number of SIGINT: the usual status of a program ended by control-C.
    EXPECT_EQ(outcome.status, 130);
    EXPECT_EQ(names(), (std::set<std::string>{"selhts.out"}));
}

// Thousands of cells, one open file at a time: within the smallest
// open-file limit a system gives.
TEST_F(CellSplit, ThousandsOfCellsWithinSixtyFourOpenFiles) {
    std::string records;
    // The step is the outer loop, so stamps do not go backwards and each cell comes round again
    // after all 2999 others. A program that kept a file open for each cell would run into the
    // limit of 64.
    for (int step = 0; step < 2; ++step) {
        for (int cell = 0; cell < 3000; ++cell) {
            records += std::to_string(10010100 + step) + " " + std::to_string(cell / 60) + " " +
                       std::to_string(cell % 60) + " 1.37 8.5 45.0\n";
        }
    }
    give_records(records);
    RunOptions options;
    options.limits = {{RLIMIT_NOFILE, 64}};
    // This run comes before directory c is made and is judged at the end, by its status 30.
    const Outcome outcome = split(with_answers({"--output", "c/{i}_{j}", "selhts.out"}), options);
    std::filesystem::create_directory(dir_ / "c");
    const Outcome made = split(with_answers({"--output", "c/{i}_{j}", "selhts.out"}), options);
    EXPECT_TRUE(matches(made.err, summary_pattern("6,000 records, 3,000 cells, 6,000 lines in "
                                                  "3,000 files")))
        << made.err;
    EXPECT_EQ(made.status, 0);
    // 3000 cell files, the directory c itself and selhts.out. A file left by the failed first run
    // would raise the count.
    EXPECT_EQ(names().size(), 3000u + 2u);
    // The last cell, since 2999 = 49 * 60 + 59. Its two lines carry the hours 0 and 1 of the
    // stamps 10010100 and 10010101, in that order.
    EXPECT_EQ(file("c/49_59"),
              "   0 10  1  1  0   1.37   8.5   8.5  113.  99.0  999.\r\n"
              "   0 10  1  1  1   1.37   8.5   8.5  113.  99.0  999.\r\n");
    // Without the directory the first file cannot be made: nothing stays.
    EXPECT_EQ(outcome.status, 30);
}

// The progress line: on a terminal only, redrawn in place, cleared before
// the summary. The run is held half a second at its second read.
Outcome run_on_terminal(const std::string& program, const std::filesystem::path& directory,
                        const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) {
    int terminal = -1;
    // The child gets the new terminal as its standard input, output and error, so both of its
    // output streams arrive mixed in outcome.err.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        // putenv keeps the pointer and makes no copy; that holds here because the strings live on
        // in the child until execv replaces it.
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, and the directory has changed by now, so a relative program
        // path would be looked up from the new one.
        execv(program.c_str(), argv.data());
        // Reached when execv fails. _exit leaves out the exit handlers and buffered output the
        // child inherited from the test program, which exit would run and print a second time.
        _exit(127);
    }
    Outcome outcome;
    const std::filesystem::path marker = directory / test_support::paused_marker;
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        // The hold is counted from the start of the run, not from the marker: the program stays
        // paused until at least 700 ms have gone by, long enough for a progress line to fall due.
        if (std::filesystem::exists(marker) &&
            std::chrono::steady_clock::now() - started > std::chrono::milliseconds(700)) {
            std::filesystem::remove(marker);
        }
        pollfd wait{terminal, POLLIN, 0};
        // A wait of 10 ms at most brings the loop back to the marker even while the program is
        // silent; waiting without limit would leave both sides waiting for each other.
        if (poll(&wait, 1, 10) <= 0) continue;
        char block[4096];
        const ssize_t got = read(terminal, block, sizeof block);
        if (got <= 0) break;  // the terminal is gone with the program
        outcome.err.append(block, static_cast<std::size_t>(got));
    }
    int status = 0;
    // The exit is collected after the terminal has been read to its end. The other way round, a
    // child with more output than the terminal buffers would block in its write and never exit.
    waitpid(pid, &status, 0);
    close(terminal);
    // -1 stands for an end by a signal, which no exit status can be confused with.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST_F(CellSplit, ProgressOnTerminalOnly) {
    program_ = test_support::cellsplit_faults_path;
    // 40,000 records of 29 bytes are 1,160,000 bytes, the 1.2 MB in the progress line, and too
    // much for the input to be over before the second read.
    give_records(repeated(example_record, 40000));
    const std::vector<std::string> arguments = with_answers({"selhts.out"});
    const std::vector<std::string> held = {"TEXTREC_TEST_FAULT=read:2:pause"};
    const Outcome shown = run_on_terminal(program_, dir_.path(), arguments, held);
    EXPECT_EQ(shown.status, 0);
    // The terminal turns each line end into CR LF.
    const std::regex progress(
        "(\rcellsplit: [0-9]+% of 1\\.2 MB read, [0-9,]+ records, 1 cells, [0-9.]+ MB/s *)+"
        "\r *\rcellsplit: 40,000 records, 1 cell, 40,000 lines in 1 file, [0-9.]+ s\r\r\n");
    EXPECT_TRUE(std::regex_match(shown.err, progress)) << shown.err;

    // The run on the terminal made this file, and the next one would be refused because of it.
    std::filesystem::remove(dir_ / "oneline_12_34.dat");
    RunOptions options;
    options.environment = held;
    // The run into a pipe is held just as long as the one on the terminal, so a missing progress
    // line cannot be put down to the run being too quick.
    options.while_running = [&](int) {
        const std::filesystem::path marker = dir_ / test_support::paused_marker;
        for (int tries = 0; tries < 1000 && !std::filesystem::exists(marker); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        std::filesystem::remove(marker);
    };
    const Outcome piped = split(arguments, options);
    EXPECT_TRUE(
        matches(piped.err, summary_pattern("40,000 records, 1 cell, 40,000 lines in 1 file")))
        << piped.err;
    // --append because the piped run has left its file. Empty output on a terminal shows that
    // --quiet drops the progress line as well as the summary.
    const Outcome quiet = run_on_terminal(
        program_, dir_.path(), with_answers({"--quiet", "--append", "selhts.out"}), held);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.status, 0);
}
#endif

// ---- Beside cellseries ---------------------------------------------------

// Seeded random model output in every form a selected-heights file takes:
// values left out (two commas in a row, a slash), repeat forms, records
// over several lines, blank lines; stamps ascending, some shared by cells.
struct ModelOutput {
    std::string text;
    // The cells the records were made for. Records that leave out i or j can add others to the
    // file, so this is not the full list.
    std::vector<std::pair<std::int32_t, std::int32_t>> cells;
    std::int32_t first_stamp = 0;
    std::int32_t last_stamp = 0;
};

// The standard fixes the sequence of mt19937, and the plain remainder adds nothing that differs
// between libraries as the standard distributions do, so a seed gives the same file wherever the
// test runs. Adding, removing or reordering a draw changes everything after it.
class Random {
  public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // n must not be 0, as it is the divisor; the result runs from 0 to n - 1.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }

  private:
    std::mt19937 engine_;
};

// Draws an integer in units of the last decimal and sets the point in its digits, so no
// floating-point rounding gets in. Both ends can come up: -400 to 400 with one decimal draws from
// -4000 to 4000. A short number is padded in front: -5 gives "-0.5", and 7 with two decimals gives
// "0.07".
std::string decimal(Random& random, std::int32_t lowest, std::int32_t highest, int decimals) {
    std::int32_t scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    const std::int32_t value =
        lowest * scale + static_cast<std::int32_t>(random.below(
                             static_cast<std::uint32_t>((highest - lowest) * scale + 1)));
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string whole = digits.size() > static_cast<std::size_t>(decimals)
                            ? digits.substr(0, digits.size() - static_cast<std::size_t>(decimals))
                            : "0";
    std::string fraction =
        digits.size() > static_cast<std::size_t>(decimals)
            ? digits.substr(digits.size() - static_cast<std::size_t>(decimals))
            : std::string(static_cast<std::size_t>(decimals) - digits.size(), '0') + digits;
    return (value < 0 ? "-" : "") + whole + (decimals > 0 ? "." + fraction : "");
}

// One record's text. `whole`: every value given, so the record stands alone.
std::string record_text(Random& random, std::int32_t stamp,
                        std::pair<std::int32_t, std::int32_t> cell, bool whole) {
    // The elements of a braced list are evaluated from left to right, so the draws happen in a
    // fixed order.
    std::vector<std::string> tokens = {
        std::to_string(stamp),       std::to_string(cell.first),
        std::to_string(cell.second), decimal(random, 0, 9, 1 + static_cast<int>(random.below(3))),
        decimal(random, 2, 20, 1),   decimal(random, -400, 400, 1)};
    // How the record ends: its sixth value, or a slash (the rest keeps the
    // values before), or a repeat form for period and direction.
    std::size_t given = 6;
    std::string last;
    if (!whole && random.chance(4)) {
        // 3, 4 or 5 tokens and then a slash, so at least the direction keeps its earlier value.
        given = 3 + random.below(3);
        last = "/";
    } else if (random.chance(10)) {
        // Four tokens and, say, "2*8.5", which sets period and direction both to 8.5. No value is
        // missing, so this form is allowed in whole records too.
        given = 4;
        last = "2*" + tokens[4];
    } else if (!whole && random.chance(5)) {
        given = 4;
        last = "2*";  // both left out
    }
    // Values left out, by two commas in a row. Not the last one before the
    // line ends: a comma there is a separator, and the record would take
    // its last value from the next line.
    bool commas = random.chance(30);
    // With nothing in `last` the sixth token ends the record and is spared; otherwise each token
    // after the stamp may be emptied, as one more item follows it.
    const std::size_t nulls_below = last.empty() ? given - 1 : given;
    for (std::size_t k = 1; !whole && k < nulls_below; ++k) {
        if (random.chance(8)) {
            tokens[k].clear();
            // An emptied token shows just between two commas; with blanks as separators it would
            // vanish and the later values would move up one place.
            commas = true;
        }
    }
    // Drawn anew for each gap, giving a blank, a line end, a comma, or a comma and a line end. The
    // choice of commas holds for the whole record, the line end for one gap.
    auto separator = [&] {
        const bool new_line = random.chance(10);
        return std::string(commas ? "," : new_line ? "" : " ") + (new_line ? "\n" : "");
    };
    std::string text = tokens[0];
    for (std::size_t k = 1; k < given; ++k) text += separator() + tokens[k];
    if (!last.empty()) text += separator() + last;
    return text + (random.chance(5) ? "\n\n" : "\n");
}

// Where two texts of lines first differ, or empty when they are the same.
std::string first_difference(const std::string& got, const std::string& wanted) {
    if (got == wanted) return {};
    std::size_t at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at]) ++at;
    const std::size_t line =
        static_cast<std::size_t>(
            std::count(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(at), '\n')) +
        1;
    // Goes back from the difference to the start of its line. Both texts are equal up to there, so
    // one offset serves for both excerpts.
    const std::size_t start = got.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    return "line " + std::to_string(line) + ": got \"" + got.substr(from, 60) + "\" wanted \"" +
           wanted.substr(from, 60) + "\"";
}

ModelOutput model_output(Random& random, int records, bool whole) {
    ModelOutput output;
    const std::size_t cell_count = 2 + random.below(5);
    // Draws again on a duplicate until there are 2 to 6 different cells. With 4 values of i and 30
    // of j, from -3 to 26, there are 120 to choose from.
    while (output.cells.size() < cell_count) {
        const std::pair<std::int32_t, std::int32_t> cell{
            static_cast<std::int32_t>(random.below(4)),
            static_cast<std::int32_t>(random.below(30)) - 3};
        if (std::find(output.cells.begin(), output.cells.end(), cell) == output.cells.end())
            output.cells.push_back(cell);
    }
    std::int32_t stamp = 10010100 + static_cast<std::int32_t>(random.below(100));
    // A lower bound: the stamp may rise before the first record is written. last_stamp is exactly
    // that of the last record.
    output.first_stamp = stamp;
    for (int k = 0; k < records; ++k) {
        // Seven records in ten keep the stamp before, so cells share stamps and one cell can have
        // the same stamp twice. The stamp is never lowered, or cellsplit would refuse the file.
        if (random.chance(30)) stamp += 1 + static_cast<std::int32_t>(random.below(3));
        const auto cell = output.cells[random.below(static_cast<std::uint32_t>(cell_count))];
        output.text += record_text(random, stamp, cell, whole);
    }
    output.last_stamp = stamp;
    return output;
}

TEST_F(CellSplit, SameLinesAsCellseriesCellByCell) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Random random(seed);
        const int records = 50 + static_cast<int>(random.below(2000));
        ModelOutput output = model_output(random, records, false);
        // A few files fail on a bad token somewhere.
        const bool bad = seed % 4 == 0;
        if (bad) {
            const char* tokens[] = {"1x", "9999999999", "'q'", "1.5.2", "*3"};
            std::size_t at = output.text.size() / 2 +
                             random.below(static_cast<std::uint32_t>(output.text.size() / 2));
            at = output.text.find('\n', at);
            // Goes in at the start of a line in the second half, so good records come before it.
            // It bears the last stamp, which is not below any earlier one: between two records,
            // the bad token ends the run and not a stamp going backwards.
            output.text.insert(
                at == std::string::npos ? output.text.size() : at + 1,
                std::to_string(output.last_stamp) + " 1 " + tokens[random.below(5)] + " 1.0 8 0\n");
        }
        give_records(output.text);
        const std::int32_t span = output.last_stamp - output.first_stamp + 1;
        // Half the time a bound is left wide open; otherwise the start moves up, or the end down,
        // by at most half the span of the stamps.
        const std::string start =
            random.chance(50) ? "0"
                              : std::to_string(output.first_stamp +
                                               static_cast<std::int32_t>(random.below(
                                                   static_cast<std::uint32_t>(span / 2 + 1))));
        const std::string end =
            random.chance(50) ? "99999999"
                              : std::to_string(output.last_stamp -
                                               static_cast<std::int32_t>(random.below(
                                                   static_cast<std::uint32_t>(span / 2 + 1))));
        const char* years[] = {"10", "7", "99"};
        const char* orientations[] = {"248", "0", "90.5", "359.9"};
        const std::string year = years[random.below(3)];
        const std::string orientation = orientations[random.below(4)];

        // A record that leaves i or j out keeps the one before: the cells
        // of the file are more than those the records were made for. The
        // list names them.
        std::set<std::pair<std::int32_t, std::int32_t>> cells(output.cells.begin(),
                                                              output.cells.end());
        const Outcome list =
            split({"--list", "--quiet", "--window", start + "," + end, "selhts.out"});
        std::istringstream listed(list.out);
        std::string header;
        std::getline(listed, header);
        std::pair<std::int32_t, std::int32_t> listed_cell;
        std::string rest;
        // Takes i and j and drops the rest of the row. When the list ends early or is empty, the
        // loop just stops and the cells drawn for the file remain.
        while (listed >> listed_cell.first >> listed_cell.second && std::getline(listed, rest))
            cells.insert(listed_cell);
        // One cellseries run a cell, kept for both passes below. Adding to a map leaves references
        // to its entries valid, so `first` further down stays good while more cells are added.
        std::map<std::pair<std::int32_t, std::int32_t>, Outcome> by_cellseries;
        auto cellseries_for = [&](std::pair<std::int32_t, std::int32_t> cell) -> const Outcome& {
            auto found = by_cellseries.find(cell);
            if (found != by_cellseries.end()) return found->second;
            Outcome outcome = series(std::to_string(cell.first) + " " + std::to_string(cell.second),
                                     start + " " + end, year, orientation);
            // Replaces what cellseries printed with the lines it wrote, which are what gets
            // compared.
            outcome.out = file("oneline.dat");
            // cellseries appends, so the next cell's lines would otherwise follow these; the
            // directory must also be clear for the checks of names().
            std::filesystem::remove(dir_ / "oneline.dat");
            return by_cellseries.emplace(cell, outcome).first->second;
        };
        for (const auto& cell : cells) cellseries_for(cell);
        for (const bool append : {false, true}) {
            SCOPED_TRACE(append ? "--append" : "new files");
            std::vector<std::string> arguments = {"--year",    year,       "--orientation",
                                                  orientation, "--window", start + "," + end,
                                                  "--quiet"};
            if (append) arguments.push_back("--append");
            arguments.push_back("selhts.out");
            const Outcome outcome = split(arguments);
            // Any cell will do for status and message, as each run of cellseries reads the same
            // file; the loop above has made sure that there is one.
            const Outcome& first = by_cellseries.begin()->second;
            // Status 1 means that no record lay inside the window, which cellseries ends with 0.
            // The next check holds --list to the same rule.
            EXPECT_EQ(outcome.status == 1 ? 0 : outcome.status, first.status);
            EXPECT_EQ(list.status == 1 ? 0 : list.status, first.status);
            const bool failed = first.status != 0;
            if (failed) {
                EXPECT_EQ(outcome.err, first.err);
            }
            // Every file cellsplit made, and every cell known to be in the file.
            for (const std::string& name : names()) {
                int i = 0;
                int j = 0;
                if (std::sscanf(name.c_str(), "oneline_%d_%d.dat", &i, &j) == 2)
                    cellseries_for({i, j});
            }
            for (const auto& [cell, expected] : by_cellseries) {
                SCOPED_TRACE("cell " + std::to_string(cell.first) + " " +
                             std::to_string(cell.second));
                const std::string name = "oneline_" + std::to_string(cell.first) + "_" +
                                         std::to_string(cell.second) + ".dat";
                const bool exists = std::filesystem::exists(dir_ / name);
                // No file may exist when a run without --append failed, or when cellseries wrote
                // no line for the cell. A failed run with --append must still hold the lines from
                // before the failure.
                if ((failed && !append) || expected.out.empty()) {
                    EXPECT_FALSE(exists);
                } else {
                    EXPECT_EQ(first_difference(exists ? file(name) : "", expected.out), "");
                }
                std::filesystem::remove(dir_ / name);
            }
            // The known cell files were removed one by one above, so anything left over is a stray
            // or temporary file. It also means the pass with --append starts without old files.
            EXPECT_EQ(names(), (std::set<std::string>{"selhts.out"}));
        }
    }
}

// Past cellseries' 10,000 records: each cell's file against cellseries run
// on that cell's records alone (whole records, so none leans on another's).
TEST_F(CellSplit, BeyondTheRecordLimitAgainstEachCellAlone) {
    Random random(2027);
    ModelOutput output;
    output.cells = {{1, 1}, {1, 2}, {2, 1}, {12, 34}};
    std::map<std::pair<std::int32_t, std::int32_t>, std::string> alone;
    std::int32_t stamp = 10010100;
    for (int k = 0; k < 12000; ++k) {
        // The stamp rises once every four records, so all four cells share each one and get 3000
        // records apiece.
        if (k % 4 == 0) ++stamp;
        const auto cell = output.cells[static_cast<std::size_t>(k % 4)];
        const std::string record = record_text(random, stamp, cell, true);
        output.text += record;
        // The same text goes into the joint file and into the cell's own, so the two programs read
        // the same characters for each record.
        alone[cell] += record;
    }
    give_records(output.text);
    const Outcome outcome = split(with_answers({"selhts.out"}));
    EXPECT_TRUE(
        matches(outcome.err, summary_pattern("12,000 records, 4 cells, 12,000 lines in 4 files")))
        << outcome.err;
    for (const auto& [cell, records] : alone) {
        const std::string name =
            "oneline_" + std::to_string(cell.first) + "_" + std::to_string(cell.second) + ".dat";
        const std::string lines = file(name);
        // 3000 lines of 55 bytes are more than twice what a cell's buffer holds, so each file is
        // put together from several writes.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3000);
        // Takes the place of the joint file. 3000 records are well within what cellseries reads,
        // and its default answers in series() are those of with_answers.
        give_records(records);
        // cellseries would append to the lines of the cell before.
        std::filesystem::remove(dir_ / "oneline.dat");
        const Outcome by_itself =
            series(std::to_string(cell.first) + " " + std::to_string(cell.second));
        EXPECT_EQ(by_itself.status, 0);
        EXPECT_EQ(first_difference(lines, file("oneline.dat")), "") << name;
    }
}

}  // namespace
