#pragma once

namespace quillotron {

// The terms under which the program may be used and passed on: four
// paragraphs separated by blank lines.
extern const char* const LicenseTerms;

}  // namespace quillotron
