// The test support's processes and directories on Windows: the programs
// are started with CreateProcessW and their whole 32-bit exit status read.
// With no fork, an in-process run in a child is the test program itself,
// started again on the one test and told which of that test's child runs
// to carry out (see run_in_child).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/test_support.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

std::wstring wide_of(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(count, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
    return wide;
}

std::string utf8_of(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int count =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(std::max(count, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), count, nullptr, nullptr);
    return narrow;
}

// One argument as the C runtime of the child splits the command line:
// quoted, backslashes doubled before a quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The variables of this process with `added` (NAME=VALUE) set over them,
// as the block CreateProcessW takes.
std::wstring environment_with(const std::vector<std::string>& added) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            entries.emplace_back(entry);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const std::string& setting : added) {
        const std::wstring wide = wide_of(setting);
        const std::wstring name = wide.substr(0, wide.find(L'=') + 1);
        std::erase_if(entries, [&](const std::wstring& entry) {
            return _wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
        });
        entries.push_back(wide);
    }
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// Both ends of a pipe; the end the child gets is inheritable.
struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

Pipe make_pipe(bool child_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Pipe pipe;
    if (CreatePipe(&pipe.read, &pipe.write, &inherit, 0) == 0) {
        throw std::runtime_error("CreatePipe failed");
    }
    SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

void drain(HANDLE from, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        into.append(buffer, got);
    }
    CloseHandle(from);
}

void send_all(HANDLE to, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        if (WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) == 0) {
            return;  // the child went away without reading it all
        }
        bytes.remove_prefix(put);
    }
}

// Children are started one at a time: a child started by another thread
// in the meantime would inherit this child's pipe ends and hold them open.
std::mutex starting;

// The test program started again for one child run: which run it is to
// carry out, and the temporary directories the test made before it, which
// the re-run test takes over instead of making its own.
constexpr const char* child_variable = "TEXTREC_TEST_CHILD_RUN";
constexpr const char* directories_variable = "TEXTREC_TEST_CHILD_DIRECTORIES";
// What the re-run test prints before the child run starts is its own; the
// parent keeps only what follows this line.
constexpr std::string_view child_start = "\x02textrec-child-run\x03\n";

struct TestTrack {
    std::string test;  // the test these belong to
    int child_runs = 0;
    std::vector<fs::path> directories;
};

TestTrack& track() {
    static TestTrack tracked;
    std::string test;
    if (const auto* info = testing::UnitTest::GetInstance()->current_test_info()) {
        test = std::string(info->test_suite_name()) + "." + info->name();
    }
    if (test != tracked.test) tracked = TestTrack{test, 0, {}};
    return tracked;
}

int wanted_child_run() {
    const char* wanted = std::getenv(child_variable);
    return wanted == nullptr ? -1 : std::atoi(wanted);
}

std::vector<fs::path> inherited_directories() {
    std::vector<fs::path> paths;
    const char* list = std::getenv(directories_variable);
    std::string_view rest = list == nullptr ? "" : list;
    while (!rest.empty()) {
        const auto bar = rest.find('|');
        paths.emplace_back(wide_of(rest.substr(0, bar)));
        rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    }
    return paths;
}

std::string after_child_start(const std::string& text) {
    const auto at = text.find(child_start);
    return at == std::string::npos ? text : text.substr(at + child_start.size());
}

}  // namespace

TempDir::TempDir() {
    TestTrack& tracked = track();
    if (wanted_child_run() >= 0) {
        const std::vector<fs::path> inherited = inherited_directories();
        if (tracked.directories.size() < inherited.size()) {
            path_ = inherited[tracked.directories.size()];
            tracked.directories.push_back(path_);
            // One the test had already given up is made again, as the test
            // made it, and given up again; one it still holds is its own.
            owned_ = fs::create_directory(path_);
            return;
        }
    }
    static std::atomic<unsigned> counter{0};
    for (;;) {
        path_ =
            fs::temp_directory_path() / ("textrec-test-" + std::to_string(GetCurrentProcessId()) +
                                         "-" + std::to_string(counter++));
        if (fs::create_directory(path_)) break;
    }
    tracked.directories.push_back(path_);
}

TempDir::~TempDir() {
    if (!owned_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

Outcome run(const std::string& program, const RunOptions& options) {
    if (!options.user.empty() || !options.blocked_signals.empty() || !options.limits.empty()) {
        throw std::runtime_error("users, signals and limits are POSIX only");
    }
    // A closed descriptor 0, 1 or 2 is a standard handle the child lacks.
    auto given = [&](int stream, HANDLE handle) -> HANDLE {
        return std::ranges::find(options.closed_descriptors, stream) ==
                       options.closed_descriptors.end()
                   ? handle
                   : nullptr;
    };
    if (options.while_running_ending_input) {
        throw std::logic_error("while_running_ending_input is not offered on this system");
    }
    std::wstring command_line;
    append_argument(command_line, wide_of(program));
    for (const std::string& argument : options.arguments) {
        append_argument(command_line, wide_of(argument));
    }
    const std::wstring environment = environment_with(options.environment);
    const std::wstring directory = options.directory.wstring();

    Pipe in, out, err;
    PROCESS_INFORMATION process{};
    {
        std::lock_guard lock(starting);
        in = make_pipe(true);
        out = make_pipe(false);
        err = make_pipe(false);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = given(0, in.read);
        startup.hStdOutput = given(1, out.write);
        startup.hStdError = given(2, err.write);
        // Wine on a loaded machine now and then fails to start a process
        // with its internal error (1359) before the program has run at
        // all; that start is tried again, after a pause that doubles, for
        // about three seconds, and nothing else is.
        BOOL started = FALSE;
        DWORD start_error = 0;
        for (DWORD pause = 0; pause <= 1600; pause = pause == 0 ? 100 : 2 * pause) {
            Sleep(pause);
            started = CreateProcessW(
                nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                const_cast<wchar_t*>(environment.c_str()),
                directory.empty() ? nullptr : directory.c_str(), &startup, &process);
            start_error = started == 0 ? GetLastError() : 0;
            if (start_error != ERROR_INTERNAL_ERROR) break;
        }
        CloseHandle(in.read);
        CloseHandle(out.write);
        CloseHandle(err.write);
        if (started == 0) {
            CloseHandle(in.write);
            CloseHandle(out.read);
            CloseHandle(err.read);
            throw std::runtime_error("CreateProcessW failed for " + program + " (error " +
                                     std::to_string(start_error) + ")");
        }
    }
    CloseHandle(process.hThread);

    Outcome outcome;
    std::thread out_reader(drain, out.read, std::ref(outcome.out));
    std::thread err_reader(drain, err.read, std::ref(outcome.err));
    send_all(in.write, options.input);
    if (options.while_running) {
        // Standard input stays open until the child has ended.
        options.while_running(static_cast<int>(process.dwProcessId));
    } else {
        CloseHandle(in.write);
        in.write = nullptr;
    }
    const DWORD limit =
        options.time_limit.count() > 0 ? static_cast<DWORD>(options.time_limit.count()) : INFINITE;
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
        outcome.timed_out = true;
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (in.write != nullptr) CloseHandle(in.write);
    out_reader.join();
    err_reader.join();
    outcome.exit_code = code;
    outcome.status = static_cast<int>(code & 0xFFu);
    return outcome;
}

// The test program is started again with only the current test, told by
// an environment variable which of the test's child runs it is to carry
// out. The re-run test goes through the same steps with the same
// temporary directories up to that run; the runs before it return nothing
// there, the run itself calls `body` and ends the process.
Outcome run_in_child(const std::function<void()>& body, const RunOptions& options) {
    TestTrack& tracked = track();
    const int this_run = tracked.child_runs++;
    const int wanted = wanted_child_run();
    if (wanted >= 0) {
        if (this_run != wanted) return {};
        std::fflush(stdout);
        std::fflush(stderr);
        // What the body prints reaches the parent as a forked child's
        // would: no C runtime text mode making line ends two characters.
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        DWORD put = 0;
        for (DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            WriteFile(GetStdHandle(stream), child_start.data(),
                      static_cast<DWORD>(child_start.size()), &put, nullptr);
        }
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ExitProcess(0);
    }
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::string directories;
    for (const fs::path& directory : tracked.directories) {
        if (!directories.empty()) directories += '|';
        directories += utf8_of(directory.wstring());
    }
    RunOptions child = options;
    child.arguments = {"--gtest_filter=" + tracked.test};
    child.environment.push_back(std::string(child_variable) + "=" + std::to_string(this_run));
    child.environment.push_back(std::string(directories_variable) + "=" + directories);
    Outcome outcome = run(utf8_of(self), child);
    outcome.out = after_child_start(outcome.out);
    outcome.err = after_child_start(outcome.err);
    return outcome;
}

// Rights here are not a matter of which user a child runs as: the whole
// test runs as one (under Wine, an unprivileged one of its own).
std::string unprivileged_user() {
    return {};
}

// A file made read-only that still opens for writing: the rights are not
// enforced for this process (Wine run as root).
std::string without_privilege(RunOptions&) {
    static const std::string reason = [] {
        const fs::path probe = fs::temp_directory_path() /
                               ("textrec-rights-probe-" + std::to_string(GetCurrentProcessId()));
        HANDLE made = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_READONLY, nullptr);
        if (made == INVALID_HANDLE_VALUE) return std::string("no read-only file can be made");
        CloseHandle(made);
        HANDLE written = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool enforced = written == INVALID_HANDLE_VALUE;
        if (!enforced) CloseHandle(written);
        SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(probe.c_str());
        return enforced ? std::string()
                        : std::string(
                              "rights not enforced: a read-only file opens for writing "
                              "(as under Wine run as root)");
    }();
    return reason;
}

namespace {

// The access one class of permission bits stands for.
DWORD access_of(fs::perms bits, fs::perms read, fs::perms write, fs::perms execute) {
    DWORD access = 0;
    if ((bits & read) != fs::perms::none) access |= FILE_GENERIC_READ;
    if ((bits & write) != fs::perms::none) access |= FILE_GENERIC_WRITE | DELETE;
    if ((bits & execute) != fs::perms::none) access |= FILE_GENERIC_EXECUTE;
    return access;
}

}  // namespace

// The access list is changed through the handle held from the start:
// Wine keeps it as the file's permission bits, and a file left with none
// could not be opened again to give them back.
ScopedRights::ScopedRights(const fs::path& path, fs::perms allowed) : path_(path) {
    handle_ = CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + path.string());
    DWORD size = 0;
    GetKernelObjectSecurity(handle_, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    old_security_.resize(size);
    if (GetKernelObjectSecurity(handle_, DACL_SECURITY_INFORMATION, old_security_.data(), size,
                                &size) == 0) {
        throw std::runtime_error("cannot read the access list of " + path.string());
    }
    old_attributes_ = GetFileAttributesW(path.c_str());

    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    alignas(TOKEN_USER) char user_buffer[256];
    const bool have_user =
        GetTokenInformation(token, TokenUser, user_buffer, sizeof user_buffer, &size) != 0;
    CloseHandle(token);
    if (!have_user) throw std::runtime_error("cannot tell this process's user");
    PSID owner = reinterpret_cast<TOKEN_USER*>(user_buffer)->User.Sid;
    SID_IDENTIFIER_AUTHORITY world_authority = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    AllocateAndInitializeSid(&world_authority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                             &everyone);
    alignas(ACL) char list_buffer[512];
    auto* list = reinterpret_cast<PACL>(list_buffer);
    InitializeAcl(list, sizeof list_buffer, ACL_REVISION);
    using enum fs::perms;
    if (DWORD access = access_of(allowed, owner_read, owner_write, owner_exec)) {
        AddAccessAllowedAce(list, ACL_REVISION, access, owner);
    }
    if (DWORD access = access_of(allowed, others_read, others_write, others_exec)) {
        AddAccessAllowedAce(list, ACL_REVISION, access, everyone);
    }
    SECURITY_DESCRIPTOR security{};
    InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&security, TRUE, list, FALSE);
    const bool set = SetKernelObjectSecurity(handle_, DACL_SECURITY_INFORMATION, &security) != 0;
    FreeSid(everyone);
    if (!set) throw std::runtime_error("cannot restrict " + path.string());
    const bool directory = (old_attributes_ & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!directory && (allowed & owner_write) == none) {
        SetFileAttributesW(path.c_str(), old_attributes_ | FILE_ATTRIBUTE_READONLY);
    }
}

ScopedRights::~ScopedRights() {
    SetKernelObjectSecurity(handle_, DACL_SECURITY_INFORMATION, old_security_.data());
    SetFileAttributesW(path_.c_str(), old_attributes_);
    CloseHandle(handle_);
}

}  // namespace test_support
