// The free-form tests' vocabulary: targets of either kind, the values a
// target keeps when a request leaves it alone, and a text that shows every
// bit of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "textrecord/free_read.hpp"

namespace test_support {

// A target of a request: its type says which item call it gets.
using Value = std::variant<std::int32_t, float>;
using Values = std::vector<Value>;

// What a target holds when the request leaves it unchanged.
inline constexpr std::int32_t kept_int = 4444;
inline constexpr float kept_real = 44.25f;

// Hexadecimal for reals, so that every bit (and the sign of zero) counts.
inline std::string show(const Value& value) {
    char text[48];
    if (const auto* integer = std::get_if<std::int32_t>(&value)) {
        std::snprintf(text, sizeof text, "%d ", *integer);
    } else {
        std::snprintf(text, sizeof text, "%a ", static_cast<double>(std::get<float>(value)));
    }
    return text;
}

inline std::string show(const Values& values) {
    std::string text;
    for (const Value& value : values) text += show(value);
    return text;
}

// Targets of the kinds of `expected`, each holding its kept value.
inline Values fresh_targets(const Values& expected) {
    Values targets;
    for (const Value& value : expected) {
        targets.push_back(std::holds_alternative<float>(value) ? Value{kept_real}
                                                               : Value{kept_int});
    }
    return targets;
}

// The item call for the target's kind.
inline int read_item(Value& target) {
    return std::visit([](auto& held) { return textrecord::free_read_item(held); }, target);
}

}  // namespace test_support
