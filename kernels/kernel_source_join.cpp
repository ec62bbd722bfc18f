/*
 * Builds one kernel program's text from several files, or an error that names the first clashing
 * line. A single list of names and values feeds both the generated definitions and the search for
 * clashes, so a number written at the top is also refused further down. Each file is scanned line
 * by line before its text is appended.
 */
#include "kernels/kernel_source_join.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/kernel_layout.h"
#include "common/mismatch_record.h"
#include "common/test_resources.h"

namespace quillotron {

namespace {

struct SharedNumber {
  std::string name;
  std::uint64_t value;
};

// RandomAccessAndCheck -> RANDOM_ACCESS_AND_CHECK.
std::string MacroCase(std::string_view name) {
  std::string macro;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // An underscore goes in only where a capital follows a character that is not one, so a run of
    // capitals stays together: ABCode becomes ABCODE.
    if (i != 0 && std::isupper(c) && !std::isupper(static_cast<unsigned char>(name[i - 1]))) macro += '_';
    macro += static_cast<char>(std::toupper(c));
  }
  return macro;
}

std::vector<SharedNumber> SharedNumbers() {
  std::vector<SharedNumber> numbers = {
      {"RESULT_RECORDS", kResultRecords},
      {"FAULT_REGIONS", kFaultRegions},
      {"STRETCH_UNIT_WORDS", kStretchUnitWords},
      {"INTERLEAVED_UNIT_WORDS", kInterleavedUnitWords},
  };
  for (std::size_t kernel = 0; kernel < kKernelNames.size(); ++kernel) {
    // The slot is the kernel's index in kKernelNames, so reordering that table renumbers the
    // slots.
    numbers.push_back({"FINISHED_" + MacroCase(kKernelNames[kernel]), kernel});
  }
  return numbers;
}

// The name a `#define` line defines, or empty for any other line.
std::string_view DefinedName(std::string_view line) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos || line[at] != '#') return {};
  at = line.find_first_not_of(" \t", at + 1);
  constexpr std::string_view kDefine = "define";
  if (at == std::string_view::npos || line.substr(at, kDefine.size()) != kDefine) return {};
  const std::size_t name = line.find_first_not_of(" \t", at + kDefine.size());
  // In #defineX the search stops right behind the word, with no blank between, and the line
  // defines nothing.
  if (name == std::string_view::npos || name == at + kDefine.size()) return {};
  // Stopping at the first character outside a name leaves out a macro's parameter list.
  std::size_t end = name;
  while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
  return line.substr(name, end - name);
}

}  // namespace

std::string SharedNumberDefinitions() {
  std::string text =
      "// The numbers that the host and the kernels share, written by the packer\n"
      "// from the host's constants (common/mismatch_record.h, common/kernel_layout.h,\n"
      "// and the order of kernels in common/test_resources.h).\n";
  for (const SharedNumber& number : SharedNumbers()) {
    text += "#define " + number.name + " " + std::to_string(number.value) + "u\n";
  }
  return text;
}

JoinedKernelSource JoinKernelSource(std::span<const KernelSourceFile> files) {
  const std::vector<SharedNumber> numbers = SharedNumbers();
  JoinedKernelSource joined;
  joined.source = SharedNumberDefinitions();
  for (const KernelSourceFile& file : files) {
    std::string_view rest = file.text;
    for (std::size_t line = 1; !rest.empty(); ++line) {
      const std::size_t end = rest.find('\n');
      // On a last line without a newline, end is npos and substr takes all that is left.
      const std::string_view defined = DefinedName(rest.substr(0, end));
      for (const SharedNumber& number : numbers) {
        if (defined == number.name) {
          joined.error = file.name + ":" + std::to_string(line) + ": defines " + number.name +
                         ", which the host's constants define for every kernel file";
          // By now the source holds the definitions and any earlier files; a caller must not get
          // that partial program.
          joined.source.clear();
          return joined;
        }
      }
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    joined.source += "\n// ---- kernels/" + file.name + "\n\n";
    joined.source += file.text;
    // The next heading brings one newline of its own; this one ends the last line, so the blank
    // line between them stays.
    if (!file.text.empty() && file.text.back() != '\n') joined.source += '\n';
  }
  return joined;
}

}  // namespace quillotron
