// waveplot's surfaces: any line taken apart as a one-line wave record,
// and the picture of whatever records came of it under any file name.
// Promises: a line is a record or names columns that lie on the line; a
// record's fields are finite; the picture is one well-formed XML element
// tree of UTF-8 text without control characters, whatever the name and
// the values. The checks are written here, sharing nothing with the
// picture's own escaping.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/oracle.hpp"
#include "plotter/picture.hpp"
#include "plotter/wave_series.hpp"
#include "textrecord/units.hpp"

namespace {

using fuzzing::expect;

bool utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // 0 marks a byte that cannot start a character: continuation bytes, 0xC0 and 0xC1, which
        // could only begin overlong forms, and everything from 0xF5 up.
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xC2 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
        // E2 82 AC the code goes 0x2, 0x82, 0x20AC.
        std::uint32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code that needs each length, indexed by length. E0 80 AF decodes to 0x2F,
        // below 0x800, and is refused as overlong.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

// An entity at `at` (just after '&'): one of XML's five.
bool entity(std::string_view text, std::size_t at) {
    // At the end of the text substr gives an empty or short piece that matches none, so a trailing
    // '&' fails. Numeric references such as "&#10;" fail too.
    for (const std::string_view name : {"amp;", "lt;", "gt;", "quot;", "apos;"}) {
        if (text.substr(at, name.size()) == name) return true;
    }
    return false;
}

// Elements nest and close in order, one root, attribute values quoted,
// '<' only as markup and '&' only as an entity.
bool well_formed(std::string_view text) {
    // The names of elements not yet closed, innermost last. had_root stays true after the root
    // closes, which is how a second root is noticed.
    std::vector<std::string_view> open;
    bool had_root = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '&') {
            if (!entity(text, i + 1)) return false;
            // One step is enough: the entity's letters pass as ordinary text in the next rounds,
            // or fail there when no element is open.
            ++i;
            continue;
        }
        if (c != '<') {
            // Outside the root only line ends may stand between the markup.
            if (open.empty() && c != '\n') return false;
            ++i;
            continue;
        }
        if (text.substr(i, 2) == "<?") {
            const std::size_t end = text.find("?>", i);
            // A declaration is skipped whole, and only before the root has opened.
            if (end == std::string_view::npos || had_root) return false;
            i = end + 2;
            continue;
        }
        const bool closing = text.substr(i, 2) == "</";
        std::size_t at = i + (closing ? 2 : 1);
        const std::size_t name_start = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '>' && text[at] != '/' &&
               text[at] != '\n') {
            ++at;
        }
        const std::string_view name = text.substr(name_start, at - name_start);
        if (name.empty()) return false;
        bool self_closing = false;
        // Walks to the tag's end. A quoted value is jumped over in one go, so a '>' or "/>" inside
        // it does not end the tag.
        for (;;) {
            if (at >= text.size()) return false;
            const char d = text[at];
            if (d == '"') {
                const std::size_t end = text.find('"', at + 1);
                if (end == std::string_view::npos) return false;
                const std::string_view value = text.substr(at + 1, end - at - 1);
                if (value.find('<') != std::string_view::npos) return false;
                for (std::size_t amp = value.find('&'); amp != std::string_view::npos;
                     amp = value.find('&', amp + 1)) {
                    if (!entity(value, amp + 1)) return false;
                }
                at = end + 1;
            } else if (d == '>') {
                ++at;
                break;
            } else if (d == '/' && text.substr(at, 2) == "/>") {
                self_closing = true;
                at += 2;
                break;
            } else if (d == '<') {
                return false;
            } else {
                ++at;
            }
        }
        if (closing) {
            // The name must be the innermost open one: in "<a><b></a>" the back is "b", so "a"
            // fails.
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
        } else if (!self_closing) {
            if (open.empty() && had_root) return false;
            had_root = true;
            open.push_back(name);
        }
        i = at;
    }
    // Text without a root fails here, as does one that ends with elements still open.
    return had_root && open.empty();
}

bool finite_fields(const waveplot::WaveRecord& record) {
    for (const auto& field : {record.height, record.period, record.direction}) {
        // A field without a value passes; only infinities and NaN in a present one fail.
        if (field && !std::isfinite(*field)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    textrecord::use_profile(textrecord::cellseries_profile);
    fuzzing::FuzzInput in(data, size);
    // The first byte picks the length, 0 to 47, and the name follows: a first byte of 50 takes the
    // next 2 bytes. Empty input gives an empty name.
    const std::string name(in.bytes(in.byte() % 48));
    // Asks for more than can be left, which bytes cuts down to the remainder.
    const std::string_view rest = in.bytes(size);
    std::vector<waveplot::WaveRecord> records;
    std::size_t start = 0;
    // The cap of 64 lines bounds the work and the number of records drawn for one input.
    for (int lines = 0; start < rest.size() && lines < 64; ++lines) {
        std::size_t end = rest.find('\n', start);
        if (end == std::string_view::npos) end = rest.size();
        // A longer line is cut to the window, and its tail is dropped, not read as another line.
        const std::string_view line =
            rest.substr(start, std::min<std::size_t>(end - start, waveplot::line_window));
        // For a last line without a line end this is one past the size, which ends the loop.
        start = end + 1;
        const waveplot::LineReading reading = waveplot::read_wave_line(line);
        if (reading.record) {
            expect(finite_fields(*reading.record), "a record's fields are finite");
            records.push_back(*reading.record);
        } else {
            const waveplot::ForeignLine& foreign = reading.foreign;
            // Columns count from 1, and the range must not be empty or reversed.
            expect(foreign.first_column >= 1 && foreign.first_column <= foreign.last_column &&
                       foreign.last_column <= static_cast<int>(waveplot::line_window),
                   "a foreign line names columns of the line");
        }
    }
    // Keeps the drawing and its checks running when no line was a record, so the name is tested
    // with every input.
    if (records.empty()) records.push_back({10, 1, 2, 3, 1.5f, 8.0f, 45.0f});
    const std::string picture = waveplot::draw_picture(name, records);
    expect(utf8(picture), "the picture is UTF-8");
    for (const char c : picture) {
        // Plain char may be signed, and bytes from 0x80 up would then compare as negative and
        // fail. Tabs and carriage returns count as control characters here.
        const auto byte = static_cast<unsigned char>(c);
        expect(byte == '\n' || (byte >= 0x20 && byte != 0x7F),
               "no control character in the picture");
    }
    expect(well_formed(picture), "the picture is well-formed XML");
    // Reached only when all promises held, since a broken one aborts inside expect.
    return 0;
}
