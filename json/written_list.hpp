#pragma once

// A long list of records that is only passed on, kept as the compact text
// its elements write (declaration order) instead of as the elements: each
// element is written once, as it is added, and the list is written as the
// text it holds. A list of a hundred thousand records then costs its text
// alone, not the records, their moves and their text on top.

#include <cstddef>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/declared_text.hpp"
#include "json/record.hpp"

namespace tidewharf::json {

template <class T>
class WrittenList {
 public:
  void push_back(const T& element) {
    if (size_ != 0) text_ += ',';
    append_declared_text(text_, element);
    ++size_;
  }
  // Room for this many bytes of element text, for a caller that knows
  // about how large the list will be.
  void reserve(std::size_t bytes) { text_.reserve(bytes); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The elements' texts, comma-separated, without the brackets.
  const std::string& elements_text() const { return text_; }

  friend bool operator==(const WrittenList&, const WrittenList&) = default;

 private:
  std::string text_;
  std::size_t size_ = 0;
};

template <class T>
struct written_list_codec {
  static std::string expected() { return "a sequence"; }
  template <class S>
  static WrittenList<T> read(S& s) {
    WrittenList<T> out;
    for (const T& element : vector_codec<codec<T>>::read(s)) out.push_back(element);
    return out;
  }
  static nlohmann::ordered_json write(const WrittenList<T>& v) {
    return nlohmann::ordered_json::parse("[" + v.elements_text() + "]");
  }
  static bool empty(const WrittenList<T>& v) { return v.empty(); }
  static nlohmann::ordered_json schema(SchemaGenerator& g) { return vector_codec<codec<T>>::schema(g); }
};

template <class T>
struct codec<WrittenList<T>> : written_list_codec<T> {};

// The text writer (json/declared_text.hpp) finds this by the codec's
// namespace and writes the list as it stands.
template <class C, class T>
void append_declared_as(const written_list_codec<T>*, std::string& out, const WrittenList<T>& value) {
  // Room for what a frame writes after it (a record's last small members
  // and the closing brackets), so a large list is not moved again for them.
  constexpr std::size_t kAfterListRoom = 512;
  out.reserve(out.size() + value.elements_text().size() + kAfterListRoom);
  out += '[';
  out += value.elements_text();
  out += ']';
}

}  // namespace tidewharf::json
