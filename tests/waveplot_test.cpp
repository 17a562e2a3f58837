// waveplot end to end: the real program on one-line wave files in a
// temporary directory, the exact bytes of the pictures it writes, what it
// prints and how it ends; and the parts of the picture a reader relies on
// (the rose's sectors and classes, the numbers, the text) in process.
#include "plotter/waveplot.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "plotter/picture.hpp"
#include "plotter/wave_series.hpp"
#include "support/test_support.hpp"
#include "textrecord/platform.hpp"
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

const std::filesystem::path examples = TEXTRECORD_EXAMPLES_DIR;

// Three records as cellseries writes them, the second with its height
// and direction too wide for their columns.
const std::string three_records =
    "   0 10  1  2  0   1.60   8.1   8.1   10.  99.0  999.\r\n"
    "   0 10  1  2  3 ******   8.6   8.6******  99.0  999.\r\n"
    "   0 10  1  2  6   2.17   8.3   8.3   17.  99.0  999.\r\n";

std::string with_lf_line_ends(std::string text) {
    std::erase(text, '\r');
    return text;
}

Outcome waveplot(const TempDir& dir, std::vector<std::string> arguments) {
    return test_support::run(
        test_support::waveplot_path,
        RunOptions{.directory = dir.path(), .arguments = std::move(arguments)});
}

// The points of one series of a picture: the coordinate pairs of its
// polyline.
std::size_t series_points(const std::string& picture, const std::string& id) {
    const std::string start = "<polyline id=\"" + id + "-series\"";
    const std::size_t at = picture.find(start);
    if (at == std::string::npos) return 0;
    const std::size_t open = picture.find("points=\"", at) + 8;
    const std::size_t close = picture.find('"', open);
    std::size_t commas = 0;
    for (std::size_t k = open; k < close; ++k) commas += picture[k] == ',' ? 1 : 0;
    return commas;
}

// The example's picture: cellseries on the example data with the
// example's answers, then waveplot on its oneline.dat, gives the picture
// committed beside the data, byte for byte (it is shown in the README).
TEST(Waveplot, ExamplePictureByteForByte) {
    TempDir dir;
    std::filesystem::copy_file(examples / "selhts.out", dir / "selhts.out");
    const Outcome series = test_support::run(
        test_support::cellseries_path,
        RunOptions{.directory = dir.path(), .input = read_file(examples / "cellseries.answers")});
    ASSERT_EQ(series.status, 0) << series.err;
    const Outcome drawn = waveplot(dir, {"oneline.dat"});
    EXPECT_EQ(drawn.out, "");
    EXPECT_EQ(drawn.err, "");
    EXPECT_EQ(drawn.status, 0);
    const std::string picture = read_file(dir / "oneline.dat.svg");
    EXPECT_EQ(picture, read_file(examples / "oneline.svg"))
        << "regenerate examples/oneline.svg with examples/run.sh when the picture is meant to "
           "change";
    for (const char* id : {"height", "period", "direction"}) {
        EXPECT_EQ(series_points(picture, id), 8U) << id;
    }
}

// Files from Windows and from Linux give the same picture; a line of
// blanks, and a last line without its line end, are no trouble.
TEST(Waveplot, CrLfAndLfLineEndsGiveTheSamePicture) {
    TempDir dir;
    std::filesystem::create_directory(dir / "windows");
    std::filesystem::create_directory(dir / "linux");
    write_file(dir / "windows" / "cell.dat", three_records);
    std::string lf = with_lf_line_ends(three_records);
    lf.insert(lf.find('\n') + 1, "   \n");
    lf.pop_back();
    write_file(dir / "linux" / "cell.dat", lf);
    const Outcome drawn = waveplot(dir, {"windows/cell.dat", "linux/cell.dat"});
    EXPECT_EQ(drawn.err, "");
    ASSERT_EQ(drawn.status, 0);
    EXPECT_EQ(read_file(dir / "windows" / "cell.dat.svg"),
              read_file(dir / "linux" / "cell.dat.svg"));
}

// An asterisk field is left out of its panel (and a height or direction
// out of the rose) and counted under the title; the time axis keeps every
// record.
TEST(Waveplot, AsteriskFieldsLeftOutAndCounted) {
    TempDir dir;
    write_file(dir / "stars.dat", three_records);
    const Outcome drawn = waveplot(dir, {"stars.dat"});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "");
    const std::string picture = read_file(dir / "stars.dat.svg");
    EXPECT_EQ(series_points(picture, "height"), 2U);
    EXPECT_EQ(series_points(picture, "period"), 3U);
    EXPECT_EQ(series_points(picture, "direction"), 2U);
    EXPECT_NE(picture.find(">Left out: 1 height, 1 direction written as asterisks (too wide for "
                           "their columns)</text>\r\n"),
              std::string::npos);
    EXPECT_NE(picture.find(">3 records, 10-01-02 00:00 to 10-01-02 06:00</text>\r\n"),
              std::string::npos);
    EXPECT_NE(picture.find(">share of the 2 records with height and direction</text>"),
              std::string::npos);
    // Every line of the picture ends with CR LF, as every line the tools write.
    EXPECT_EQ(picture.find('\n'), picture.find("\r\n") + 1);
    EXPECT_EQ(picture.substr(picture.size() - 8), "</svg>\r\n");
}

// A line that is not a one-line wave record ends the run: one line naming
// the file, the line and the columns, status 65, no picture, and an
// earlier picture of that name left as it was.
TEST(Waveplot, ForeignLineEndsTheRunWithoutPicture) {
    const std::string good = "   0 10  1  2  0   1.60   8.1   8.1   10.  99.0  999.\n";
    struct Case {
        std::string second_line;
        std::string said;
    };
    const Case cases[] = {
        {"   0 10  1  2  3   1.x0   8.6   8.6   20.  99.0  999.\n", "columns 18-23: \"  1.x0\""},
        {"10010203 12 34 1.37 8.5 45.0\n", "column 1: \"1\""},
        {"   0 10  1  2  3   1.95   8.6   8.6   20.  99.0\n", "columns 48-53: \"\""},
        {"   0 10  1  2  3   1.95   8.6   8.6   20.  99.0  999. extra\n",
         "columns 55-59: \"extra\""},
        {"   0 10  1  2  3   1.95   8.6   8.6   2 0  99.0  999.\n", "columns 36-41: \"   2 0\""},
        {"   0 10  1  2  3   1.95   8.6   8.6   20.  99.0  **9.\n", "columns 48-53: \"  **9.\""},
        {"   0 1x  1  2  3   1.95   8.6   8.6   20.  99.0  999.\n", "columns 6-7: \"1x\""},
        {"   0 10  1  2  3   1.95   8.6   8.6   2e.  99.0  999.\n", "columns 36-41: \"   2e.\""},
        {"\t0 10  1  2  3   1.95   8.6   8.6   20.  99.0  999.\n", "column 1: \"\t\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second_line);
        TempDir dir;
        write_file(dir / "bad.dat", good + c.second_line + good);
        write_file(dir / "bad.dat.svg", "older picture");
        const Outcome drawn = waveplot(dir, {"bad.dat"});
        EXPECT_EQ(drawn.out, "");
        EXPECT_EQ(drawn.err,
                  " waveplot: bad.dat line 2 is not a one-line wave record (" + c.said + ")\r\n");
        EXPECT_EQ(drawn.status, 65);
        EXPECT_EQ(read_file(dir / "bad.dat.svg"), "older picture");
    }
}

// The first line that is no record is named, whether its numbers or its
// columns give it away.
TEST(Waveplot, FirstForeignLineIsNamed) {
    TempDir dir;
    write_file(dir / "two.dat",
               "   0 10  1  2  0   1.60   8.1   8.1   10.  99.0  999.\n"
               "   0 10  1  2  3   1.x0   8.6   8.6   20.  99.0  999.\n"
               "selhts.out\n");
    const Outcome drawn = waveplot(dir, {"two.dat"});
    EXPECT_EQ(drawn.err,
              " waveplot: two.dat line 2 is not a one-line wave record (columns "
              "18-23: \"  1.x0\")\r\n");
    EXPECT_EQ(drawn.status, 65);
}

TEST(Waveplot, FileWithoutRecordsIsRefused) {
    TempDir dir;
    write_file(dir / "empty.dat", "");
    write_file(dir / "blank.dat", "  \r\n\r\n");
    for (const char* name : {"empty.dat", "blank.dat"}) {
        SCOPED_TRACE(name);
        const Outcome drawn = waveplot(dir, {name});
        EXPECT_EQ(drawn.err,
                  " waveplot: " + std::string(name) + " holds no one-line wave record\r\n");
        EXPECT_EQ(drawn.status, 65);
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string(name) + ".svg")));
    }
}

// Several files at once: each its picture beside it, in the order given;
// a foreign file keeps the pictures before it and stops those after it.
TEST(Waveplot, SeveralFilesAtOnce) {
    TempDir dir;
    std::filesystem::create_directory(dir / "cells");
    write_file(dir / "cells" / "first.dat", three_records);
    write_file(dir / "second.dat", with_lf_line_ends(three_records));
    write_file(dir / "foreign.dat", "selhts.out\n");
    const Outcome all = waveplot(dir, {"cells/first.dat", "second.dat"});
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.status, 0);
    const std::string first = read_file(dir / "cells" / "first.dat.svg");
    EXPECT_NE(first.find(">first.dat</text>"), std::string::npos);
    EXPECT_NE(read_file(dir / "second.dat.svg").find(">second.dat</text>"), std::string::npos);

    std::filesystem::remove(dir / "second.dat.svg");
    const Outcome stopped = waveplot(dir, {"cells/first.dat", "foreign.dat", "second.dat"});
    EXPECT_EQ(stopped.err,
              " waveplot: foreign.dat line 1 is not a one-line wave record (column 1: \"s\")\r\n");
    EXPECT_EQ(stopped.status, 65);
    EXPECT_EQ(read_file(dir / "cells" / "first.dat.svg"), first);
    EXPECT_FALSE(std::filesystem::exists(dir / "foreign.dat.svg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "second.dat.svg"));
}

TEST(Waveplot, MissingFileEndsWithItsDiagnostic) {
    TempDir dir;
    write_file(dir / "first.dat", three_records);
    const Outcome drawn = waveplot(dir, {"first.dat", "missing.dat"});
    EXPECT_NE(drawn.err.find("(29): file not found, unit 40, file "), std::string::npos)
        << drawn.err;
    EXPECT_NE(drawn.err.find("missing.dat"), std::string::npos);
    EXPECT_EQ(drawn.status, 29);
    EXPECT_TRUE(std::filesystem::exists(dir / "first.dat.svg"));
}

// A picture that cannot be written whole ends the run with the write's
// diagnostic and leaves the older picture of that name as it was, and no
// part of the new one beside it.
TEST(Waveplot, PictureThatCannotBeWrittenLeavesTheOlderOne) {
    const std::string full = std::to_string(no_space);
    const std::string faults[] = {"write:1:" + full, "write:40:short:" + full,
                                  "sync:1:" + std::to_string(flush_failure)};
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        TempDir dir;
        write_file(dir / "cell.dat", three_records);
        write_file(dir / "cell.dat.svg", "older picture");
        const Outcome drawn =
            test_support::run(test_support::waveplot_faults_path,
                              RunOptions{.directory = dir.path(),
                                         .arguments = {"cell.dat"},
                                         .environment = {"TEXTREC_TEST_FAULT=" + fault}});
        const int error = fault.starts_with("sync") ? flush_failure : no_space;
        EXPECT_EQ(drawn.err,
                  "textrec: " + textrecord::system_platform().process.error_text(error) + "\r\n" +
                      test_support::expected_diagnostic(38, "error during write", 41,
                                                        (dir / "cell.dat.svg").string()));
        EXPECT_EQ(drawn.status, 38);
        EXPECT_EQ(read_file(dir / "cell.dat.svg"), "older picture");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"cell.dat", "cell.dat.svg"}));
    }
}

// Options and files in either order; a refused list touches no file.
TEST(Waveplot, Arguments) {
    TempDir dir;
    write_file(dir / "-dash.dat", three_records);
    write_file(dir / "a.dat", three_records);
    const std::string version = std::string("waveplot ") + TEXTRECORD_PROJECT_VERSION + "\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // "usage" for the help text's first line
        std::string err;
    };
    const auto see_help = [](const std::string& why) {
        return "waveplot: " + why + " (see waveplot --help)\r\n";
    };
    const Case cases[] = {
        {{"--version"}, 0, version, ""},
        {{"a.dat", "--version"}, 0, version, ""},
        {{"--help"}, 0, "usage", ""},
        {{"a.dat", "-h"}, 0, "usage", ""},
        {{}, 2, "", see_help("no FILE to draw")},
        {{"--plot", "a.dat"}, 2, "", see_help("unknown option \"--plot\"")},
        {{"a.dat", "-o"}, 2, "", see_help("option \"-o\" needs a file name")},
        {{"a.dat", "--output="}, 2, "", see_help("--output needs a file name")},
        {{"-o", "x.svg", "--output", "y.svg", "a.dat"}, 2, "", see_help("--output given twice")},
        {{"a.dat", "-o", "x.svg", "a.dat"},
         2,
         "",
         see_help("--output names one picture, but 2 files are given")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front() + " ...");
        const Outcome outcome = waveplot(dir, c.arguments);
        if (c.out == "usage") {
            EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')),
                      "Usage: waveplot [OPTION]... FILE...");
        } else {
            EXPECT_EQ(outcome.out, c.out);
        }
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.status, c.status);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a.dat.svg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.svg"));

    const Outcome dashed = waveplot(dir, {"-o", "dash.svg", "--", "-dash.dat"});
    EXPECT_EQ(dashed.err, "");
    EXPECT_EQ(dashed.status, 0);
    EXPECT_NE(read_file(dir / "dash.svg").find(">-dash.dat</text>"), std::string::npos);
}

TEST(WavePicture, RoseSectorsAndHeightClasses) {
    const std::pair<float, std::size_t> sectors[] = {
        {0.0f, 0},  {11.24f, 0}, {11.25f, 1},  {348.75f, 0}, {348.7f, 15},
        {90.0f, 4}, {360.0f, 0}, {-90.0f, 12}, {450.0f, 4},  {180.0f, 8},
    };
    for (const auto& [direction, sector] : sectors) {
        EXPECT_EQ(waveplot::rose_sector(direction), sector) << direction;
    }
    const std::pair<float, std::size_t> classes[] = {
        {0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.99f, 2}, {2.0f, 3}, {3.99f, 4}, {4.0f, 5}, {99.99f, 5},
    };
    for (const auto& [height, expected] : classes) {
        EXPECT_EQ(waveplot::height_class(height), expected) << height;
    }
}

TEST(WavePicture, NumbersAndText) {
    EXPECT_EQ(waveplot::decimal_text(12.25, 1), "12.2");
    EXPECT_EQ(waveplot::decimal_text(12.35, 1), "12.3");  // stored a little below 12.35
    EXPECT_EQ(waveplot::decimal_text(1e30, 0), "1000000000000000019884624838656");
    EXPECT_EQ(waveplot::decimal_text(-0.04, 1), "0.0");
    EXPECT_EQ(waveplot::decimal_text(-2.5, 1), "-2.5");
    EXPECT_EQ(waveplot::decimal_text(360, 0), "360");
    EXPECT_EQ(waveplot::decimal_text(0.05, 2), "0.05");
    EXPECT_EQ(waveplot::xml_text("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
    EXPECT_EQ(waveplot::xml_text("h\xC3\xB6he \xFF\x01"), "h\xC3\xB6he ??");
    EXPECT_EQ(waveplot::xml_text("\xED\xA0\x80"), "???");
    EXPECT_EQ(waveplot::record_time({10, 1, 2, 3, {}, {}, {}}), "10-01-02 03:00");
    EXPECT_EQ(waveplot::record_time({5, 12, {}, 23, {}, {}, {}}), "5-12-** 23:00");
}

// The labels of one panel's value axis, bottom to top.
std::vector<std::string> axis_labels(const std::string& picture, const std::string& panel) {
    const std::size_t from = picture.find("<g id=\"" + panel + "-panel\">");
    const std::size_t to = picture.find("</g>", from);
    std::vector<std::string> labels;
    const std::string mark = "text-anchor=\"end\" font-size=\"12\" font-family=\"sans-serif\">";
    for (std::size_t at = picture.find(mark, from); at < to; at = picture.find(mark, at + 1)) {
        const std::size_t start = at + mark.size();
        labels.push_back(picture.substr(start, picture.find('<', start) - start));
    }
    return labels;
}

// Directions in the one-line model's convention get 0 to 360 every 90;
// values outside it widen the axis with round steps, never hundreds of
// them; a field as wide as its columns allow still gets labels.
TEST(WavePicture, ValueAxes) {
    const waveplot::WaveRecord usual{10, 1, 2, 3, 1.5f, 8.0f, 45.0f};
    waveplot::WaveRecord other = usual;
    other.direction = 9999.0f;
    waveplot::WaveRecord below = usual;
    below.direction = -999.0f;
    const std::vector<waveplot::WaveRecord> in_range{usual, usual};
    EXPECT_EQ(axis_labels(waveplot::draw_picture("a.dat", in_range), "direction"),
              (std::vector<std::string>{"0", "90", "180", "270", "360"}));
    const std::vector<waveplot::WaveRecord> outside{usual, other, below};
    EXPECT_EQ(axis_labels(waveplot::draw_picture("b.dat", outside), "direction"),
              (std::vector<std::string>{"-5000", "0", "5000", "10000"}));
    EXPECT_EQ(axis_labels(waveplot::draw_picture("c.dat", in_range), "height"),
              (std::vector<std::string>{"0.0", "0.5", "1.0", "1.5"}));
    const auto huge =
        waveplot::read_wave_line("   0 10  1  2  3   1e30   8.5   8.5  113.  99.0  999.").record;
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(huge->height, 1e28f);  // no point: the field's two implied decimals
    const std::vector<waveplot::WaveRecord> wide{usual, *huge};
    EXPECT_EQ(axis_labels(waveplot::draw_picture("d.dat", wide), "height").size(), 6U);
}

TEST(WaveSeries, LineTakenApartByItsColumns) {
    const auto record =
        waveplot::read_wave_line("   0 10  1  2  3   1.37   8.5   8.5  113.  99.0  999.").record;
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, (waveplot::WaveRecord{10, 1, 2, 3, 1.37f, 8.5f, 113.0f}));
    const auto stars =
        waveplot::read_wave_line("   0 ** -5 ** 99 ************   8.5******  99.0  999.").record;
    ASSERT_TRUE(stars.has_value());
    EXPECT_EQ(*stars, (waveplot::WaveRecord{{}, -5, {}, 99, {}, {}, {}}));
}

}  // namespace
