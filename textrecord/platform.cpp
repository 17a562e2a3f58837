// The part of the platform layer every system shares: which platform is in
// use, and what a platform does unless it knows better.
#include "textrecord/platform.hpp"

#include <cerrno>
#include <string_view>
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

// Folded by the name's text alone: a link in the name stays as the user
// wrote it, so the diagnostic names what the user asked for.
std::string FileNames::full_path(const std::string& name) {
    std::string joined;
    if (name.empty() || name.front() != '/') {
        joined = current_directory();
        joined += '/';
    }
    joined += name;
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string folded;
    for (auto part : parts) {
        folded += '/';
        folded += part;
    }
    return folded.empty() ? "/" : folded;
}

}  // namespace textrecord
