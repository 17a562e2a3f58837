// Reading records as an object: the free-form and fixed-field rules of the
// requests on units, over a text of the reader's own, with every failure
// given back as a value. No unit number, no state shared with anything
// else, and nothing here ends the process.
//
//   RecordReader reader = RecordReader::from_text("3*2.5 1.0D+03\n", cellseries_profile);
//   float a, b, c; double d;
//   reader.read(a, b, c, d).ok() -> true: 2.5, 2.5, 2.5 and 1000.0
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "textrecord/diagnostics.hpp"
#include "textrecord/export.hpp"
#include "textrecord/layout.hpp"
#include "textrecord/profile.hpp"

namespace textrecord {

// What one read gave: every target its value (ok), the end of the text
// before a value that was looked for (end_of_file: the targets before it
// have their values, the others keep theirs), or a failure (the targets
// before the failing one have their values, that one and those after it
// keep theirs).
class [[nodiscard]] ReadResult {
  public:
    // Every target its value.
    ReadResult() = default;
    // The end of the text before a value that was looked for.
    static ReadResult at_end() noexcept {
        ReadResult result;
        result.end_ = true;
        return result;
    }
    // The read failed as `failure` says.
    static ReadResult failed(Failure failure) {
        ReadResult result;
        result.failure_ = std::move(failure);
        return result;
    }

    // Whether every target has its value.
    bool ok() const noexcept { return !end_ && !failure_; }
    // Whether the text ended before a value that was looked for.
    bool end_of_file() const noexcept { return end_; }
    // The failure, or null when there is none (also at the end of the text).
    const Failure* failure() const noexcept { return failure_ ? &*failure_ : nullptr; }

  private:
    bool end_ = false;
    std::optional<Failure> failure_;
};

// A reader of records from one text: a text in memory, or a file read
// whole when the reader is made. Each read is one request, as on a unit:
// it starts on the line after the last line an earlier read used, and
// skips what it left on its own last line. A reader is one thread's at a
// time; readers share nothing, so any number of threads may each use
// their own.
class TEXTRECORD_API RecordReader {
  public:
    // A reader of `text`, whose lines are taken as a unit takes a file's
    // (the profile says whether a last line without a line feed counts).
    static RecordReader from_text(std::string text, const Profile& profile);
    // A reader of the file `path`, read whole now. When it cannot be read
    // the reader holds the failure (29 missing, 9 no rights, 39 a refused
    // read, ...): open_failure() gives it and every read returns it.
    static RecordReader open(const std::string& path, const Profile& profile);

    // A reader moves with its text and its place in it.
    RecordReader(RecordReader&&) noexcept;
    // The same by assignment.
    RecordReader& operator=(RecordReader&&) noexcept;
    ~RecordReader();

    // Why the file could not be read, or null.
    const Failure* open_failure() const noexcept;

    // One free-form read, as begin_free_read with its item calls: values
    // for std::int32_t, float and double targets from the tokens of one or
    // more lines, repeat forms, nulls and a slash as on a unit.
    //   "5 / 7" into a, b, c -> a == 5, b and c unchanged
    template <class... Targets>
    ReadResult read(Targets&... targets) {
        static_assert(sizeof...(Targets) > 0, "a read needs at least one target");
        static_assert(((std::is_same_v<Targets, std::int32_t> || std::is_same_v<Targets, float> ||
                        std::is_same_v<Targets, double>)&&...),
                      "free-form targets are std::int32_t, float or double");
        int status = begin_free();
        ((status = status == 0 ? free_item(targets) : status), ...);
        return end_free(status);
    }

    // One fixed-field read of the next line through `layout`, as
    // begin_fixed_read with its item calls: std::int32_t targets take
    // IntFields, float and double targets FixedFields, text targets
    // (std::string, its size the declared length, or std::span<char>)
    // TextFields.
    //   "  12  1234" through IntField(4), Skip(1), FixedField(6,2) -> 12, 12.34
    template <class... Targets>
    ReadResult read_fixed(Layout layout, Targets&&... targets) {
        static_assert(sizeof...(Targets) > 0, "a read needs at least one target");
        int status = begin_fixed(layout);
        ((status = status == 0 ? fixed_item(targets) : status), ...);
        return end_fixed(status);
    }

  private:
    struct State;
    explicit RecordReader(std::unique_ptr<State> state) noexcept;

    int begin_free();
    int free_item(std::int32_t& target);
    int free_item(float& target);
    int free_item(double& target);
    ReadResult end_free(int status);

    int begin_fixed(Layout layout);
    int fixed_item(std::span<char> text);
    int fixed_item(std::string& text) { return fixed_item(std::span<char>(text)); }
    int fixed_item(std::int32_t& target);
    int fixed_item(float& target);
    int fixed_item(double& target);
    ReadResult end_fixed(int status);

    std::unique_ptr<State> state_;
};

}  // namespace textrecord
