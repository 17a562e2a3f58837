// What a failed read shows: the token it could not take, and the line
// before its diagnostic that says where it stood and what was wrong.
#include "textrecord/detail/read_failure.hpp"

#include <algorithm>
#include <string>

#include "textrecord/detail/char_classes.hpp"

namespace textrecord::detail {

namespace {

// Turns a failed read into what a message shows: the token at fault with its offset in the record,
// and one context line chosen by the diagnostic. failed_token takes the fixed field, the quoted
// text or the result of a scan around the failing position. read_context words the end of file,
// read errors and layout errors without a token, and asks failed_token for the rest.
bool separates_tokens(char c) noexcept {
    return is<char_class::ends_word>(c);
}

// The token at `position` of `record`, or the one that ends just before it.
std::string_view token_at(std::string_view record, std::size_t position) noexcept {
    // A position past the end is clamped, so the scan starts at the end of the record and finds
    // its last token.
    std::size_t end = std::min(position, record.size());
    // Only a position inside a token moves forward. In "12 abc", position 4 gives "abc" from
    // offset 3, while position 2, on the blank, stays put and the backward scan gives "12".
    if (end < record.size() && !separates_tokens(record[end])) {
        while (end < record.size() && !separates_tokens(record[end])) ++end;
    }
    std::size_t start = end;
    while (start > 0 && !separates_tokens(record[start - 1])) --start;
    return record.substr(start, end - start);
}

}  // namespace

FailedToken failed_token(const ReadFailure& failure) noexcept {
    // The null pointer, not the length, marks a missing field, so an empty field still keeps its
    // place. The subtraction needs the field to be a view into the record.
    if (failure.field.data() != nullptr) {
        return {failure.field,
                static_cast<std::size_t>(failure.field.data() - failure.record.data())};
    }
    const std::string_view token = token_at(failure.record, failure.position);
    const auto start = token.data() == nullptr
                           ? std::size_t{0}
                           : static_cast<std::size_t>(token.data() - failure.record.data());
    // The quoted text replaces the scanned one, but the start still comes from the scan of the
    // record.
    if (failure.quoted.data() != nullptr) return {failure.quoted, start};
    return {token, start};
}

std::string read_context(std::string where, const LineBuffer& lines, bool created,
                         const ReadFailure& failure) {
    // A text in memory has no name: its lines speak for themselves.
    const std::string before_line = where.empty() ? "" : where + " ";
    switch (failure.diagnostic) {
        case Diagnostic::end_of_file: {
            if (created) return where + " did not exist";
            const std::int64_t delivered = lines.lines_delivered();
            if (lines.held_back()) {
                return before_line + "line " + std::to_string(delivered + 1) +
                       " has no line end, so it is not read";
            }
            if (delivered == 0) return where.empty() ? "the text is empty" : where + " is empty";
            return (where.empty() ? "the text" : where) + " ends after line " +
                   std::to_string(delivered) + " with values still to be read";
        }
        case Diagnostic::read_error:
            if (lines.utf16()) {
                return (where.empty() ? "the text" : where) +
                       " is UTF-16 text (it starts with a UTF-16 byte-order mark): save it as "
                       "ANSI or UTF-8 text, in PowerShell with Out-File -Encoding ascii";
            }
            return where;
        default:
            break;
    }
    // The failed record is the last line the source delivered.
    where = before_line + "line " + std::to_string(lines.lines_delivered());
    if (failure.diagnostic == Diagnostic::type_mismatch) {
        return where + ": the layout's field there does not take a value of this kind";
    }
    if (failure.diagnostic == Diagnostic::format_loop) {
        return where + ": the layout has no field for the value";
    }
    const std::string_view token = failed_token(failure).text;
    // The cut comes before shown_text, so the limit counts characters of the token itself; a token
    // of exactly that length gets no dots.
    std::string quoted = "\"" + shown_text(token.substr(0, shown_token_length));
    quoted += token.size() > shown_token_length ? "...\"" : "\"";
    if (failure.diagnostic == Diagnostic::syntax) return where + ": " + quoted + " is not a number";
    return where + ": " + (failure.quoted.data() != nullptr ? "the quoted text " : "") + quoted +
           " cannot be read as " + (failure.integer_target ? "an integer" : "a real number");
}

}  // namespace textrecord::detail
