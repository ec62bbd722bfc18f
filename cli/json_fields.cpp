#include "cli/json_fields.h"

namespace quillotron {

std::uint64_t UnsignedField(const nlohmann::ordered_json& event, const char* field) {
  auto value = event.find(field);
  return value != event.end() && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

}  // namespace quillotron
