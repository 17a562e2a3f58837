// The floor under cellsplit's speed: every record of a selected-heights
// file read through a unit exactly as cellsplit and cellseries read them,
// and nothing done with them. bench/cellsplit_bench.sh runs it beside
// cellsplit on the same file.
//   record_reader FILE -> status 0 after the last record, 1 for none
#include <cstdint>

#include "extractor/selected_heights.hpp"
#include "textrecord/units.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const textrecord::Run run(textrecord::cellseries_profile);
    (void)textrecord::connect_unit(10, argv[1], {.status = "old"});
    cellseries::HeightRecord record;
    std::int64_t records = 0;
    while (cellseries::read_record(10, record)) ++records;
    return records > 0 ? 0 : 1;
}
