// The text record library in one include: units and diagnostics, free-form
// reading, fixed-field writing through layouts, list-style lines.
#pragma once

#include "textrecord/fixed_write.hpp"
#include "textrecord/free_read.hpp"
#include "textrecord/layout.hpp"
#include "textrecord/list_write.hpp"
#include "textrecord/profile.hpp"
#include "textrecord/units.hpp"
