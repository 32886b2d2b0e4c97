#pragma once

// The two places records are read from, behind one small interface that the
// codecs are written against:
//  - TreeSource: a node of a parsed value tree. Objects come in key order,
//    one member per key. A "buffered" tree is one the reader set aside itself
//    (content met before its tag, inline members of a flattened record, the
//    value an untagged enumeration tries its variants on); it differs only in
//    how it names surplus array elements.
//  - TextSource: the next value of a pull reader over JSON text, read in
//    document order, with positions in its errors.
//
// Interface (both): kind(); get_bool/get_unsigned/get_signed/get_float;
// take_string(); take_value(); found() (the description of the value for
// type errors); fail(message); object(f) calling f(key, member_source) for
// each member; array(f) calling f(sequence).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/describe.hpp"
#include "json/pull_reader.hpp"
#include "json/record_error.hpp"
#include "json/token.hpp"

namespace tidewharf::json {

class TreeSource;
class TextSource;

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

// "integer", "string": what came, without its content.
std::string_view kind_name(Kind kind);

class TreeSource {
 public:
  static constexpr bool is_text = false;

  explicit TreeSource(const nlohmann::json& value, bool buffered = false) : v_(&value), buffered_(buffered) {}

  bool buffered() const { return buffered_; }
  Kind kind() const;
  bool get_bool() const { return v_->get<bool>(); }
  std::uint64_t get_unsigned() const;
  std::int64_t get_signed() const { return v_->get<std::int64_t>(); }
  double get_float() const { return v_->get<double>(); }
  std::string take_string() const { return v_->get<std::string>(); }
  nlohmann::json take_value() const { return *v_; }
  std::string take_text() const { return v_->dump(); }
  std::string found() const { return describe(*v_); }
  [[noreturn]] void fail(std::string message) const { throw ReadError(std::move(message)); }

  template <class F>
  void object(F&& f) const {
    for (auto it = v_->begin(); it != v_->end(); ++it) {
      TreeSource member(it.value(), buffered_);
      f(std::string_view(it.key()), member);
    }
  }

  template <class F>
  void array(F&& f) const;

 private:
  const nlohmann::json* v_;
  bool buffered_;
};

class TextSource {
 public:
  static constexpr bool is_text = true;

  explicit TextSource(PullReader& reader) : r_(&reader) {}

  bool buffered() const { return false; }
  Kind kind() {
    load();
    return kind_;
  }
  bool get_bool() { return token().boolean; }
  std::uint64_t get_unsigned() { return token().number.u; }
  std::int64_t get_signed() { return token().number.i; }
  double get_float() {
    const Number& n = token().number;
    switch (n.kind) {
      case Number::Kind::Unsigned: return static_cast<double>(n.u);
      case Number::Kind::Signed: return static_cast<double>(n.i);
      case Number::Kind::Float: break;
    }
    return n.f;
  }
  std::string take_string() { return std::move(token().string); }
  nlohmann::json take_value();
  // The value's text as the document has it (a scalar already read is
  // written out again).
  std::string take_text();
  std::string found();
  [[noreturn]] void fail(std::string message) const;

  template <class F>
  void object(F&& f) {
    consumed_ = true;
    positioned([&] {
      r_->begin_object();
      // The key is kept while its value is read (the reader's own copy is
      // gone by then), in one buffer for all the members.
      std::string name;
      while (auto key = r_->next_key()) {
        name.assign(*key);
        TextSource member(*r_);
        f(std::string_view(name), member);
        member.finish();
      }
      r_->end_object();
    });
  }

  template <class F>
  void array(F&& f);

  // Reads past the value if nobody did.
  void finish();
  // Throws the error again at the place where the reader stands.
  [[noreturn]] void rethrow_here(const ReadError& e) const;

 private:
  void load();
  Token& token() {
    load();
    return *token_;
  }
  // Errors raised away from the text (by a buffered tree read in between)
  // take the place where the text reader stands.
  template <class F>
  void positioned(F&& f) {
    try {
      f();
    } catch (const ReadError& e) {
      if (e.line() != 0) throw;
      rethrow_here(e);
    }
  }

  PullReader* r_;
  bool loaded_ = false;
  bool consumed_ = false;
  Kind kind_ = Kind::Null;
  std::optional<Token> token_;
};

class TreeSequence {
 public:
TreeSequence(const nlohmann::json& array, bool buffered) : a_(&array), buffered_(buffered) {}
  // The next element, or nothing when none is left.
  TreeSource* next() {
    if (i_ >= a_->size()) return nullptr;
    cur_.emplace((*a_)[i_++], buffered_);
    return &*cur_;
  }
  std::size_t taken() const { return i_; }
  // After the elements a record wanted: none may be left.
  void end_fixed() const;
  // After next() gave nothing.
  void end_all() const {}
  [[noreturn]] void fail_short(std::string message) const { throw ReadError(std::move(message)); }

 private:
  const nlohmann::json* a_;
  bool buffered_;
  std::size_t i_ = 0;
  std::optional<TreeSource> cur_;
};


template <class F>
void TreeSource::array(F&& f) const {
  TreeSequence seq(*v_, buffered_);
  f(seq);
}

class TextSequence {
 public:
  explicit TextSequence(PullReader& reader) : r_(&reader) {}
  TextSource* next();
  std::size_t taken() const { return taken_; }
  void end_fixed();
  void end_all();
  [[noreturn]] void fail_short(std::string message);

 private:
  PullReader* r_;
  std::optional<TextSource> cur_;
  std::size_t taken_ = 0;
};


template <class F>
void TextSource::array(F&& f) {
  consumed_ = true;
  positioned([&] {
    r_->begin_array();
    TextSequence seq(*r_);
    f(seq);
  });
}

}  // namespace tidewharf::json
