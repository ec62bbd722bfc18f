#include "testing/json_lines_schema.h"

#include <sstream>

namespace quillotron::testkit {

const std::vector<JsonEvent> kJsonLinesEvents = {
    {"start",
     {{"schema", JsonType::Unsigned},
      {"version", JsonType::String},
      {"time", JsonType::String},
      {"host", JsonType::String},
      {"platform", JsonType::Object},
      {"platform/name", JsonType::String},
      {"platform/version", JsonType::String},
      {"device", JsonType::Object},
      {"device/name", JsonType::String},
      {"device/version", JsonType::String},
      {"device/driver", JsonType::String},
      {"device/globalMemory", JsonType::Unsigned},
      {"device/pciBusId", JsonType::String, 0, true},
      {"device/uuid", JsonType::String, 0, true},
      {"device/boardName", JsonType::String, 0, true},
      {"device/errorCorrection", JsonType::Boolean},
      {"plan", JsonType::String},
      {"kernelFile", JsonType::Object},
      {"kernelFile/path", JsonType::String},
      {"kernelFile/sha256", JsonType::String},
      {"kernelFile/own", JsonType::Boolean},
      {"seed", JsonType::Unsigned},
      {"chunks", JsonType::UnsignedArray},
      {"testedBytes", JsonType::Unsigned}}},
    {"loop", {{"loop", JsonType::Unsigned}, {"loops", JsonType::Unsigned}, {"seed", JsonType::Unsigned}}},
    {"pass",
     {{"loop", JsonType::Unsigned},
      {"test", JsonType::Unsigned},
      {"tests", JsonType::Unsigned},
      {"pass", JsonType::Unsigned},
      {"passes", JsonType::Unsigned},
      {"name", JsonType::String},
      {"milliseconds", JsonType::Unsigned},
      {"bytes", JsonType::Unsigned},
      {"gigabytesPerSecond", JsonType::Number},
      {"toDeviceGigabytesPerSecond", JsonType::Number, 0, true},
      {"toHostGigabytesPerSecond", JsonType::Number, 0, true}}},
    {"fault",
     {{"loop", JsonType::Unsigned},
      {"test", JsonType::Unsigned},
      {"pass", JsonType::Unsigned},
      {"chunk", JsonType::Unsigned},
      {"chunkOffset", JsonType::Unsigned},
      {"testedOffset", JsonType::Unsigned},
      {"expected", JsonType::Unsigned},
      {"found", JsonType::Unsigned},
      {"badWords", JsonType::Unsigned},
      {"bitCounts", JsonType::UnsignedArray, 32},
      {"map",
       JsonType::ObjectArray,
       0,
       true,
       {{"chunk", JsonType::Unsigned}, {"regionBytes", JsonType::Unsigned}, {"badWords", JsonType::UnsignedArray, 64}}},
      {"highestChunk", JsonType::Unsigned, 0, true},
      {"highestOffset", JsonType::Unsigned, 0, true},
      {"addresses",
       JsonType::ObjectArray,
       0,
       false,
       {{"chunk", JsonType::Unsigned},
        {"chunkOffset", JsonType::Unsigned},
        {"testedOffset", JsonType::Unsigned},
        {"expected", JsonType::Unsigned},
        {"found", JsonType::Unsigned}}},
      {"addressCount", JsonType::Unsigned},
      {"addressesCut", JsonType::Boolean, 0, true},
      {"expectedWord", JsonType::Unsigned},
      {"foundWord", JsonType::Unsigned},
      {"reread", JsonType::String, 0, true},
      {"rereadByte", JsonType::Unsigned, 0, true},
      {"direction", JsonType::String, 0, true}}},
    {"error",
     {{"code", JsonType::Integer},
      {"message", JsonType::String},
      {"openclStatus", JsonType::String, 0, true},
      {"buildLog", JsonType::String, 0, true},
      {"kernel", JsonType::String, 0, true},
      {"hung", JsonType::Boolean, 0, true}}},
    {"chunks", {{"chunks", JsonType::UnsignedArray}}},
    {"idle",
     {{"loop", JsonType::Unsigned},
      {"test", JsonType::Unsigned},
      {"pass", JsonType::Unsigned},
      {"milliseconds", JsonType::Unsigned},
      {"memoryClockBeforeMHz", JsonType::Unsigned, 0, true},
      {"memoryClockAfterMHz", JsonType::Unsigned, 0, true}}},
    {"health",
     {{"when", JsonType::String},
      {"source", JsonType::String},
      {"errorCorrection", JsonType::Boolean, 0, true},
      {"temperatureC", JsonType::Number, 0, true},
      {"memoryTemperatureC", JsonType::Number, 0, true},
      {"memoryClockMHz", JsonType::Unsigned, 0, true},
      {"correctedErrors", JsonType::Unsigned, 0, true},
      {"uncorrectedErrors", JsonType::Unsigned, 0, true},
      {"remappedRows", JsonType::Object, 0, true},
      {"remappedRows/corrected", JsonType::Unsigned, 0, true},
      {"remappedRows/uncorrected", JsonType::Unsigned, 0, true},
      {"remappedRows/pending", JsonType::Boolean, 0, true},
      {"remappedRows/failed", JsonType::Boolean, 0, true},
      {"retiredPagesPending", JsonType::Boolean, 0, true},
      {"badPages", JsonType::Unsigned, 0, true}}},
    {"end",
     {{"outcome", JsonType::String},
      {"exitStatus", JsonType::Unsigned},
      {"failingPasses", JsonType::Unsigned},
      {"milliseconds", JsonType::Unsigned},
      {"testedBytes", JsonType::Unsigned, 0, true},
      {"testedShare", JsonType::Number, 0, true},
      {"hung", JsonType::Boolean, 0, true},
      {"healthReason", JsonType::String, 0, true},
      {"health", JsonType::Object, 0, true},
      {"health/source", JsonType::String, 0, true},
      {"health/correctedErrors", JsonType::Unsigned, 0, true},
      {"health/uncorrectedErrors", JsonType::Unsigned, 0, true},
      {"health/badPagesAdded", JsonType::Unsigned, 0, true},
      {"health/correctedPerHour", JsonType::Number, 0, true},
      {"health/highestTemperatureC", JsonType::Number, 0, true},
      {"health/highestMemoryTemperatureC", JsonType::Number, 0, true}}},
};

namespace {

// The field at a path of names separated by '/', or nullptr.
const nlohmann::json* Find(const nlohmann::json& object, const std::string& path) {
  const nlohmann::json* node = &object;
  std::istringstream names(path);
  for (std::string name; std::getline(names, name, '/');) {
    if (!node->is_object() || !node->contains(name)) return nullptr;
    node = &(*node)[name];
  }
  return node;
}

bool HasType(const nlohmann::json& value, const JsonField& field);

bool HasFields(const nlohmann::json& object, const std::vector<JsonField>& fields) {
  if (!object.is_object()) return false;
  for (const JsonField& field : fields) {
    const nlohmann::json* value = Find(object, field.path);
    if (value == nullptr ? !field.optional : !HasType(*value, field)) return false;
  }
  return true;
}

bool HasType(const nlohmann::json& value, const JsonField& field) {
  switch (field.type) {
    case JsonType::String: return value.is_string();
    case JsonType::Unsigned: return value.is_number_unsigned();
    case JsonType::Integer: return value.is_number_integer();
    case JsonType::Number: return value.is_number();
    case JsonType::Object: return value.is_object();
    case JsonType::Boolean: return value.is_boolean();
    case JsonType::UnsignedArray:
      if (!value.is_array() || (field.arraySize != 0 && value.size() != field.arraySize)) return false;
      for (const nlohmann::json& element : value) {
        if (!element.is_number_unsigned()) return false;
      }
      return true;
    case JsonType::ObjectArray:
      if (!value.is_array()) return false;
      for (const nlohmann::json& element : value) {
        if (!HasFields(element, field.elements)) return false;
      }
      return true;
  }
  return false;
}

std::string Problem(size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

void CheckEvent(const nlohmann::json& object, size_t line, std::vector<std::string>& problems) {
  const nlohmann::json* event = Find(object, "event");
  if (event == nullptr || !event->is_string()) {
    problems.push_back(Problem(line, "not an object with an \"event\" string"));
    return;
  }
  for (const JsonEvent& rule : kJsonLinesEvents) {
    if (*event != rule.event) continue;
    for (const JsonField& field : rule.fields) {
      const nlohmann::json* value = Find(object, field.path);
      if (value == nullptr) {
        if (field.optional) continue;
        problems.push_back(Problem(line, std::string("no \"") + field.path + "\""));
      } else if (!HasType(*value, field)) {
        problems.push_back(Problem(line, std::string("\"") + field.path + "\" has the wrong type: " + value->dump()));
      }
    }
    return;
  }
  problems.push_back(Problem(line, "unknown event " + event->dump()));
}

}  // namespace

JsonLinesCheck CheckJsonLines(const std::string& text) {
  JsonLinesCheck check;
  if (!text.empty() && text.back() != '\n') check.problems.push_back("the last line has no line break");
  std::istringstream lines(text);
  size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded()) {
      check.problems.push_back(Problem(number, "not JSON: " + line));
      continue;
    }
    CheckEvent(object, number, check.problems);
    check.events.push_back(std::move(object));
  }
  return check;
}

std::vector<std::string> EventNames(const JsonLinesCheck& check) {
  std::vector<std::string> names;
  for (const nlohmann::json& event : check.events) {
    const nlohmann::json* name = Find(event, "event");
    names.push_back(name != nullptr && name->is_string() ? name->get<std::string>() : "");
  }
  return names;
}

}  // namespace quillotron::testkit
