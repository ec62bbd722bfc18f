#pragma once

// Text that a driver reports (platform and device names, versions, a build
// log), made harmless for a terminal before it is shown there: an escape
// sequence in a device name could recolour the terminal, move its cursor or
// rewrite the lines above, and a line break could forge a line of the log.

#include <string>
#include <string_view>

namespace quillotron {

// `text` with every control character written as `\xHH` (two lower-case
// hexadecimal digits): the C0 controls but the tab, which a terminal only
// moves past, DEL, and the C1 controls in their UTF-8 form (C2 80 to C2 9F),
// which some terminals obey as they obey ESC. Every other byte, UTF-8 or not,
// stays as it is; the caller's own line breaks and tabs go around it.
std::string EscapeControlCharacters(std::string_view text);

}  // namespace quillotron
