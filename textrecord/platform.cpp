// The part of the platform layer every system shares: which platform is in
// use, and what a platform does unless it knows better.
#include "textrecord/platform.hpp"

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

namespace textrecord {

namespace {

// The parts of the platform a test installed; none means the system's
// own. Constant-initialised, so a test hook that installs one before main
// runs cannot be undone by the order in which files are initialised.
FileNames* installed_names = nullptr;
OpenFiles* installed_files = nullptr;
ProcessConsole* installed_process = nullptr;

}  // namespace

Platform platform() noexcept {
    if (installed_names == nullptr) return system_platform();
    return {*installed_names, *installed_files, *installed_process};
}

Platform set_platform(Platform replacement) noexcept {
    const Platform previous = platform();
    installed_names = &replacement.names;
    installed_files = &replacement.files;
    installed_process = &replacement.process;
    return previous;
}

// Written with the numbers <cerrno> gives on every system, so that a
// platform that reports them on Windows too shares the map; a number that
// system's C library does not have (a quota) is left to the platforms
// that report it.
Refusal refusal_of_errno(int error) noexcept {
    switch (error) {
        case 0:
            return Refusal::none;
        case ENOENT:
        case ENOTDIR:
            return Refusal::not_found;
        case EACCES:
        case EPERM:
        case EISDIR:
            return Refusal::denied;
        case EROFS:
        case ETXTBSY:
            return Refusal::write_protected;
        case EEXIST:
            return Refusal::exists;
        case ENXIO:
        case ENODEV:
            return Refusal::no_device;
        case ENAMETOOLONG:
        case EINVAL:
        case EILSEQ:
            return Refusal::bad_name;
        case EMFILE:
        case ENFILE:
            return Refusal::too_many_open;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
        case EFBIG:
            return Refusal::no_space;
        case ENOMEM:
            return Refusal::no_memory;
        default:
            return Refusal::other;
    }
}

// "." folds away everywhere; "x/.." folds only where x is a directory
// reached without a link (its full name is its own real name), since
// through a link ".." leads to the link target's parent, as the system
// opens it. A link in the name stays as the user wrote it, so the
// diagnostic names what the user asked for.
std::string FileNames::full_path(const std::string& name) {
    std::string folded;
    if (name.empty() || name.front() != '/') {
        folded = current_directory();
        // No name for the current directory (removed, or too long to
        // name): the name as given, never the same name under "/".
        if (folded.empty() || folded.front() != '/') return name;
        if (folded.back() == '/') folded.pop_back();
    }
    bool kept_parent = false;  // a ".." left in: nothing before it folds
    std::string_view rest = name;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == ".." && !kept_parent && !folded.empty()) {
            const Result<FileInfo> directory = info(folded);
            if (directory.error == 0 && directory.value.is_directory &&
                real_path(folded) == folded) {
                folded.erase(folded.rfind('/'));
                continue;
            }
        }
        if (part == "..") kept_parent = true;
        folded += '/';
        folded += part;
    }
    return folded.empty() ? "/" : folded;
}

namespace {

std::pair<std::string, std::string> split_name(const std::string& path) {
    const auto separator = path.find_last_of("/\\");
    if (separator == std::string::npos) return {std::string(), path};
    return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

}  // namespace

Result<Directory> FileNames::hold_directory_of(Handle, const std::string& name, std::string& base) {
    const std::string target = real_path(name);
    if (target.empty()) return {{}, ENOENT};
    auto [directory, file] = split_name(target);
    base = file;
    return {Directory{.handle = -1, .path = directory}, 0};
}

Result<FileInfo> FileNames::info_in(const Directory& directory, const std::string& base) {
    return info(directory.path + base);
}

Result<Handle> FileNames::make_temp_in(const Directory& directory, const std::string& base,
                                       std::string& made) {
    std::string path;
    Result<Handle> temp = make_temp_beside(directory.path + base, path);
    made = split_name(path).second;
    return temp;
}

int FileNames::rename_in(const Directory& directory, const std::string& from,
                         const std::string& to) {
    return rename(directory.path + from, directory.path + to);
}

int FileNames::remove_in(const Directory& directory, const std::string& name) {
    return remove(directory.path + name);
}

int FileNames::sync_directory(const Directory& directory) {
    return sync_directory_of(directory.path);
}

void FileNames::let_go(const Directory&) {}

}  // namespace textrecord
