#pragma once

// Text for the report page: escaped, since device names, messages and file
// names come from drivers and files, and the page's number formats.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/number_format.h"

namespace quillotron {

// `text` safe inside an HTML or SVG element and inside an attribute's
// quotes: & < > " ' as entities, control characters (C0 but tab and line
// feed, DEL, C1) and each byte that is not part of valid UTF-8 (a file's
// name may hold any) as U+FFFD.
std::string EscapeMarkup(std::string_view text);

}  // namespace quillotron
