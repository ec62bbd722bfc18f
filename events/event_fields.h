#pragma once

// Fields of an event as the fold reads them: a field missing, or of another
// type than the one asked for, counts as absent.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quillotron {

inline std::optional<std::uint64_t> CountField(const nlohmann::json& object, const char* field) {
  auto value = object.find(field);
  if (value == object.end() || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

inline std::string TextField(const nlohmann::json& object, const char* field) {
  auto value = object.find(field);
  return value != object.end() && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace quillotron
