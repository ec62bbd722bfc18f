#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace quillotron {

// A field of a JSON Lines event as an unsigned number: 0 when the event has
// no such field or holds anything else there, as a line from an older or a
// damaged run may.
std::uint64_t UnsignedField(const nlohmann::ordered_json& event, const char* field);

}  // namespace quillotron
