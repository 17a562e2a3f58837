// The old-or-new replacement of a file connected with status replace: the
// new lines go to a temporary file in the directory of the opened file,
// which takes the file's place only at the normal end of the run, flushed
// to disk first, so the file on disk is always either its old or its
// complete new self. Everything after the open is done relative to that
// directory, held open: a link swapped or a directory renamed meanwhile
// cannot send the new content anywhere else.
#include <string>

#include "textrecord/detail/diagnostic_lines.hpp"
#include "textrecord/detail/unit_table.hpp"

namespace textrecord::detail {

namespace {

void release_handles(Unit& unit) noexcept {
    if (!unit.console && unit.handle >= 0) platform().files.close(unit.handle);
    if (unit.original >= 0) platform().files.close(unit.original);
    unit.handle = -1;
    unit.original = -1;
}

void let_go_of_directory(Unit& unit) noexcept {
    if (unit.directory.handle >= 0 || !unit.directory.path.empty()) {
        platform().names.let_go(unit.directory);
    }
    unit.directory = {};
}

// Whether the entry in the held directory, and the name as the program
// gave it, still stand for the file that was opened and read.
bool still_the_opened_file(Unit& unit) {
    const Result<FileInfo> entry = platform().names.info_in(unit.directory, unit.replace_target);
    const Result<FileInfo> named = platform().names.info(unit.given_name);
    auto same = [&](const Result<FileInfo>& found) {
        return found.error == 0 && found.value.device == unit.replaced_device &&
               found.value.file_id == unit.replaced_file_id;
    };
    return same(entry) && same(named);
}

int refuse_replacement(Unit& unit, bool status_variable, int error, const std::string& cause) {
    undo_connection(unit);
    return connection_failed(unit, Diagnostic::write_error, status_variable, error,
                             error == 0 ? cause : std::string());
}

}  // namespace

// Gives up a connection that failed half-way: nothing of it stays on disk.
void undo_connection(Unit& unit) noexcept {
    release_handles(unit);
    if (!unit.temp_path.empty()) platform().names.remove_in(unit.directory, unit.temp_path);
    let_go_of_directory(unit);
    unit.temp_path.clear();
    unit.replace_target.clear();
    unit.connected = false;
}

// Status replace on an existing file: hold the file open and locked, hold
// its directory, and write the new lines to a temporary file there with
// the same permissions and owner. Whatever would make the replacement
// anything but old-or-new is refused with the file untouched: a file with
// other hard links (a rename would cut it off from its other names, and
// rewriting it in place leaves it torn when the run is stopped half-way),
// a file whose owner the new one cannot be given, and a directory in which
// no temporary file can be made (no free inode, no right to write there).
int start_replacement(Unit& unit, const std::string& open_name, bool status_variable) {
    const Result<FileInfo> held = platform().files.info(unit.original);
    if (held.error != 0) {
        undo_connection(unit);
        return connection_failed(unit, Diagnostic::open_failure, status_variable, held.error);
    }
    const FileInfo& info = held.value;
    const std::string name = shown_text(unit.given_name);
    if (info.links > 1) {
        return refuse_replacement(unit, status_variable, 0,
                                  name + " has " + std::to_string(info.links) +
                                      " names (hard links): it is rewritten only as one file of "
                                      "its own, so that a failure cannot leave it torn");
    }
    unit.replaced_device = info.device;
    unit.replaced_file_id = info.file_id;
    const Result<Directory> directory =
        platform().names.hold_directory_of(unit.original, open_name, unit.replace_target);
    if (directory.error != 0) return refuse_replacement(unit, status_variable, directory.error, {});
    unit.directory = directory.value;
    if (!still_the_opened_file(unit)) {
        return refuse_replacement(unit, status_variable, 0, name + " changed during the run");
    }
    Result<Handle> temp =
        platform().names.make_temp_in(unit.directory, unit.replace_target, unit.temp_path);
    if (temp.error != 0) {
        unit.temp_path.clear();
        return refuse_replacement(unit, status_variable, temp.error, {});
    }
    unit.handle = temp.value;
    const FileInfo made = platform().files.info(unit.handle).value;
    bool kept = platform().files.set_mode(unit.handle, info.mode) == 0;
    if (kept && (made.owner != info.owner || made.group != info.group)) {
        kept = platform().files.set_owner(unit.handle, info.owner, info.group) == 0;
    }
    if (!kept) {
        return refuse_replacement(
            unit, status_variable, 0,
            name + " cannot be replaced by a file with its owner and permissions");
    }
    return 0;
}

// At the normal end the new content takes the old file's place, with the
// old file's rights and flushed to disk first so that a power cut after the
// rename cannot leave an empty file; when the run is failing it is thrown
// away. Rights that cannot be given refuse the replacement: a file that
// others could suddenly write, or no longer read, would be a silent change.
// So does a name that no longer stands for the file that was read.
int finish_replacement(Unit& unit, Ending ending) {
    int error = 0;
    if (ending == Ending::normal) {
        if (unit.original >= 0) error = platform().files.copy_rights(unit.original, unit.handle);
        if (error == 0) error = outside_table([&] { return platform().files.sync(unit.handle); });
        const int closed = platform().files.close(unit.handle);
        if (error == 0) error = closed;
        // Where the held old file cannot be replaced, it is let go only now:
        // a run that connects it in this moment makes the rename fail, and
        // the old file stays as it was. The rename itself is one step, so
        // there is no moment without the file for that run to fill.
        if (!platform().files.replaces_held_file() && unit.original >= 0) {
            platform().files.close(unit.original);
            unit.original = -1;
        }
        if (error == 0 && !still_the_opened_file(unit)) error = changed_during_run;
        if (error == 0) {
            error = platform().names.rename_in(unit.directory, unit.temp_path, unit.replace_target);
        }
        if (error == 0) platform().names.sync_directory(unit.directory);
    } else {
        platform().files.close(unit.handle);
    }
    if (ending != Ending::normal || error != 0) {
        platform().names.remove_in(unit.directory, unit.temp_path);
    }
    unit.handle = -1;
    if (unit.original >= 0) platform().files.close(unit.original);
    unit.original = -1;
    let_go_of_directory(unit);
    return error;
}

}  // namespace textrecord::detail
