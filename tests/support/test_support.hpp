// Helpers shared by the test suites: a temporary directory per test, whole
// files read and written as bytes, and the real programs run as child
// processes with their standard streams captured.
#pragma once

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "textrecord/units.hpp"

// Ends a test at its start on Windows, as skipped, saying in one line why
// it cannot hold there. A macro: the skip must return from the test.
#ifdef _WIN32
#define TEXTRECORD_NOT_ON_WINDOWS(reason) GTEST_SKIP() << "not on Windows: " reason
#else
#define TEXTRECORD_NOT_ON_WINDOWS(reason) static_cast<void>(0)
#endif

// Readies `options` for a test of missing rights (rights_test_run), or ends
// the test where such a run cannot be had: as skipped, saying why, or as
// failed when the tests of missing rights are required to run here
// (rights_required). A macro: the skip or the failure must return from the
// test.
#define TEXTRECORD_RIGHTS_TEST(options)                                              \
    if (const std::string textrecord_why = ::test_support::rights_test_run(options); \
        textrecord_why.empty()) {                                                    \
    } else if (::test_support::rights_required())                                    \
        FAIL() << textrecord_why;                                                    \
    else                                                                             \
        GTEST_SKIP() << textrecord_why

namespace test_support {

// A single's bit pattern: two values are the same only when these are,
// which tells -0.0 from 0.0 and one NaN from another.
inline std::uint32_t bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// The line of a severe diagnostic as the user sees it, written out here
// from the caller's literal text (the tests' own oracle, not the library's
// table): "textrec: severe (29): file not found, unit 10, file /d/x\r\n".
inline std::string expected_diagnostic(int number, std::string_view text, int unit,
                                       std::string_view file) {
    return "textrec: severe (" + std::to_string(number) + "): " + std::string(text) + ", unit " +
           std::to_string(unit) + ", file " + std::string(file) + "\r\n";
}

// Takes a profile for the life of the object and puts the one that was in
// use back afterwards.
class ScopedProfile {
  public:
    explicit ScopedProfile(const textrecord::Profile& profile)
        : previous_(textrecord::active_profile()) {
        textrecord::use_profile(profile);
    }
    ~ScopedProfile() { textrecord::use_profile(previous_); }
    ScopedProfile(const ScopedProfile&) = delete;
    ScopedProfile& operator=(const ScopedProfile&) = delete;

  private:
    const textrecord::Profile& previous_;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
    bool owned_ = true;  // removed with the object (a re-run test's is not)
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, std::string_view bytes);

struct Outcome {
    std::string out;  // standard output
    std::string err;  // standard error
    // Exit status as a POSIX parent sees it (its low 8 bits), or -1 when
    // ended by a signal.
    int status = -1;
    // The whole exit status: 32 bits on Windows, the same as status here.
    std::uint32_t exit_code = 0;
    int signal = 0;          // the signal that ended it, if any
    bool timed_out = false;  // killed after outlasting RunOptions::time_limit
};

// A limit on a resource of the child (setrlimit), e.g. {RLIMIT_FSIZE, 4096}.
struct ResourceLimit {
    int resource = 0;
    unsigned long value = 0;
};

struct RunOptions {
    std::filesystem::path directory{};       // working directory of the child
    std::string input{};                     // bytes on its standard input
    std::vector<std::string> arguments{};    // after the program name
    std::vector<std::string> environment{};  // NAME=VALUE added for the child
    std::string user{};                      // run as this user (setpriv), empty: as is
    // Called in the parent after the child started and its input was sent,
    // with the child's process id (to send it a signal, say). The child's
    // standard input then stays open until it ends.
    std::function<void(int pid)> while_running{};
    // As while_running, and may end the child's standard input (by calling
    // `end_input`) while the child runs. POSIX only.
    std::function<void(int pid, const std::function<void()>& end_input)>
        while_running_ending_input{};
    // Signals blocked in the child when the program starts (the mask is
    // kept across the exec); by default none is.
    std::vector<int> blocked_signals{};
    // Descriptors closed in the child before the exec, as a shell's `2>&-`.
    std::vector<int> closed_descriptors{};
    std::vector<ResourceLimit> limits{};
    // A child still running after this long is killed (SIGKILL) and its
    // outcome marked timed out; zero: it may run for ever.
    std::chrono::milliseconds time_limit{0};
};

// Runs `program` to its end and returns what it printed and its status.
Outcome run(const std::string& program, const RunOptions& options);

// A program under test: the one `variable` names when it is set (the tests
// run away from the build tree, as by a user who may not read it), else
// the one built beside the tests.
inline std::string program_path(const char* variable, const char* built) {
    const char* named = std::getenv(variable);
    return named != nullptr && *named != '\0' ? named : built;
}

// The programs under test.
inline const std::string flipstd_path = program_path("TEXTREC_TEST_FLIPSTD", FLIPSTD_PATH);
inline const std::string cellseries_path = program_path("TEXTREC_TEST_CELLSERIES", CELLSERIES_PATH);
inline const std::string waveplot_path = program_path("TEXTREC_TEST_WAVEPLOT", WAVEPLOT_PATH);
inline const std::string cellsplit_path = program_path("TEXTREC_TEST_CELLSPLIT", CELLSPLIT_PATH);
// Their test builds, which honour TEXTREC_TEST_FAULT (support/fault_hook.cpp).
inline const std::string flipstd_faults_path =
    program_path("TEXTREC_TEST_FLIPSTD_FAULTS", FLIPSTD_FAULTS_PATH);
inline const std::string cellseries_faults_path =
    program_path("TEXTREC_TEST_CELLSERIES_FAULTS", CELLSERIES_FAULTS_PATH);
inline const std::string waveplot_faults_path =
    program_path("TEXTREC_TEST_WAVEPLOT_FAULTS", WAVEPLOT_FAULTS_PATH);
inline const std::string cellsplit_faults_path =
    program_path("TEXTREC_TEST_CELLSPLIT_FAULTS", CELLSPLIT_FAULTS_PATH);

// Runs `body` in a forked child and returns its outcome; lets in-process
// tests observe a run that ends the process (diagnostics, stop_run).
// `input`, `while_running` and `time_limit` of the options apply; the
// others do not.
Outcome run_in_child(const std::function<void()>& body, const RunOptions& options = {});

// The name of an unprivileged user that can run children, or empty when
// none can be had (then write-protection tests use chattr +i or skip).
std::string unprivileged_user();

// Readies `options` for a run that must meet the rights of files (root
// on POSIX and Wine run as root open a read-only file for writing): as
// root on POSIX the run is made as an unprivileged user. Returns why such
// a run cannot be had here, for the test to skip with, or empty.
std::string without_privilege(RunOptions& options);

// Whether the tests of missing rights must run, never skip: the environment
// variable TEXTREC_TEST_RIGHTS_REQUIRED is 1, as where the tests are run by
// a user without privileges on purpose. A test process with it set that
// meets no test of missing rights fails at its end.
bool rights_required();

// without_privilege for a test of missing rights; also notes, for
// rights_required, that such a test ran.
std::string rights_test_run(RunOptions& options);

// Takes rights to a file or directory away for the life of the object and
// gives the old ones back afterwards. On POSIX these are its permission
// bits; on Windows its access list, owner and others (which Wine keeps as
// the same bits), and the read-only attribute for a file that may not be
// written. A handle held from the start gives the rights back even when
// `allowed` leaves none.
class ScopedRights {
  public:
    ScopedRights(const std::filesystem::path& path, std::filesystem::perms allowed);
    ~ScopedRights();
    ScopedRights(const ScopedRights&) = delete;
    ScopedRights& operator=(const ScopedRights&) = delete;

  private:
    std::filesystem::path path_;
#ifdef _WIN32
    void* handle_ = nullptr;                   // held with the right to change the access list
    std::vector<unsigned char> old_security_;  // the old access list, as the system keeps it
    unsigned long old_attributes_ = 0;
#else
    std::filesystem::perms old_ = std::filesystem::perms::none;
#endif
};

}  // namespace test_support
