// Free-form reading of arbitrary records into integer and real targets, in
// both profiles, through a unit (with and without the end-of-file branch)
// or straight from text in memory.
//
// Input: an options byte, a read-size byte, the number of targets and
// their kinds, then either the records themselves or, in the structured
// mode, bytes that choose tokens, separators and line ends. In the
// structured mode the fuzzer knows which value each target must receive
// and checks it against an independent conversion; in both modes it checks
// what holds for every input: a status once failed stays failed, targets
// after a failure keep their values, a real never comes out NaN or
// infinite, a diagnostic is one the reading can raise.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/memory_platform.hpp"
#include "fuzz/oracle.hpp"
#include "textrecord/detail/free_reader.hpp"
#include "textrecord/free_read.hpp"
#include "textrecord/number.hpp"
#include "textrecord/units.hpp"

namespace {

using fuzzing::expect;
using fuzzing::FuzzInput;
using namespace textrecord;

// Both kinds of request report the end of the file with this number; UnitRequest turns the
// library's -1 into it, so the checks need not know which way the records were read.
constexpr int end_of_file = number_of(Diagnostic::end_of_file);
// Every target starts at its sentinel, and one that still equals it counts as untouched. The check
// is only made where no value may arrive, so a token that happens to read as the sentinel raises
// no false alarm.
constexpr std::int32_t integer_sentinel = 0x5EED;
constexpr float real_sentinel = 12345.5f;
// Must not exceed 32, because one bit of a 32-bit word chooses the kind of each target.
constexpr std::size_t max_targets = 32;

// What the records of the structured mode hold, value by value.
struct Expected {
    // A slash is kept as an entry of its own, so that the checking loop can see where the values
    // stop.
    enum class Kind { null, number, slash } kind = Kind::null;
    // The number as written, sign included and without any repeat count; empty for a null or a
    // slash.
    std::string token;
    bool real_form = false;
    // Index of the record holding the value, from 0; it decides which values go when the last
    // record is not delivered.
    std::size_t line = 0;
};

Expected no_value(Expected::Kind kind, std::size_t line) {
    Expected value;
    value.kind = kind;
    value.line = line;
    return value;
}

// The text handed to the reader together with the values it must yield, in reading order. The two
// have to be extended together, or the checks blame the reader for a mistake made here.
struct Structured {
    std::string text;
    std::vector<Expected> values;
    std::size_t last_line = 0;
};

std::string digits(FuzzInput& in, std::size_t count) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k) out += static_cast<char>('0' + in.byte() % 10);
    return out;
}

// One byte settles both sign and form: the high four bits modulo 3 give the sign, bit 0 the
// decimal point. For example 21 (0x15) gives a minus sign and a real form, 32 (0x20) a plus sign
// and an integer.
std::string number_token(FuzzInput& in, std::uint8_t choice, bool& real_form) {
    std::string token;
    switch ((choice >> 4) % 3) {
        case 1:
            token = "-";
            break;
        case 2:
            token = "+";
            break;
        default:
            break;
    }
    real_form = (choice & 1) != 0;
    // Up to 24 digits, leading zeros included, so that integers too large for 32 bits occur as
    // well.
    if (!real_form) return token + digits(in, 1 + in.byte() % 24);
    const std::size_t whole = in.byte() % 14;
    std::size_t fraction = in.byte() % 14;
    // A point needs at least one digit beside it to be a number. Forms such as "5." and ".5"
    // remain possible.
    if (whole + fraction == 0) fraction = 1;
    return token + digits(in, whole) + "." + digits(in, fraction);
}

// Builds records from tokens whose values are known, following the comma
// rules: a comma right after a value (or repeat form) separates, any other
// comma is a null value; line ends and blanks separate and count as nothing.
Structured build_records(FuzzInput& in, bool terminate_last_line) {
    Structured out;
    std::size_t line = 0;
    // True at the start, so a comma before any value counts as a null value.
    bool after_comma = true;
    // Set after a value, since two tokens written side by side would merge: 12 and 34 would read
    // as 1234.
    bool need_blank = false;
    // The limit is tested before each token and a repeat form adds up to four values, so the list
    // can end with 51 entries, still more than there can be targets.
    while (!in.empty() && out.values.size() < 48) {
        const std::uint8_t choice = in.byte();
        switch (choice % 10) {
            case 0:
            case 1:
            case 2: {
                bool real_form = false;
                std::string token = number_token(in, choice, real_form);
                if (need_blank) out.text += ' ';
                out.text += token;
                out.values.push_back({Expected::Kind::number, token, real_form, line});
                after_comma = false;
                need_blank = true;
                break;
            }
            case 3: {
                // r*v, or r* alone: r null values.
                const int count = in.byte() % 5;
                // A repeat count of 0 is expected to act as 1: "0*5" must deliver a single 5.
                const int given = count < 1 ? 1 : count;
                if (need_blank) out.text += ' ';
                out.text += std::to_string(count) + "*";
                if ((choice & 0x10) != 0) {
                    for (int k = 0; k < given; ++k)
                        out.values.push_back(no_value(Expected::Kind::null, line));
                } else {
                    // The repeated number takes its sign and form from a fresh byte and follows
                    // the asterisk with no blank, as a blank there would turn the form into r null
                    // values.
                    bool real_form = false;
                    std::string token = number_token(in, in.byte(), real_form);
                    out.text += token;
                    for (int k = 0; k < given; ++k) {
                        out.values.push_back({Expected::Kind::number, token, real_form, line});
                    }
                }
                // A bare "2*" also counts as a value here, so the comma after it only separates
                // and adds no further null.
                after_comma = false;
                // Needed after a bare repeat form too: "2*" followed directly by 5 would become
                // two fives instead of two nulls and a five.
                need_blank = true;
                break;
            }
            case 4:
                // Blanks leave after_comma alone, so in "5 ,6" the comma still belongs to the 5
                // and no null arises.
                out.text += (choice & 0x10) != 0 ? "\t" : " ";
                need_blank = false;
                break;
            case 5:
                out.text += ',';
                // In "5,,6" the first comma finds after_comma false and only separates; the second
                // finds it true and adds the null between 5 and 6.
                if (after_comma) out.values.push_back(no_value(Expected::Kind::null, line));
                after_comma = true;
                need_blank = false;
                break;
            case 6:
            case 7:
                out.text += (choice & 0x10) != 0 ? "\r\n" : "\n";
                // A line end does not touch after_comma either: a comma opening the next record
                // still separates if a value came before it.
                ++line;
                need_blank = false;
                break;
            case 8:
                out.text += "\n  \t\n";
                // Two line feeds: one closes the current record, the other a record of blanks
                // only, which yields no value.
                line += 2;
                need_blank = false;
                break;
            case 9:
                if (need_blank) out.text += ' ';
                // Whatever follows a slash on its line is never looked at.
                out.text += "/ )junk'";
                out.values.push_back(no_value(Expected::Kind::slash, line));
                break;
        }
        // Nothing is built after a slash, so a slash is always the last entry.
        if (out.values.size() > 0 && out.values.back().kind == Expected::Kind::slash) break;
    }
    // The line count stays as it is, because this line feed closes the current record and starts
    // no new one that could hold values.
    if (terminate_last_line) out.text += '\n';
    out.last_line = line;
    return out;
}

// The decimal token has no non-zero digit.
bool all_zero(const std::string& token) {
    return token.find_first_of("123456789") == std::string::npos;
}

// Counts from the first non-zero digit, skipping the point but including trailing zeros: "-0.0120"
// has 3.
std::size_t significant_digits(const std::string& token) {
    const std::size_t first = token.find_first_of("123456789");
    if (first == std::string::npos) return 0;
    std::size_t count = 0;
    for (std::size_t k = first; k < token.size(); ++k) count += token[k] >= '0' && token[k] <= '9';
    return count;
}

// The status and value an integer target must get from a token.
void check_integer(const Expected& value, int status, std::int32_t got) {
    if (!value.real_form) {
        std::string_view text = value.token;
        // from_chars takes a leading minus but rejects a plus.
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        std::int32_t reference = 0;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), reference);
        if (error == std::errc::result_out_of_range) {
            expect(status == 64, "an integer outside 32 bits is diagnostic 64");
            return;
        }
        // Checks the fuzzer's own token: if from_chars stopped early, the reference would be no
        // basis for judging the reader.
        expect(error == std::errc{} && end == text.data() + text.size(), "reference parse");
        expect(status == 0, "a plain decimal integer is read");
        expect(got == reference, "a plain decimal integer reads as from_chars gives it");
        return;
    }
    expect(status == 0, "a decimal number is read into an integer");
    const double exact = std::strtod(value.token.c_str(), nullptr);
    // A double holds 15 decimal digits faithfully, and the bound stays below 2147483647 so that
    // the tolerance of one cannot leave the 32-bit range. A larger number such as "3000000000."
    // has only its status checked.
    if (std::fabs(exact) < 2147483000.0 && significant_digits(value.token) <= 15) {
        const double truncated = std::trunc(exact);
        // For "-7.9" the truncated value is -7, and -8, -7 and -6 all pass.
        expect(std::fabs(static_cast<double>(got) - truncated) <= 1.0,
               "a decimal number truncates toward zero into an integer");
    } else if (std::fabs(exact) > 1e19) {
        expect(got == 0, "a number beyond 64 bits gives 0");
    }
}

// The status and value a real target must get from a token.
void check_real(const Expected& value, int status, float got, const Profile& profile) {
    const float reference = std::strtof(value.token.c_str(), nullptr);
    if (std::isinf(reference)) {
        expect(status == 64 || (status == 0 && std::fabs(got) == std::numeric_limits<float>::max()),
               "a number beyond single precision is diagnostic 64");
        return;
    }
    if (status == 64) {
        expect(std::fabs(reference) == std::numeric_limits<float>::max(),
               "only a number at the edge of single precision may be refused");
        return;
    }
    expect(status == 0, "a decimal number is read into a real");
    if (all_zero(value.token)) {
        // Minus zero compares equal to 0.0f, so the sign has to be tested separately with signbit.
        const bool minus = value.token.find('-') != std::string::npos;
        expect(got == 0.0f && std::signbit(got) == (minus && profile.negative_zero),
               "a zero keeps its minus sign in the cellseries profile only");
        return;
    }
    if (std::fabs(reference) < std::numeric_limits<float>::min()) {
        expect(std::fabs(got) <= std::numeric_limits<float>::min() &&
                   (got == 0.0f || std::signbit(got) == std::signbit(reference)),
               "a tiny number becomes zero or a subnormal of its sign");
        return;
    }
    // One step either way is allowed for rounding. For 16777217, halfway between two singles,
    // strtof gives 16777216, so 16777215, 16777216 and 16777218 are accepted.
    const float below = std::nextafter(reference, -std::numeric_limits<float>::infinity());
    const float above = std::nextafter(reference, std::numeric_limits<float>::infinity());
    expect(got == reference || got == below || got == above,
           "a decimal number reads as the nearest single or its neighbour");
}

// One request over the records, by whichever way the input chose.
class Request {
  public:
    // Requests are deleted through a pointer to this base, and UnitRequest relies on its
    // destructor to disconnect the unit.
    virtual ~Request() = default;
    // Each returns 0 or the diagnostic number (24 for the end of the file).
    virtual int begin() = 0;
    virtual int item(std::int32_t& target) = 0;
    virtual int item(float& target) = 0;
    // To be called only while the status is still 0.
    virtual void end() = 0;
};

class TextRequest final : public Request {
  public:
    // Text and profile must outlive the request; the caller declares the records before the
    // request, so they are destroyed after it.
    TextRequest(std::string_view text, const Profile& profile)
        : lines_(text, profile.deliver_unterminated_last_line), profile_(profile) {}
    int begin() override { return reader_.begin(lines_, nullptr, profile_); }
    int item(std::int32_t& target) override { return reader_.item(target); }
    int item(float& target) override { return reader_.item(target); }
    void end() override { reader_.end(); }

  private:
    detail::LineBuffer lines_;
    const Profile& profile_;
    detail::FreeReader reader_;
};

// Through unit 10 connected to a file of the memory platform. Without the
// end-of-file branch every failure ends the "process", which the harness
// sees as the exception; with it, the end of the file returns -1.
class UnitRequest final : public Request {
  public:
    UnitRequest(std::string_view text, bool end_of_file_branch, std::size_t read_chunk)
        : branch_(end_of_file_branch) {
        platform_.put_file("records", std::string(text));
        platform_.set_read_chunk(read_chunk);
        // The memory platform is already in use here, because use_ is initialised before the
        // constructor body runs.
        expect(connect_unit(10, "records", {.status = "old"}) == 0, "records connect");
    }
    ~UnitRequest() override {
        // Disconnecting here, in the destructor body, happens while platform_ and use_ still
        // exist; the members are destroyed only afterwards.
        disconnect_unit(10);
        expect(platform_.open_files() == 0, "a disconnected unit leaves no file open");
    }
    int begin() override {
        return outcome_of([&] { return begin_free_read(10, options()); });
    }
    int item(std::int32_t& target) override {
        return outcome_of([&] { return free_read_item(target); });
    }
    int item(float& target) override {
        return outcome_of([&] { return free_read_item(target); });
    }
    void end() override { end_free_read(); }

  private:
    RequestOptions options() const { return {.end_of_file_branch = branch_}; }

    // Turns the ways a library call can finish into one status: 0 as it is, -1 into the
    // end-of-file number, and a process exit into the diagnostic number carried by its exit
    // status.
    template <class Call>
    int outcome_of(Call call) {
        // After a simulated exit the library is not called again; the recorded number is repeated,
        // as a real process would have no later calls.
        if (ended_ != 0) return ended_;
        try {
            const int status = call();
            // ended_ stays 0 on this path, so a later item does reach the library, which must
            // answer -1 again.
            if (status == -1) {
                expect(branch_, "-1 only with an end-of-file branch");
                expect(platform_.console_errors().empty(), "the branch prints nothing");
                return end_of_file;
            }
            expect(status == 0, "without a status variable a call returns 0 or -1");
            return 0;
        } catch (const fuzzing::ProcessExit& exit) {
            expect(exit.status > severe_exit_base, "a failure ends the run with a severe status");
            // Severe exits are the base plus the diagnostic number, so base + 24 gives 24. The
            // same number must appear in the console message.
            ended_ = static_cast<int>(exit.status - severe_exit_base);
            expect(!(branch_ && ended_ == end_of_file), "the branch takes the end of the file");
            const std::string number = "textrec: severe (" + std::to_string(ended_) + "): ";
            expect(platform_.console_errors().find(number) != std::string::npos,
                   "a run ended by a failure shows its diagnostic");
            expect(platform_.open_files() == 0, "a failed run closes its files");
            return ended_;
        }
    }

    fuzzing::MemoryPlatform platform_;
    // Declared after platform_ because it is built from it; it is therefore also destroyed first.
    fuzzing::UsePlatform use_{platform_.as_platform()};
    bool branch_;
    int ended_ = 0;
};

bool known_status(int status) {
    return status == 0 || status == end_of_file || status == number_of(Diagnostic::read_error) ||
           status == number_of(Diagnostic::syntax) || status == number_of(Diagnostic::conversion);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    // Each of the low five bits is one choice. For example 13 (1 + 4 + 8) means the cellseries
    // profile, reading through the unit without the branch, and structured records with no final
    // line feed added.
    const std::uint8_t options = in.byte();
    const Profile& profile = (options & 1) != 0 ? cellseries_profile : flipstd_profile;
    const bool end_of_file_branch = (options & 2) != 0;
    const bool through_unit = (options & 4) != 0;
    const bool structured = (options & 8) != 0;
    const bool terminate_last_line = (options & 16) != 0;
    const std::size_t read_chunk = in.byte();
    const std::size_t target_count = in.byte() % (max_targets + 1);
    // Bit k makes target k a real: 5 makes targets 0 and 2 real and the others integers.
    const auto real_targets = in.value<std::uint32_t>();
    // Has to come before the request is built: UnitRequest is handed no profile, whereas
    // TextRequest receives it as an argument.
    use_profile(profile);

    Structured records;
    if (structured) {
        records = build_records(in, terminate_last_line);
        // A last line without a line feed is not delivered in flipstd.
        if (!terminate_last_line && !profile.deliver_unterminated_last_line) {
            std::erase_if(records.values,
                          [&](const Expected& value) { return value.line == records.last_line; });
        }
    } else {
        records.text = std::string(in.rest());
    }

    std::vector<std::variant<std::int32_t, float>> targets;
    for (std::size_t k = 0; k < target_count; ++k) {
        if ((real_targets >> k & 1) != 0) {
            targets.emplace_back(real_sentinel);
        } else {
            targets.emplace_back(integer_sentinel);
        }
    }

    std::unique_ptr<Request> request;
    if (through_unit) {
        request = std::make_unique<UnitRequest>(records.text, end_of_file_branch, read_chunk);
    } else {
        request = std::make_unique<TextRequest>(records.text, profile);
    }
    // Reals are compared by their bits, so even a change that compares equal or a NaN would be
    // noticed.
    const auto untouched = [](const std::variant<std::int32_t, float>& target) {
        if (const float* real = std::get_if<float>(&target)) {
            return std::bit_cast<std::uint32_t>(*real) ==
                   std::bit_cast<std::uint32_t>(real_sentinel);
        }
        return std::get<std::int32_t>(target) == integer_sentinel;
    };
    int status = request->begin();
    expect(known_status(status), "begin returns 0 or a reading diagnostic");
    // Kept apart because the loop overwrites status, while the check after it needs the outcome of
    // begin alone.
    const int begun = status;
    std::size_t next_value = 0;
    bool slash = false;
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const int before = status;
        std::visit([&](auto& target) { status = request->item(target); }, targets[k]);
        expect(known_status(status), "an item returns 0 or a reading diagnostic");
        if (before != 0) expect(status == before, "a failed request stays failed");
        if (const float* real = std::get_if<float>(&targets[k])) {
            expect(std::isfinite(*real), "a real never comes out NaN or infinite");
        }
        if (status != 0)
            expect(untouched(targets[k]), "a target whose item failed keeps its value");
        // Tests the status before the item, not after it, so the item that fails first is still
        // held against its expected value.
        if (!structured || before != 0) continue;

        // The value this target must get, from the records as built.
        if (slash) {
            expect(status == 0 && untouched(targets[k]), "targets after a slash keep their values");
            continue;
        }
        // Running out of values is only reached without a slash, since a slash entry sets the flag
        // handled above.
        if (next_value == records.values.size()) {
            expect(status == end_of_file, "targets beyond the values meet the end of the file");
            continue;
        }
        const Expected& value = records.values[next_value];
        if (value.kind == Expected::Kind::slash) {
            slash = true;
            expect(status == 0 && untouched(targets[k]), "a slash ends the values, no failure");
            continue;
        }
        ++next_value;
        if (value.kind == Expected::Kind::null) {
            expect(status == 0 && untouched(targets[k]), "a null value leaves the target alone");
            continue;
        }
        if (const float* real = std::get_if<float>(&targets[k])) {
            // A failed item still holds its sentinel, which is no result, so 0 is passed in its
            // place.
            check_real(value, status, status == 0 ? *real : 0.0f, profile);
        } else {
            check_integer(value, status, std::get<std::int32_t>(targets[k]));
        }
    }
    // Also covers runs with no targets. The reverse is not required: blank records hold no values,
    // yet begin may succeed on them.
    if (structured && begun != 0) {
        expect(begun == end_of_file && records.values.empty(),
               "a request fails to begin only when no record is left");
    }
    if (status == 0) request->end();
    return 0;
}
