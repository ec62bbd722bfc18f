#pragma once

// Who makes the program and how to reach them, as the About and licence
// dialogs show it.

namespace quillotron {

inline constexpr const char* MakerNotice = "\u00A9 Quillotron developers";
inline constexpr const char* MakerContact = "Questions and reports: see the homepage";

}  // namespace quillotron
