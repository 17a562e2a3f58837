// cellseries end to end: the real program in a temporary directory, its
// answers scripted on standard input, and the exact bytes of what it shows,
// what it appends to oneline.dat and how it ends.
#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "extractor/wave_record.hpp"
#include "support/fault_platform.hpp"
#include "support/test_support.hpp"
#include "textrecord/platform.hpp"
#include "textrecord/units.hpp"
#include "textrecord/version.hpp"

namespace {

// The system's own codes for a full disk and a failed flush to disk.
#ifdef _WIN32
constexpr int no_space = ERROR_DISK_FULL;
constexpr int flush_failure = ERROR_WRITE_FAULT;
#else
constexpr int no_space = ENOSPC;
constexpr int flush_failure = EIO;
#endif

using test_support::Outcome;
using test_support::read_file;
using test_support::RunOptions;
using test_support::TempDir;
using test_support::write_file;

// Everything the dialogue shows when every answer is accepted.
const std::string dialogue =
    " type a selhts filename\r\n"
    " (e.g., selhts.out)\r\n"
    " \r\n"
    " type year(i2) for output\r\n"
    " \r\n"
    " Type in the VORLUND y-axis orientation in the polar\r\n"
    "      coordinates (deg, positive from North covering\r\n"
    "      sea, = 360 - vorlund grid orientation in *.sim\r\n"
    "      e.g., 248 deg at the CR mouth, Texas)\r\n"
    " type a cell ix and iy for 1-line output\r\n"
    " \r\n"
    " type start & end time stamps(i8) for save\r\n"
    " (e.g., 0 and 99999999)\r\n"
    " \r\n";

// The dialogue up to the prompt that ends with `last_words` (and its line end).
std::string dialogue_through(std::string_view last_words) {
    std::size_t at = dialogue.find(std::string(last_words) + "\r\n");
    EXPECT_NE(at, std::string::npos) << last_words;
    return dialogue.substr(0, at + last_words.size() + 2);
}

// The example record and the line it gives with year 10, orientation 248.
constexpr std::string_view example_record = "10010203 12 34 1.37 8.5 45.0\n";
constexpr std::string_view example_line =
    "   0 10  1  2  3   1.37   8.5   8.5  113.  99.0  999.\r\n";

// The example line with columns 8-16 (month, day and hour) replaced.
std::string example_line_at(std::string_view month_day_hour) {
    std::string line(example_line);
    return line.replace(7, 9, month_day_hour);
}

// The example line with columns 36-41 (the converted direction) replaced.
std::string example_line_heading(std::string_view direction_field) {
    std::string line(example_line);
    return line.replace(35, 6, direction_field);
}

std::string repeated(std::string_view text, int times) {
    std::string all;
    for (int k = 0; k < times; ++k) all += text;
    return all;
}

struct Answers {
    std::string file = "selhts.out";
    std::string year = "10";
    std::string orientation = "248";
    std::string cell = "12 34";
    std::string window = "0 99999999";

    std::string text() const {
        return file + "\n" + year + "\n" + orientation + "\n" + cell + "\n" + window + "\n";
    }
};

const auto diagnostic = test_support::expected_diagnostic;

const std::string console_end = diagnostic(24, "end-of-file during read", -4, "CONIN$");

class CellSeries : public ::testing::Test {
  protected:
    Outcome run(const std::string& input, RunOptions options = {}) {
        options.directory = dir_.path();
        options.input = input;
        return test_support::run(program_, options);
    }
    Outcome run(const Answers& answers = {}) { return run(answers.text()); }

    void give_records(std::string_view text) { write_file(dir_ / "selhts.out", text); }
    std::string oneline() const { return read_file(dir_ / "oneline.dat"); }
    bool oneline_exists() const { return std::filesystem::exists(dir_ / "oneline.dat"); }
    std::string path(std::string_view name) const { return (dir_ / name).string(); }

    TempDir dir_;
    std::string program_ = test_support::cellseries_path;
};

TEST_F(CellSeries, WorkedExample) {
    give_records(example_record);
    const Outcome outcome = run();
    EXPECT_EQ(outcome.out, dialogue);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(oneline(), example_line);
}

TEST_F(CellSeries, RecordsInEveryFreeForm) {
    struct Case {
        const char* name;
        std::string records;
    };
    const Case cases[] = {
        {"over two lines", "10010203 12 34\n1.37 8.5 45.0\n"},
        {"one value a line, blank lines between", "10010203\n12\n\n34\n   \n1.37\n8.5\n45.0\n"},
        {"commas", "10010203,12,34,1.37,8.5,45.0\n"},
        {"commas and blanks", "10010203 , 12,34 ,1.37,\t8.5 ,45.0\n"},
        {"comma at a line end", "10010203,12,34,\n1.37,8.5,45.0\n"},
        {"tabs and carriage returns", "10010203\t12\t34\t1.37\t8.5\t45.0\r\n"},
        {"rest of the last line skipped", "10010203 12 34 1.37 8.5 45.0 junk 'x' (\n"},
        {"other forms of the same numbers", "+10010203 012 34.9 137e-2 .85E1 4.5d1\n"},
        {"no line end on the last record", "10010203 12 34 1.37 8.5 45.0"},
        {"a UTF-8 byte-order mark first",
         "\xef\xbb\xbf"
         "10010203 12 34 1.37 8.5 45.0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_ / "oneline.dat");
        give_records(c.records);
        const Outcome outcome = run();
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(oneline(), example_line);
    }
}

TEST_F(CellSeries, AnswersInFreeForm) {
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"blank lines before answers", "selhts.out\n\n10\n  \n\n248.0\n\n12 34\n\n0 99999999\n"},
        {"cell and window over two lines", "selhts.out\n10\n248\n12\n34\n0\n99999999\n"},
        {"commas, and more than asked on a line",
         "selhts.out\n10 20 30\n248,1\n12,34,56\n0,99999999 junk\n"},
        // An answers file saved by a Windows editor: the mark is no part of
        // the file name.
        {"a UTF-8 byte-order mark first",
         "\xef\xbb\xbfselhts.out\r\n10\r\n248\r\n12 34\r\n0 99999999\r\n"},
    };
    give_records(example_record);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_ / "oneline.dat");
        const Outcome outcome = run(c.input);
        EXPECT_EQ(outcome.out, dialogue);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(oneline(), example_line);
    }
}

TEST_F(CellSeries, WindowAndCell) {
    const std::string records =
        "10010100 12 34 1.37 8.5 45.0\n"
        "10010100 12 35 1.37 8.5 45.0\n"
        "10010200 13 34 1.37 8.5 45.0\n"
        "10010200 12 34 1.37 8.5 45.0\n"
        "10010300 34 12 1.37 8.5 45.0\n"
        "10010300 12 34 1.37 8.5 45.0\n"
        "10010400 12 34 1.37 8.5 45.0\n"
        // Out of order: after the first stamp beyond a window, never copied.
        "10010200 12 34 1.37 8.5 45.0\n";
    const std::string at_100 = example_line_at("  1  1  0");
    const std::string at_200 = example_line_at("  1  2  0");
    const std::string at_300 = example_line_at("  1  3  0");
    const std::string at_400 = example_line_at("  1  4  0");
    struct Case {
        std::string window;
        std::string lines;
    };
    const Case cases[] = {
        {"0 99999999", at_100 + at_200 + at_300 + at_400 + at_200},
        {"10010200 10010300", at_200 + at_300},
        {"10010200 10010200", at_200},
        {"10010100 10010100", at_100},
        {"10010101 10010299", at_200},
        {"10010400 99999999", at_400},
        {"10010300 10010200", ""},
        {"0 10010099", ""},
    };
    give_records(records);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        std::filesystem::remove(dir_ / "oneline.dat");
        const Outcome outcome = run(Answers{.window = c.window});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(oneline(), c.lines);
    }
}

TEST_F(CellSeries, StampSplits) {
    give_records(
        "-1234567 12 34 1.37 8.5 45.0\n"
        "-10203 12 34 1.37 8.5 45.0\n"
        "5 12 34 1.37 8.5 45.0\n"
        "1234 12 34 1.37 8.5 45.0\n"
        "10010203 12 34 1.37 8.5 45.0\n"
        "99123121 12 34 1.37 8.5 45.0\n"
        "123456789 12 34 1.37 8.5 45.0\n");
    const Outcome outcome = run(Answers{.window = "-2147483648 2147483647"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(oneline(), example_line_at(" ** ** **") + example_line_at(" -1 -2 -3") +
                             example_line_at("  0  0  5") + example_line_at("  0 12 34") +
                             example_line_at("  1  2  3") + example_line_at(" 12 31 21") +
                             example_line_at(" 45 67 89"));
}

TEST_F(CellSeries, DirectionFoldAndConversion) {
    struct Case {
        std::string orientation;
        std::vector<std::string> directions;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        // 90 is not folded: 428, wrapped to 68. 90.5 folds to -89.5: 607.5,
        // wrapped to 247.5, to even 248. -90 is not folded: 608 wraps to 248.
        // 300 folds once, to 120: 398 wraps to 38.
        {"248",
         {"90", "90.5", "-90", "300", "45"},
         {"   68.", "  248.", "  248.", "   38.", "  113."}},
        // Exactly 360 is not wrapped; -270 folds once to -90, -300 once to -120.
        {"90", {"0", "-270", "-300"}, {"  360.", "   90.", "  120."}},
        // 700 folds once to 520: -250, wrapped to 110. 450 folds to 270:
        // exactly 0, not wrapped.
        {"0", {"90", "-90", "700", "450"}, {"  180.", "  360.", "  110.", "    0."}},
        // The sum rounded to single once: 270 + 44.89998 + 184.6 is exactly
        // 139.5 there, 139.49997 when 270 - direction is rounded first.
        {"184.6", {"-44.89998"}, {"  140."}},
        {"184.7", {"-23.80003"}, {"  119."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        std::filesystem::remove(dir_ / "oneline.dat");
        std::string records;
        std::string lines;
        for (std::size_t k = 0; k < c.directions.size(); ++k) {
            records += "10010203 12 34 1.37 8.5 " + c.directions[k] + "\n";
            lines += example_line_heading(c.fields[k]);
        }
        give_records(records);
        const Outcome outcome = run(Answers{.orientation = c.orientation});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(oneline(), lines);
    }
}

TEST_F(CellSeries, UnassignedDirectionKeepsThePreviousFold) {
    // 300 folds to 120 and stays so in the record; the next records leave
    // the direction unassigned, so 120 folds again to -60: 578, then 218.
    give_records(
        "10010100 12 34 1.37 8.5 300.0\n"
        "10010200 12 34 1.37 8.5 /\n"
        "10010300,12,34,1.37,8.5,,\n"
        "10010400 12 34 2* 99.0\n");
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(oneline(), example_line_heading("   38.").replace(7, 9, "  1  1  0") +
                             example_line_heading("  218.").replace(7, 9, "  1  2  0") +
                             example_line_heading("  218.").replace(7, 9, "  1  3  0") +
                             example_line_heading("  239.").replace(7, 9, "  1  4  0"));
}

TEST_F(CellSeries, HalfwayValuesRoundToEven) {
    give_records(
        "10010203 12 34 0.125 8.25 45.5\n"
        "10010203 12 34 0.375 8.75 44.5\n");
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(oneline(),
              "   0 10  1  2  3   0.12   8.2   8.2  112.  99.0  999.\r\n"
              "   0 10  1  2  3   0.38   8.8   8.8  114.  99.0  999.\r\n");
}

TEST_F(CellSeries, OverflowingFieldsAreAsterisks) {
    give_records(
        "10010203 12 34 1000.0 99999.9 1e6\n"
        "10010203 12 34 999.99 9999.9 -999999\n");
    const Outcome outcome = run(Answers{.year = "1000"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(oneline(),
              "   0 **  1  2  3 ************************  99.0  999.\r\n"
              "   0 **  1  2  3 999.999999.99999.9******  99.0  999.\r\n");
}

// The warning of a run that the pass limit stopped with records left.
std::string limit_warning(std::string_view file, std::string_view last_stamp) {
    return " cellseries: stopped after 10000 records of " + std::string(file) + " (last stamp " +
           std::string(last_stamp) + "); later records were not read\r\n";
}

TEST_F(CellSeries, TenThousandPassesAtMost) {
    // The 10000th record is still copied; the 10001st, which would end the
    // run with a syntax error, is never read, only seen to be there.
    give_records(repeated(example_record, 9999) + "10010203 12 34 2.5 8.5 45.0\n" +
                 "10010203 12 34 x 8.5 45.0\n");
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, dialogue);
    EXPECT_EQ(outcome.err, limit_warning("selhts.out", "10010203"));
    EXPECT_EQ(oneline(), repeated(example_line, 9999) +
                             "   0 10  1  2  3   2.50   8.5   8.5  113.  99.0  999.\r\n");
}

// The run says so when the pass limit, not the end of the file or of the
// window, ended it with a further record in the file; the lines copied
// stay exactly what they are without the warning.
TEST_F(CellSeries, PassLimitWithRecordsLeftIsWarned) {
    // The 10000th record, in the cell and the window, with a stamp of its own.
    const std::string last_record = "10020312 12 34 1.37 8.5 45.0\n";
    const std::string ten_thousand = repeated(example_record, 9999) + last_record;
    const std::string copied = repeated(example_line, 9999) + example_line_at("  2  3 12");
    const std::string warning = limit_warning("selhts.out", "10020312");
    struct Case {
        const char* name;
        std::string records;
        Answers answers;
        std::string err;
        std::string lines;
    };
    const Case cases[] = {
        {"exactly ten thousand", ten_thousand, {}, "", copied},
        {"ten thousand, then blank lines", ten_thousand + "\n   \r\n\t\n\n", {}, "", copied},
        {"the last record's line goes on past its values",
         repeated(example_record, 9999) + "10020312 12 34 1.37 8.5 45.0 7 7 7\n\n",
         {},
         "",
         copied},
        {"one more record", ten_thousand + std::string(example_record), {}, warning, copied},
        {"one more after blank lines",
         ten_thousand + "\n\n" + std::string(example_record),
         {},
         warning,
         copied},
        {"one more value on a last line without its end",
         ten_thousand + "10020315",
         {},
         warning,
         copied},
        {"the last record over two lines",
         repeated(example_record, 9999) + "10020312 12 34\n1.37 8.5 45.0\n" +
             std::string(example_record),
         {},
         warning,
         copied},
        {"the file named with blanks around it",
         ten_thousand + std::string(example_record),
         {.file = "   selhts.out   "},
         warning,
         copied},
        {"another cell: nothing copied",
         ten_thousand + std::string(example_record),
         {.cell = "1 1"},
         warning,
         ""},
        // The first stamp after the window ends the run before the limit.
        {"the window ends first",
         ten_thousand + std::string(example_record),
         {.window = "0 10020311"},
         "",
         repeated(example_line, 9999)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        give_records(c.records);
        std::filesystem::remove(dir_ / "oneline.dat");
        const Outcome outcome = run(c.answers);
        EXPECT_EQ(outcome.out, dialogue);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(oneline(), c.lines);
    }
}

// The warning is one line whatever the length of the name, so that a
// script finds it whole.
TEST_F(CellSeries, PassLimitWarningIsOneLineForALongName) {
    const std::string long_name = std::string(76, 'a') + ".out";
    write_file(dir_ / long_name, repeated(example_record, 10001));
    const Outcome outcome = run(Answers{.file = long_name});
    EXPECT_EQ(outcome.err, limit_warning(long_name, "10010203"));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(oneline(), repeated(example_line, 10000));
}

// Standard error closed at the start stays closed for the run: the
// warning fails as a line on a full device would, after the copied lines
// were kept.
TEST_F(CellSeries, PassLimitWarningOnAClosedStandardError) {
    give_records(repeated(example_record, 10001));
    const Outcome outcome = run(Answers{}.text(), {.closed_descriptors = {2}});
    EXPECT_EQ(outcome.out, dialogue);
    EXPECT_EQ(outcome.status, 38);
    EXPECT_EQ(oneline(), repeated(example_line, 10000));
}

TEST_F(CellSeries, AppendsAfterWhatTheFileHolds) {
    give_records(example_record);
    ASSERT_EQ(run().status, 0);
    ASSERT_EQ(run().status, 0);
    EXPECT_EQ(oneline(), repeated(example_line, 2));

    // A last line without its line end is continued by the first new line.
    write_file(dir_ / "oneline.dat", "earlier\r\nno line end");
    ASSERT_EQ(run().status, 0);
    EXPECT_EQ(oneline(), "earlier\r\nno line end" + std::string(example_line));
}

TEST_F(CellSeries, NothingMatched) {
    struct Case {
        const char* name;
        std::string records;
        Answers answers;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"other cells", std::string(example_record), {.cell = "34 12"}},
        {"window before the records", std::string(example_record), {.window = "0 10010202"}},
        {"record cut short by the end of the file", "10010203 12 34 1.37 8.5\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        give_records(c.records);
        std::filesystem::remove(dir_ / "oneline.dat");
        Outcome outcome = run(c.answers);
        EXPECT_EQ(outcome.out, dialogue);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(oneline_exists());
        EXPECT_EQ(oneline(), "");

        write_file(dir_ / "oneline.dat", "kept\r\n");
        outcome = run(c.answers);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(oneline(), "kept\r\n");
    }
}

TEST_F(CellSeries, FileNameAnswers) {
    const std::string long_name = std::string(76, 'a') + ".out";
    write_file(dir_ / long_name, example_record);
    write_file(dir_ / "model run, 3.out", example_record);
    give_records(example_record);
    struct Case {
        const char* name;
        std::string answer;
    };
    const Case cases[] = {
        {"leading blanks", "   selhts.out"},
        {"trailing blanks", "selhts.out     "},
        {"blanks and a comma inside", "model run, 3.out"},
        {"cut after 80 characters", long_name + "IGNORED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_ / "oneline.dat");
        const Outcome outcome = run(Answers{.file = c.answer});
        EXPECT_EQ(outcome.out, dialogue);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(oneline(), example_line);
    }
}

TEST_F(CellSeries, ConsoleInputEndsBeforeAnAnswer) {
    give_records(example_record);
    struct Case {
        const char* name;
        std::string input;
        std::string shown;
        std::string context;  // the line before the diagnostic
    };
    const std::string ends_after = "textrec: console input ends after line ";
    const std::string still = " with values still to be read\r\n";
    const Case cases[] = {
        {"file name", "", dialogue_through("(e.g., selhts.out)"),
         "textrec: console input is empty\r\n"},
        {"year", "selhts.out\n", dialogue_through("type year(i2) for output"),
         ends_after + "1" + still},
        {"year after blank lines", "selhts.out\n\n  \n",
         dialogue_through("type year(i2) for output"), ends_after + "3" + still},
        {"orientation", "selhts.out\n10\n", dialogue_through("Texas)"), ends_after + "2" + still},
        {"cell", "selhts.out\n10\n248\n", dialogue_through("1-line output"),
         ends_after + "3" + still},
        {"iy", "selhts.out\n10\n248\n12\n", dialogue_through("1-line output"),
         ends_after + "4" + still},
        {"window", "selhts.out\n10\n248\n12 34\n", dialogue_through("(e.g., 0 and 99999999)"),
         ends_after + "4" + still},
        {"end stamp", "selhts.out\n10\n248\n12 34\n0", dialogue_through("(e.g., 0 and 99999999)"),
         ends_after + "5" + still},
        {"end of input character", "selhts.out\n10\n\x1a\n248\n", dialogue_through("Texas)"),
         ends_after + "2" + still},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c.input);
        EXPECT_EQ(outcome.out, c.shown);
        EXPECT_EQ(outcome.err, c.context + console_end);
        EXPECT_EQ(outcome.status, 24);
        EXPECT_FALSE(oneline_exists());
    }
}

// PowerShell 5.1's > writes UTF-16: the first answer cannot be read, and
// the run says so instead of looking for a file of a garbled name.
TEST_F(CellSeries, AnswersInUtf16AreRefused) {
    give_records(example_record);
    const std::string utf16("\xff\xfes\0e\0l\0\r\0\n\0", 12);
    const Outcome outcome = run(utf16);
    EXPECT_EQ(outcome.out, dialogue_through("(e.g., selhts.out)"));
    EXPECT_EQ(outcome.err,
              "textrec: console input is UTF-16 text (it starts with a UTF-16 byte-order mark): "
              "save it as ANSI or UTF-8 text, in PowerShell with Out-File -Encoding ascii\r\n" +
                  diagnostic(39, "error during read", -4, "CONIN$"));
    EXPECT_EQ(outcome.status, 39);
    EXPECT_FALSE(oneline_exists());
}

TEST_F(CellSeries, RejectedAnswer) {
    give_records(example_record);
    struct Case {
        const char* name;
        Answers answers;
        int number;
        std::string_view text;
        std::string shown;
        std::string_view context;  // what the line before the diagnostic says
    };
    const Case cases[] = {
        {"letter for the year",
         {.year = "x"},
         59,
         "free-form I/O syntax error",
         dialogue_through("type year(i2) for output"),
         "console input line 2: \"x\" is not a number"},
        {"lone sign for the orientation",
         {.orientation = "-"},
         59,
         "free-form I/O syntax error",
         dialogue_through("Texas)"),
         "console input line 3: \"-\" is not a number"},
        {"iy beyond double range",
         {.cell = "12 1e999"},
         64,
         "input conversion error",
         dialogue_through("1-line output"),
         "console input line 4: \"1e999\" cannot be read as an integer"},
        {"quoted start stamp",
         {.window = "'0' 99999999"},
         64,
         "input conversion error",
         dialogue_through("(e.g., 0 and 99999999)"),
         "console input line 5: the quoted text \"0\" cannot be read as an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c.answers);
        EXPECT_EQ(outcome.out, c.shown);
        EXPECT_EQ(outcome.err, "textrec: " + std::string(c.context) + "\r\n" +
                                   diagnostic(c.number, c.text, -4, "CONIN$"));
        EXPECT_EQ(outcome.status, c.number);
        EXPECT_FALSE(oneline_exists());
    }
}

TEST_F(CellSeries, SelectedHeightsFileCannotBeConnected) {
    std::filesystem::create_directory(dir_ / "a directory");
    // What the bytes before a NUL name must not be taken for.
    write_file(dir_ / "sel", example_record);
    const std::string nul_name("sel\0hts.out", 11);
    struct Case {
        const char* name;
        std::string answer;
        std::string shown_name;
        int number;
        std::string_view text;
    };
    const Case cases[] = {
        {"missing", "missing.out", path("missing.out"), 29, "file not found"},
        // Shown with the system's own separators.
        {"missing directory", "nowhere/selhts.out", (dir_ / "nowhere" / "selhts.out").string(), 29,
         "file not found"},
        {"a directory", "a directory", path("a directory"), 9, "permission to access file denied"},
        // Nothing is left of a blank answer: no name is asked for.
        {"empty answer", "", "", 43, "file name specification error"},
        {"blank answer", "      ", "", 43, "file name specification error"},
        {"a NUL byte inside", nul_name, path(nul_name), 43, "file name specification error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool oneline_there : {false, true}) {
            if (oneline_there) write_file(dir_ / "oneline.dat", "kept\r\nno line end");
            const Outcome outcome = run(Answers{.file = c.answer});
            EXPECT_EQ(outcome.out, dialogue_through("Texas)"));
            EXPECT_EQ(outcome.err, diagnostic(c.number, c.text, 10, c.shown_name));
            EXPECT_EQ(outcome.status, c.number);
            if (oneline_there) {
                EXPECT_EQ(oneline(), "kept\r\nno line end");
            } else {
                EXPECT_FALSE(oneline_exists());
            }
            std::filesystem::remove(dir_ / "oneline.dat");
        }
    }
}

TEST_F(CellSeries, WriteProtectedOneLineFile) {
    RunOptions options;
    TEXTRECORD_RIGHTS_TEST(options);
    // The first record is not copied; the second is, and meets the protection.
    give_records("10010100 12 35 1.37 8.5 45.0\n" + std::string(example_record));
    write_file(dir_ / "oneline.dat", "kept\r\n");
    namespace fs = std::filesystem;
    Outcome outcome;
    {
        const test_support::ScopedRights read_only(
            dir_ / "oneline.dat",
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        outcome = run(Answers{}.text(), options);
    }
    EXPECT_EQ(outcome.out, dialogue);
    EXPECT_EQ(outcome.err, diagnostic(47, "write to READONLY file", 12, path("oneline.dat")));
    EXPECT_EQ(outcome.status, 47);
    EXPECT_EQ(oneline(), "kept\r\n");
}

TEST_F(CellSeries, OneLineFileInADirectoryWithoutWriteRights) {
    RunOptions options;
    TEXTRECORD_RIGHTS_TEST(options);
    give_records(example_record);
    namespace fs = std::filesystem;
    Outcome outcome;
    {
        const test_support::ScopedRights no_writing(
            dir_.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
        outcome = run(Answers{}.text(), options);
    }
    EXPECT_EQ(outcome.out, dialogue);
    EXPECT_EQ(outcome.err,
              diagnostic(9, "permission to access file denied", 12, path("oneline.dat")));
    EXPECT_EQ(outcome.status, 9);
    EXPECT_FALSE(oneline_exists());
}

TEST_F(CellSeries, BadTokenInARecord) {
    struct Case {
        const char* name;
        std::string record;
        int number;
        std::string_view text;
        std::string_view context;  // the line before the diagnostic
    };
    const Case cases[] = {
        {"letters in a height", "10010203 12 34 1.3x7 8.5 45.0\n", 59, "free-form I/O syntax error",
         "selhts.out line 3: \"1.3x7\" is not a number"},
        {"sign pair", "10010203 12 34 1.37 8.5 +-45\n", 59, "free-form I/O syntax error",
         "selhts.out line 3: \"+-45\" is not a number"},
        {"stamp beyond 32 bits", "2147483648 12 34 1.37 8.5 45.0\n", 64, "input conversion error",
         "selhts.out line 3: \"2147483648\" cannot be read as an integer"},
        {"real beyond single precision", "10010203 12 34 1.37 1e39 45.0\n", 64,
         "input conversion error", "selhts.out line 3: \"1e39\" cannot be read as a real number"},
        {"a record over two lines", "10010203 12 34\n1.37 8.5 4S.0\n", 59,
         "free-form I/O syntax error", "selhts.out line 4: \"4S.0\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir_ / "oneline.dat", "kept\r\n");
        give_records(repeated(example_record, 2) + c.record + std::string(example_record));
        const Outcome outcome = run();
        EXPECT_EQ(outcome.out, dialogue);
        EXPECT_EQ(outcome.err, "textrec: " + std::string(c.context) + "\r\n" +
                                   diagnostic(c.number, c.text, 10, path("selhts.out")));
        EXPECT_EQ(outcome.status, c.number);
        EXPECT_EQ(oneline(), "kept\r\n" + repeated(example_line, 2));
    }
}

// A bad token far into a large file with CR LF line ends: the line number
// counts every line read before it, across the blocks the file is read in.
// The run made oneline.dat and wrote nothing to it: it does not stay.
TEST_F(CellSeries, BadTokenDeepInALargeFile) {
    std::string records;
    for (int k = 0; k < 9000; ++k) records += "10010203 12 35 1.37 8.5 45.0\r\n";
    records += "\r\n10010204 12 35 1.37 8.5 O.5\r\n";
    give_records(records + std::string(example_record));
    const Outcome outcome = run();
    EXPECT_EQ(outcome.out, dialogue);
    EXPECT_EQ(outcome.err,
              "textrec: selhts.out line 9002: \"O.5\" is not a number\r\n" +
                  diagnostic(59, "free-form I/O syntax error", 10, path("selhts.out")));
    EXPECT_EQ(outcome.status, 59);
    EXPECT_FALSE(oneline_exists());
}

TEST_F(CellSeries, ConcurrentRunIsRefusedBeforeReading) {
    give_records(example_record);
    write_file(dir_ / "oneline.dat", "kept\r\n");
    // This process holds oneline.dat the way a running cellseries does.
    textrecord::UnitNumber held = 12;
    ASSERT_EQ(textrecord::connect_unit(
                  held, path("oneline.dat"),
                  {.status = "unknown", .access = "append", .status_variable = true}),
              0);
    const Outcome outcome = run();
    textrecord::disconnect_unit(held);
#ifdef _WIN32
    // The system itself refuses the second run: a sharing violation.
    const int refusal = 32;
#else
    const int refusal = EAGAIN;
#endif
    EXPECT_EQ(outcome.out, dialogue);
    EXPECT_EQ(outcome.err, "textrec: " + textrecord::system_platform().process.error_text(refusal) +
                               "\r\n" + diagnostic(30, "open failure", 12, path("oneline.dat")));
    EXPECT_EQ(outcome.status, 30);
    EXPECT_EQ(oneline(), "kept\r\n");
}

TEST_F(CellSeries, FullDiskWhileAppending) {
    program_ = test_support::cellseries_faults_path;
    give_records(repeated(example_record, 3));
    // Fourteen lines of dialogue, then the first record: the 16th write is
    // the second record's line.
    // Refused outright, or cut short half-way with the rest refused: either
    // way the file keeps whole lines only.
    const std::string full = std::to_string(no_space);
    for (const std::string& fault : {"write:16:" + full, "write:16:short:" + full}) {
        SCOPED_TRACE(fault);
        write_file(dir_ / "oneline.dat", "kept\r\n");
        RunOptions options;
        options.environment = {"TEXTREC_TEST_FAULT=" + fault};
        const Outcome outcome = run(Answers{}.text(), options);
        EXPECT_EQ(outcome.out, dialogue);
        EXPECT_EQ(outcome.err,
                  "textrec: " + textrecord::system_platform().process.error_text(no_space) +
                      "\r\n" + diagnostic(38, "error during write", 12, path("oneline.dat")));
        EXPECT_EQ(outcome.status, 38);
        EXPECT_EQ(oneline(), "kept\r\n" + std::string(example_line));
    }
}

TEST_F(CellSeries, AppendedLinesAreFlushedToDiskBeforeSuccess) {
    program_ = test_support::cellseries_faults_path;
    give_records(repeated(example_record, 2));
    write_file(dir_ / "oneline.dat", "kept\r\n");
    // The only flush of a run is oneline.dat's, when it is disconnected:
    // refused, the run cannot report its lines as kept.
    RunOptions options;
    options.environment = {"TEXTREC_TEST_FAULT=sync:1:" + std::to_string(flush_failure)};
    const Outcome outcome = run(Answers{}.text(), options);
    EXPECT_EQ(outcome.out, dialogue);
    EXPECT_EQ(outcome.err,
              "textrec: " + textrecord::system_platform().process.error_text(flush_failure) +
                  "\r\n" + diagnostic(38, "error during write", 12, path("oneline.dat")));
    EXPECT_EQ(outcome.status, 38);
}

// Windows: the interrupt is a console event, not a signal, and the prompt
// is found through /proc.
#ifndef _WIN32
// Whether the process is waiting in a read of its standard input.
bool reading_console(int pid) {
    const std::string call = read_file("/proc/" + std::to_string(pid) + "/syscall");
    return call.rfind(std::to_string(SYS_read) + " 0x0 ", 0) == 0;
}

TEST_F(CellSeries, InterruptAtAPrompt) {
    RunOptions options;
    options.while_running = [](int pid) {
        for (int tries = 0; tries < 500 && !reading_console(pid); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGINT);
    };
    const Outcome outcome = run("", options);
    EXPECT_EQ(outcome.out, dialogue_through("(e.g., selhts.out)"));
    EXPECT_EQ(outcome.err, "textrec: error (200): program aborting due to control-C event\r\n");
    // The interrupt key ends a run as a failure, as shells report it.
    EXPECT_EQ(outcome.status, 130);
    EXPECT_FALSE(oneline_exists());
}

// A shell closes the input of an interrupted pipeline: the end of input
// that follows the interrupt key must not win while the event, already
// taken, is on its way to the run's answer. The test build holds the
// event thread right after the taking until the input has ended.
TEST_F(CellSeries, InterruptWinsOverTheEndOfInputItBrings) {
    program_ = test_support::cellseries_faults_path;
    const std::filesystem::path marker = dir_ / test_support::paused_marker;
    RunOptions options;
    options.environment = {"TEXTREC_TEST_FAULT=event:1:pause"};
    options.while_running_ending_input = [&](int pid, const std::function<void()>& end_input) {
        for (int tries = 0; tries < 500 && !reading_console(pid); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGINT);
        for (int tries = 0; tries < 500 && !std::filesystem::exists(marker); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        end_input();
        // The read comes back with the end of the input meanwhile.
        for (int tries = 0; tries < 50 && reading_console(pid); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::filesystem::remove(marker);
    };
    options.time_limit = std::chrono::seconds(20);
    const Outcome outcome = run("", options);
    EXPECT_EQ(outcome.out, dialogue_through("(e.g., selhts.out)"));
    EXPECT_EQ(outcome.err, "textrec: error (200): program aborting due to control-C event\r\n");
    EXPECT_EQ(outcome.status, 130);
    EXPECT_FALSE(oneline_exists());
}
#endif

// The help, byte for byte; on Windows it names the text manual beside the
// program, which has no man.
const std::string cellseries_help =
    "Usage: cellseries [< answers]\n"
    "Asks for a selected-heights file of the VORLUND wave model, the year to\n"
    "write, the grid orientation, one grid cell and a window of time stamps, then\n"
    "appends that cell's wave heights, periods and directions inside the window\n"
    "to oneline.dat in the current directory, one line per time step. The answers\n"
    "are read from standard input, one a line, so a file or a script can give\n"
    "them.\n"
    "\n"
    "A run reads at most the first 10,000 records of the file, and says so on\n"
    "standard error when more were left unread. For every record of a longer\n"
    "file, and for every cell in one pass, use cellsplit (cellsplit --help).\n"
    "\n"
    "Options, each only as the sole argument (any other arguments are refused\n"
    "with status 2, no prompt shown, oneline.dat untouched):\n"
    "  --help, -h, /?   show this text and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when the run ended normally, also when no record matched;\n"
#ifdef _WIN32
    "2 arguments refused; otherwise 3221225472 plus the number of the diagnostic\n"
    "that ended the run. See cellseries.txt, the manual, beside cellseries.exe.\n";
#else
    "2 arguments refused; otherwise the number of the diagnostic that ended the\n"
    "run. See cellseries(1).\n";
#endif

// Help is answered before any unit is touched: no prompt is shown, no
// answer is read and no oneline.dat is created, even with the answers
// waiting on standard input.
TEST_F(CellSeries, HelpAndVersionOpenNoFile) {
    give_records(example_record);
    const Outcome help = run(Answers{}.text(), {.arguments = {"--help"}});
    EXPECT_EQ(help.out, cellseries_help);
    const std::string version = "cellseries " + std::string(textrecord::version) + "\n";
    EXPECT_EQ(version, "cellseries " TEXTRECORD_PROJECT_VERSION "\n");
    const struct {
        const char* argument;
        const std::string& answer;
    } cases[] = {{"--help", help.out}, {"-h", help.out}, {"/?", help.out}, {"--version", version}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const Outcome outcome = run(Answers{}.text(), {.arguments = {c.argument}});
        EXPECT_EQ(outcome.out, c.answer);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_FALSE(oneline_exists());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// Every other argument list is refused before any unit is touched, the
// first argument that cannot stand there named: no prompt is shown and no
// oneline.dat is created, even with the answers waiting on standard input.
TEST_F(CellSeries, OtherArgumentsAreRefused) {
    give_records(example_record);
    const struct {
        std::vector<std::string> arguments;
        const char* named;  // the argument the refusal names
    } cases[] = {
        {{"--hlep"}, "--hlep"},
        {{"-V"}, "-V"},
        {{"-?"}, "-?"},
        {{"/h"}, "/h"},
        {{"--Help"}, "--Help"},
        {{"--version="}, "--version="},
        {{"selhts.out"}, "selhts.out"},
        {{""}, ""},
        {{"a", "b"}, "a"},
        {{"selhts.out", "--version"}, "selhts.out"},
        // Help or the version is answered only alone: what follows it is
        // the argument that does not belong.
        {{"--help", "--version"}, "--version"},
        {{"/?", ""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Outcome outcome = run(Answers{}.text(), {.arguments = c.arguments});
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "cellseries: unexpected argument \"" + std::string(c.named) +
                                   "\"; cellseries takes no arguments (see cellseries --help)\r\n");
        EXPECT_EQ(outcome.status, 2);
        EXPECT_FALSE(oneline_exists());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

}  // namespace
