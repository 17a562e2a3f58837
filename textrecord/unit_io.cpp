// Lines on a unit: input taken from a block buffer and split at line
// feeds, output put out one whole line per write, a line the system took
// only in part taken back.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "textrecord/detail/char_classes.hpp"
#include "textrecord/detail/diagnostic_lines.hpp"
#include "textrecord/detail/thread_own.hpp"
#include "textrecord/detail/unit_table.hpp"

namespace textrecord::detail {

namespace {

// The longest line a unit takes: 1 GiB, or a quarter of the memory the
// system lets the process have, where that is less (the rest is for the
// program, its block of input and the system's own share). Asked once.
std::size_t longest_line() {
    static const std::size_t ceiling = [] {
        constexpr std::uint64_t most = std::uint64_t{1} << 30;
        const std::uint64_t limit = platform().process.memory_limit();
        const std::uint64_t quarter = (limit / 4) & ~((std::uint64_t{1} << 20) - 1);
        return static_cast<std::size_t>(limit != 0 && quarter < most ? quarter : most);
    }();
    return ceiling;
}

// "1 GiB", "256 MiB", or bytes for less than a MiB.
std::string size_in_words(std::size_t bytes) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    if (bytes >= 1024 * mib && bytes % (1024 * mib) == 0) {
        return std::to_string(bytes / (1024 * mib)) + " GiB";
    }
    if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// A unit's file or console as the source of its line buffer.
class UnitInput final : public LineBuffer::Source {
  public:
    explicit UnitInput(Unit& unit) noexcept : unit_(unit) {}

    Filled fill(std::span<char> room) override {
        // A read may wait on the user, a pipe or a slow disk for ever.
        const auto got = outside_table([&] { return platform().files.read(unit_.handle, room); });
        if (got.error != 0) return {.bytes = 0, .error = got.error};
        unit_.bytes_read += static_cast<std::int64_t>(got.value);
        // A shell closes a console's input after the interrupt key: the
        // interrupt, not the end of the input, ends the run.
        if (got.value == 0 && unit_.console && event_is_ending_the_run()) wait_for_the_end();
        return {.bytes = got.value, .error = 0};
    }

    std::size_t line_ceiling() override { return longest_line(); }

    [[noreturn]] void out_of_memory(std::int64_t line, bool over_ceiling) override {
        const std::string where =
            shown_text(unit_.given_name.empty() ? unit_.file_name : unit_.given_name) + " line " +
            std::to_string(line);
        fail(unit_, Diagnostic::no_memory, false, 0,
             over_ceiling ? where + " is longer than " + size_in_words(longest_line()) +
                                ", the most a line may hold"
                          : where + " is longer than the memory the system gives");
        std::abort();  // a severe diagnostic does not come back
    }

  private:
    Unit& unit_;
};

}  // namespace

Line next_line(Unit& unit) {
    Guard guard;
    if (!unit.connected) return {};
    UnitInput input(unit);
    unit.lines.deliver_unterminated_last_line(active_profile().deliver_unterminated_last_line);
    return unit.lines.next_line(&input);
}

void UnitLines::use(Unit& unit) noexcept {
    unit_ = &unit;
    number_ = unit.number;
    connected_ = &unit.connected;
    buffer_ = &unit.lines;
}

int put_line(Unit& unit, std::string_view text, bool status_variable) {
    Guard guard;
    if (unit.read_only) return fail(unit, Diagnostic::write_to_read_only, status_variable);
    unit.wire.assign(text);
    unit.wire += "\r\n";
    std::string_view rest = unit.wire;
    while (!rest.empty()) {
        // A console may be paused by its user; a file line is written whole
        // with the table held.
        auto write = [&] {
            return platform().files.write(unit.handle, {rest.data(), rest.size()});
        };
        Result<std::size_t> wrote = unit.console ? outside_table(write) : write();
        if (wrote.error != 0) {
            // Take back the part of the line that did reach the file, so the
            // file holds whole lines only.
            if (!unit.console && rest.size() != unit.wire.size()) {
                platform().files.truncate(unit.handle, unit.position);
                platform().files.seek_to(unit.handle, unit.position);
            }
            return fail(unit, Diagnostic::write_error, status_variable, wrote.error);
        }
        rest.remove_prefix(static_cast<std::size_t>(wrote.value));
    }
    unit.position += static_cast<std::int64_t>(unit.wire.size());
    unit.written = true;
    return 0;
}

namespace {

bool separates_tokens(char c) noexcept {
    return is<char_class::ends_word>(c);
}

// The token at `position` of `record`, or the one that ends just before it.
std::string_view token_at(std::string_view record, std::size_t position) noexcept {
    std::size_t end = std::min(position, record.size());
    if (end < record.size() && !separates_tokens(record[end])) {
        while (end < record.size() && !separates_tokens(record[end])) ++end;
    }
    std::size_t start = end;
    while (start > 0 && !separates_tokens(record[start - 1])) --start;
    return record.substr(start, end - start);
}

}  // namespace

FailedToken failed_token(const ReadFailure& failure) noexcept {
    if (failure.field.data() != nullptr) {
        return {failure.field,
                static_cast<std::size_t>(failure.field.data() - failure.record.data())};
    }
    const std::string_view token = token_at(failure.record, failure.position);
    const auto start = token.data() == nullptr
                           ? std::size_t{0}
                           : static_cast<std::size_t>(token.data() - failure.record.data());
    if (failure.quoted.data() != nullptr) return {failure.quoted, start};
    return {token, start};
}

std::string read_context(const Unit& unit, const ReadFailure& failure) {
    return read_context(shown_text(unit.given_name.empty() ? unit.file_name : unit.given_name),
                        unit.lines, unit.created, failure);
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
    std::string quoted = "\"" + shown_text(token.substr(0, shown_token_length));
    quoted += token.size() > shown_token_length ? "...\"" : "\"";
    if (failure.diagnostic == Diagnostic::syntax) return where + ": " + quoted + " is not a number";
    return where + ": " + (failure.quoted.data() != nullptr ? "the quoted text " : "") + quoted +
           " cannot be read as " + (failure.integer_target ? "an integer" : "a real number");
}

namespace {

// The calling thread's last failure returned to a status variable.
struct ThreadFailure {
    std::optional<Failure> failure;
};

std::optional<Failure>& thread_failure() {
    return ThreadOwn<ThreadFailure>::get().failure;
}

}  // namespace

void note_failure(const Unit& unit, Diagnostic diagnostic, int platform_error,
                  std::string_view cause) {
    // The diagnostic's own words, without its prefix, number and line end.
    std::string words =
        diagnostic_line(number_of(diagnostic), Severity::severe, unit.number, unit.file_name);
    words.erase(0, words.find("): ") + 3);
    words.resize(words.size() - 2);
    if (platform_error != 0) {
        words += " (" + platform().process.error_text(platform_error) + ")";
    } else if (!cause.empty()) {
        words += " (" + std::string(cause) + ")";
    }
    thread_failure() = Failure{.diagnostic = diagnostic,
                               .line = unit.lines.lines_delivered(),
                               .column = 0,
                               .token = {},
                               .context = std::move(words)};
}

void note_read_failure(const Unit& unit, const ReadFailure& failure) {
    const FailedToken token = failed_token(failure);
    const bool at_token =
        failure.diagnostic == Diagnostic::syntax || failure.diagnostic == Diagnostic::conversion;
    thread_failure() = Failure{
        .diagnostic = failure.diagnostic,
        .line = unit.lines.lines_delivered(),
        .column = at_token ? static_cast<std::int32_t>(token.start + 1) : 0,
        .token = at_token ? std::string(token.text.substr(0, shown_token_length)) : std::string(),
        .context = read_context(unit, failure)};
}

}  // namespace textrecord::detail

namespace textrecord {

std::optional<Failure> last_failure() {
    const detail::ThreadFailure* const kept = detail::ThreadOwn<detail::ThreadFailure>::find();
    return kept != nullptr ? kept->failure : std::nullopt;
}

}  // namespace textrecord
