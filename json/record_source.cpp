/*
 * Lets the same codec code read from a parsed tree or straight from JSON text. A tree can be asked
 * again at no cost, while text only moves forward, so TextSource peeks first, keeps a scalar as a
 * token and notes in consumed_ whether the shared reader has gone past the value. The sequences
 * hand out one element at a time and finish the previous one before moving on, since otherwise the
 * reader would still stand in front of a value nobody took.
 */
#include "json/record_source.hpp"

namespace tidewharf::json {

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Unsigned:
    case Kind::Signed: return "integer";
    case Kind::Float: return "floating point";
    case Kind::String: return "string";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

Kind TreeSource::kind() const {
  switch (v_->type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: return Kind::Null;
    case nlohmann::json::value_t::boolean: return Kind::Bool;
    case nlohmann::json::value_t::number_unsigned: return Kind::Unsigned;
    case nlohmann::json::value_t::number_integer:
      // Trees built in code hold non-negative integers as signed.
      return v_->get<std::int64_t>() < 0 ? Kind::Signed : Kind::Unsigned;
    case nlohmann::json::value_t::number_float: return Kind::Float;
    case nlohmann::json::value_t::string: return Kind::String;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary: return Kind::Array;
    case nlohmann::json::value_t::object: return Kind::Object;
  }
  return Kind::Null;
}

// Call this only after kind() gave Unsigned: a signed node is cast, so -1 would come out as
// 18446744073709551615.
std::uint64_t TreeSource::get_unsigned() const {
  if (v_->is_number_integer() && !v_->is_number_unsigned()) return static_cast<std::uint64_t>(v_->get<std::int64_t>());
  return v_->get<std::uint64_t>();
}

void TreeSequence::end_fixed() const {
  if (i_ < a_->size()) {
    // A tree the reader buffered itself counts what it took; a parsed value
    // only says that fewer elements were wanted.
    throw ReadError(invalid_length(a_->size(), buffered_ ? elements_in_sequence(i_) : "fewer elements in array"));
  }
}

// Runs once per value. Arrays and objects are only peeked at, so object(), array() or take_value()
// can still read them from their opening bracket; token_ stays empty for them.
void TextSource::load() {
  if (loaded_) return;
  loaded_ = true;
  switch (r_->peek()) {
    case ValueKind::Array: kind_ = Kind::Array; return;
    case ValueKind::Object: kind_ = Kind::Object; return;
    default: break;
  }
  // A scalar has now left the reader, so finish() must not skip again: that would swallow whatever
  // follows.
  consumed_ = true;
  token_ = r_->read_token();
  switch (token_->kind) {
    case ValueKind::Null: kind_ = Kind::Null; break;
    case ValueKind::Bool: kind_ = Kind::Bool; break;
    case ValueKind::String: kind_ = Kind::String; break;
    case ValueKind::Number:
      switch (token_->number.kind) {
        case Number::Kind::Unsigned: kind_ = Kind::Unsigned; break;
        case Number::Kind::Signed: kind_ = Kind::Signed; break;
        case Number::Kind::Float: kind_ = Kind::Float; break;
      }
      break;
    default: break;
  }
}

nlohmann::json TextSource::take_value() {
  if (loaded_ && token_) {
    switch (token_->kind) {
      case ValueKind::Null: return nullptr;
      case ValueKind::Bool: return token_->boolean;
      // The string is moved out of the token, so it can be taken only once.
      case ValueKind::String: return std::move(token_->string);
      default: break;
    }
    const Number& n = token_->number;
    if (n.kind == Number::Kind::Unsigned) return n.u;
    if (n.kind == Number::Kind::Signed) return n.i;
    return n.f;
  }
  consumed_ = true;
  return r_->read_value();
}

std::string TextSource::take_text() {
  if (loaded_ && token_) return take_value().dump();
  consumed_ = true;
  return std::string(r_->read_value_text());
}

std::string TextSource::found() {
  load();
  // These two kinds return early because they have no token to describe.
  if (kind_ == Kind::Array) return "sequence";
  if (kind_ == Kind::Object) return "map";
  return describe(*token_);
}

void TextSource::fail(std::string message) const {
  const Position at = r_->position();
  throw ReadError(std::move(message), at.line, at.column);
}

void TextSource::rethrow_here(const ReadError& e) const {
  const Position at = r_->position();
  throw ReadError(Error(Error::Category::Data, e.message(), at.line, at.column), e.path());
}

void TextSource::finish() {
  if (!consumed_) {
    consumed_ = true;
    r_->skip_value();
  }
}

// The pointer is good until the following call, which finishes and replaces the element it points
// to.
TextSource* TextSequence::next() {
  if (cur_) cur_->finish();
  cur_.reset();
  if (!r_->next_element()) return nullptr;
  ++taken_;
  cur_.emplace(*r_);
  return &*cur_;
}

void TextSequence::end_fixed() {
  if (cur_) cur_->finish();
  cur_.reset();
  try {
    r_->end_array();
  } catch (const ReadError&) {
    // A ReadError passes with its path intact; a plain reader Error becomes a ReadError with an
    // empty path, so positioned() handles both.
    throw;
  } catch (const Error& e) {
    throw ReadError(e, {});
  }
}

void TextSequence::end_all() {
  if (cur_) cur_->finish();
  cur_.reset();
  r_->end_array();
}

void TextSequence::fail_short(std::string message) {
  try {
    r_->fail_closing_array(std::move(message));
  } catch (const ReadError&) {
    throw;
  } catch (const Error& e) {
    throw ReadError(e, {});
  }
}

}  // namespace tidewharf::json
