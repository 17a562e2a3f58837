// to_columns: free-form records of a count and a value on standard input,
// each written again in fixed columns on standard output, with the
// reader object and render_line: no units, and a record that cannot be
// read is told with its place and skipped.
//   "12 0.125" -> "  12   0.12"; "3 x" -> to_columns: line 2: "x" is not a number (column 3)
#include <cstdint>
#include <iostream>
#include <iterator>
#include <string>

#include "textrecord/textrecord.hpp"
using namespace textrecord;

static constexpr auto columns = make_layout(IntField(4), Skip(1), FixedField(6, 2));

int main() {
    std::string text(std::istreambuf_iterator<char>(std::cin), {});
    RecordReader reader = RecordReader::from_text(std::move(text), cellseries_profile);
    for (;;) {
        std::int32_t count = 0;
        double value = 0;
        const ReadResult read = reader.read(count, value);
        if (read.end_of_file()) return 0;
        if (const Failure* failure = read.failure()) {
            std::cerr << "to_columns: " << failure->message() << " (column " << failure->column
                      << ")\n";
            continue;
        }
        std::cout << render_line(cellseries_profile, columns, count, value) << '\n';
    }
}
