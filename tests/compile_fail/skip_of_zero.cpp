// A skip that moves no column.
#include "textrecord/layout.hpp"

using namespace textrecord;

constexpr auto layout = make_layout(IntField(4), Skip(0));
