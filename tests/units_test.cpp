// Units: connecting files by name and by default, the statuses of a
// connection, line delivery and the diagnostics of their failures.
#include "textrecord/units.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>
#include <vector>

#include "support/fault_platform.hpp"
#include "support/test_support.hpp"
#include "textrecord/detail/unit_table.hpp"
#include "textrecord/free_read.hpp"
#include "textrecord/list_write.hpp"

namespace {

using namespace textrecord;
using test_support::Call;
using test_support::FaultPlatform;
using test_support::Outcome;
using test_support::read_file;
using test_support::run_in_child;
using test_support::TempDir;
using test_support::write_file;

// The system's own codes for a full disk and a failed read, and the line
// the library prints for each: the system's text after "textrec: ".
#ifdef _WIN32
constexpr int no_space = ERROR_DISK_FULL;
constexpr int read_failure = ERROR_READ_FAULT;
// The text comes from the platform at run time, so the expectation follows whatever wording this
// system uses for the code.
const std::string no_space_line =
    "textrec: " + system_platform().process.error_text(no_space) + "\r\n";
const std::string read_failure_line =
    "textrec: " + system_platform().process.error_text(read_failure) + "\r\n";
#else
constexpr int no_space = ENOSPC;
constexpr int read_failure = EIO;
// These literals are glibc's wording; a C library that words an error differently would need its
// own text here.
const std::string no_space_line = "textrec: No space left on device\r\n";
const std::string read_failure_line = "textrec: Input/output error\r\n";
#endif

// All lines of a file as the library delivers them to a read request,
// the unit connected in `profile` and read in `reading` (the same when
// null).
std::vector<std::string> delivered_lines(const std::string& path, const Profile& profile,
                                         const Profile* reading = nullptr) {
    const test_support::ScopedProfile profile_in_use(profile);
    EXPECT_EQ(connect_unit(30, path, {.status = "old"}), 0);
    if (reading != nullptr) use_profile(*reading);
    int status = 0;
    detail::Unit* unit = detail::take_unit(30, detail::Use::read, false, status);
    std::vector<std::string> lines;
    for (;;) {
        detail::Line line = unit->lines.next_line(&unit->input);
        if (line.kind != detail::Line::Kind::line) break;
        lines.emplace_back(line.text);
    }
    disconnect_unit(30);
    return lines;
}

using Lines = std::vector<std::string>;

// Both profiles read the same bytes. The expectations differ only where the last line lacks its
// line feed: flipstd's profile holds that line back, cellseries' delivers it.
TEST(Units, LineDeliveryInBothProfiles) {
    struct Case {
        std::string bytes;
        Lines flipstd;
        Lines cellseries;
    };
    // Only a line consisting of exactly one char 26 ends the file, with or without a line feed
    // after it; two of them in a line are ordinary text and are delivered.
    const Case cases[] = {
        {"a\r\nb\n", {"a", "b"}, {"a", "b"}},
        {"a\rb\n", {"a\rb"}, {"a\rb"}},  // a lone carriage return is an ordinary character
        {"a\r\r\n", {"a\r"}, {"a\r"}},   // only the one before the line feed goes
        {"a\n\x1a\nb\n", {"a"}, {"a"}},  // a line of char 26 ends the file
        {"a\n\x1a", {"a"}, {"a"}},
        {"a\n\x1a\x1a\n", {"a", "\x1a\x1a"}, {"a", "\x1a\x1a"}},
        {"a\nlast", {"a"}, {"a", "last"}},  // the last line without terminator
        {"a\nlast\r", {"a"}, {"a", "last\r"}},
        {"\n\n  \n", {"", "", "  "}, {"", "", "  "}},
        {"", {}, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // PrintToString escapes control characters, so a failing case shows its carriage returns
        // and char 26 readably.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        write_file(dir / "in.txt", c.bytes);
        EXPECT_EQ(delivered_lines((dir / "in.txt").string(), flipstd_profile), c.flipstd);
        EXPECT_EQ(delivered_lines((dir / "in.txt").string(), cellseries_profile), c.cellseries);
    }
}

// What becomes of a last line without a line feed is the profile's when
// the unit was connected, whatever profile its reads are made in.
TEST(Units, TheConnectionSettlesTheLastLineWithoutALineFeed) {
    TempDir dir;
    write_file(dir / "in.txt", "a\nlast");
    const std::string path = (dir / "in.txt").string();
    EXPECT_EQ(delivered_lines(path, flipstd_profile, &cellseries_profile), Lines{"a"});
    EXPECT_EQ(delivered_lines(path, cellseries_profile, &flipstd_profile), (Lines{"a", "last"}));
}

TEST(Units, LongLinesAcrossManyBlocks) {
    TempDir dir;
    std::string long_line(3'000'000, 'x');
    // One odd character far inside the line reveals a block delivered twice, dropped or out of
    // order, which a run of equal characters could hide behind a correct length.
    long_line[1'234'567] = 'y';
    write_file(dir / "in.txt", "short\n" + long_line + "\r\nend\n");
    Lines lines = delivered_lines((dir / "in.txt").string(), flipstd_profile);
    // Fatal, because the checks below index three elements.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "short");
    EXPECT_EQ(lines[1], long_line);
    EXPECT_EQ(lines[2], "end");
}

// After the first record is read in free form, whether a further line
// holds a value: what tells a reader stopped by a limit from one at the
// end of its data.
TEST(Units, AnotherRecordAfterTheOnesRead) {
    struct Case {
        const char* what;
        std::string bytes;
        bool another;  // in both profiles
    };
    // Each case reads one value, so the first line is used up even if it holds more: the 2 and 3
    // of "1 2 3" do not count. A line that starts with a slash is passed over and the search goes
    // on, but a value behind a slash on the same line is not seen. Blanks, tabs, commas and a null
    // repeat such as 3* hold no value.
    const Case cases[] = {
        {"a further record", "1\n2\n", true},
        {"only the first", "1\n", false},
        {"blank lines, tabs and commas after it", "1\n\n  \r\n\t\n , ,\n", false},
        {"a null repeat alone", "1\n3*\n", false},
        {"the rest of the first record's line", "1 2 3\n", false},
        {"a slash line, then a value", "1\n/\n2\n", true},
        {"a slash before a value on its line", "1\n / 2\n", false},
        {"a line of char 26 ends the file", "1\n\x1a\n2\n", false},
        // Held back by flipstd's profile, delivered by cellseries': a value
        // that was never read either way.
        {"a last line without its end", "1\n2", true},
        {"a blank last line without its end", "1\n  ", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "in.txt", c.bytes);
        // The expected answer is the same under both profiles, even for the unterminated last
        // line, which they deliver differently.
        for (const Profile* profile : {&flipstd_profile, &cellseries_profile}) {
            const test_support::ScopedProfile profile_in_use(*profile);
            ASSERT_EQ(connect_unit(30, (dir / "in.txt").string(), {.status = "old"}), 0);
            std::int32_t first = 0;
            ASSERT_EQ(begin_free_read(30), 0);
            ASSERT_EQ(free_read_item(first), 0);
            // The free read is finished before the question is put, so the answer concerns the
            // lines after the record just read.
            end_free_read();
            EXPECT_EQ(first, 1);
            EXPECT_EQ(holds_another_record(30), c.another);
            disconnect_unit(30);
        }
    }
    // The loop left unit 30 disconnected. The query must answer false for it, without connecting a
    // default file or ending the run.
    EXPECT_FALSE(holds_another_record(30)) << "a unit no longer connected";
}

// Writes `lines` as one list-style line each to a fresh file unit.
std::string written_through(int unit_number, const std::string& path, const Lines& lines) {
    for (const auto& text : lines) {
        begin_list_write(unit_number);
        list_write_item(text);
        end_list_write();
    }
    // The file is read while the unit is still connected, so the result shows what has reached the
    // disk by the end of the last write. For a replacement that is still the old content.
    return read_file(path);
}

// The steps run in sequence on one file, and each expectation builds on the content left by the
// step before, so their order matters.
TEST(Units, ConnectionStatuses) {
    TempDir dir;
    const std::string file = (dir / "data.txt").string();

    // unknown: creates a missing file, keeps an existing one.
    EXPECT_EQ(connect_unit(31, file, {.status = "unknown"}), 0);
    // A list-style line starts with a blank and ends with carriage return and line feed, hence "
    // one\r\n" for "one".
    EXPECT_EQ(written_through(31, file, {"one"}), " one\r\n");
    disconnect_unit(31);
    // Keywords are accepted in capitals and with trailing blanks. Nothing is written here, so the
    // content must survive a plain connect and disconnect.
    EXPECT_EQ(connect_unit(31, file, {.status = "UNKNOWN  "}), 0);
    disconnect_unit(31);
    EXPECT_EQ(read_file(file), " one\r\n");

    // append: lines go after the existing content, no terminator added between.
    write_file(file, "no end");
    EXPECT_EQ(connect_unit(31, file, {.status = "unknown", .access = "append"}), 0);
    // The blank between "end" and "two" is the leading blank of the list-style line, not a
    // separator added by the append.
    EXPECT_EQ(written_through(31, file, {"two"}), "no end two\r\n");
    disconnect_unit(31);

    // replace: the old content stays on disk until the unit is closed.
    EXPECT_EQ(connect_unit(31, file, {.status = "replace"}), 0);
    // The new line is already written, yet the path still shows the old content; the check after
    // the disconnection finds the new line alone.
    EXPECT_EQ(written_through(31, file, {"new"}), "no end two\r\n");
    disconnect_unit(31);
    EXPECT_EQ(read_file(file), " new\r\n");

    // old and new.
    EXPECT_EQ(
        connect_unit(31, (dir / "missing").string(), {.status = "old", .status_variable = true}),
        29);
    // With status_variable set, the refusal comes back as a return value. Without it the same kind
    // of refusal ends the process, which is why the tests that leave it out run in a child.
    EXPECT_EQ(connect_unit(31, file, {.status = "new", .status_variable = true}), 10);
    EXPECT_EQ(connect_unit(31, (dir / "fresh").string(), {.status = "new"}), 0);
    disconnect_unit(31);
    // Connecting alone creates the file; it exists, empty, though no line was written.
    EXPECT_EQ(read_file(dir / "fresh"), "");

    // scratch: a file of its own, gone after the disconnection.
    EXPECT_EQ(connect_unit(31, "", {.status = "scratch"}), 0);
    disconnect_unit(31);
    disconnect_unit(31);  // not connected: nothing happens
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    // The two entries are data.txt and fresh. The refused "missing" was not created, and neither
    // the replacement nor the scratch unit left a file here.
    EXPECT_EQ(entries, 2u);
}

TEST(Units, ConnectionRefusals) {
    TempDir dir;
    struct Case {
        std::string name;
        Connection options;
        int number;
    };
    const std::string file = (dir / "f").string();
    write_file(file, "x\n");
    // A bad keyword gives 45 whichever option holds it, and direct access is refused the same way.
    // A name of blanks gives 43. Status "unknown" creates a missing file but not a missing
    // directory, so a path through "no", or through the plain file "f", gives 29.
    const Case cases[] = {
        {file, {.status = "sometimes"}, 45},
        {file, {.access = "backwards"}, 45},
        {file, {.blank = "maybe"}, 45},
        {file, {.access = "direct"}, 45},
        {"    ", {}, 43},
        {dir.path().string(), {}, 9},  // a directory is no file
        {(dir / "no" / "such").string(), {.status = "unknown"}, 29},
        {(dir / "f" / "x").string(), {.status = "unknown"}, 29},
    };
    // Taken by value, because the options are changed for each case.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // Makes every refusal return its number, so the whole table can run in the parent. A
        // refused unit stays unconnected, which lets all cases use number 32.
        c.options.status_variable = true;
        EXPECT_EQ(connect_unit(32, c.name, c.options), c.number);
    }
}

TEST(Units, NamesAreTrimmedAndResolved) {
    TempDir dir;
    write_file(dir / "f.txt", "x\n");
    // The directory has to exist, since a POSIX system looks up "sub" before it follows the ".."
    // behind it.
    std::filesystem::create_directory(dir / "sub");
    // Two leading blanks, forty trailing ones and the parts "..", "." are all expected to vanish,
    // leaving the plain path of f.txt.
    std::string name = "  " + (dir / "sub" / ".." / "." / "f.txt").string() + std::string(40, ' ');
    EXPECT_EQ(connect_unit(33, name, {.status = "old"}), 0);
    int status = 0;
    detail::Unit* unit = detail::take_unit(33, detail::Use::read, false, status);
    EXPECT_EQ(detail::unit_file_name(*unit), (dir / "f.txt").string());
    disconnect_unit(33);
}

TEST(Units, ConnectedFileRefusesAnotherWriter) {
    TempDir dir;
    const std::string file = (dir / "shared.dat").string();
    ASSERT_EQ(connect_unit(34, file, {.status = "unknown", .access = "append"}), 0);
    // The refusal applies between two units of the same process. It lasts only as long as unit 34
    // holds the file: the same connection succeeds once that unit is disconnected.
    EXPECT_EQ(connect_unit(35, file, {.status = "unknown", .status_variable = true}), 30);
    disconnect_unit(34);
    EXPECT_EQ(connect_unit(35, file, {.status = "unknown"}), 0);
    disconnect_unit(35);
}

// Runs `body` in a child with the fault platform failing one call.
Outcome with_fault(Call call, int nth, int error, const std::function<void(FaultPlatform&)>& body) {
    return run_in_child([&] {
        // Static storage keeps the fault platform alive after the body returns, when closing the
        // units at exit may still call through it.
        static FaultPlatform faults(system_platform());
        set_platform(faults.as_platform());
        // Set before the body runs, so calls made by the body are the ones counted towards nth;
        // the first call is number 1.
        faults.fail(call, nth, error);
        body(faults);
    });
}

TEST(Units, OpenRefusalsMapToDiagnostics) {
    TempDir dir;
    const std::string file = (dir / "data.txt").string();
    write_file(file, "x\n");
    struct Case {
        int error;
        std::string lines;
        int status;
    };
    const std::string open_failure =
        "textrec: severe (30): open failure, unit 12, file " + file + "\r\n";
#ifdef _WIN32
    auto with_text = [](int error) {
        return "textrec: " + system_platform().process.error_text(error) + "\r\n";
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND,
         "textrec: severe (29): file not found, unit 12, file " + file + "\r\n", 29},
        {ERROR_PATH_NOT_FOUND,
         "textrec: severe (29): file not found, unit 12, file " + file + "\r\n", 29},
        {ERROR_INVALID_DRIVE,
         "textrec: severe (42): no such device, unit 12, file " + file + "\r\n", 42},
        {ERROR_NOT_READY, "textrec: severe (42): no such device, unit 12, file " + file + "\r\n",
         42},
        {ERROR_INVALID_NAME,
         "textrec: severe (43): file name specification error, unit 12, file " + file + "\r\n", 43},
        {ERROR_FILENAME_EXCED_RANGE,
         "textrec: severe (43): file name specification error, unit 12, file " + file + "\r\n", 43},
        {ERROR_TOO_MANY_OPEN_FILES, open_failure, 30},
        {ERROR_SHARING_VIOLATION, with_text(ERROR_SHARING_VIOLATION) + open_failure, 30},
        {ERROR_LOCK_VIOLATION, with_text(ERROR_LOCK_VIOLATION) + open_failure, 30},
    };
#else
    const Case cases[] = {
        {ENOENT, "textrec: severe (29): file not found, unit 12, file " + file + "\r\n", 29},
        {ENODEV, "textrec: severe (42): no such device, unit 12, file " + file + "\r\n", 42},
        {ENAMETOOLONG,
         "textrec: severe (43): file name specification error, unit 12, file " + file + "\r\n", 43},
        {EMFILE, "textrec: severe (30): open failure, unit 12, file " + file + "\r\n", 30},
        {EBUSY,
         "textrec: Device or resource busy\r\n"
         "textrec: severe (30): open failure, unit 12, file " +
             file + "\r\n",
         30},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Outcome outcome = with_fault(Call::open, 1, c.error, [&](FaultPlatform&) {
            (void)connect_unit(12, file, {.status = "old"});
        });
        EXPECT_EQ(outcome.err, c.lines);
        EXPECT_EQ(outcome.status, c.status);
    }
}

// A file that another program makes between the run's open, which found
// nothing, and its own making is a file that exists: a replacement of it
// is whole, never the new lines over the start of its old ones.
TEST(Units, FileMadeMeanwhileIsReplacedWhole) {
    TempDir dir;
    const std::string file = (dir / "std.dat").string();
    write_file(file, "a longer line made by another program\r\n");
#ifdef _WIN32
    constexpr int not_found = ERROR_FILE_NOT_FOUND;
#else
    constexpr int not_found = ENOENT;
#endif
    Outcome outcome = with_fault(Call::open, 1, not_found, [&](FaultPlatform&) {
        (void)connect_unit(20, file, {.status = "replace"});
        begin_list_write(20);
        list_write_item("new");
        end_list_write();
        stop_run();
    });
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(file), " new\r\n");
}

// Windows: no users to drop rights to, and Wine, run as root, writes a
// read-only file.
#ifndef _WIN32
TEST(Units, WriteProtectedFileFallsBackToReading) {
    TempDir dir;
    const std::string file = (dir / "data.txt").string();
    write_file(file, "kept\n");
    // Refused for rights in both attempts, seen by a user without rights.
    const std::string locked = (dir / "locked.txt").string();
    write_file(locked, "x\n");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    Outcome refused = run_in_child([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(98);
        (void)connect_unit(2, locked, {.status = "unknown"});
    });
    EXPECT_EQ(refused.err, "textrec: severe (9): permission to access file denied, unit 2, file " +
                               locked + "\r\n");
    EXPECT_EQ(refused.status, 9);
    Outcome readonly_write = with_fault(Call::open, 1, EACCES, [&](FaultPlatform&) {
        (void)connect_unit(12, file, {.status = "unknown", .access = "append"});
        begin_list_write(12);
        list_write_item("lost");
        end_list_write();
    });
    EXPECT_EQ(readonly_write.err,
              "textrec: severe (47): write to READONLY file, unit 12, file " + file + "\r\n");
    EXPECT_EQ(readonly_write.status, 47);
    Outcome readonly_replace = with_fault(Call::open, 1, EROFS, [&](FaultPlatform&) {
        (void)connect_unit(20, file, {.status = "replace"});
    });
    // The line says why the file could only be read.
    EXPECT_EQ(readonly_replace.err,
              "textrec: Read-only file system\r\n"
              "textrec: severe (38): error during write, unit 20, file " +
                  file + "\r\n");
    EXPECT_EQ(readonly_replace.status, 38);
    EXPECT_EQ(read_file(file), "kept\n");
}

// A device that another program puts under the name after the run looked
// it up, and before the open: it is read and nothing else, and refused
// where the connection would replace it with a file.
TEST(Units, DeviceFoundOnlyAtTheOpenIsOnlyRead) {
    struct Case {
        const char* status;
        std::string err;
        int status_code;
    };
    TempDir dir;
    const std::string link = (dir / "data.txt").string();
    const Case cases[] = {
        {"unknown", "textrec: severe (47): write to READONLY file, unit 12, file " + link + "\r\n",
         47},
        {"replace",
         "textrec: not a regular file\r\n"
         "textrec: severe (38): error during write, unit 12, file " +
             link + "\r\n",
         38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        write_file(dir / "plain.txt", "kept\n");
        std::filesystem::remove(link);
        std::filesystem::create_symlink("plain.txt", link);
        Outcome outcome = run_in_child([&] {
            static FaultPlatform faults(system_platform());
            set_platform(faults.as_platform());
            faults.relink_at(Call::open, 1, link, "/dev/null");
            (void)connect_unit(12, link, {.status = c.status});
            begin_list_write(12);
            list_write_item("lost");
            end_list_write();
        });
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.status, c.status_code);
        EXPECT_EQ(std::filesystem::read_symlink(link), "/dev/null");
        EXPECT_EQ(read_file(dir / "plain.txt"), "kept\n");
    }
}
#endif

TEST(Units, RefusedWriteTakesBackThePartialLine) {
    TempDir dir;
    const std::string file = (dir / "oneline.dat").string();
    write_file(file, "old\r\n");
    Outcome outcome = run_in_child([&] {
        static FaultPlatform faults(system_platform());
        set_platform(faults.as_platform());
        (void)connect_unit(12, file, {.status = "unknown", .access = "append"});
        begin_list_write(12);
        list_write_item("first");
        end_list_write();
        faults.short_write(faults.count(Call::write) + 1, 3, no_space);
        begin_list_write(12);
        list_write_item("second");
        end_list_write();
    });
    EXPECT_EQ(
        outcome.err,
        no_space_line + "textrec: severe (38): error during write, unit 12, file " + file + "\r\n");
    EXPECT_EQ(outcome.status, 38);
    EXPECT_EQ(read_file(file), "old\r\n first\r\n");
}

TEST(Units, RefusedReadIsDiagnosedWithThePlatformText) {
    TempDir dir;
    const std::string file = (dir / "selhts.out").string();
    write_file(file, "10010203 12 34 1.37 8.5 45.0\n");
    Outcome outcome = with_fault(Call::read, 1, read_failure, [&](FaultPlatform&) {
        (void)connect_unit(10, file, {.status = "old"});
        std::int32_t stamp = 0;
        (void)begin_free_read(10, {.end_of_file_branch = true});
        (void)free_read_item(stamp);
    });
    EXPECT_EQ(outcome.err, read_failure_line +
                               "textrec: severe (39): error during read, unit 10, file " + file +
                               "\r\n");
    EXPECT_EQ(outcome.status, 39);
}

TEST(Units, SevereDiagnosticAbandonsAReplacement) {
    TempDir dir;
    const std::string file = (dir / "std.dat").string();
    write_file(file, "old\r\n");
    Outcome outcome = run_in_child([&] {
        (void)connect_unit(20, file, {.status = "replace"});
        begin_list_write(20);
        list_write_item("half");
        end_list_write();
        issue_diagnostic(39, Severity::severe, 20, file);
    });
    EXPECT_EQ(outcome.status, 39);
    EXPECT_EQ(read_file(file), "old\r\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "the temporary file is removed";
}

TEST(Units, DiagnosticLinesAndEndings) {
    struct Case {
        Severity severity;
        int number;
        std::string line;
        int status;
    };
    // Only the severe case ends the child with its number; after the others the child goes on and
    // exits with 0. Unit and file are appended for numbers 24 and 29 but not for 41 and 200,
    // though all four calls pass them.
    const Case cases[] = {
        {Severity::severe, 24,
         "textrec: severe (24): end-of-file during read, unit -4, file CONIN$\r\n", 24},
        {Severity::error, 200, "textrec: error (200): program aborting due to control-C event\r\n",
         0},
        {Severity::warning, 41, "textrec: warning (41): insufficient virtual memory\r\n", 0},
        {Severity::info, 29, "textrec: info (29): file not found, unit -4, file CONIN$\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Outcome outcome = run_in_child([&] {
            // For number 200 the last argument is not a file: it is the event name placed inside
            // the message, giving "due to control-C event".
            issue_diagnostic(c.number, c.severity, -4, c.number == 200 ? "control-C" : "CONIN$");
        });
        EXPECT_EQ(outcome.err, c.line);
        EXPECT_EQ(outcome.status, c.status);
    }
}

// The check that the text table's rows must pass, so that every diagnostic
// line can be made and every severe exit status read back: each fault of a
// row is refused (the library's own table passes it when it compiles).
TEST(Diagnostics, TextTableCheckRefusesFaultyRows) {
    using Rows = std::vector<DiagnosticText>;
    const auto numbered = [](int number) { return static_cast<Diagnostic>(number); };
    struct Case {
        const char* fault;
        Rows rows;
        bool sound;
    };
    const Case cases[] = {
        {"sound rows",
         {{Diagnostic::end_of_file, "end, unit %d, file %s"},
          {Diagnostic::file_not_found, "unit %d"},
          {Diagnostic::console_event, "due to %s event"},
          {numbered(0xffff), "no placeholder"}},
         true},
        {"numbers out of order",
         {{Diagnostic::file_not_found, "unit %d"}, {Diagnostic::end_of_file, "unit %d"}},
         false},
        {"a number twice",
         {{Diagnostic::syntax, "unit %d"}, {Diagnostic::syntax, "unit %d"}},
         false},
        {"number 0", {{numbered(0), "unit %d"}}, false},
        {"a number past 16 bits", {{numbered(0x10000), "unit %d"}}, false},
        {"an empty text", {{Diagnostic::syntax, ""}}, false},
        {"the file before the unit", {{Diagnostic::syntax, "file %s, unit %d"}}, false},
        {"the unit twice", {{Diagnostic::syntax, "unit %d, unit %d"}}, false},
        {"an unknown placeholder", {{Diagnostic::syntax, "unit %i"}}, false},
        {"a percent sign at the end", {{Diagnostic::syntax, "100%"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(detail::sound_diagnostic_texts(c.rows), c.sound);
    }
}

TEST(Units, DefaultConnections) {
    TempDir dir;
    Outcome outcome = run_in_child([&] {
        // Default files are made in the current directory, so the child moves to the temporary
        // one. The parent's own directory is unaffected.
        if (chdir(dir.path().string().c_str()) != 0) _exit(99);
        // Unit 6 was never connected; its output goes to the console, which the parent captures as
        // out.
        begin_list_write(6);
        list_write_item("to the console");
        end_list_write();
        begin_list_write(17);  // a write connects dflt.17, created
        end_list_write();
        int status = 0;
        // A read does not create the default file as a write does, so this call ends the child
        // with diagnostic 29. It has to come last.
        detail::take_unit(18, detail::Use::read, false, status);  // dflt.18 must exist
    });
    EXPECT_EQ(outcome.out, " to the console\r\n");
    EXPECT_EQ(outcome.err, "textrec: severe (29): file not found, unit 18, file " +
                               (dir / "dflt.18").string() + "\r\n");
    // A list write without items still makes a line: the leading blank and the terminator.
    EXPECT_EQ(read_file(dir / "dflt.17"), " \r\n");
}

TEST(Units, StopRunClosesAndExitsZero) {
    TempDir dir;
    Outcome outcome = run_in_child([&] {
        (void)connect_unit(20, (dir / "std.dat").string(), {.status = "replace"});
        begin_list_write(20);
        list_write_item("complete");
        end_list_write();
        stop_run();
    });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(read_file(dir / "std.dat"), " complete\r\n");
}

// A program that returns from main through Run gets the status it returned,
// its units closed as at a normal end: the replaced file holds its new line.
TEST(Units, RunLetsTheStatusOfMainStand) {
    struct Case {
        std::string returned;
        int status;
    };
    const Case cases[] = {{"0", 0}, {"3", 3}, {"65", 65}, {"255", 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.returned);
        TempDir dir;
        write_file(dir / "out.dat", "old\r\n");
        const Outcome outcome = test_support::run(
            TEXTRECORD_MAIN_STATUS_PATH, {.directory = dir.path(), .arguments = {c.returned}});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(read_file(dir / "out.dat"), " replaced\r\n");
    }
}

// Windows: console events are not signals; Wine delivers none to a
// process without a console.
#ifndef _WIN32
TEST(Units, InterruptWhileReadingTheConsole) {
    struct Case {
        int signal;
        const Profile* profile;
        std::string line;  // empty: no diagnostic
        int status;        // -1: ended by the signal itself
    };
    const Case cases[] = {
        {SIGINT, &cellseries_profile, "program aborting due to control-C event", 130},
        {SIGQUIT, &cellseries_profile, "program aborting due to control-BREAK event", 1},
        {SIGHUP, &cellseries_profile, "program aborting due to window-CLOSE event", 2},
        {SIGHUP, &flipstd_profile, "program aborting due to menu-CLOSE event", 2},
        {SIGTERM, &flipstd_profile, "program aborting due to unknown event", 6},
        // cellseries leaves the system's end to the system, its units closed.
        {SIGTERM, &cellseries_profile, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        const std::string file = (dir / "out.dat").string();
        write_file(file, "old\r\n");
        Outcome outcome = run_in_child(
            [&] {
                start_run(*c.profile);
                (void)connect_unit(20, file, {.status = "replace"});
                begin_list_write(20);
                list_write_item("half");
                end_list_write();
                begin_list_write(-1);
                list_write_item("waiting");
                end_list_write();
                int status = 0;
                detail::Unit* console = detail::take_unit(-4, detail::Use::read, false, status);
                write_file(dir / "ready", "");
                console->lines.next_line(&console->input);  // blocks: the parent never writes
                _exit(99);
            },
            {.while_running = [&](int pid) {
                // Wait for the prompt, so the signal meets a run blocked in its read.
                for (int k = 0; k < 5000 && !std::filesystem::exists(dir / "ready"); ++k) {
                    usleep(1000);
                }
                usleep(20'000);
                kill(pid, c.signal);
            }});
        EXPECT_EQ(outcome.err, c.line.empty() ? "" : "textrec: error (200): " + c.line + "\r\n");
        EXPECT_EQ(outcome.out, " waiting\r\n");
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.signal, c.status == -1 ? c.signal : 0);
        EXPECT_EQ(read_file(file), "old\r\n") << "an interrupted rewrite keeps the old file";
    }
}
#endif

}  // namespace
