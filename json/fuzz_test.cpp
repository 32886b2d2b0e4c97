// Random and damaged documents through every reader: no crash, no sanitizer
// report, and the tree reader and the pull reader agree on each outcome.

#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "json/pull_reader.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace tidewharf::json {
namespace {

// Containers can be drawn down to depth 4, and from depth 5 on just the six scalar kinds, so the
// recursion ends with at most five containers nested.
nlohmann::json random_value(std::mt19937_64& rng, int depth) {
  std::uniform_int_distribution<int> kind(0, depth > 4 ? 5 : 7);
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    // The random shift spreads the numbers over all magnitudes; plain 64-bit draws would nearly
    // all be huge.
    case 2: return rng() >> (rng() % 64);
    // A shift of at least 1 keeps the draw below 2^63, so neither the cast nor the negation can
    // overflow.
    case 3: return -static_cast<std::int64_t>(rng() >> (1 + rng() % 63));
    case 4: {
      double d;
      const std::uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
      // Random bits may form an infinity or a NaN, for which JSON has no number, so 0.5 takes
      // their place.
      return std::isfinite(d) ? d : 0.5;
    }
    case 5: {
      // The zero byte needs the counted constructor, as a plain literal would end there and give
      // an empty piece.
      static const std::string pieces[] = {"a", "key", "\"", "\\", "\n", std::string(1, '\0'), "\x1f",
                                           "é", "€", "😀", "/", " ", "\t"};
      std::string s;
      for (auto n = rng() % 6; n > 0; --n) s += pieces[rng() % std::size(pieces)];
      return s;
    }
    case 6: {
      auto a = nlohmann::json::array();
      for (auto n = rng() % 5; n > 0; --n) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      auto o = nlohmann::json::object();
      for (auto n = rng() % 5; n > 0; --n) o["k" + std::to_string(rng() % 8)] = random_value(rng, depth + 1);
      return o;
    }
  }
}

// The document rebuilt through the pull reader's object and array calls.
nlohmann::json walk(PullReader& r) {
  switch (r.peek()) {
    case ValueKind::Array: {
      r.begin_array();
      auto a = nlohmann::json::array();
      while (r.next_element()) a.push_back(walk(r));
      r.end_array();
      return a;
    }
    case ValueKind::Object: {
      r.begin_object();
      auto o = nlohmann::json::object();
      while (auto key = r.next_key()) {
        // The key is copied because the view points into the reader's key_, which a nested object
        // overwrites during walk(r).
        const std::string k(*key);
        o[k] = walk(r);
      }
      r.end_object();
      return o;
    }
    default: {
      const Token t = r.read_token();
      switch (t.kind) {
        case ValueKind::Bool: return t.boolean;
        case ValueKind::String: return t.string;
        case ValueKind::Number:
          if (t.number.kind == Number::Kind::Unsigned) return t.number.u;
          if (t.number.kind == Number::Kind::Signed) return t.number.i;
          return t.number.f;
        default: return nullptr;
      }
    }
  }
}

// "ok:<compact text>" or the error text.
template <class F>
std::string outcome(F&& read) {
  // Only Error becomes text; another exception, such as the std::logic_error of a wrong begin
  // call, escapes and fails the test.
  try {
    return "ok:" + write(read());
  } catch (const Error& e) {
    return e.what();
  }
}

void check_agreement(const std::string& text) {
  const std::string tree = outcome([&] { return parse(text); });
  const std::string walked = outcome([&] {
    PullReader r(text);
    auto v = walk(r);
    r.finish();
    return v;
  });
  // The error texts carry line and column, so this compares the positions of faults as well as
  // their kinds.
  EXPECT_EQ(tree, walked) << text;
  bool skipped = true;
  try {
    PullReader r(text);
    r.skip_value();
    r.finish();
  } catch (const Error&) {
    skipped = false;
  }
  // Skipping checks less than reading, never more.
  if (tree.starts_with("ok:")) {
    EXPECT_TRUE(skipped) << text;
  }
}

TEST(JsonFuzz, RandomDocumentsRoundTripAndDamagedOnesFailCleanly) {
  std::mt19937_64 rng(20261219);
  // Bytes are drawn singly, so the two bytes of é seldom come out together and a lone one is
  // broken UTF-8.
  const std::string alphabet = "{}[],:\"\\ \n0123456789-+.eEtrufalsn\x01\x7f\xc3\xa9\xff";
  int checked = 0;
  for (int doc = 0; doc < 400; ++doc) {
    const nlohmann::json value = random_value(rng, 0);
    const std::string text = doc % 2 == 0 ? write(value) : write_pretty(value);
    ASSERT_EQ(parse(text), value) << text;
    check_agreement(text);
    if (doc % 8 == 0) {
      // Takes each proper prefix, the empty one included. These texts are compact ones, since a
      // multiple of 8 is even.
      for (std::size_t cut = 0; cut < text.size(); ++cut) check_agreement(text.substr(0, cut));
    }
    for (int m = 0; m < 12 && !text.empty(); ++m) {
      // Damage starts from the intact text each time, so a copy differs by one byte at most and
      // faults don't pile up.
      std::string damaged = text;
      const std::size_t at = rng() % damaged.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: damaged[at] = c; break;
        case 1: damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: damaged.erase(at, 1); break;
      }
      check_agreement(damaged);
      ++checked;
    }
  }
  for (int i = 0; i < 2000; ++i) {
    std::string soup;
    for (auto n = rng() % 24; n > 0; --n) soup.push_back(alphabet[rng() % alphabet.size()]);
    check_agreement(soup);
  }
  // 400 documents with 12 damaged copies each make 4800, so a count of 4000 or less means the loop
  // above was skipping work.
  EXPECT_GT(checked, 4000);
}

}  // namespace
}  // namespace tidewharf::json
