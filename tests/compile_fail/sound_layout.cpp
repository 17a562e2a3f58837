// The same kinds of element, each sound.
#include "textrecord/layout.hpp"

using namespace textrecord;

constexpr auto layout =
    make_layout(IntField(1), Skip(1), Group(1)(IntField(2), Skip(1)), repeat(2, FixedField(6, 1)));
static_assert(line_columns(layout, 4) == 17);
