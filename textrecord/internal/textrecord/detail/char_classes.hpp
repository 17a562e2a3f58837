// Inside the library: the classes of the characters of an input record, as
// bits of one table, and which of them end a token of each kind. Every
// scanner of free-form input (the common shape of a value, the token
// rules, the test for a line that holds a value, the token a diagnostic
// shows) asks this table, so that where a token ends is said once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace textrecord::detail {

using CharClasses = std::uint16_t;

namespace char_class {

// A character's own classes.
inline constexpr CharClasses blank = 1u << 0;        // blank or tab
inline constexpr CharClasses separator = 1u << 1;    // the comma between values
inline constexpr CharClasses slash = 1u << 2;        // ends the request's values
inline constexpr CharClasses closing = 1u << 3;      // the right parenthesis of a complex pair
inline constexpr CharClasses repeat_mark = 1u << 4;  // the asterisk of a repeat form r*c
inline constexpr CharClasses digit = 1u << 5;
inline constexpr CharClasses sign = 1u << 6;
inline constexpr CharClasses point = 1u << 7;
inline constexpr CharClasses exponent_letter = 1u << 8;  // D, E or Q in either case

// The endings of each kind of token (the end of the record ends every one).
// Blanks and commas part the tokens of a record, as a diagnostic shows them.
inline constexpr CharClasses ends_word = blank | separator;
// A token an input line holds before its slash (a line that holds a value).
inline constexpr CharClasses ends_line_token = ends_word | slash;
// A logical token, and a numeric one that is no repeat count: a value of
// the common shape ends here.
inline constexpr CharClasses ends_value = ends_line_token | closing;
// A numeric token that may still be the count of a repeat form.
inline constexpr CharClasses ends_numeric_token = ends_value | repeat_mark;

}  // namespace char_class

inline constexpr std::array<CharClasses, 256> char_classes = [] {
    using namespace char_class;
    std::array<CharClasses, 256> classes{};
    const auto mark = [&classes](CharClasses kind, auto... characters) {
        ((classes[static_cast<unsigned char>(characters)] |= kind), ...);
    };
    mark(blank, ' ', '\t');
    mark(separator, ',');
    mark(slash, '/');
    mark(closing, ')');
    mark(repeat_mark, '*');
    mark(digit, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9');
    mark(sign, '+', '-');
    mark(point, '.');
    mark(exponent_letter, 'D', 'E', 'Q', 'd', 'e', 'q');
    return classes;
}();

// The tables below are static members of class templates, not variable
// templates: GCC exports every instance of a variable template from the
// shared library, whatever the visibility it was built with.

// Whether `c` is of any of `classes`, by one load from a byte table taken
// from the classes when compiling: the test for the end of a value, the
// last step on its way, takes this.
template <CharClasses classes>
struct ClassMembers {
    static constexpr std::array<bool, 256> table = [] {
        std::array<bool, 256> members{};
        for (unsigned code = 0; code < char_classes.size(); ++code) {
            members[code] = (char_classes[code] & classes) != 0;
        }
        return members;
    }();
};

template <CharClasses classes>
inline constexpr bool in_class(char c) noexcept {
    return ClassMembers<classes>::table[static_cast<unsigned char>(c)];
}

// The characters of any of `classes`, in code order.
template <CharClasses classes>
struct MembersOf {
    static constexpr std::size_t count = [] {
        std::size_t members = 0;
        for (const CharClasses kind : char_classes) members += (kind & classes) != 0 ? 1 : 0;
        return members;
    }();
    static constexpr std::array<unsigned char, count> characters = [] {
        std::array<unsigned char, count> members{};
        std::size_t next = 0;
        for (unsigned code = 0; code < char_classes.size(); ++code) {
            if ((char_classes[code] & classes) != 0) {
                members[next++] = static_cast<unsigned char>(code);
            }
        }
        return members;
    }();
};

// The same by comparing `c` with each member, which the compiler turns
// into range checks and bit tests on a register: for a test that most
// characters fail before any other step (a blank before a value).
template <CharClasses classes>
inline constexpr bool is(char c) noexcept {
    constexpr auto& members = MembersOf<classes>::characters;
    const auto code = static_cast<unsigned char>(c);
    return [code]<std::size_t... k>(std::index_sequence<k...>) {
        return ((code == members[k]) || ...);
    }
    (std::make_index_sequence<members.size()>());
}

}  // namespace textrecord::detail
