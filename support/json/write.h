// Writing: outgoing documents are built as nlohmann::ordered_json (keys stay
// in insertion order, which is declaration order when records are written
// member by member) and turned into text by these two helpers.
//
// Strings are written with '"' and '\\' escaped, \b \t \n \f \r for those
// controls, other characters below U+0020 as \u00XX with lower-case hex, and
// everything else as its UTF-8 bytes. Invalid UTF-8 never reaches the writer
// from our readers; should it come, it is replaced by U+FFFD rather than
// throwing.
#pragma once

#include <nlohmann/json.hpp>

#include "support/json/write_fwd.h"
