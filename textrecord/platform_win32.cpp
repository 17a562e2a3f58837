// The platform layer on Windows. Names are UTF-8 inside the library and
// UTF-16 here, at the seam: every call is the system's wide-character one,
// so the user's code page plays no part. The connection rule (others may
// read a connected file, nobody else may write, rename or remove it) is
// the system's own share mode, enforced against every program, not only
// these tools.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textrecord/platform.hpp"

namespace textrecord {

namespace {

// A conversion of a name that is not valid UTF-8 (or UTF-16) reports this:
// the name is malformed, as one the file system rejects.
constexpr int bad_text = ERROR_NO_UNICODE_TRANSLATION;

std::wstring wide_of(std::string_view text, bool& valid) {
    valid = true;
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int count =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (count <= 0) {
        valid = false;
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), count);
    return wide;
}

std::string utf8_of(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int count =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return {};
    std::string narrow(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), count, nullptr, nullptr);
    return narrow;
}

// A wide-character call that fills a buffer and returns the length it
// needs when the buffer is too small (the full-path and directory calls).
template <class Call>
std::wstring filled(Call call) {
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = call(static_cast<DWORD>(text.size()), text.data());
        if (length == 0) return {};
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.resize(length);
    }
}

bool is_console(HANDLE handle) noexcept {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

std::int64_t nanoseconds_of(FILETIME time) noexcept {
    const std::uint64_t ticks =
        (std::uint64_t{time.dwHighDateTime} << 32) | std::uint64_t{time.dwLowDateTime};
    return static_cast<std::int64_t>(ticks) * 100;
}

Result<FileInfo> describe(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION status{};
    if (GetFileInformationByHandle(handle, &status) == 0) {
        // A console or a pipe: nothing on disk to describe.
        const DWORD type = GetFileType(handle);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            return {FileInfo{.mode = 0666, .links = 1, .regular = false}, 0};
        }
        return {{}, static_cast<int>(GetLastError())};
    }
    FileInfo out;
    // The read-only attribute is this system's only permission bit.
    out.mode = (status.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    out.links = status.nNumberOfLinks;
    out.owner = 0;
    out.group = 0;
    out.size = static_cast<std::int64_t>((std::uint64_t{status.nFileSizeHigh} << 32) |
                                         status.nFileSizeLow);
    out.is_directory = (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.regular = !out.is_directory && GetFileType(handle) == FILE_TYPE_DISK;
    out.device = status.dwVolumeSerialNumber;
    out.file_id = (std::uint64_t{status.nFileIndexHigh} << 32) | status.nFileIndexLow;
    out.modified = nanoseconds_of(status.ftLastWriteTime);
    return {out, 0};
}

// The console events as the system's handler receives them. The handler
// runs on a thread the system starts for each event; it posts the event
// for wait_console_event and then waits: for the process to end, when the
// run answers the event itself, or for leave to return FALSE, when the run
// leaves the event to the system (whose default then ends the process).
class ConsoleEvents {
  public:
    void post(ConsoleEvent event) {
        {
            std::lock_guard lock(mutex_);
            arrived_.push_back(event);
        }
        // The event thread and a read that found the end of its input may
        // both be waiting.
        arrived_signal_.notify_all();
    }

    // The taken event counts as arrived until the next take: the two
    // change together, under the lock.
    ConsoleEvent take() {
        std::unique_lock lock(mutex_);
        taken_ = false;  // the event taken before was dropped
        arrived_signal_.wait(lock, [this] { return !arrived_.empty(); });
        const ConsoleEvent event = arrived_.front();
        arrived_.pop_front();
        taken_ = true;
        return event;
    }

    // Whether an event has arrived, or arrives within `wait`.
    bool arrives_within(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        return arrived_signal_.wait_for(lock, wait, [this] { return taken_ || !arrived_.empty(); });
    }

    // Blocks the handler's thread until the run leaves the event to the
    // system; when the run answers it, the process ends meanwhile.
    void wait_until_left_to_system() {
        std::unique_lock lock(mutex_);
        verdict_signal_.wait(lock, [this] { return left_to_system_; });
    }

    void leave_to_system() {
        {
            std::lock_guard lock(mutex_);
            left_to_system_ = true;
        }
        verdict_signal_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_signal_;
    std::condition_variable verdict_signal_;
    std::deque<ConsoleEvent> arrived_;
    bool taken_ = false;
    bool left_to_system_ = false;
};

ConsoleEvents& console_events() {
    // Never destroyed: the system may call the handler while the process
    // ends, after static destructors would have run.
    static ConsoleEvents& events = *new ConsoleEvents;
    return events;
}

BOOL WINAPI on_console_event(DWORD type) {
    ConsoleEvent event = ConsoleEvent::interrupt;
    switch (type) {
        case CTRL_C_EVENT:
            break;
        case CTRL_BREAK_EVENT:
            event = ConsoleEvent::break_key;
            break;
        case CTRL_CLOSE_EVENT:
            event = ConsoleEvent::close;
            break;
        case CTRL_LOGOFF_EVENT:
            event = ConsoleEvent::logoff;
            break;
        case CTRL_SHUTDOWN_EVENT:
            event = ConsoleEvent::shutdown;
            break;
        default:
            return FALSE;
    }
    console_events().post(event);
    console_events().wait_until_left_to_system();
    return FALSE;
}

// The status the system's default handling gives a process ended by a
// console event.
constexpr std::uint32_t control_c_exit = 0xC000013Au;  // STATUS_CONTROL_C_EXIT

// How long after a read of the console found no more input the event that
// ended it may take to arrive.
constexpr std::chrono::milliseconds event_after_read{100};

// The operating system as this machine offers it. Handles are the library's
// small numbers: 0, 1 and 2 the standard streams, the others slots of a
// table of the system's handles. One object for all three parts, as the
// handles of the open files and of the standard streams share the table.
class SystemPlatform final : public FileNames, public OpenFiles, public ProcessConsole {
  public:
    Result<Handle> open(const std::string& path, OpenFlags flags) override {
        bool valid = true;
        const std::wstring name = wide_of(path, valid);
        if (!valid || name.find(L'\0') != std::wstring::npos) return {-1, bad_text};
        const DWORD access = GENERIC_READ | (flags.write ? GENERIC_WRITE : 0);
        DWORD disposition = OPEN_EXISTING;
        if (flags.create) disposition = flags.exclusive ? CREATE_NEW : OPEN_ALWAYS;
        // Others may read the file; nobody else may write, rename or
        // remove it while it is connected.
        HANDLE handle = CreateFileW(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return {-1, static_cast<int>(GetLastError())};
        return {keep(handle), 0};
    }

    Result<std::size_t> read(Handle handle, std::span<char> into) override {
        const Slot slot = slot_of(handle);
        if (slot.console) return read_console(slot.handle, into);
        DWORD got = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
        if (ReadFile(slot.handle, into.data(), wanted, &got, nullptr) != 0) return {got, 0};
        const DWORD error = GetLastError();
        // The writer of a pipe went away: the end of the data.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, 0};
        return {0, static_cast<int>(error)};
    }

    Result<std::size_t> write(Handle handle, std::span<const char> bytes) override {
        // The null device stands in for a stream the process was started
        // without: what the run meant for that stream fails as it would
        // have failed on the missing handle.
        if (closed_at_start(handle)) return {0, ERROR_INVALID_HANDLE};
        const Slot slot = slot_of(handle);
        if (slot.console) return write_console(slot.handle, bytes);
        DWORD put = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (WriteFile(slot.handle, bytes.data(), wanted, &put, nullptr) == 0) {
            return {0, static_cast<int>(GetLastError())};
        }
        // A write that moves nothing found no room for the bytes.
        if (put == 0 && !bytes.empty()) return {0, ERROR_DISK_FULL};
        return {put, 0};
    }

    Result<std::int64_t> seek_to(Handle handle, std::int64_t position) override {
        return move_to(slot_of(handle).handle, position, FILE_BEGIN);
    }

    Result<std::int64_t> seek_end(Handle handle) override {
        return move_to(slot_of(handle).handle, 0, FILE_END);
    }

    // The file's end moves, the position stays where it was, as a line
    // taken back is then overwritten from the position the caller sets.
    int truncate(Handle handle, std::int64_t length) override {
        const HANDLE file = slot_of(handle).handle;
        const Result<std::int64_t> at = move_to(file, 0, FILE_CURRENT);
        if (at.error != 0) return at.error;
        if (Result<std::int64_t> cut = move_to(file, length, FILE_BEGIN); cut.error != 0)
            return cut.error;
        const int error = SetEndOfFile(file) != 0 ? 0 : static_cast<int>(GetLastError());
        move_to(file, at.value, FILE_BEGIN);
        return error;
    }

    int sync(Handle handle) override {
        return FlushFileBuffers(slot_of(handle).handle) != 0 ? 0 : static_cast<int>(GetLastError());
    }

    int close(Handle handle) override {
        if (handle >= 0 && handle <= 2) return 0;  // the standard streams stay
        HANDLE system_handle = INVALID_HANDLE_VALUE;
        {
            std::lock_guard lock(slots_mutex_);
            const auto index = static_cast<std::size_t>(handle);
            if (handle < 0 || index >= slots_.size()) return ERROR_INVALID_HANDLE;
            system_handle = std::exchange(slots_[index].handle, INVALID_HANDLE_VALUE);
        }
        if (system_handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
        return CloseHandle(system_handle) != 0 ? 0 : static_cast<int>(GetLastError());
    }

    // Nothing to do: the share mode of the open already keeps every other program from writing.
    int lock(Handle, bool) override { return 0; }

    Result<FileInfo> info(Handle handle) override { return describe(slot_of(handle).handle); }

    Result<FileInfo> info(const std::string& path) override {
        HANDLE handle = open_for_inspection(path);
        if (handle == INVALID_HANDLE_VALUE) return {{}, static_cast<int>(GetLastError())};
        const Result<FileInfo> result = describe(handle);
        CloseHandle(handle);
        return result;
    }

    // Nothing to do: a file replaced is never read-only, and copy_rights gives the access list.
    int set_mode(Handle, std::uint32_t) override { return 0; }
    // Nothing to do: info gives every file owner and group 0, so the two files never differ.
    int set_owner(Handle, std::uint32_t, std::uint32_t) override { return 0; }

    Result<Handle> make_temp_beside(const std::string& beside, std::string& path) override {
        // The process number and a counter make a name no other run
        // uses at the same time; CREATE_NEW makes sure of it.
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            path = beside + ".textrec-" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(counter++);
            bool valid = true;
            const std::wstring name = wide_of(path, valid);
            if (!valid) return {-1, bad_text};
            // WRITE_DAC: the file takes the access list of the one it
            // is to replace (copy_rights).
            HANDLE handle =
                CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) return {keep(handle), 0};
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                return {-1, static_cast<int>(error)};
            }
        }
        return {-1, ERROR_FILE_EXISTS};
    }

    // The new file would otherwise have the access list its directory
    // gives a new file, and none of the old one's attributes. Read-only
    // is left out: a read-only file is never replaced.
    int copy_rights(Handle original, Handle made) override {
        const HANDLE from = slot_of(original).handle;
        const HANDLE to = slot_of(made).handle;
        PACL access_list = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        DWORD error = GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &access_list, nullptr, &descriptor);
        if (error != ERROR_SUCCESS) return static_cast<int>(error);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(descriptor, &control, &revision);
        // A list that takes nothing from the directory stays so; one that
        // does keeps taking it, as the old file did.
        const SECURITY_INFORMATION kept =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION);
        error = SetSecurityInfo(to, SE_FILE_OBJECT, kept, nullptr, nullptr, access_list, nullptr);
        LocalFree(descriptor);
        if (error != ERROR_SUCCESS) return static_cast<int>(error);
        FILE_BASIC_INFO old_basics{};
        if (GetFileInformationByHandleEx(from, FileBasicInfo, &old_basics, sizeof old_basics) ==
            0) {
            return static_cast<int>(GetLastError());
        }
        constexpr DWORD carried = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        // Times of zero leave the new file's own; attributes of zero would
        // leave them too, so "none" is said as FILE_ATTRIBUTE_NORMAL.
        FILE_BASIC_INFO new_basics{};
        new_basics.FileAttributes = old_basics.FileAttributes & carried;
        if (new_basics.FileAttributes == 0) new_basics.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (SetFileInformationByHandle(to, FileBasicInfo, &new_basics, sizeof new_basics) == 0) {
            return static_cast<int>(GetLastError());
        }
        return 0;
    }

    // A connection lets nobody rename or remove its file, its own process
    // included: the run lets go of the old file just before this.
    bool replaces_held_file() override { return false; }

    // One rename, with nothing in between: another run that connects
    // the file finds either the old file (and the rename fails, the old
    // file staying) or the new one, never no file at all.
    int rename(const std::string& from, const std::string& to) override {
        bool valid_from = true;
        bool valid_to = true;
        const std::wstring source = wide_of(from, valid_from);
        const std::wstring target = wide_of(to, valid_to);
        if (!valid_from || !valid_to) return bad_text;
        if (MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            return 0;
        }
        return static_cast<int>(GetLastError());
    }

    int remove(const std::string& path) override {
        bool valid = true;
        const std::wstring name = wide_of(path, valid);
        if (!valid) return bad_text;
        return DeleteFileW(name.c_str()) != 0 ? 0 : static_cast<int>(GetLastError());
    }

    // Nothing to do: the file system journals its directories, and a program cannot flush one.
    int sync_directory_of(const std::string&) override { return 0; }

    std::string real_path(const std::string& path) override {
        HANDLE handle = open_for_inspection(path);
        if (handle == INVALID_HANDLE_VALUE) return {};
        std::wstring final_name = filled([&](DWORD size, wchar_t* into) {
            return GetFinalPathNameByHandleW(handle, into, size, FILE_NAME_NORMALIZED);
        });
        CloseHandle(handle);
        // The long-name prefix stands for no folder the user knows.
        if (final_name.starts_with(L"\\\\?\\UNC\\")) {
            final_name = L"\\" + final_name.substr(7);
        } else if (final_name.starts_with(L"\\\\?\\")) {
            final_name = final_name.substr(4);
        }
        return utf8_of(final_name);
    }

    std::string current_directory() override {
        return utf8_of(
            filled([](DWORD size, wchar_t* into) { return GetCurrentDirectoryW(size, into); }));
    }

    // As the system shows it: drive letter, backslashes, "." and ".."
    // folded.
    std::string full_path(const std::string& name) override {
        bool valid = true;
        const std::wstring wide = wide_of(name, valid);
        std::wstring full;
        if (valid && !wide.empty() && wide.find(L'\0') == std::wstring::npos) {
            full = filled([&](DWORD size, wchar_t* into) {
                return GetFullPathNameW(wide.c_str(), size, into, nullptr);
            });
        }
        if (!full.empty()) return utf8_of(full);
        // A name the system cannot make whole (blank, or not a name at
        // all) is shown beside the current directory as it was given.
        std::string joined = current_directory();
        if (!name.empty()) joined += "\\" + name;
        return joined;
    }

    std::string error_text(int error) override {
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length == 0 || text == nullptr) return "system error " + std::to_string(error);
        std::wstring_view message(text, length);
        // The system's text ends with a line end of its own.
        while (!message.empty() &&
               (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
            message.remove_suffix(1);
        }
        std::string narrow = utf8_of(message);
        LocalFree(text);
        return narrow;
    }

    Refusal refusal_of(int error) override {
        switch (error) {
            case 0:
                return Refusal::none;
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                return Refusal::not_found;
            case ERROR_ACCESS_DENIED:
                return Refusal::denied;
            case ERROR_WRITE_PROTECT:
                return Refusal::write_protected;
            case ERROR_FILE_EXISTS:
            case ERROR_ALREADY_EXISTS:
                return Refusal::exists;
            case ERROR_INVALID_DRIVE:
            case ERROR_NOT_READY:
            case ERROR_BAD_UNIT:
            case ERROR_BAD_NETPATH:
            case ERROR_DEV_NOT_EXIST:
                return Refusal::no_device;
            case ERROR_INVALID_NAME:
            case ERROR_BAD_PATHNAME:
            case ERROR_FILENAME_EXCED_RANGE:
            case ERROR_DIRECTORY:
            case ERROR_NO_UNICODE_TRANSLATION:
                return Refusal::bad_name;
            case ERROR_TOO_MANY_OPEN_FILES:
                return Refusal::too_many_open;
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
            case ERROR_FILE_TOO_LARGE:
                return Refusal::no_space;
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_OUTOFMEMORY:
                return Refusal::no_memory;
            default:
                return Refusal::other;
        }
    }

    Handle standard_input() override { return 0; }
    Handle standard_output() override { return 1; }
    Handle standard_error() override { return 2; }

    bool is_terminal(Handle handle) override { return slot_of(handle).console; }

    void prepare_process() override {
        // A standard stream that is missing is opened on the null device
        // before any file is opened, so no file can be taken for it.
        static constexpr DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (std::size_t k = 0; k < std::size(streams); ++k) {
            const DWORD stream = streams[k];
            HANDLE handle = GetStdHandle(stream);
            if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
                // A missing input reads as the null device's end of data; a
                // missing output keeps refusing what is written to it.
                if (k != 0) closed_output_[k] = true;
                handle = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
                if (handle != INVALID_HANDLE_VALUE) SetStdHandle(stream, handle);
            }
        }
        {
            std::lock_guard lock(slots_mutex_);
            take_standard_handles();
        }
        // Installed once; the handler holds each event until
        // wait_console_event takes it.
        static const bool installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
        (void)installed;
    }

    ConsoleEvent wait_console_event() override { return console_events().take(); }

    // The console's read that the interrupt key ends returns before the
    // system has started the handler's thread: the event is given that
    // moment to arrive. A real end of the input waits as long, once.
    bool input_ended_by_event() override {
        return console_events().arrives_within(event_after_read);
    }

    std::uint32_t interrupt_status() override { return control_c_exit; }

    // The handler that holds the event returns FALSE, and the system's own
    // handling ends the process; should it not (no handler held the event),
    // the process ends with the status that handling gives.
    void end_by_event(ConsoleEvent) override {
        console_events().leave_to_system();
        Sleep(10'000);
        ExitProcess(control_c_exit);
    }

    // The whole 32 bits reach the parent (3221225472 + diagnostic number).
    // The ordinary exit. Ending in one step (TerminateProcess on itself)
    // under load now and then left the wine server refusing the next
    // program a script or test started (CreateProcessW failed); Wine's own
    // lines at the end came from a thread still starting, which start_run
    // now waits for.
    [[noreturn]] void exit_process(std::uint32_t status) override { ExitProcess(status); }

  private:
    struct Slot {
        HANDLE handle = INVALID_HANDLE_VALUE;
        bool console = false;
    };

    bool closed_at_start(Handle handle) const noexcept {
        return handle >= 1 && handle <= 2 && closed_output_[static_cast<std::size_t>(handle)];
    }

    Handle keep(HANDLE handle) {
        const Slot slot{handle, is_console(handle)};
        std::lock_guard lock(slots_mutex_);
        if (slots_.size() < 3) take_standard_handles();
        for (std::size_t k = 3; k < slots_.size(); ++k) {
            if (slots_[k].handle == INVALID_HANDLE_VALUE) {
                slots_[k] = slot;
                return static_cast<Handle>(k);
            }
        }
        slots_.push_back(slot);
        return static_cast<Handle>(slots_.size() - 1);
    }

    Slot slot_of(Handle handle) {
        std::lock_guard lock(slots_mutex_);
        if (slots_.size() < 3) take_standard_handles();
        const auto index = static_cast<std::size_t>(handle);
        if (handle < 0 || index >= slots_.size()) return {};
        return slots_[index];
    }

    // The first three slots are the standard streams as the process has
    // them now; the slots' lock is held.
    void take_standard_handles() {
        static constexpr DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        if (slots_.size() < 3) slots_.resize(3);
        for (std::size_t k = 0; k < 3; ++k) {
            const HANDLE handle = GetStdHandle(streams[k]);
            slots_[k] = {handle, is_console(handle)};
        }
    }

    static Result<std::int64_t> move_to(HANDLE handle, std::int64_t offset, DWORD from) {
        LARGE_INTEGER distance{};
        distance.QuadPart = offset;
        LARGE_INTEGER at{};
        if (SetFilePointerEx(handle, distance, &at, from) == 0) {
            return {-1, static_cast<int>(GetLastError())};
        }
        return {at.QuadPart, 0};
    }

    // Opened for nothing but its description: no access asked, every
    // sharing allowed, so no connection of any run stands in the way.
    static HANDLE open_for_inspection(const std::string& path) {
        bool valid = true;
        const std::wstring name = wide_of(path, valid);
        if (!valid) {
            SetLastError(bad_text);
            return INVALID_HANDLE_VALUE;
        }
        return CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }

    // The console is read in UTF-16 and handed on in UTF-8; at most a third
    // as many characters as the room has bytes, so the text always fits.
    // A read that the interrupt key ends brings no characters, and is
    // handed on as such: the run asks input_ended_by_event what ended it.
    static Result<std::size_t> read_console(HANDLE handle, std::span<char> into) {
        std::wstring text(std::max<std::size_t>(into.size() / 3, 1), L'\0');
        DWORD got = 0;
        if (ReadConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) ==
            0) {
            const DWORD error = GetLastError();
            if (error != ERROR_OPERATION_ABORTED) return {0, static_cast<int>(error)};
            got = 0;
        }
        const std::string narrow = utf8_of({text.data(), got});
        const std::size_t size = std::min(narrow.size(), into.size());
        std::copy_n(narrow.data(), size, into.data());
        return {size, 0};
    }

    // A console shows UTF-16: the bytes are converted line by line (the
    // library writes whole lines, so no character is split).
    static Result<std::size_t> write_console(HANDLE handle, std::span<const char> bytes) {
        bool valid = true;
        std::wstring text = wide_of({bytes.data(), bytes.size()}, valid);
        if (!valid) {
            DWORD put = 0;
            if (WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ==
                0) {
                return {0, static_cast<int>(GetLastError())};
            }
            return {put, 0};
        }
        std::wstring_view rest = text;
        while (!rest.empty()) {
            DWORD put = 0;
            if (WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &put,
                              nullptr) == 0) {
                return {0, static_cast<int>(GetLastError())};
            }
            rest.remove_prefix(put);
        }
        return {bytes.size(), 0};
    }

    std::mutex slots_mutex_;
    std::vector<Slot> slots_;
    // Which of standard output and standard error the process was started
    // without; set by prepare_process before any other thread runs.
    std::array<bool, 3> closed_output_{};
};

}  // namespace

Platform system_platform() noexcept {
    // Never destroyed: the event thread waits on it for the whole life of
    // the process, static destructors included.
    static SystemPlatform& instance = *new SystemPlatform;
    return {instance, instance, instance};
}

}  // namespace textrecord
