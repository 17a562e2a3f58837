// The platform held in memory for the fuzzers: its files, console and exit.
#include "fuzz/memory_platform.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace fuzzing {

using test_support::Call;
using textrecord::FileInfo;
using textrecord::Handle;
using textrecord::Result;

namespace {

// A name the library gives as the user gave it, relative to the current
// directory, which is the memory directory; a full path stays as it is.
std::string in_directory(const std::string& name) {
    // "a.txt" becomes "/mem/a.txt". An empty name stays empty instead of turning into "/mem/", so
    // open answers it with ENOENT and not with EISDIR.
    if (name.empty() || name.front() == '/') return name;
    return std::string(MemoryPlatform::directory) + "/" + name;
}

}  // namespace

// Works past step, so setting up files never uses up the count of a planned fault. A name already
// in use gets a new node; handles open on the old one keep the old bytes.
void MemoryPlatform::put_file(const std::string& name, std::string bytes, bool read_only) {
    auto node = std::make_shared<Node>();
    node->bytes = std::move(bytes);
    node->read_only = read_only;
    // The mode is only what info reports. open refuses writing by read_only, so a later set_mode
    // does not make the file writable.
    if (read_only) node->mode = 0444;
    nodes_[in_directory(name)] = std::move(node);
}

std::optional<std::string> MemoryPlatform::file(const std::string& name) const {
    auto found = nodes_.find(in_directory(name));
    if (found == nodes_.end()) return std::nullopt;
    return found->second->bytes;
}

FileMap MemoryPlatform::files() const {
    FileMap all;
    for (const auto& [path, node] : nodes_) all[path] = node->bytes;
    return all;
}

// There is one plan, so the last call of fail or kill_at wins; clearing kill here lets an error
// replace an earlier kill.
void MemoryPlatform::fail(Call call, int nth, int error) noexcept {
    plan_.call = call;
    plan_.nth = nth;
    plan_.error = error;
    plan_.kill = false;
}

void MemoryPlatform::kill_at(Call call, int nth) noexcept {
    fail(call, nth, 0);
    // Set after fail, which clears it.
    plan_.kill = true;
}

// The calls that can be made to fail ask here before they touch a file or a handle. That order is
// what makes the photograph show the state just before the call.
int MemoryPlatform::step(Call call, Handle handle) noexcept {
    if (!plan_.meets(call)) return 0;
    fault_met_ = true;
    // Calls that work by name pass no handle; their -1 counts as not the console.
    fault_met_console_ = handle >= 0 && handle <= console_err;
    if (plan_.kill) {
        // Only the first photograph is kept. Returning 0 lets the call itself go on as usual, so
        // the run still reaches its exit.
        if (!files_at_kill_) files_at_kill_ = files();
        return 0;
    }
    return plan_.error;
}

// Console handles are never in handles_, so they give null as unknown ones do, and callers tell
// the two apart by number. The pointer holds until that handle is closed; opening others does not
// move map entries.
MemoryPlatform::OpenFile* MemoryPlatform::find(Handle handle) noexcept {
    auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : &found->second;
}

Handle MemoryPlatform::add_handle(std::shared_ptr<Node> node, bool write) {
    // Numbers start at 3, after the console's, and are not reused, so a handle kept after close
    // finds nothing instead of another file.
    const Handle handle = next_handle_++;
    handles_[handle] = OpenFile{.node = std::move(node), .write = write};
    return handle;
}

Result<Handle> MemoryPlatform::open(const std::string& name, textrecord::OpenFlags flags) {
    if (int error = step(Call::open)) return {-1, error};
    const std::string path = in_directory(name);
    // The directory has no node of its own; without this check its names would end in ENOENT.
    if (path == directory || path == std::string(directory) + "/" || path == "/") {
        return {-1, EISDIR};
    }
    auto found = nodes_.find(path);
    if (found == nodes_.end()) {
        // The first test is "starts with /mem/", the second looks for a further slash from index 5
        // on. So "/mem/a" can be created, while "/mem/a/b" and "/tmp/a" give ENOENT.
        const bool in_directory = path.rfind(std::string(directory) + "/", 0) == 0 &&
                                  path.find('/', std::strlen(directory) + 1) == std::string::npos;
        if (!flags.create || !in_directory) return {-1, ENOENT};
        found = nodes_.emplace(path, std::make_shared<Node>()).first;
    } else if (flags.create && flags.exclusive) {
        return {-1, EEXIST};
    }
    // A node just created is never read-only, so this stops only files put there as such; reading
    // them stays allowed.
    if (flags.write && found->second->read_only) return {-1, EACCES};
    return {add_handle(found->second, flags.write), 0};
}

Result<std::size_t> MemoryPlatform::read(Handle handle, std::span<char> into) {
    if (int error = step(Call::read, handle)) return {0, error};
    std::size_t size = into.size();
    if (read_chunk_ != 0) size = std::min(size, read_chunk_);
    if (handle == console_in) {
        // Once the scripted input is used up, n is 0, which a reader takes as end of input.
        const std::size_t n = std::min(size, console_input_.size() - console_read_);
        std::memcpy(into.data(), console_input_.data() + console_read_, n);
        console_read_ += n;
        return {n, 0};
    }
    OpenFile* open_file = find(handle);
    if (open_file == nullptr) return {0, EBADF};
    const std::string& bytes = open_file->node->bytes;
    const auto at = static_cast<std::size_t>(open_file->position);
    // seek_to allows positions past the end, where the unsigned subtraction would wrap round. With
    // 10 bytes, asking for 4 at position 8 gives 2, and at position 12 gives 0.
    const std::size_t n = at >= bytes.size() ? 0 : std::min(size, bytes.size() - at);
    if (n > 0) std::memcpy(into.data(), bytes.data() + at, n);
    open_file->position += static_cast<std::int64_t>(n);
    return {n, 0};
}

Result<std::size_t> MemoryPlatform::write(Handle handle, std::span<const char> bytes) {
    const bool to_file = handle > console_err;
    if (int error = step(Call::write, handle)) {
        // A full disk takes what fits, half here, and refuses everything after.
        const bool full = error == ENOSPC || error == quota_exceeded || error == EFBIG;
        // Other errors write nothing, and so does a full disk met on the console, which leaves
        // disk_full_ alone.
        if (!full || !to_file) return {0, error};
        disk_full_ = error;
        // The half is reported as a short write without an error: of 10 bytes 5 go out, and the
        // caller meets the error at its next write. A single byte halves to none, so the error
        // comes at once.
        bytes = bytes.first(bytes.size() / 2);
        if (bytes.empty()) return {0, error};
    } else if (to_file && disk_full_ != 0) {
        return {0, disk_full_};
    }
    if (handle == console_out || handle == console_err) {
        (handle == console_out ? console_output_ : console_errors_)
            .append(bytes.data(), bytes.size());
        return {bytes.size(), 0};
    }
    OpenFile* open_file = find(handle);
    if (open_file == nullptr || !open_file->write) return {0, EBADF};
    std::string& content = open_file->node->bytes;
    const auto at = static_cast<std::size_t>(open_file->position);
    // Writing past the end fills the gap with zeros: 3 bytes at position 6 of a 4-byte file make
    // it 9 long, with bytes 4 and 5 zero.
    if (content.size() < at + bytes.size()) content.resize(at + bytes.size(), '\0');
    std::memcpy(content.data() + at, bytes.data(), bytes.size());
    ++open_file->node->writes;
    open_file->position += static_cast<std::int64_t>(bytes.size());
    return {bytes.size(), 0};
}

Result<std::int64_t> MemoryPlatform::seek_to(Handle handle, std::int64_t position) {
    if (int error = step(Call::seek, handle)) return {-1, error};
    OpenFile* open_file = find(handle);
    // The console cannot be positioned and answers as a pipe does.
    if (open_file == nullptr) return {-1, handle <= console_err ? ESPIPE : EBADF};
    if (position < 0) return {-1, EINVAL};
    open_file->position = position;
    return {position, 0};
}

Result<std::int64_t> MemoryPlatform::seek_end(Handle handle) {
    if (int error = step(Call::seek, handle)) return {-1, error};
    OpenFile* open_file = find(handle);
    if (open_file == nullptr) return {-1, handle <= console_err ? ESPIPE : EBADF};
    // Taken from the shared node, so growth through other handles counts.
    open_file->position = static_cast<std::int64_t>(open_file->node->bytes.size());
    return {open_file->position, 0};
}

// Also lengthens, filling with zeros. The handle's position stays where it was, even when that is
// now past the end.
int MemoryPlatform::truncate(Handle handle, std::int64_t length) {
    if (int error = step(Call::truncate, handle)) return error;
    OpenFile* open_file = find(handle);
    if (open_file == nullptr || !open_file->write || length < 0) return EINVAL;
    open_file->node->bytes.resize(static_cast<std::size_t>(length), '\0');
    ++open_file->node->writes;
    return 0;
}

int MemoryPlatform::sync(Handle handle) {
    if (int error = step(Call::sync, handle)) return error;
    return find(handle) == nullptr && handle > console_err ? EBADF : 0;
}

int MemoryPlatform::close(Handle handle) {
    // The error is kept until the handle is gone. Erasing it also drops its lock and its share of
    // the node.
    const int error = step(Call::close, handle);
    // A refused close still lets the handle go, as the system's does.
    if (handles_.erase(handle) == 0 && handle > console_err) return EBADF;
    return error;
}

int MemoryPlatform::lock(Handle handle, bool exclusive) {
    if (int error = step(Call::lock, handle)) return error;
    OpenFile* open_file = find(handle);
    if (open_file == nullptr) return EBADF;
    // Locks of other connections to the same file, as the system's
    // open-file-description locks behave.
    for (const auto& [other, other_file] : handles_) {
        // Skipping the handle itself lets a sole holder go from shared to exclusive. Nodes are
        // compared, not names, so a renamed file still conflicts with itself.
        if (other == handle || other_file.node != open_file->node || other_file.lock == 0) {
            continue;
        }
        // Two shared locks go together; any pair with an exclusive one does not. A refusal comes
        // at once and leaves the handle's earlier lock as it was.
        if (exclusive || other_file.lock == 2) return EAGAIN;
    }
    open_file->lock = exclusive ? 2 : 1;
    return 0;
}

namespace {

// The node's address serves as the file's identity: it differs between files that exist together
// and stays the same through a rename. The count of writes and truncations stands in for the time
// of change.
FileInfo describe(const auto& node) {
    return {.mode = node->mode,
            .links = 1,
            .size = static_cast<std::int64_t>(node->bytes.size()),
            .file_id = reinterpret_cast<std::uintptr_t>(node.get()),
            .modified = node->writes};
}

}  // namespace

Result<FileInfo> MemoryPlatform::info(Handle handle) {
    OpenFile* open_file = find(handle);
    if (open_file == nullptr) return {{}, EBADF};
    return {describe(open_file->node), 0};
}

Result<FileInfo> MemoryPlatform::info(const std::string& name) {
    auto found = nodes_.find(in_directory(name));
    if (found == nodes_.end()) return {{}, ENOENT};
    return {describe(found->second), 0};
}

int MemoryPlatform::set_mode(Handle handle, std::uint32_t mode) {
    OpenFile* open_file = find(handle);
    if (open_file == nullptr) return EBADF;
    open_file->node->mode = mode;
    return 0;
}

int MemoryPlatform::set_owner(Handle handle, std::uint32_t, std::uint32_t) {
    return find(handle) == nullptr ? EBADF : 0;
}

Result<Handle> MemoryPlatform::make_temp_beside(const std::string& beside, std::string& path) {
    if (int error = step(Call::temp)) return {-1, error};
    // "/mem/a" gives "/mem/a.textrec-1", then "/mem/a.textrec-2" at the next call. The name is
    // used as given, without in_directory, so it has to be a full path; rename and remove expect
    // the same.
    path = beside + ".textrec-" + std::to_string(++temp_count_);
    auto node = std::make_shared<Node>();
    nodes_[path] = node;
    return {add_handle(node, true), 0};
}

int MemoryPlatform::rename(const std::string& from, const std::string& to) {
    if (int error = step(Call::rename)) return error;
    auto found = nodes_.find(from);
    if (found == nodes_.end()) return ENOENT;
    // Held here because erasing the entry gives up the map's share. A file already at the new name
    // is replaced, though handles open on it still see its old bytes.
    auto node = found->second;
    nodes_.erase(found);
    nodes_[to] = std::move(node);
    return 0;
}

int MemoryPlatform::remove(const std::string& path) {
    if (int error = step(Call::remove)) return error;
    // Only the name goes; open handles keep the node alive until they close.
    return nodes_.erase(path) == 0 ? ENOENT : 0;
}

int MemoryPlatform::sync_directory_of(const std::string&) {
    // Counts together with sync on handles: a fault at the second sync may fall on either kind.
    return step(Call::sync);
}

std::string MemoryPlatform::real_path(const std::string& name) {
    const std::string path = in_directory(name);
    return nodes_.count(path) != 0 ? path : std::string();
}

std::string MemoryPlatform::current_directory() {
    return directory;
}

textrecord::Refusal MemoryPlatform::refusal_of(int error) {
    // Where the C library has no quota number, the one standing in for it
    // is no errno value the shared map knows.
    if (error == quota_exceeded) return textrecord::Refusal::no_space;
    return textrecord::refusal_of_errno(error);
}

std::string MemoryPlatform::error_text(int error) {
    return std::strerror(error);
}

textrecord::ConsoleEvent MemoryPlatform::wait_console_event() {
    // Never returns, since a return would report an event.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void MemoryPlatform::end_by_event(textrecord::ConsoleEvent) {
    throw ProcessExit{143};
}

void MemoryPlatform::exit_process(std::uint32_t status) {
    // The throw unwinds the program's stack, so its destructors still run on this platform before
    // run_program catches it. It must not cross a noexcept function, which would terminate the
    // fuzzer.
    throw ProcessExit{status};
}

}  // namespace fuzzing
