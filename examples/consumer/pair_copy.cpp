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
    connect_unit(2, "std.dat", {.status = "old"});
    std::int32_t first = 0, second = 0;
    if (begin_free_read(2, {.end_of_file_branch = true}) == 0) {
        free_read_item(first);  // free form: blanks, commas, r*v, nulls, slash
        free_read_item(second);
        end_free_read();  // the rest of the line is skipped
    }
    connect_unit(20, "pairs.dat", {.status = "replace"});
    begin_fixed_write(20, pair_layout);  // "  12   34" + CR LF
    fixed_write_item(first);
    fixed_write_item(second);
    end_fixed_write();
    begin_list_write(6);  // console: " done" + CR LF
    list_write_item("done");
    end_list_write();
}
