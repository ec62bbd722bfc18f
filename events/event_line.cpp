#include "events/event_line.h"

#include <set>
#include <string>
#include <vector>

namespace quillotron {

namespace {

using Json = nlohmann::json;

// Checks the sizes and the keys as the parser meets them, so that a hostile
// line is turned down before any of it is built, and in time linear in its
// length: the keys of each open object are kept for the duplicate check.
class LineBounds : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  // An integer too large for 64 bits comes as a float; no count of a run is.
  bool number_float(number_float_t, const string_t& text) override {
    return text.find_first_of(".eE") != string_t::npos && Value();
  }
  bool string(string_t& text) override { return text.size() <= kMostTextBytes && Value(); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(true); }
  bool key(string_t& key) override {
    return key.size() <= kMostTextBytes && open_.back().keys.insert(key).second;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Level {
    bool object = false;
    std::size_t entries = 0;
    std::set<std::string> keys;
  };

  // An entry of the enclosing list counts towards its length.
  bool Value() {
    return open_.empty() || open_.back().object || ++open_.back().entries <= kMostListEntries;
  }
  bool Open(bool object) {
    if (!Value() || open_.size() == kMostDepth) return false;
    open_.push_back({object, 0, {}});
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  std::vector<Level> open_;
};

}  // namespace

std::optional<Json> ParseEventLine(std::string_view line) {
  // The parser itself would skip a byte order mark at the start of any line.
  if (line.size() > kMostLineBytes || line.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  LineBounds bounds;
  if (!Json::sax_parse(line, &bounds)) return std::nullopt;
  Json event = Json::parse(line, nullptr, false);
  if (!event.is_object()) return std::nullopt;
  return event;
}

}  // namespace quillotron
