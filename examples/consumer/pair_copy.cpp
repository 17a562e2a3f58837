// pair_copy: reads the first two values of std.dat in free form and writes
// them to pairs.dat as one pair line of fixed fields. The README shows this
// program as the library's example; the consumer tests build and run it.
#include <cstdint>

#include "textrecord/textrecord.hpp"
using namespace textrecord;

// Layouts are constant data, checked when the program is compiled.
constexpr auto pair_layout = make_layout(IntField(4), Skip(1), IntField(4), Skip(1));

int main() {
    Run run(flipstd_profile);  // profile, interrupt thread, closing at the end
    // Without a status variable a failure ends the run with its diagnostic,
    // so a call that comes back has succeeded: its 0 is not needed.
    (void)connect_unit(2, "std.dat", {.status = "old"});
    std::int32_t first = 0, second = 0;
    if (begin_free_read(2, {.end_of_file_branch = true}) == 0) {
        // free form: blanks, commas, r*v, nulls, slash; -1 at the end of the file
        if (free_read_item(first) == 0) (void)free_read_item(second);
        end_free_read();  // the rest of the line is skipped
    }
    (void)connect_unit(20, "pairs.dat", {.status = "replace"});
    (void)begin_fixed_write(20, pair_layout);  // "  12   34" + CR LF
    (void)fixed_write_item(first);
    (void)fixed_write_item(second);
    (void)end_fixed_write();
    begin_list_write(6);  // console: " done" + CR LF
    list_write_item("done");
    end_list_write();
}
