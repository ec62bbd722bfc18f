#pragma once

// The report's page is put in place whole: written to a new file beside it
// and renamed over it, so that a reader, or a second report writing the same
// page, never sees half of one, a full disk leaves the old page, and a
// symlink at the page's path is replaced, not followed.

#include <string>
#include <string_view>
#include <vector>

namespace quillotron {

// 0, or the errno of the step that failed; nothing is left behind then.
int WritePageWhole(const std::string& path, std::string_view page);

// Whether the page at `path` would replace one of `inputs`: the same file,
// or a *.jsonl file in an input folder, which the next report would read.
bool PageIsAnInput(const std::string& path, const std::vector<std::string>& inputs);

}  // namespace quillotron
