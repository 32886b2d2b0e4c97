#pragma once

// A JSON value kept as the compact text its value tree writes (members in
// the byte order of their keys, no white space), for large documents that
// are passed on: read as any value is, and written as the text it holds,
// without a tree or a second copy.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tidewharf::json {

struct SortedJsonText {
  std::string text;
  friend bool operator==(const SortedJsonText&, const SortedJsonText&) = default;
};

// The value's text as SortedJsonText keeps it.
SortedJsonText sorted_json_text(const nlohmann::json& value);

struct sorted_text_codec {
  static std::string expected() { return "any valid JSON value"; }
  template <class S>
  static SortedJsonText read(S& s) {
    return sorted_json_text(s.take_value());
  }
  static nlohmann::ordered_json write(const SortedJsonText& v) { return nlohmann::ordered_json::parse(v.text); }
  static nlohmann::ordered_json schema(SchemaGenerator&) { return true; }
};

template <>
struct codec<SortedJsonText> : sorted_text_codec {};

// Large texts handed on where they lie instead of copied into a writer's
// output (a stream's chunk written as a gather of its pieces): while one is
// in scope on this thread for `out`, each text of at least `min_size` bytes
// that the declared-text writer would append to `out` is recorded here
// with the offset it belongs at, and left out of `out`. The recorded texts
// must outlive the use of the record.
class TextSplices {
 public:
  struct Splice {
    std::size_t at = 0;
    std::string_view text;
  };

  TextSplices(const std::string& out, std::size_t min_size);
  ~TextSplices();
  TextSplices(const TextSplices&) = delete;
  TextSplices& operator=(const TextSplices&) = delete;

  std::vector<Splice>& splices() { return splices_; }

  // Records `text` when this thread's splices are for `out` and take it.
  static bool take(const std::string& out, const std::string& text);

 private:
  const std::string* out_;
  std::size_t min_size_;
  std::vector<Splice> splices_;
  TextSplices* outer_;
};

// The text writers (json/value_text.hpp, json/declared_text.hpp) find these
// by the codec's namespace and write the text as it stands.
template <class Tree>
void append_text_as(const sorted_text_codec*, std::string& out, const SortedJsonText& value, Tree) {
  out += value.text;
}
template <class C>
void append_declared_as(const sorted_text_codec*, std::string& out, const SortedJsonText& value) {
  if (TextSplices::take(out, value.text)) return;
  // Room for the few bytes that close a frame after it, so a large text is
  // not moved again for them.
  out.reserve(out.size() + value.text.size() + 64);
  out += value.text;
}

}  // namespace tidewharf::json
