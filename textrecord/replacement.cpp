// The old-or-new replacement of a file connected with status replace: the
// new lines go to a temporary file beside it, which takes the file's place
// only at the normal end of the run, flushed to disk first, so the file on
// disk is always either its old or its complete new self.
#include <string>

#include "unit_table.hpp"

namespace textrecord::detail {

namespace {

void release_handles(Unit& unit) noexcept {
    if (!unit.console && unit.handle >= 0) platform().files.close(unit.handle);
    if (unit.original >= 0) platform().files.close(unit.original);
    unit.handle = -1;
    unit.original = -1;
}

}  // namespace

// Gives up a connection that failed half-way: nothing of it stays on disk.
void undo_connection(Unit& unit) noexcept {
    release_handles(unit);
    if (!unit.temp_path.empty()) platform().names.remove(unit.temp_path);
    unit.temp_path.clear();
    unit.replace_target.clear();
    unit.connected = false;
}

// Status replace on an existing file: hold the file open and locked, and
// write the new lines to a temporary file beside it with the same
// permissions and owner. A file with other hard links, or whose owner this
// run cannot give the temporary file, is emptied and rewritten in place:
// a rename would cut it off from its other names or change its owner. When
// no temporary file can be made beside it (no free inode, a directory the
// run may not write), the replacement is refused with the file untouched:
// rewriting in place there would trade the file's safety for a quiet run.
int start_replacement(Unit& unit, const std::string& open_name, bool status_variable) {
    const Result<FileInfo> held = platform().files.info(unit.original);
    if (held.error != 0) {
        undo_connection(unit);
        return connection_failed(unit, Diagnostic::open_failure, status_variable, held.error);
    }
    const FileInfo& info = held.value;
    std::string target = platform().names.real_path(open_name);
    bool in_place = info.links > 1 || target.empty();
    if (!in_place) {
        Result<Handle> temp = platform().names.make_temp_beside(target, unit.temp_path);
        if (temp.error != 0) {
            unit.temp_path.clear();
            undo_connection(unit);
            return connection_failed(unit, Diagnostic::write_error, status_variable, temp.error);
        }
        unit.handle = temp.value;
        unit.replace_target = target;
        const FileInfo made = platform().files.info(unit.handle).value;
        bool kept = platform().files.set_mode(unit.handle, info.mode) == 0;
        if (kept && (made.owner != info.owner || made.group != info.group)) {
            kept = platform().files.set_owner(unit.handle, info.owner, info.group) == 0;
        }
        if (!kept) {
            platform().files.close(unit.handle);
            platform().names.remove(unit.temp_path);
            unit.handle = -1;
            unit.temp_path.clear();
            unit.replace_target.clear();
            in_place = true;
        }
    }
    if (in_place) {
        if (int error = platform().files.truncate(unit.original, 0); error != 0) {
            undo_connection(unit);
            return connection_failed(unit, Diagnostic::write_error, status_variable, error);
        }
        unit.handle = unit.original;
        unit.original = -1;
    }
    return 0;
}

// At the normal end the new content takes the old file's place, with the
// old file's rights and flushed to disk first so that a power cut after the
// rename cannot leave an empty file; when the run is failing it is thrown
// away. Rights that cannot be given refuse the replacement: a file that
// others could suddenly write, or no longer read, would be a silent change.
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
        if (error == 0) error = platform().names.rename(unit.temp_path, unit.replace_target);
        if (error == 0) platform().names.sync_directory_of(unit.replace_target);
    } else {
        platform().files.close(unit.handle);
    }
    if (ending != Ending::normal || error != 0) platform().names.remove(unit.temp_path);
    unit.handle = -1;
    if (unit.original >= 0) platform().files.close(unit.original);
    unit.original = -1;
    return error;
}

}  // namespace textrecord::detail
