// The text record library in one include: units and diagnostics, free-form
// reading and the numbers it takes, fixed-field writing and reading through
// layouts and the fields they render, list-style lines, the reader object
// that reads records without units, and a tool's answer to its arguments.
#pragma once

#include "textrecord/field.hpp"
#include "textrecord/fixed_read.hpp"
#include "textrecord/fixed_write.hpp"
#include "textrecord/free_read.hpp"
#include "textrecord/layout.hpp"
#include "textrecord/list_write.hpp"
#include "textrecord/number.hpp"
#include "textrecord/profile.hpp"
#include "textrecord/record_reader.hpp"
#include "textrecord/tool_arguments.hpp"
#include "textrecord/units.hpp"
