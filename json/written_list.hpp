#pragma once

// A long list of records that is only passed on, kept as the compact text
// its elements write (declaration order) instead of as the elements: each
// element is written once, as it is added, and the list is written as the
// text it holds. A list of a hundred thousand records then costs its text
// alone, not the records, their moves and their text on top.
//
// The text may be held in several pieces: lists written apart (on several
// threads, say) are joined without copying their text again.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/declared_text.hpp"
#include "json/record.hpp"

namespace tidewharf::json {

template <class T>
class WrittenList {
 public:
  void push_back(const T& element) {
    if (pieces_.empty()) pieces_.emplace_back();
    std::string& text = pieces_.back();
    // An element's text is never empty, so an empty piece has none yet.
    if (!text.empty()) text += ',';
    append_declared_text(text, element);
    ++size_;
  }
  // Room for this many more bytes of element text, for a caller that knows
  // about how large the list will grow.
  void reserve(std::size_t bytes) {
    if (pieces_.empty()) pieces_.emplace_back();
    pieces_.back().reserve(pieces_.back().size() + bytes);
  }
  // The other list's elements after these, its text moved, not copied.
  void append(WrittenList&& more) {
    for (std::string& piece : more.pieces_) {
      if (!piece.empty()) pieces_.push_back(std::move(piece));
    }
    size_ += more.size_;
    more.pieces_.clear();
    more.size_ = 0;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The elements' texts, comma-separated, without the brackets.
  std::string elements_text() const {
    std::string text;
    append_elements_text(text);
    return text;
  }
  void append_elements_text(std::string& out) const {
    std::size_t bytes = out.size();
    for (const std::string& piece : pieces_) bytes += piece.size() + 1;
    out.reserve(bytes);
    bool first = true;
    for (const std::string& piece : pieces_) {
      if (piece.empty()) continue;
      if (!first) out += ',';
      out += piece;
      first = false;
    }
  }
  std::size_t text_size() const {
    std::size_t bytes = 0;
    for (const std::string& piece : pieces_) bytes += piece.empty() ? 0 : piece.size() + 1;
    return bytes;
  }

  friend bool operator==(const WrittenList& a, const WrittenList& b) {
    return a.size_ == b.size_ && a.elements_text() == b.elements_text();
  }

 private:
  std::vector<std::string> pieces_;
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
  out.reserve(out.size() + value.text_size() + kAfterListRoom);
  out += '[';
  value.append_elements_text(out);
  out += ']';
}

}  // namespace tidewharf::json
