// The thin layer through which the library reaches the operating system:
// files, the console streams, process exit and the console-interrupt
// notification. Everything the library asks of the system goes through
// one Platform, so tests can swap in one that fails on purpose. Its three
// parts are told apart by what a call acts on: a file's name, a file held
// open, or the process and its console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textrecord/export.hpp"

namespace textrecord {

// A file or console stream the platform holds open.
using Handle = int;

// Why the system refused a call, in terms every platform shares. Calls
// report the system's own code (0 for success), which the platform turns
// into one of these and into its text; the library decides by the kind.
enum class Refusal {
    none,
    not_found,        // the file or a directory on its way is missing
    denied,           // no rights to the file or its directory
    write_protected,  // the file or the medium may be read, not written
    exists,           // the file is there and should not be
    no_device,        // the name's drive or device does not exist
    bad_name,         // a name the system rejects as malformed
    too_many_open,    // no handle left for this process or the system
    no_space,         // the disk or the quota is full, or a size limit met
    no_memory,        // the system has no memory for the call
    other,            // anything else: another process holds the file, ...
};

// What kind of refusal a C library error number (an errno value) stands
// for: ENOENT -> not_found, ENOSPC -> no_space, 0 -> none, an unknown
// number -> other. The map of the systems that report errno values, and of
// any platform that reports them in their place on another system.
TEXTRECORD_API Refusal refusal_of_errno(int error) noexcept;

// What a call gives back: its value, which means something only when
// error is 0, and the system's own error code (0 for success). Calls that
// give nothing back return the code alone, as an int.
template <class T>
struct Result {
    T value{};      // what the call gave, when error is 0
    int error = 0;  // the system's error code, 0 for success

    friend constexpr bool operator==(const Result&, const Result&) = default;
};

// How open() opens a file.
struct OpenFlags {
    bool write = false;      // read-write rather than read-only
    bool create = false;     // create the file when it is missing
    bool exclusive = false;  // with create: fail when it exists
};

// What the system says of a file.
struct FileInfo {
    std::uint32_t mode = 0;     // permission bits
    std::uint64_t links = 0;    // hard links to it
    std::uint32_t owner = 0;    // its owner's user id
    std::uint32_t group = 0;    // its group id
    std::int64_t size = 0;      // bytes
    bool is_directory = false;  // a directory, not a file
    // A plain file on disk, not a pipe, a device or a socket.
    bool regular = true;
    // Of a file that is not regular: a pipe (FIFO) or a device.
    bool pipe = false;
    bool device_file = false;  // a character or block device
    // Which file it is (the same two numbers mean the same file) and when
    // it was last written, in nanoseconds.
    std::uint64_t device = 0;
    std::uint64_t file_id = 0;  // the file on its device
    std::int64_t modified = 0;  // its last write
};

// A directory held open for as long as a file in it is being replaced: the
// calls made relative to it act in that directory whatever becomes of the
// names on the way to it meanwhile. `path` is its name, ending in a
// separator, for platforms that can only act by name.
struct Directory {
    Handle handle = -1;  // the directory held open (-1: held by name alone)
    std::string path;    // its name, ending in a separator
};

// The calls that act on a file by its name.
class TEXTRECORD_API FileNames {
  public:
    virtual ~FileNames() = default;

    // Opens the file `path` as `flags` say.
    virtual Result<Handle> open(const std::string& path, OpenFlags flags) = 0;
    // The file a name stands for now, links followed.
    virtual Result<FileInfo> info(const std::string& path) = 0;
    // A new empty file in the directory of `beside`, open for writing; its
    // name goes to `path`.
    virtual Result<Handle> make_temp_beside(const std::string& beside, std::string& path) = 0;
    // Gives the file `from` the name `to`, replacing a file of that name.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Removes the file `path`.
    virtual int remove(const std::string& path) = 0;
    // Makes the names in the directory of `path` durable on disk.
    virtual int sync_directory_of(const std::string& path) = 0;
    // The file a name finally stands for, links followed; empty on failure.
    virtual std::string real_path(const std::string& path) = 0;
    // The current directory's full name.
    virtual std::string current_directory() = 0;
    // A name made whole against the current directory, as this system
    // writes a full name: what diagnostics show for a connected file. By
    // default "." is folded, and ".." only where the part before it is a
    // directory reached without a link, so that the name shown is the file
    // the system opens; links are left as they are. When the current
    // directory cannot be named, the name is shown as it was given.
    virtual std::string full_path(const std::string& name);

    // The directory that holds the file `opened`, which was opened by
    // `name`: a link under the name is followed once, as the open followed
    // it, and the directory of the file it names is held. `base` gets the
    // file's own name in that directory. The platform does not check that
    // the entry is the opened file; the caller does (info_in). By default
    // the directory is found by real_path and held by name alone.
    virtual Result<Directory> hold_directory_of(Handle opened, const std::string& name,
                                                std::string& base);
    // The entry `base` of the directory itself, a link not followed.
    virtual Result<FileInfo> info_in(const Directory& directory, const std::string& base);
    // A new empty file in the directory, open for writing, named after
    // `base`; its name in the directory goes to `made`.
    virtual Result<Handle> make_temp_in(const Directory& directory, const std::string& base,
                                        std::string& made);
    // Renames within the directory, replacing the entry `to`.
    virtual int rename_in(const Directory& directory, const std::string& from,
                          const std::string& to);
    // Removes the entry `name` of the directory.
    virtual int remove_in(const Directory& directory, const std::string& name);
    // Flushes the directory's entries to disk.
    virtual int sync_directory(const Directory& directory);
    // Closes a directory that hold_directory_of held.
    virtual void let_go(const Directory& directory);
};

// The calls that act on a file the run holds open, by its handle.
class TEXTRECORD_API OpenFiles {
  public:
    virtual ~OpenFiles() = default;

    // The bytes read: 0 at the end of the data.
    virtual Result<std::size_t> read(Handle handle, std::span<char> into) = 0;
    // The bytes written, which may be fewer than given.
    virtual Result<std::size_t> write(Handle handle, std::span<const char> bytes) = 0;
    // The new position, in bytes from the start of the file.
    virtual Result<std::int64_t> seek_to(Handle handle, std::int64_t position) = 0;
    // The position at the end of the file, and the file there.
    virtual Result<std::int64_t> seek_end(Handle handle) = 0;
    // Cuts the file to `length` bytes.
    virtual int truncate(Handle handle, std::int64_t length) = 0;
    // Makes what was written durable on disk.
    virtual int sync(Handle handle) = 0;
    // Lets go of the handle.
    virtual int close(Handle handle) = 0;
    // Keep other processes from writing the file (exclusive) or from
    // taking it for writing while this one reads it (shared).
    virtual int lock(Handle handle, bool exclusive) = 0;
    // What the system says of the open file.
    virtual Result<FileInfo> info(Handle handle) = 0;
    // Gives the file the permission bits `mode`.
    virtual int set_mode(Handle handle, std::uint32_t mode) = 0;
    // Gives the file its owner and group.
    virtual int set_owner(Handle handle, std::uint32_t owner, std::uint32_t group) = 0;
    // Gives the new file `made` what a rename would not carry over from
    // the file it is to take the place of, `original`, beyond what
    // set_mode and set_owner gave it: on Windows the access list and the
    // attributes. Where nothing is left to give, it does nothing.
    virtual int copy_rights(Handle /*original*/, Handle /*made*/) { return 0; }
    // Whether a rename can put a file in the place of one this process
    // still holds open. Where it cannot (Windows, whose connections let
    // others read a file but not rename or remove it), the replacement
    // of a file lets go of the old one just before.
    virtual bool replaces_held_file() { return true; }
    // Starts putting what was written to the file on disk and does not
    // wait for it: a later sync of this file, or of others started the
    // same way, waits less. Where the system has no such call it does
    // nothing.
    virtual void start_flush(Handle /*handle*/) {}
};

// The events of the console and of the system that end a run: the
// interrupt key, the break key, closing the console window, the user's
// log-off and the system's shut-down (a request to terminate stands for
// the shut-down where the system has no such event).
enum class ConsoleEvent { interrupt, break_key, close, logoff, shutdown };

// The calls that act on the process itself and its console, and what the
// system's error codes mean.
class TEXTRECORD_API ProcessConsole {
  public:
    virtual ~ProcessConsole() = default;

    // The process's standard input, output and error streams.
    virtual Handle standard_input() = 0;
    virtual Handle standard_output() = 0;  // standard output
    virtual Handle standard_error() = 0;   // standard error

    // First thing in a run, before any file is opened: the console events
    // are held back until wait_console_event takes them, a reader that
    // went away or a file-size limit makes a write fail instead of ending
    // the process, and a standard stream that is closed is opened on the
    // null device, so that no file the run opens can take its place. From
    // then on a write to standard output or standard error that was closed
    // fails with the system's error for a bad handle, as it would have on
    // the closed stream; a closed standard input reads as the end of data.
    virtual void prepare_process() = 0;
    // Waits, on a thread of its own, for the next console event.
    virtual ConsoleEvent wait_console_event() = 0;
    // After a read of the console found the end of its input: whether a
    // console event ended it (a shell closes a console's input after the
    // interrupt key). An event counts from the moment it arrives, through
    // its taking by wait_console_event, until that thread waits again:
    // there is no moment in which a taken event counts as none. A system
    // that delivers the event a moment after the read it ended waits here
    // that moment for it.
    virtual bool input_ended_by_event() = 0;
    // The exit status of a run ended by the interrupt key.
    virtual std::uint32_t interrupt_status() = 0;
    // Ends the process as the system ends it when a program leaves the
    // event to it.
    [[noreturn]] virtual void end_by_event(ConsoleEvent event) = 0;
    // Ends the process with `status`.
    [[noreturn]] virtual void exit_process(std::uint32_t status) = 0;

    // The system's own text for one of its error codes.
    virtual std::string error_text(int error) = 0;
    // The most memory this process may have, in bytes, where the system
    // sets a limit on it (0: none known).
    virtual std::uint64_t memory_limit() { return 0; }
    // What kind of refusal one of this platform's error codes stands for.
    virtual Refusal refusal_of(int error) = 0;

    // Whether the stream is a terminal a person watches, on which a line
    // may be redrawn in place. None is, unless the platform can tell.
    virtual bool is_terminal(Handle /*handle*/) { return false; }
};

// The system as the library reaches it, in its three parts, chosen
// together. The parts are often one object (the system's own, a test's).
struct Platform {
    FileNames& names;         // the calls on a file's name
    OpenFiles& files;         // the calls on a file held open
    ProcessConsole& process;  // the calls on the process and its console
};

// The platform in use; the system's own unless a test installed another.
TEXTRECORD_API Platform platform() noexcept;
// Install `replacement`, whose parts must outlive their use; returns the
// previous platform.
TEXTRECORD_API Platform set_platform(Platform replacement) noexcept;
// The operating system itself.
TEXTRECORD_API Platform system_platform() noexcept;

}  // namespace textrecord
