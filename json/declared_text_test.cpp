/*
 * Holds append_declared_text to the exact bytes to_text returns, over records that mix plain,
 * optional, sequence, map, raw, flattened and tagged members. The sample types stand in an unnamed
 * namespace, which is closed before their codec definitions because those specialize templates of
 * the enclosing namespace. The test mostly compares the two writers with each other; one literal
 * prefix pins the member order on its own.
 */
#include "json/declared_text.hpp"

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "json/raw_json.hpp"

namespace tidewharf::json {
namespace {

enum class Level { low, high };

struct Item {
  std::uint16_t number = 0;
  std::optional<std::string> proto;
};

// Members declared out of name order, one of each codec kind.
struct Sheet {
  std::string zeta;
  std::optional<std::string> absent_kept;
  std::optional<std::string> absent_skipped;
  std::int64_t created = 0;
  double ratio = 0;
  bool alpha = false;
  std::vector<Item> items;
  std::map<std::string, std::string> labels;
  std::optional<RawJson> raw;
  Level level = Level::low;
  nlohmann::json any;
};

struct Owner {
  std::string project;
};

// An adjacently tagged enumeration, on its own, flattened and optional.
struct Shape {
  // The monostate comes first, so a default Shape holds it; the test's {} and Shape{} rely on that
  // for the "none" case.
  std::variant<std::monostate, Item, std::string> value;
};
struct Framed {
  std::uint64_t seq = 0;
  Owner owner;
  Shape shape;
  Sheet sheet;
  std::optional<Shape> maybe;
};

}  // namespace

// The names follow the enumerators' order: the writer uses the value as an index, so Level::high,
// which is 1, picks "high".
template <> inline constexpr auto enumeration<Level> = enum_values<Level>("Level", "low", "high");
template <> inline constexpr auto record<Item> = record_def<Item>(
    "Item", field("number", &Item::number), field("proto", &Item::proto).skip_if_empty());
// Only absentSkipped vanishes when unset; absentKept, without skip_if_empty, is then written as
// null.
template <> inline constexpr auto record<Sheet> = record_def<Sheet>(
    "Sheet", field("zeta", &Sheet::zeta), field("absentKept", &Sheet::absent_kept),
    field("absentSkipped", &Sheet::absent_skipped).skip_if_empty(), field("Created", &Sheet::created),
    field("ratio", &Sheet::ratio), field("alpha", &Sheet::alpha), field("items", &Sheet::items),
    field("labels", &Sheet::labels), field("raw", &Sheet::raw), field("level", &Sheet::level),
    field("any", &Sheet::any));
template <> inline constexpr auto record<Owner> = record_def<Owner>("Owner", field("project", &Owner::project));
// The names after the member pair with the variant's alternatives by index, so a string "x" is
// written as "type":"name","payload":"x". Reordering one list alone would tag values wrongly.
template <> inline constexpr auto enumeration<Shape> =
    adjacently_tagged("Shape", "type", "payload", &Shape::value, "none", "item", "name");
// The flattened owner and shape put their members straight into the frame's object, while maybe
// holds the same Shape type as an object under its own key.
template <> inline constexpr auto record<Framed> = record_def<Framed>(
    "Framed", field("seq", &Framed::seq), field("owner", &Framed::owner).flatten(),
    field("shape", &Framed::shape).flatten(), field("sheet", &Framed::sheet),
    field("maybe", &Framed::maybe).skip_if_empty());

namespace {

// The labels are given as b, a and the members of any as y, x, but both containers sort by key, so
// they are written a, b and x, y. The second item has no proto and is written as {"number":53}.
Sheet full_sheet() {
  Sheet s;
  s.zeta = "quote \" and \n line";
  s.created = std::numeric_limits<std::int64_t>::min();
  s.ratio = 0.25;
  s.alpha = true;
  s.items = {{80, "tcp"}, {53, std::nullopt}};
  s.labels = {{"b", "2"}, {"a", "1"}};
  s.raw = RawJson{R"({"z": 1, "a": [true, null]})"};
  s.level = Level::high;
  s.any = {{"y", 1}, {"x", "s"}};
  return s;
}

// Byte for byte the record text: declaration order, flattened members in
// place, raw members compacted, numbers and escapes as the writer has them.
TEST(DeclaredText, IsTheRecordText) {
  // The edge sheet takes the other branches: a NaN, which JSON has no number for, an option that
  // is normally skipped, an empty sequence and an unset raw member, which is written as null.
  Sheet edge = full_sheet();
  edge.ratio = std::numeric_limits<double>::quiet_NaN();
  edge.absent_skipped = "here";
  edge.items.clear();
  edge.raw.reset();
  struct Case {
    const char* name;
    Framed value;
  } cases[] = {
      {"unit variant, no option", {0, {"web"}, {}, full_sheet(), std::nullopt}},
      {"record variant", {7, {""}, {Item{443, "tcp"}}, edge, Shape{std::string("x")}}},
      {"text variant", {std::numeric_limits<std::uint64_t>::max(), {"p"}, {std::string("a\"b\x01")}, Sheet{}, Shape{}}},
  };
  for (const auto& c : cases) {
    // Starting from a text that isn't empty shows that the writer appends and leaves what was
    // there.
    std::string text = "before ";
    append_declared_text(text, c.value);
    EXPECT_EQ(text, "before " + to_text(c.value)) << c.name;
  }
  std::string framed;
  append_declared_text(framed, Framed{1, {"web"}, {Item{8, std::nullopt}}, Sheet{}, std::nullopt});
  EXPECT_TRUE(framed.starts_with(R"({"seq":1,"project":"web","type":"item","payload":{"number":8},"sheet":{)")) << framed;
  // Two records in a sequence show that each starts its own comma count: no comma follows the
  // second one's opening brace.
  std::string many;
  append_declared_text(many, std::vector<Sheet>{full_sheet(), edge});
  EXPECT_EQ(many, to_text(std::vector<Sheet>{full_sheet(), edge}));
}

}  // namespace
}  // namespace tidewharf::json
