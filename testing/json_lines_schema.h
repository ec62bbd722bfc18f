#pragma once

// The events of `quillotron-cli run --json` as programs may rely on them
// (docs/json-lines.md): each event's required fields and their JSON types,
// and a check of a whole file against them. Shared by the writer's unit tests
// and the end-to-end tests of clean, failing and broken runs.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillotron::testkit {

enum class JsonType {
  String,
  Unsigned,  // a whole number of at least 0
  Integer,   // a whole number, perhaps negative
  Number,
  UnsignedArray,
  ObjectArray,  // an array of objects, each with `elements`' fields
  Object,
  Boolean,
};

struct JsonField {
  const char* path;  // "device/globalMemory" names a field of an object field
  JsonType type;
  std::size_t arraySize = 0;  // for UnsignedArray: 0 for any length
  bool optional = false;      // may be left out; when there, of its type
  std::vector<JsonField> elements{};  // for ObjectArray
};

struct JsonEvent {
  const char* event;
  std::vector<JsonField> fields;
};

extern const std::vector<JsonEvent> kJsonLinesEvents;

// What a check found: every line parsed (in order, sound or not) and, for
// each line that broke a rule, what was wrong, naming the line.
struct JsonLinesCheck {
  std::vector<nlohmann::json> events;
  std::vector<std::string> problems;
};

// Each line must be one JSON object ended by a line break, whose "event" is
// one of kJsonLinesEvents, holding that event's fields with their types (an
// optional field only when it is there); more fields are allowed.
JsonLinesCheck CheckJsonLines(const std::string& text);

// The "event" field of each parsed line, for checking the order.
std::vector<std::string> EventNames(const JsonLinesCheck& check);

}  // namespace quillotron::testkit
