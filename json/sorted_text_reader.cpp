#include "json/sorted_text_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "json/scanner.hpp"
#include "json/string_stops.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"
#include "platform/huge_pages.hpp"

namespace tidewharf::json {
namespace {

// Bytes already read are dropped from the front of the buffer once there
// are this many of them and they are most of it.
constexpr std::size_t kSortedTextDropAfter = 64 * 1024;
// How many times its room the text's room grows when the buffered bytes
// need more.
constexpr std::size_t kSortedTextGrowth = 8;
// Objects whose text is larger than this are put in order in place, by
// rotating their members, so a report's one big member is never copied;
// smaller ones (and those of very many members) through a copy.
constexpr std::size_t kSortedTextInPlaceSpan = 1024 * 1024;
constexpr std::size_t kSortedTextInPlaceMembers = 64;
// Objects of up to this many members are sorted without a buffer.
constexpr std::size_t kSortedTextInsertionMembers = 16;

bool sorted_text_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

bool sorted_text_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Past the spaces of a printed report's indent, eight at a time.
const char* sorted_text_skip_indent(const char* p, const char* end) {
  constexpr std::uint64_t kEightSpaces = 0x2020202020202020ULL;
  while (end - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if (v != kEightSpaces) break;
    p += 8;
  }
  return p;
}

// The line feeds in [p, p + n): counted a block at a time into one byte
// each, which the compiler turns into wide compares (a count straight into
// a word does not).
std::size_t sorted_text_line_feeds(const char* p, std::size_t n) {
  std::size_t total = 0;
  while (n > 0) {
    const std::size_t block = std::min<std::size_t>(n, 255);
    unsigned char in_block = 0;
    for (std::size_t i = 0; i < block; ++i) in_block += static_cast<unsigned char>(p[i] == '\n');
    total += in_block;
    p += block;
    n -= block;
  }
  return total;
}

// A place in the buffer as a place in the document that began `base` earlier.
Position sorted_text_place(Position base, Position in_buffer) {
  if (in_buffer.line == 1) return {base.line, base.column + in_buffer.column};
  return {base.line + in_buffer.line - 1, in_buffer.column};
}

}  // namespace

void SortedTextReader::feed(std::string_view bytes) {
  if (fault_) return;
  buf_.append(bytes);
  // The text of the bytes buffered is at most as long as they are: room
  // for it is made before it is written, in large steps, so a large
  // report's text is seldom moved, and the pages of room it never fills
  // are never touched (a doubling string fills every step it outgrows).
  // Large room is asked in huge pages: a 20 MB text then costs a few
  // faults, not five thousand.
  const std::size_t room = out_.size() + (buf_.size() - pos_);
  if (room > out_.capacity()) {
    out_.reserve(std::max(room, out_.capacity() * kSortedTextGrowth));
    platform::ask_for_huge_pages_within(out_.data(), out_.capacity());
  }
  try {
    run();
  } catch (const Error& e) {
    fault_ = e;
    std::string().swap(buf_);
    std::string().swap(out_);
    return;
  }
  compact();
}

std::string SortedTextReader::finish() {
  if (fault_) throw *fault_;
  ended_ = true;
  try {
    run();
  } catch (const Error& e) {
    fault_ = e;
    throw;
  }
  return std::move(out_);
}

void SortedTextReader::run() {
  if (!ended_ && retry_at_ > buf_.size()) return;
  retry_at_ = 0;
  while (step()) {
  }
}

int SortedTextReader::next_byte() {
  const char* const begin = buf_.data();
  const char* const end = begin + buf_.size();
  const char* p = begin + pos_;
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c > ' ' || !sorted_text_space(c)) break;
    p = sorted_text_skip_indent(p + 1, end);
  }
  pos_ = static_cast<std::size_t>(p - begin);
  return p == end ? -1 : static_cast<unsigned char>(*p);
}

// An object's members run through ObjectAfterValue, ObjectAfterComma,
// ObjectKey, ObjectColon and Value in one turn, each state falling into the
// next with the next byte, as a turn of its own would find it.
bool SortedTextReader::step() {
  int c = next_byte();
  if (c < 0 && !ended_) return false;
  switch (state_) {
    case State::ObjectAfterValue:
      if (c == '}') {
        ++pos_;
        close_object();
        return true;
      }
      if (c < 0) peek_fail(SyntaxCode::EofWhileParsingObject);
      if (c != ',') peek_fail(SyntaxCode::ExpectedObjectCommaOrEnd);
      ++pos_;
      state_ = State::ObjectAfterComma;
      if (!byte_for_next_state(c)) return false;
      [[fallthrough]];
    case State::ObjectAfterComma:
      if (c == '}') peek_fail(SyntaxCode::TrailingComma);
      if (c < 0) peek_fail(SyntaxCode::EofWhileParsingValue);
      state_ = State::ObjectKey;
      [[fallthrough]];
    case State::ObjectKey:
      if (c < 0) peek_fail(SyntaxCode::EofWhileParsingValue);
      if (c != '"') peek_fail(SyntaxCode::KeyMustBeAString);
      if (!key()) return false;
      state_ = State::ObjectColon;
      if (!byte_for_next_state(c)) return false;
      [[fallthrough]];
    case State::ObjectColon:
      if (c != ':') peek_fail(c < 0 ? SyntaxCode::EofWhileParsingObject : SyntaxCode::ExpectedColon);
      ++pos_;
      state_ = State::Value;
      if (!byte_for_next_state(c)) return false;
      [[fallthrough]];
    case State::Value:
      if (c < 0) peek_fail(SyntaxCode::EofWhileParsingValue);
      if (c == '[' || c == '{') {
        if (open_.size() >= static_cast<std::size_t>(max_depth)) peek_fail(SyntaxCode::RecursionLimitExceeded);
        ++pos_;
        open(c == '{');
        return true;
      }
      if (!scalar()) return false;
      after_value();
      return true;
    case State::ArrayFirst:
      if (c == ']') {
        ++pos_;
        close_array();
        return true;
      }
      if (c < 0) peek_fail(SyntaxCode::EofWhileParsingList);
      state_ = State::Value;
      return true;
    case State::ArrayAfterValue:
      if (c == ',') {
        ++pos_;
        state_ = State::ArrayAfterComma;
        return true;
      }
      if (c == ']') {
        ++pos_;
        close_array();
        return true;
      }
      if (c < 0) peek_fail(SyntaxCode::EofWhileParsingList);
      peek_fail(SyntaxCode::ExpectedListCommaOrEnd);
    case State::ArrayAfterComma:
      if (c == ']') peek_fail(SyntaxCode::TrailingComma);
      if (c < 0) peek_fail(SyntaxCode::EofWhileParsingValue);
      out_ += ',';
      state_ = State::Value;
      return true;
    case State::ObjectFirst:
      if (c == '}') {
        ++pos_;
        close_object();
        return true;
      }
      if (c < 0) peek_fail(SyntaxCode::EofWhileParsingObject);
      state_ = State::ObjectKey;
      return true;
    case State::Done:
      if (c >= 0) peek_fail(SyntaxCode::TrailingCharacters);
      return false;
  }
  return false;
}

bool SortedTextReader::byte_for_next_state(int& c) {
  c = next_byte();
  return c >= 0 || ended_;
}

// The key whose quote is at pos_, with its member begun: false when it may
// go on past the bytes buffered so far, and it is then read again once more
// came.
bool SortedTextReader::key() {
  if (const std::size_t close = plain_string_end(); close != std::string::npos) {
    add_member(std::string_view(buf_).substr(pos_ + 1, close - pos_ - 1));
    out_.append(buf_, pos_, close + 1 - pos_);
    out_ += ':';
    pos_ = close + 1;
    return true;
  }
  if (string_unclosed()) return false;
  detail::Scanner scanner{std::string_view(buf_)};
  scanner.set_offset(pos_ + 1);
  try {
    scanner.parse_string(scratch_);
  } catch (const Error& e) {
    if (!ended_ && scanner.at_end()) {
      retry_at_ = buf_.size() + std::max<std::size_t>(buf_.size() - pos_, 1);
      return false;
    }
    rethrow_shifted(e);
  }
  const std::size_t quote = pos_;
  pos_ = scanner.offset();
  add_member(scratch_);
  append_read_string(quote, pos_);
  out_ += ':';
  return true;
}

// Begins a member of the innermost object with `key`, its text starting
// where out_ ends now.
void SortedTextReader::add_member(std::string_view key) {
  unsigned char head[8] = {};
  std::memcpy(head, key.data(), std::min(key.size(), sizeof head));
  std::uint64_t prefix = 0;
  std::memcpy(&prefix, head, sizeof prefix);
  if constexpr (std::endian::native == std::endian::little) prefix = __builtin_bswap64(prefix);
  members_.push_back({keys_.size(), key.size(), out_.size(), prefix});
  keys_ += key;
}

bool SortedTextReader::key_before(std::size_t a, std::size_t b) const {
  const std::uint64_t pa = members_[a].prefix;
  const std::uint64_t pb = members_[b].prefix;
  if (pa != pb) return pa < pb;
  return key_of(a) < key_of(b);
}

// A scalar at pos_ (its first byte is there): false when it may go on past
// the bytes buffered so far, and it is then read again once more came.
bool SortedTextReader::scalar() {
  if (buf_[pos_] == '"') {
    if (const std::size_t close = plain_string_end(); close != std::string::npos) {
      out_.append(buf_, pos_, close + 1 - pos_);
      pos_ = close + 1;
      return true;
    }
  }
  detail::Scanner scanner{std::string_view(buf_)};
  scanner.set_offset(pos_);
  const int c = scanner.peek();
  if (c != 'n' && c != 't' && c != 'f' && c != '"' && !sorted_text_number_start(c)) {
    peek_fail(SyntaxCode::ExpectedSomeValue);
  }
  const std::size_t written = out_.size();
  try {
    switch (c) {
      case 'n':
        scanner.bump();
        scanner.expect_rest("ull");
        out_ += "null";
        break;
      case 't':
        scanner.bump();
        scanner.expect_rest("rue");
        out_ += "true";
        break;
      case 'f':
        scanner.bump();
        scanner.expect_rest("alse");
        out_ += "false";
        break;
      case '"':
        if (string_unclosed()) return false;
        scanner.bump();
        scanner.parse_string(scratch_);
        append_read_string(pos_, scanner.offset());
        break;
      default: {
        const Number n = scanner.parse_number();
        // More digits may follow in the next bytes.
        if (!ended_ && scanner.at_end()) {
          retry_at_ = buf_.size() + 1;
          return false;
        }
        switch (n.kind) {
          case Number::Kind::Unsigned: append_integer(out_, n.u); break;
          case Number::Kind::Signed: append_integer(out_, n.i); break;
          case Number::Kind::Float: append_json_float(out_, n.f); break;
        }
      }
    }
  } catch (const Error& e) {
    out_.resize(written);
    if (!ended_ && scanner.at_end()) {
      // Cut off by the end of what came so far: tried again once the
      // buffered bytes have doubled, so a long string costs linear time.
      retry_at_ = buf_.size() + std::max<std::size_t>(buf_.size() - pos_, 1);
      return false;
    }
    rethrow_shifted(e);
  }
  pos_ = scanner.offset();
  return true;
}

// The string just read into scratch_, whose text stood in buf_ from its
// opening quote at `quote` to `end`, as the writer writes it. A string read
// without an escape is the writer's text as it stood (the reader lets no
// byte through that the writer would escape), so it is copied, not
// written again.
void SortedTextReader::append_read_string(std::size_t quote, std::size_t end) {
  if (end - quote == scratch_.size() + 2) {
    out_.append(buf_, quote, end - quote);
  } else {
    append_string(out_, scratch_);
  }
}

// The closing quote of the string whose opening quote is at pos_ when the
// closing quote is buffered and only bytes the writer leaves as they are
// come before it (no escape, no control byte, nothing beyond ASCII): the
// string's text is then the writer's as it stands. npos otherwise, and the
// string is read by the scanner.
std::size_t SortedTextReader::plain_string_end() const {
  const char* const begin = buf_.data();
  const char* const end = begin + buf_.size();
  // The word skip stops at the word that holds the first stop byte.
  const char* p = detail::skip_plain_words(begin + pos_ + 1, end);
  while (p != end && !detail::string_stops[static_cast<unsigned char>(*p)]) ++p;
  if (p == end || *p != '"') return std::string::npos;
  return static_cast<std::size_t>(p - begin);
}

// Whether the string whose quote is at pos_ has no closing quote among the
// bytes buffered: it is then waited for as a string cut off is, without a
// failed read (whose error, placed by a pass over the buffer, costs more
// than the string).
bool SortedTextReader::string_unclosed() {
  if (ended_ || std::memchr(buf_.data() + pos_ + 1, '"', buf_.size() - pos_ - 1) != nullptr) return false;
  retry_at_ = buf_.size() + std::max<std::size_t>(buf_.size() - pos_, 1);
  return true;
}

void SortedTextReader::after_value() {
  if (open_.empty()) {
    state_ = State::Done;
  } else if (open_.back().object) {
    out_ += ',';
    state_ = State::ObjectAfterValue;
  } else {
    state_ = State::ArrayAfterValue;
  }
}

void SortedTextReader::open(bool object) {
  open_.push_back({object, members_.size()});
  out_ += object ? '{' : '[';
  state_ = object ? State::ObjectFirst : State::ArrayFirst;
}

void SortedTextReader::close_array() {
  out_ += ']';
  open_.pop_back();
  after_value();
}

void SortedTextReader::close_object() {
  const std::size_t first = open_.back().members;
  if (first == members_.size()) {
    out_ += '}';
  } else {
    order_members(first, out_.size());
    // Every member is followed by a comma; the last one's closes the object.
    out_.back() = '}';
  }
  if (first < members_.size()) keys_.resize(members_[first].key_at);
  members_.resize(first);
  open_.pop_back();
  after_value();
}

// The members [first, members_.size()) stand in out_ up to `end_offset`,
// each with its comma, in document order: put them in key order, keeping
// only the last of repeated keys, as a value tree has them.
void SortedTextReader::order_members(std::size_t first, std::size_t end_offset) {
  const std::size_t count = members_.size() - first;
  std::vector<std::size_t>& order = order_;
  order.resize(count);
  std::iota(order.begin(), order.end(), first);
  const auto before = [&](std::size_t a, std::size_t b) { return key_before(a, b); };
  if (count <= kSortedTextInsertionMembers) {
    // A stable insertion sort: the objects of a report are small and many,
    // and std::stable_sort takes a buffer of its own for every one of them.
    for (std::size_t i = 1; i < count; ++i) {
      const std::size_t m = order[i];
      std::size_t j = i;
      for (; j > 0 && before(m, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = m;
    }
  } else {
    std::stable_sort(order.begin(), order.end(), before);
  }
  std::vector<std::size_t>& kept = kept_;
  kept.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count && members_[order[i]].prefix == members_[order[i + 1]].prefix &&
        key_of(order[i]) == key_of(order[i + 1])) {
      continue;
    }
    kept.push_back(order[i]);
  }
  bool in_order = kept.size() == count;
  for (std::size_t i = 0; in_order && i < count; ++i) in_order = kept[i] == first + i;
  if (in_order) return;

  auto block_end = [&](std::size_t m) { return m + 1 < members_.size() ? members_[m + 1].start : end_offset; };
  const std::size_t span_start = members_[first].start;
  const std::size_t span = end_offset - span_start;
  if (span > kSortedTextInPlaceSpan && count <= kSortedTextInPlaceMembers) {
    // Blocks as they stand: drop the repeated ones from the back, then an
    // insertion sort by rotation.
    struct Block {
      std::size_t start, size, rank;
    };
    std::vector<std::size_t> rank(count, count);
    for (std::size_t r = 0; r < kept.size(); ++r) rank[kept[r] - first] = r;
    std::vector<Block> blocks;
    for (std::size_t m = first; m < members_.size(); ++m) {
      blocks.push_back({members_[m].start, block_end(m) - members_[m].start, rank[m - first]});
    }
    for (std::size_t i = blocks.size(); i-- > 0;) {
      if (blocks[i].rank != count) continue;
      out_.erase(blocks[i].start, blocks[i].size);
      for (std::size_t j = i + 1; j < blocks.size(); ++j) blocks[j].start -= blocks[i].size;
      blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (std::size_t i = 1; i < blocks.size(); ++i) {
      std::size_t j = i;
      while (j > 0 && blocks[j - 1].rank > blocks[i].rank) --j;
      if (j == i) continue;
      const std::size_t from = blocks[j].start;
      rotate_text(from, blocks[i].start, blocks[i].start + blocks[i].size);
      Block moved = blocks[i];
      blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
      blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(j), moved);
      std::size_t at = from;
      for (std::size_t k = j; k <= i; ++k) {
        blocks[k].start = at;
        at += blocks[k].size;
      }
    }
    return;
  }
  moved_.assign(out_, span_start, span);
  out_.resize(span_start);
  for (const std::size_t m : kept) {
    out_.append(moved_, members_[m].start - span_start, block_end(m) - members_[m].start);
  }
  // A large object's copy is not kept for the small ones after it.
  if (moved_.capacity() > kSortedTextInPlaceSpan) std::string().swap(moved_);
}

// Puts out_'s [mid, end) before [from, mid). A large object's members are
// mostly one big one and a few small: the small side goes through moved_
// and the big one is moved whole, not swapped a byte at a time.
void SortedTextReader::rotate_text(std::size_t from, std::size_t mid, std::size_t end) {
  const std::size_t left = mid - from;
  const std::size_t right = end - mid;
  if (std::min(left, right) > kSortedTextInPlaceSpan) {
    std::rotate(out_.begin() + static_cast<std::ptrdiff_t>(from), out_.begin() + static_cast<std::ptrdiff_t>(mid),
                out_.begin() + static_cast<std::ptrdiff_t>(end));
    return;
  }
  char* const base = out_.data();
  if (right <= left) {
    moved_.assign(base + mid, right);
    std::memmove(base + from + right, base + from, left);
    std::memcpy(base + from, moved_.data(), right);
  } else {
    moved_.assign(base + from, left);
    std::memmove(base + from, base + mid, right);
    std::memcpy(base + from + right, moved_.data(), left);
  }
}

void SortedTextReader::compact() {
  if (pos_ < kSortedTextDropAfter || pos_ * 2 < buf_.size()) return;
  const std::string_view dropped(buf_.data(), pos_);
  const std::size_t last_newline = dropped.rfind('\n');
  if (last_newline == std::string_view::npos) {
    base_.column += pos_;
  } else {
    base_.line += sorted_text_line_feeds(dropped.data(), dropped.size());
    base_.column = pos_ - last_newline - 1;
  }
  buf_.erase(0, pos_);
  retry_at_ = retry_at_ > pos_ ? retry_at_ - pos_ : 0;
  pos_ = 0;
}

void SortedTextReader::fail(SyntaxCode code, std::size_t offset) const {
  const Position at = sorted_text_place(base_, position_of(buf_, offset));
  throw Error::syntax(code, at.line, at.column);
}

// As the scanner's peek errors: the place after the byte looked at.
void SortedTextReader::peek_fail(SyntaxCode code) const {
  fail(code, pos_ < buf_.size() ? pos_ + 1 : pos_);
}

void SortedTextReader::rethrow_shifted(const Error& e) const {
  const Position at = sorted_text_place(base_, {e.line(), e.column()});
  throw Error(e.category(), e.message(), at.line, at.column);
}

}  // namespace tidewharf::json
