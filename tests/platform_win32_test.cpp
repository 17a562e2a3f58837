// What only Windows shows: the whole 32-bit exit status, the names the
// system rejects, full names with drive and backslashes, and the sharing
// rule enforced by the system against any program that holds a file.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/test_support.hpp"
#include "textrecord/platform.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::string example_records = read_file(fs::path(TEXTRECORD_EXAMPLES_DIR) / "selhts.out");

std::string answers(const std::string& file_name) {
    return file_name + "\n10\n248\n2 2\n0 99999999\n";
}

std::string diagnostic(int number, std::string_view text, int unit, const std::string& file) {
    return "textrec: severe (" + std::to_string(number) + "): " + std::string(text) + ", unit " +
           std::to_string(unit) + ", file " + file + "\r\n";
}

Outcome cellseries(const TempDir& dir, const std::string& input) {
    return test_support::run(test_support::cellseries_path,
                             {.directory = dir.path(), .input = input});
}

TEST(Win32Platform, ExitStatusIsReadInFull) {
    TempDir dir;
    const Outcome missing = cellseries(dir, answers("missing.out"));
    EXPECT_EQ(missing.exit_code, 3221225501u);  // 3221225472 + 29
    EXPECT_EQ(missing.err, diagnostic(29, "file not found", 10, (dir / "missing.out").string()));

    write_file(dir / "selhts.out", example_records);
    const Outcome done = cellseries(dir, answers("selhts.out"));
    EXPECT_EQ(done.exit_code, 0u);

    // flipstd's refusal is a status of its own, not a diagnostic's.
    write_file(dir / "std.dat", "1 0 1 12 2 0 0 1 0 0 0.1 0.25 0.05 0.5 1\n");
    const Outcome refused =
        test_support::run(test_support::flipstd_path, {.directory = dir.path()});
    EXPECT_EQ(refused.exit_code, 65u);
}

// Names whose characters the system refuses: diagnostic 43 and no file.
TEST(Win32Platform, NamesTheSystemRejects) {
    for (const std::string name : {"sel<hts.out", "sel>hts.out", "sel|hts.out", "sel\x1ahts.out",
                                   "sel*hts.out", "sel?hts.out"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const Outcome outcome = cellseries(dir, answers(name));
        EXPECT_EQ(outcome.err, diagnostic(43, "file name specification error", 10,
                                          dir.path().string() + "\\" + name));
        EXPECT_EQ(outcome.exit_code, 3221225472u + 43);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
    }
}

// A name is shown made whole as the system makes it: the drive, the
// directories with backslashes, "." and ".." folded, forward slashes too.
TEST(Win32Platform, FullNamesInDiagnostics) {
    TempDir dir;
    fs::create_directory(dir / "runs");
    const std::string shown = (dir / "missing.out").string();
    ASSERT_TRUE(shown.size() > 2 && shown[1] == ':') << shown;
    const std::string names[] = {"missing.out", "runs\\..\\missing.out", "runs/../missing.out",
                                 ".\\missing.out", shown};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Outcome outcome = cellseries(dir, answers(name));
        EXPECT_EQ(outcome.err, diagnostic(29, "file not found", 10, shown));
    }
}

// Another program that holds oneline.dat for writing, whichever program it
// is, keeps cellseries out: refused with 30 after the system's own line,
// the file untouched.
TEST(Win32Platform, SharingRuleHoldsAgainstAnyProgram) {
    TempDir dir;
    write_file(dir / "selhts.out", example_records);
    write_file(dir / "oneline.dat", "kept\r\n");
    HANDLE held = CreateFileW((dir / "oneline.dat").wstring().c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Outcome outcome = cellseries(dir, answers("selhts.out"));
    CloseHandle(held);
    EXPECT_EQ(outcome.err,
              "textrec: " + textrecord::system_platform().error_text(ERROR_SHARING_VIOLATION) +
                  "\r\n" + diagnostic(30, "open failure", 12, (dir / "oneline.dat").string()));
    EXPECT_EQ(outcome.exit_code, 3221225472u + 30);
    EXPECT_EQ(read_file(dir / "oneline.dat"), "kept\r\n");
}

// While a run holds std.dat, another program may read it but not write it;
// the rewrite still puts the new std.dat in place.
TEST(Win32Platform, ConnectedFileMayBeReadNotWritten) {
    TempDir dir;
    const std::string file = (dir / "std.dat").string();
    write_file(file, "old\r\n");
    const Outcome outcome = test_support::run_in_child([&] {
        textrecord::Platform& system = textrecord::system_platform();
        const textrecord::IoResult connected = system.open(file, {.write = true});
        if (connected.error != 0) ExitProcess(1);
        const std::wstring name = fs::path(file).wstring();
        HANDLE reader = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE writer = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD refusal = GetLastError();
        if (reader == INVALID_HANDLE_VALUE) ExitProcess(2);
        if (writer != INVALID_HANDLE_VALUE || refusal != ERROR_SHARING_VIOLATION) ExitProcess(3);
        CloseHandle(reader);
        ExitProcess(0);
    });
    EXPECT_EQ(outcome.exit_code, 0u);
}

}  // namespace
