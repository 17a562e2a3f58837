// The run-time diagnostics: their texts, the one line each prints on
// standard error, and the calls that end the run.
#include "textrecord/diagnostics.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "textrecord/detail/diagnostic_lines.hpp"
#include "textrecord/detail/unit_table.hpp"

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

namespace {

// The length of the valid UTF-8 character that starts `text` (two to four
// bytes), or 0: a stray continuation byte, a cut or overlong sequence, a
// surrogate or a value past U+10FFFF.
std::size_t utf8_character(std::string_view text) noexcept {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((at(k) & 0xc0u) != 0x80u) return 0;
        value = (value << 6) | (at(k) & 0x3fu);
    }
    constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        return 0;
    }
    // The C1 controls are valid UTF-8, and a terminal may still obey them.
    if (value >= 0x80 && value <= 0x9f) return 0;
    return length;
}

}  // namespace

std::string shown_text(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char byte) {
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 0xf];
    };
    for (std::size_t k = 0; k < text.size();) {
        const auto byte = static_cast<unsigned char>(text[k]);
        if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            escape(byte);
        } else if (byte >= 0x80) {
            const std::size_t length = utf8_character(text.substr(k));
            if (length == 0) {
                escape(byte);
            } else {
                out += text.substr(k, length);
                k += length;
                continue;
            }
        } else {
            out += static_cast<char>(byte);
        }
        ++k;
    }
    return out;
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
    line += shown_text(cause);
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
        if (text[k] == '%' && k + 1 < text.size() && (text[k + 1] == 'd' || text[k + 1] == 's')) {
            if (text[k + 1] == 'd') {
                line += std::to_string(unit);
            } else {
                line += shown_text(file_name);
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

using namespace detail;

// Prints the line; a severe diagnostic ends the run, claimed before the
// line is written so that no console event adds a line of its own.
void issue_diagnostic(int number, Severity severity, UnitNumber unit, std::string_view file_name) {
    const std::string line = diagnostic_line(number, severity, unit, file_name);
    if (severity != Severity::severe) {
        print_on_standard_error(line);
        return;
    }
    program_ends();
    print_on_standard_error(line);
    end_failed_run(severe_exit_base + static_cast<std::uint32_t>(number));
}

void stop_run() {
    close_all_units();
    end_process(0);
}

void abandon_run(std::uint32_t status) {
    program_ends();
    end_failed_run(status);
}

void fail_unit(UnitNumber number, Diagnostic diagnostic, std::string_view cause) {
    Guard guard;
    Unit stand_in;  // for a unit the program never used
    stand_in.number = number;
    Unit* const unit = find_unit(number);
    fail(unit != nullptr ? *unit : stand_in, diagnostic, false, 0, cause);
    std::abort();  // a severe diagnostic does not come back
}

void fail_refused_connection(UnitNumber number) {
    Guard guard;
    Unit* unit = find_unit(number);
    if (unit == nullptr || unit->refused_reason.empty()) std::abort();
    // Claimed before the first line, so that no console event adds its own.
    program_ends();
    print_cause_line(unit->refused_reason);
    issue_diagnostic(unit->refused_diagnostic, Severity::severe, unit->number,
                     unit->refused_file_name);
    std::abort();  // a severe diagnostic does not come back
}

}  // namespace textrecord
