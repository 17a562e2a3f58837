// A field of no columns.
#include "textrecord/layout.hpp"

constexpr auto layout = textrecord::make_layout(textrecord::IntField(0));
