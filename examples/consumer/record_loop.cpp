// record_loop: the heights of a selected-heights file (its fourth value),
// counted and summed in a loop on a unit that meets the end of the file
// and takes failures back through status variables: a bad record is told
// and skipped, the run goes on.
//   record_loop selhts.out -> " records       200 sum    292.18"
#include <cstdint>
#include <iostream>

#include "textrecord/textrecord.hpp"
using namespace textrecord;

int main(int argc, char** argv) {
    Run run(cellseries_profile);
    const char* name = argc > 1 ? argv[1] : "selhts.out";
    if (connect_unit(10, name, {.status = "old", .status_variable = true}) != 0) {
        std::cerr << "record_loop: " << last_failure()->message() << '\n';
        return 1;
    }
    const RequestOptions options{.end_of_file_branch = true, .status_variable = true};
    std::int32_t records = 0;
    double sum = 0;
    for (;;) {
        std::int32_t stamp = 0, i = 0, j = 0;
        float height = 0;
        int status = begin_free_read(10, options);
        if (status == 0) status = free_read_item(stamp);
        if (status == 0) status = free_read_item(i);
        if (status == 0) status = free_read_item(j);
        if (status == 0) status = free_read_item(height);
        end_free_read();
        if (status == -1) break;
        if (status != 0) {
            std::cerr << "record_loop: " << last_failure()->message() << '\n';
            continue;
        }
        ++records;
        sum += height;
    }
    disconnect_unit(10);
    static constexpr auto summary =
        make_layout(TextField(8), IntField(10), Skip(1), TextField(3), FixedField(10, 2));
    std::cout << render_line(cellseries_profile, summary, " records", records, "sum", sum) << '\n';
    return 0;
}
