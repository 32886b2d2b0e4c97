/*
 * Turns JSON text into a value tree by recursive descent: value looks at the next character past
 * white space and either reads the scalar there or hands over to array or object, which call value
 * again for what they hold. The methods share the scanner's position and the caller's depth
 * counter, so nesting already counted there also uses up the limit. Each result is written into
 * the node passed in.
 */
#pragma once

// Builds a value tree straight from the scanner, recursively; shared by the
// whole-text reader and the pull reader's read_value. Internal.

#include <iterator>
#include <map>
#include <vector>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "json/scanner.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::json::detail {

template <class J>
class TreeBuilder {
 public:
  TreeBuilder(Scanner& s, int& depth) : s_(s), depth_(depth) {}

  void value(J& out) {
    switch (s_.skip_ws()) {
      case -1:
        s_.peek_error(SyntaxCode::EofWhileParsingValue);
      case 'n':
        s_.bump();
        s_.expect_rest("ull");
        out = nullptr;
        return;
      case 't':
        s_.bump();
        s_.expect_rest("rue");
        out = true;
        return;
      case 'f':
        s_.bump();
        s_.expect_rest("alse");
        out = false;
        return;
      case '"':
        s_.bump();
        // get_ref works only on a node that already holds a string, so an empty one goes in first
        // and is then filled in place.
        out = typename J::string_t();
        s_.parse_string(out.template get_ref<typename J::string_t&>());
        return;
      case '[':
        array(out);
        return;
      case '{':
        object(out);
        return;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        number(out);
        return;
      default:
        s_.peek_error(SyntaxCode::ExpectedSomeValue);
    }
  }

 private:
  // The limit is tested before the counter moves and while the bracket is still unread. Each call
  // that succeeds is paired with a --depth_ at the container's end.
  void enter() {
    if (depth_ >= max_depth) s_.peek_error(SyntaxCode::RecursionLimitExceeded);
    ++depth_;
    s_.bump();
  }

  void number(J& out) {
    const Number n = s_.parse_number();
    switch (n.kind) {
      case Number::Kind::Unsigned: out = n.u; break;
      case Number::Kind::Signed: out = n.i; break;
      case Number::Kind::Float: out = n.f; break;
    }
  }

  // Elements gather in a buffer kept per depth and move into an array of
  // exactly their number at the end: one allocation per array instead of
  // one per growth step.
  void array(J& out) {
    enter();
    out = J::array();
    int c = s_.skip_ws();
    if (c == ']') {
      s_.bump();
      --depth_;
      return;
    }
    // Taken after enter, so an outermost array counted from 0 uses slot 1. Objects count too: in
    // [{"a":[1]}] the arrays use slots 1 and 3, and slot 2 stays empty.
    const auto level = static_cast<std::size_t>(depth_);
    if (scratch_.size() <= level) scratch_.resize(level + 1);
    for (;;) {
      if (c == -1) s_.peek_error(SyntaxCode::EofWhileParsingList);
      // The slot is looked up by index each time because a nested array may resize scratch_. That
      // moves the inner vectors but not their elements, so the reference passed down stays valid.
      scratch_[level].emplace_back();
      value(scratch_[level].back());
      c = s_.skip_ws();
      if (c == ',') {
        s_.bump();
        c = s_.skip_ws();
        if (c == ']') s_.peek_error(SyntaxCode::TrailingComma);
        // Text that ends after "[1" gives EofWhileParsingList; after "[1," a value is due, hence
        // the other code.
        if (c == -1) s_.peek_error(SyntaxCode::EofWhileParsingValue);
        continue;
      }
      if (c == ']') break;
      if (c == -1) s_.peek_error(SyntaxCode::EofWhileParsingList);
      s_.peek_error(SyntaxCode::ExpectedListCommaOrEnd);
    }
    s_.bump();
    --depth_;
    auto& gathered = scratch_[level];
    auto& items = out.template get_ref<typename J::array_t&>();
    items.reserve(gathered.size());
    std::move(gathered.begin(), gathered.end(), std::back_inserter(items));
    // The next array at this depth gathers in the same buffer, so the moved-from elements must go;
    // the capacity stays.
    gathered.clear();
  }

  void object(J& out) {
    enter();
    out = J::object();
    auto& members = out.template get_ref<typename J::object_t&>();
    int c = s_.skip_ws();
    if (c == '}') {
      s_.bump();
      --depth_;
      return;
    }
    if (c == -1) s_.peek_error(SyntaxCode::EofWhileParsingObject);
    for (;;) {
      if (c != '"') s_.peek_error(SyntaxCode::KeyMustBeAString);
      s_.bump();
      typename J::string_t key;
      s_.parse_string(key);
      c = s_.skip_ws();
      if (c != ':') {
        s_.peek_error(c == -1 ? SyntaxCode::EofWhileParsingObject : SyntaxCode::ExpectedColon);
      }
      s_.bump();
      // The reference from slot is used only until value returns. Nested parsing fills that one
      // member and adds none to members, so it cannot be invalidated meanwhile.
      value(slot(members, std::move(key)));
      c = s_.skip_ws();
      if (c == ',') {
        s_.bump();
        c = s_.skip_ws();
        if (c == '}') s_.peek_error(SyntaxCode::TrailingComma);
        if (c == -1) s_.peek_error(SyntaxCode::EofWhileParsingValue);
        continue;
      }
      if (c == '}') break;
      if (c == -1) s_.peek_error(SyntaxCode::EofWhileParsingObject);
      s_.peek_error(SyntaxCode::ExpectedObjectCommaOrEnd);
    }
    s_.bump();
    --depth_;
  }

  // The member for the key; a repeated key gets its old member back, which
  // the new value then replaces.
  static J& slot(typename J::object_t& members, typename J::string_t&& key) {
    return members.emplace(std::move(key), J()).first->second;
  }

  Scanner& s_;
  int& depth_;
  std::vector<std::vector<J>> scratch_;
};

}  // namespace tidewharf::json::detail
