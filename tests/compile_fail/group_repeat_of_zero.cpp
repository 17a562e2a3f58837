// A group passed through no times.
#include "textrecord/layout.hpp"

using namespace textrecord;

constexpr auto layout = make_layout(IntField(4), Group(0)(IntField(2), Skip(1)));
