#pragma once

// Reads one JSON document as it arrives in pieces (from a pipe, say) and
// keeps nothing of it but the compact text its value tree writes:
// write(parse(whole)) without the whole text or the tree ever being held.
// Members of each object end up in the byte order of their keys, the last
// of repeated keys winning, numbers and strings as the writer gives them.
// A fault gives the same Error, text and position, that parse(whole) gives.
//
//   SortedTextReader reader;
//   while (read some bytes) reader.feed(bytes);
//   std::string text = reader.finish();   // throws Error

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.hpp"

namespace tidewharf::json {

class SortedTextReader {
 public:
  // Takes the next bytes of the document. A fault found here is kept and
  // thrown by finish(); the bytes after it are dropped unread.
  void feed(std::string_view bytes);
  // The input has ended: the document's text, or the fault.
  std::string finish();

  // Whether a fault has been found already (finish() will throw it).
  bool failed() const { return fault_.has_value(); }

 private:
  enum class State {
    Value,              // a value starts here
    ArrayFirst,         // after "["
    ArrayAfterValue,    // after an element
    ArrayAfterComma,    // after "," in an array
    ObjectFirst,        // after "{"
    ObjectKey,          // a key starts here
    ObjectColon,        // after a key
    ObjectAfterValue,   // after a member's value
    ObjectAfterComma,   // after "," in an object
    Done,               // after the document
  };

  // One open object's member: its key (in keys_) and where the member's
  // text starts in out_ ("key":value, each followed by a comma until the
  // object closes). Keys share one buffer, so a report of many small
  // objects costs no allocation per member.
  struct Member {
    std::size_t key_at = 0;
    std::size_t key_size = 0;
    std::size_t start = 0;
    // The key's first eight bytes, big-endian, zeros past its end: keys
    // whose prefixes differ are in the order of their prefixes, so most
    // comparisons need no look at the keys themselves.
    std::uint64_t prefix = 0;
  };
  struct Open {
    bool object = false;
    std::size_t members = 0;  // into members_, where this object's begin
  };

  // Runs the machine over what is buffered; false when more bytes are
  // needed to go on.
  void run();
  bool step();
  // The next byte as step() begins with it, for a state entered within a
  // turn: false when more bytes are needed first.
  bool byte_for_next_state(int& c);
  bool key();
  // Skips white space; the next byte, or -1 when none is buffered.
  int next_byte();
  bool scalar();
  std::size_t plain_string_end() const;
  bool string_unclosed();
  void append_read_string(std::size_t quote, std::size_t end);
  void after_value();
  void open(bool object);
  void close_array();
  void close_object();
  void order_members(std::size_t first, std::size_t end_offset);
  void rotate_text(std::size_t from, std::size_t mid, std::size_t end);
  bool key_before(std::size_t a, std::size_t b) const;
  void add_member(std::string_view key);
  std::string_view key_of(std::size_t member) const {
    return std::string_view(keys_).substr(members_[member].key_at, members_[member].key_size);
  }
  void compact();

  [[noreturn]] void fail(SyntaxCode code, std::size_t offset) const;
  [[noreturn]] void peek_fail(SyntaxCode code) const;
  void rethrow_shifted(const Error& e) const;

  std::string buf_;          // bytes not yet dropped
  std::size_t pos_ = 0;      // bytes of buf_ read
  std::size_t retry_at_ = 0;  // a token cut off by the end waits for this much
  Position base_;            // where buf_ starts in the document
  bool ended_ = false;
  State state_ = State::Value;
  std::vector<Open> open_;
  std::vector<Member> members_;
  std::string keys_;
  // Reused by every object put in order.
  std::vector<std::size_t> order_;
  std::vector<std::size_t> kept_;
  std::string moved_;
  std::string scratch_;
  std::string out_;
  std::optional<Error> fault_;
};

}  // namespace tidewharf::json
