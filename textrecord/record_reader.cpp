// The reader object: the free-form reader and the fixed-field walk of the
// requests on units, run over a text the object holds, every failure
// turned into a value.
#include "textrecord/record_reader.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "textrecord/detail/field_reader.hpp"
#include "textrecord/detail/free_reader.hpp"
#include "textrecord/detail/unit_table.hpp"
#include "textrecord/platform.hpp"

namespace textrecord {

// Reads values from a text held in memory, either free-form or by a layout, and hands failures
// back as values. from_text and open build a State that owns the text, the line buffer over it and
// the readers. A read runs as begin, items, end: begin and the items return an int status, and the
// end call turns the status it is given into a ReadResult. A file that could not be opened or read
// still gives a reader, whose stored failure stops both begin calls.
struct RecordReader::State {
    State(std::string source_text, const Profile& reading_profile)
        : text(std::move(source_text)),
          profile(reading_profile),
          lines(text, profile.deliver_unterminated_last_line) {}

    // Why a read failed, where, as the context line of a unit shows it.
    Failure failure_of(const detail::ReadFailure& failure) const {
        const detail::FailedToken token = detail::failed_token(failure);
        // Only these two diagnostics point at a token; the others report column 0 and an empty
        // token.
        const bool at_token = failure.diagnostic == Diagnostic::syntax ||
                              failure.diagnostic == Diagnostic::conversion;
        // Columns count from 1, so a token at offset 3 is reported in column 4.
        return {.diagnostic = failure.diagnostic,
                .line = lines.lines_delivered(),
                .column = at_token ? static_cast<std::int32_t>(token.start + 1) : 0,
                .token = at_token ? std::string(token.text.substr(0, detail::shown_token_length))
                                  : std::string(),
                .context = detail::read_context(name, lines, false, failure)};
    }

    // Running out of lines becomes at_end, a result of its own, and no failure details are built
    // for it.
    ReadResult result_of(const detail::ReadFailure& failure) const {
        if (failure.diagnostic == Diagnostic::end_of_file) return ReadResult::at_end();
        return ReadResult::failed(failure_of(failure));
    }

    // Members are initialized in the order declared here, so text and profile must stay above
    // lines, which is built from both.
    const std::string text;
    const Profile profile;
    detail::LineBuffer lines;
    detail::FreeReader free;
    // Holds a value only from a successful begin_fixed until end_fixed or the next begin_fixed.
    std::optional<detail::FieldReader> fields;
    // The file's name as the program gave it; empty for a text in memory.
    std::string name;
    std::optional<Failure> open_failure;
};

RecordReader::RecordReader(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
// A move passes on the pointer alone, so the State and its members keep their addresses. The
// reader moved from has no State, and its other methods must not be called.
RecordReader::RecordReader(RecordReader&&) noexcept = default;
RecordReader& RecordReader::operator=(RecordReader&&) noexcept = default;
RecordReader::~RecordReader() = default;

RecordReader RecordReader::from_text(std::string text, const Profile& profile) {
    return RecordReader(std::make_unique<State>(std::move(text), profile));
}

namespace {

// The whole file, or why it could not be had.
struct FileText {
    std::string text;
    Diagnostic failure = detail::no_failure;
    int error = 0;
};

FileText read_whole(const std::string& path) {
    const Platform system = platform();
    FileText file;
    const Result<Handle> opened = system.names.open(path, {});
    if (opened.error != 0) {
        // Nothing was opened here, so this path returns without reaching the close below.
        file.error = opened.error;
        file.failure = detail::open_failure_of(system.process.refusal_of(opened.error)).diagnostic;
        return file;
    }
    std::array<char, 1 << 16> block;
    for (;;) {
        const Result<std::size_t> got = system.files.read(opened.value, block);
        // Leaves the loop instead of returning, so that the handle is still closed. Blocks read
        // before the error stay in the text.
        if (got.error != 0) {
            file.error = got.error;
            file.failure = Diagnostic::read_error;
            break;
        }
        // A read of zero bytes without an error marks the end of the file.
        if (got.value == 0) break;
        file.text.append(block.data(), got.value);
    }
    system.files.close(opened.value);
    return file;
}

}  // namespace

RecordReader RecordReader::open(const std::string& path, const Profile& profile) {
    FileText file = read_whole(path);
    RecordReader reader(std::make_unique<State>(std::move(file.text), profile));
    reader.state_->name = path;
    if (file.failure != detail::no_failure) {
        // The words of the diagnostic, without its unit.
        std::string_view words = diagnostic_text(number_of(file.failure));
        // If ", unit" does not occur, find gives npos and substr keeps the whole text.
        words = words.substr(0, words.find(", unit"));
        std::string context = path + ": " + std::string(words);
        const std::string reason = platform().process.error_text(file.error);
        if (!reason.empty()) context += " (" + reason + ")";
        reader.state_->open_failure = Failure{
            .diagnostic = file.failure, .line = 0, .column = 0, .token = {}, .context = context};
    }
    return reader;
}

// The pointer leads into the State, so it must not be used after the reader's State is gone.
const Failure* RecordReader::open_failure() const noexcept {
    return state_->open_failure ? &*state_->open_failure : nullptr;
}

int RecordReader::begin_free() {
    // Any nonzero status would do to keep end_free off its success path; it then returns the
    // stored failure.
    if (state_->open_failure) return -1;
    return state_->free.begin(state_->lines, nullptr, state_->profile);
}

int RecordReader::free_item(std::int32_t& target) {
    return state_->free.item(target);
}
int RecordReader::free_item(float& target) {
    return state_->free.item(target);
}
int RecordReader::free_item(double& target) {
    return state_->free.item(target);
}

ReadResult RecordReader::end_free(int status) {
    // Success is tested before the open failure, so the caller must pass on the status that
    // begin_free or an item returned.
    if (status == 0) [[likely]] {
        state_->free.end();
        return {};
    }
    if (state_->open_failure) return ReadResult::failed(*state_->open_failure);
    // The failure is fetched before end() closes the read on the reader that holds it.
    const detail::ReadFailure failure = state_->free.failure();
    state_->free.end();
    return state_->result_of(failure);
}

int RecordReader::begin_fixed(Layout layout) {
    state_->fields.reset();
    if (state_->open_failure) return -1;
    const detail::Line line = state_->lines.next_line(nullptr);
    // No field reader is made in this case, so no item may follow; end_fixed handles this status
    // without one.
    if (line.kind != detail::Line::Kind::line) return number_of(Diagnostic::end_of_file);
    state_->fields.emplace(layout, state_->profile, line.text);
    return 0;
}

namespace {

template <class Target>
int fixed_item_of(detail::LineBuffer& lines, detail::FieldReader& fields, Target& target) {
    // needs_line is a request, not a failure: the next line is handed over and the same target is
    // tried again, as often as the layout asks. If the lines run out first, the caller gets the
    // end-of-file status.
    for (;;) {
        const int status = fields.item(target);
        if (status != detail::FieldReader::needs_line) return status;
        const detail::Line line = lines.next_line(nullptr);
        if (line.kind != detail::Line::Kind::line) return number_of(Diagnostic::end_of_file);
        fields.next_line(line.text);
    }
}

}  // namespace

// Each overload dereferences the optional unchecked, so begin_fixed must have returned 0 first.
int RecordReader::fixed_item(std::span<char> text) {
    return fixed_item_of(state_->lines, *state_->fields, text);
}
int RecordReader::fixed_item(std::int32_t& target) {
    return fixed_item_of(state_->lines, *state_->fields, target);
}
int RecordReader::fixed_item(float& target) {
    return fixed_item_of(state_->lines, *state_->fields, target);
}
int RecordReader::fixed_item(double& target) {
    return fixed_item_of(state_->lines, *state_->fields, target);
}

ReadResult RecordReader::end_fixed(int status) {
    if (state_->open_failure) return ReadResult::failed(*state_->open_failure);
    // Moving the field reader into a local empties the State on each path below, while its failure
    // can still be read.
    std::optional<detail::FieldReader> fields = std::move(state_->fields);
    state_->fields.reset();
    if (status == 0) return {};
    // Must come before fields is dereferenced, because begin_fixed leaves it empty when there is
    // no line to read.
    if (status == number_of(Diagnostic::end_of_file)) return ReadResult::at_end();
    return state_->result_of(fields->failure());
}

}  // namespace textrecord
