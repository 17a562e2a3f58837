// The text record library in one include: units and diagnostics, free-form
// reading, fixed-field writing through layouts, list-style lines.
#pragma once

#include "textrecord/list_write.hpp"
#include "textrecord/profile.hpp"
#include "textrecord/units.hpp"
