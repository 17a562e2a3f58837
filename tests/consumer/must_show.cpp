// What a program of another project does with the installed library:
// records from memory with the reader object, a bad token given back
// with its place and the reading going on, numbers from fixed columns, a
// line rendered without a unit, and two threads each reading its own
// unit. It prints what it got; the consumer tests compare every byte.
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "textrecord/textrecord.hpp"
using namespace textrecord;

static constexpr auto columns = make_layout(IntField(4), Skip(1), FixedField(6, 2));

// The records of a unit of its own: how many, and the sum of the values.
static void sum_unit(UnitNumber unit, const char* file, std::int32_t& records, double& sum) {
    if (connect_unit(unit, file, {.status = "old", .status_variable = true}) != 0) return;
    for (;;) {
        double value = 0;
        if (begin_free_read(unit, {.end_of_file_branch = true}) != 0) break;
        if (free_read_item(value) != 0) break;
        end_free_read();
        ++records;
        sum += value;
    }
    disconnect_unit(unit);
}

int main(int argc, char** argv) {
    use_profile(cellseries_profile);
    RecordReader reader =
        RecordReader::from_text("3*2.5 1.0D+03\n1,,3\n5 / 7\n4 O.5\n8 9\n", cellseries_profile);
    float a = 0, b = 0, c = 0;
    double d = 0;
    const bool first = reader.read(a, b, c, d).ok();
    std::printf("%d %g %g %g %g\n", first, a, b, c, d);
    std::int32_t i = 0, j = -1, k = 0;
    const bool null = reader.read(i, j, k).ok();
    std::printf("%d %d %d %d\n", null, i, j, k);
    i = j = k = -1;
    const bool slash = reader.read(i, j, k).ok();
    std::printf("%d %d %d %d\n", slash, i, j, k);
    const ReadResult bad = reader.read(i, j);
    if (const Failure* failure = bad.failure()) {
        std::printf("%d %lld %d %s | %s\n", static_cast<int>(failure->diagnostic),
                    static_cast<long long>(failure->line), failure->column, failure->token.c_str(),
                    failure->message().c_str());
    }
    const bool goes_on = reader.read(i, j).ok();
    std::printf("%d %d %d\n", goes_on, i, j);

    std::int32_t count = 0;
    double value = 0;
    const bool fixed = RecordReader::from_text("  12  1234\n", cellseries_profile)
                           .read_fixed(columns, count, value)
                           .ok();
    std::printf("%d %d %g\n", fixed, count, value);
    std::printf("[%s]\n", render_line(cellseries_profile, columns, 12, 0.125).c_str());

    if (argc < 3) return 1;
    std::int32_t records[2] = {0, 0};
    double sums[2] = {0, 0};
    std::thread first_thread([&] { sum_unit(10, argv[1], records[0], sums[0]); });
    std::thread second_thread([&] { sum_unit(11, argv[2], records[1], sums[1]); });
    first_thread.join();
    second_thread.join();
    std::printf("%d %g %d %g\n", records[0], sums[0], records[1], sums[1]);
    return 0;
}
