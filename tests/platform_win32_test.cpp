// What only Windows shows: the whole 32-bit exit status, the names the
// system rejects, full names with drive and backslashes, and the sharing
// rule enforced by the system against any program that holds a file.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/fault_platform.hpp"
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

// Names whose characters the system refuses: diagnostic 43 and no file;
// a control character is shown escaped.
TEST(Win32Platform, NamesTheSystemRejects) {
    struct Rejected {
        std::string name;
        std::string shown;
    };
    const Rejected names[] = {
        {"sel<hts.out", "sel<hts.out"}, {"sel>hts.out", "sel>hts.out"},
        {"sel|hts.out", "sel|hts.out"}, {"sel\x1ahts.out", "sel\\x1ahts.out"},
        {"sel*hts.out", "sel*hts.out"}, {"sel?hts.out", "sel?hts.out"},
    };
    for (const Rejected& rejected : names) {
        const std::string& name = rejected.name;
        SCOPED_TRACE(rejected.shown);
        TempDir dir;
        const Outcome outcome = cellseries(dir, answers(name));
        EXPECT_EQ(outcome.err, diagnostic(43, "file name specification error", 10,
                                          dir.path().string() + "\\" + rejected.shown));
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
    EXPECT_EQ(
        outcome.err,
        "textrec: " + textrecord::system_platform().process.error_text(ERROR_SHARING_VIOLATION) +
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
        textrecord::FileNames& names = textrecord::system_platform().names;
        const textrecord::Result<textrecord::Handle> connected = names.open(file, {.write = true});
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

// Waits, ten seconds at most, for a run in `dir` that the fault platform
// paused. The marker is looked at without exceptions: while the run is
// still making it, the system may refuse to say whether it is there.
bool wait_for_pause(const fs::path& dir) {
    std::error_code error;
    for (int tries = 0; tries < 1000; ++tries) {
        if (fs::exists(dir / test_support::paused_marker, error)) return true;
        Sleep(10);
    }
    return false;
}

// Lets the paused run in `dir` go on: its marker cannot be removed while
// the run still has it open, so the removal is tried until it is gone.
void release_pause(const fs::path& dir) {
    const fs::path marker = dir / test_support::paused_marker;
    std::error_code error;
    for (int tries = 0; tries < 1000; ++tries) {
        fs::remove(marker, error);
        if (!fs::exists(marker, error) && !error) return;
        Sleep(10);
    }
}

// While a run holds std.dat, reading it or about to put the new one in its
// place, no other program may rename or remove it; the run then puts the
// new std.dat in place all the same.
TEST(Win32Platform, ConnectedStdDatIsNeitherRenamedNorRemoved) {
    const std::string advanced =
        "1  0  1  1     0  0  0  1  0  0  0.100  .2500  .0500  .5000  1\r\n";
    // The first read is of std.dat on unit 2; the first flush is of the new
    // std.dat, just before the replacement.
    for (const std::string pause_at : {"read:1:pause", "sync:1:pause"}) {
        SCOPED_TRACE(pause_at);
        TempDir dir;
        const fs::path std_dat = dir / "std.dat";
        write_file(std_dat, "1 0 1 1 0 0 0 1 0 0 0.1 0.25 0.05 0.5 0\n");
        bool paused = false;
        DWORD rename_refusal = 0;
        DWORD remove_refusal = 0;
        const Outcome outcome =
            test_support::run(test_support::flipstd_faults_path,
                              {.directory = dir.path(),
                               .environment = {"TEXTREC_TEST_FAULT=" + pause_at},
                               .while_running = [&](int) {
                                   paused = wait_for_pause(dir.path());
                                   const std::wstring moved = (dir / "moved.dat").wstring();
                                   if (MoveFileExW(std_dat.c_str(), moved.c_str(), 0) == 0) {
                                       rename_refusal = GetLastError();
                                   } else {
                                       MoveFileExW(moved.c_str(), std_dat.c_str(), 0);
                                   }
                                   if (DeleteFileW(std_dat.c_str()) == 0)
                                       remove_refusal = GetLastError();
                                   release_pause(dir.path());
                               }});
        EXPECT_TRUE(paused);
        EXPECT_EQ(rename_refusal, DWORD{ERROR_SHARING_VIOLATION});
        EXPECT_EQ(remove_refusal, DWORD{ERROR_SHARING_VIOLATION});
        EXPECT_EQ(outcome.exit_code, 0u) << outcome.err;
        EXPECT_EQ(read_file(std_dat), advanced);
    }
}

// The old std.dat is let go just before the new one takes its place; a
// program that takes it in that moment, as another run would, makes the
// rename fail (the system denies a rename over a file in use): the old
// std.dat stays, the new one is thrown away.
TEST(Win32Platform, StdDatTakenJustBeforeTheReplacementStaysOld) {
    TempDir dir;
    const fs::path std_dat = dir / "std.dat";
    const std::string old = "1 0 1 1 0 0 0 1 0 0 0.1 0.25 0.05 0.5 0\n";
    write_file(std_dat, old);
    bool paused = false;
    HANDLE taken = INVALID_HANDLE_VALUE;
    const Outcome outcome = test_support::run(
        test_support::flipstd_faults_path,
        {.directory = dir.path(),
         .environment = {"TEXTREC_TEST_FAULT=rename:1:pause"},
         .while_running = [&](int) {
             paused = wait_for_pause(dir.path());
             taken = CreateFileW(std_dat.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             release_pause(dir.path());
         }});
    EXPECT_TRUE(paused);
    EXPECT_NE(taken, INVALID_HANDLE_VALUE);
    CloseHandle(taken);
    EXPECT_EQ(outcome.err,
              "textrec: " + textrecord::system_platform().process.error_text(ERROR_ACCESS_DENIED) +
                  "\r\n" + diagnostic(38, "error during write", 20, std_dat.string()));
    EXPECT_EQ(outcome.exit_code, 3221225472u + 38);
    EXPECT_EQ(read_file(std_dat), old);
    // No file of the run is left beside it.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("std.dat.")) << entry.path();
    }
}

// The access list of a file in the system's text form ("" when unreadable).
std::wstring access_list_of(const fs::path& file) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return L"";
    }
    wchar_t* text = nullptr;
    std::wstring list;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) != 0) {
        list = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return list;
}

// The new std.dat takes the old one's place with the old one's access list
// and attributes, not those its directory gives a new file.
TEST(Win32Platform, ReplacedStdDatKeepsAccessListAndAttributes) {
    TempDir dir;
    const fs::path std_dat = dir / "std.dat";
    write_file(std_dat, "1 0 1 1 0 0 0 1 0 0 0.1 0.25 0.05 0.5 0\n");
    // Everyone may do everything, and nothing comes from the directory.
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_NE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
                  L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &wanted, nullptr),
              0);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL access_list = nullptr;
    GetSecurityDescriptorDacl(wanted, &present, &access_list, &defaulted);
    std::wstring name = std_dat.wstring();
    const DWORD set =
        SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, access_list, nullptr);
    LocalFree(wanted);
    ASSERT_EQ(set, DWORD{ERROR_SUCCESS});
    ASSERT_NE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
    const std::wstring before = access_list_of(std_dat);
    ASSERT_NE(before, L"");
    // A file made beside it has another list: the test can fail.
    write_file(dir / "fresh.dat", "");
    ASSERT_NE(access_list_of(dir / "fresh.dat"), before);

    const Outcome outcome =
        test_support::run(test_support::flipstd_path, {.directory = dir.path()});
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_code, 0u);
    EXPECT_EQ(read_file(std_dat),
              "1  0  1  1     0  0  0  1  0  0  0.100  .2500  .0500  .5000  1\r\n");
    EXPECT_EQ(access_list_of(std_dat), before);
    EXPECT_EQ(GetFileAttributesW(name.c_str()) &
                  (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
              DWORD{FILE_ATTRIBUTE_HIDDEN});
}

}  // namespace
