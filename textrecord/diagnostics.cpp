// The run-time diagnostics: their texts and the one line each prints on
// standard error.
#include "textrecord/diagnostics.hpp"

#include <string>

#include "diagnostic_lines.hpp"

namespace textrecord {

namespace {

std::string_view severity_prefix(Severity severity) noexcept {
    switch (severity) {
        case Severity::info:
            return "textrec: info";
        case Severity::warning:
            return "textrec: warning";
        case Severity::error:
            return "textrec: error";
        case Severity::severe:
            // Severe leaves the switch for the shared return below, so a value outside the four
            // enumerators also gets a prefix.
            break;
    }
    return "textrec: severe";
}

}  // namespace

// Searches the table in order, so the first entry with the number wins.
std::string_view diagnostic_text(int number) noexcept {
    for (const DiagnosticText& entry : diagnostic_texts) {
        if (number_of(entry.diagnostic) == number) return entry.text;
    }
    // Carries both placeholders, so diagnostic_line still reports the unit and file for an
    // unlisted number.
    return "unexpected failure, unit %d, file %s";
}

namespace detail {

bool write_all(Handle handle, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        Result<std::size_t> result = platform().files.write(handle, {bytes.data(), bytes.size()});
        // A write that takes nothing without an error also ends the loop, which would otherwise
        // repeat with the same bytes.
        if (result.error != 0 || result.value == 0) return false;
        // After a partial write, only the remainder is offered again: 10 of 25 bytes taken leaves
        // 15.
        bytes.remove_prefix(result.value);
    }
    return true;
}

void print_on_standard_error(std::string_view line) noexcept {
    // The result is dropped, so callers never learn of a failed write.
    write_all(platform().process.standard_error(), line);
}

void print_cause_line(std::string_view cause) {
    std::string line = "textrec: ";
    line += cause;
    line += "\r\n";
    print_on_standard_error(line);
}

void print_platform_line(int platform_error) {
    print_cause_line(platform().process.error_text(platform_error));
}

std::string diagnostic_line(int number, Severity severity, UnitNumber unit,
                            std::string_view file_name) {
    std::string line(severity_prefix(severity));
    line += " (";
    line += std::to_string(number);
    line += "): ";
    const std::string_view text = diagnostic_text(number);
    // The first placeholder takes the unit number, the second the file name.
    for (std::size_t k = 0; k < text.size(); ++k) {
        // The letter picks the value, whatever the order; any other '%', even a final one, is
        // copied as it stands.
        if (text[k] == '%' && k + 1 < text.size() && (text[k + 1] == 'd' || text[k + 1] == 's')) {
            if (text[k + 1] == 'd') {
                line += std::to_string(unit);
            } else {
                // Inserted text is not scanned again, so "%d" within a file name stays unchanged.
                line += file_name;
            }
            ++k;
        } else {
            line += text[k];
        }
    }
    line += "\r\n";
    return line;
}

}  // namespace detail

}  // namespace textrecord
