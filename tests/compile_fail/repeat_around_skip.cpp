// A repeat count serves values; a skip takes none.
#include "textrecord/layout.hpp"

using namespace textrecord;

constexpr auto layout = make_layout(IntField(4), repeat(2, Skip(1)));
