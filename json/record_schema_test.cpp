/*
 * Pins the schema documents of small records to their exact text, so a change in keyword order,
 * naming or defaults shows up as a failed comparison. The structs come first, then the table that
 * describes each one to the record machinery, then the tests that build documents from those
 * tables and compare them with literals. Two further tests call nullable and finish_schema
 * directly, without a record, and the last also writes and reads values, to show where the
 * published name and the wire name part. Changing a table therefore means changing the literals
 * that mention it.
 */
#include "json/record_schema.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/writer.hpp"

// Root documents of a few telling records, compared as text byte for byte.

namespace tidewharf::json {
namespace schema_a {
struct Port {
  std::uint16_t number = 0;
};
}  // namespace schema_a
namespace schema_b {
// Shares its published name with schema_a::Port but has another member, so a mix-up of the two
// definitions would show in the text.
struct Port {
  std::string name;
};
}  // namespace schema_b

namespace {

enum class Level { Low, High };

// Reached from Remove twice, once optional and once plain, yet its definition must appear a single
// time.
struct Options {
  bool force = false;
  Level level = Level::Low;
};

struct Remove {
  std::string id;
  // Optional without a declared default: it is absent from "required" and gets no "default"
  // either.
  std::optional<Options> options;
  bool enabled = true;
  std::vector<std::string> tags;
  Options again;
  std::optional<std::string> user;
};

struct Frame {
  std::variant<std::string, std::monostate> value;
};

// Holds the union as a field, so Frame is published under "definitions"; Progress is instead used
// as a root itself.
struct Framed {
  Frame frame;
};

// The first and third fields have the same type, so the third must find "Port" again and not be
// numbered as a new name.
struct Both {
  schema_a::Port first;
  schema_b::Port second;
  schema_a::Port third;
};

struct OnlySecond {
  schema_b::Port port;
};

// Refers to itself through a list.
struct Node {
  std::string name;
  // std::vector may be declared with a type that is still incomplete, which lets Node hold a list
  // of itself.
  std::vector<Node> children;
};

// The three have no members and differ only in their tables: Empty is published as an "object"
// with no properties, the two unit records as "null".
struct Empty {};
struct Nothing {};
struct Quiet {};

enum class Mode { Fast, Slow };

// Its names test the sorting of "required" once the tag is added: "n" comes before "name", being
// its prefix, and "type" comes last.
struct Step {
  std::string name;
  std::uint32_t n = 0;
  std::optional<Options> options;
};

struct Progress {
  std::variant<Step, std::monostate> value;
};

struct Schedule {
  std::variant<std::string, std::int64_t> value;
};

// The first two fields have the same type and differ only in hide_default, so their schemas differ
// only in the "default" of null.
struct Described {
  std::optional<std::string> ns;
  std::optional<std::string> owner;
  Mode mode = Mode::Fast;
  Schedule schedule;
};

// Written as "binaryPath" and "cpu", published as "binary_path".
struct Published {
  std::string binary_path;
  std::optional<double> cpu;
};

// The fields are out of alphabetical order, and Mode is referenced before Level, so sorting by
// name changes both the properties and the definitions.
struct Zebra {
  std::string zed;
  Mode mode = Mode::Fast;
  std::string alpha;
  Level level = Level::Low;
};

}  // namespace

// The specialisations stand outside the unnamed namespace, because a template can only be
// specialised in a namespace that encloses it. They must also come before the first use that would
// instantiate the primary template.
template <> inline constexpr auto record<schema_a::Port> =
    record_def<schema_a::Port>("Port", field("number", &schema_a::Port::number));
template <> inline constexpr auto record<schema_b::Port> =
    record_def<schema_b::Port>("Port", field("name", &schema_b::Port::name));
template <> inline constexpr auto enumeration<Level> = enum_values<Level>("Level", "low", "high");
// With both fields defaulted nothing is required, and the definition has no "required" keyword at
// all instead of an empty list.
template <> inline constexpr auto record<Options> = record_def<Options>(
    "Options", field("force", &Options::force).defaulted(), field("level", &Options::level).defaulted());
// The id is published as "zid" so that field order and byte order disagree: "zid" is the first
// property but stands after "again" in "required".
template <> inline constexpr auto record<Remove> = record_def<Remove>(
    "Remove", field("zid", &Remove::id).describe("The container."), field("options", &Remove::options),
    field("enabled", &Remove::enabled).defaulted(), field("tags", &Remove::tags).defaulted([] {
      // A default made by a callable. It differs from the empty list a fresh vector would give, so
      // the document shows that the callable's value is used.
      return std::vector<std::string>{"a"};
    }),
    field("again", &Remove::again).describe("Shared options."),
    field("user", &Remove::user).defaulted().skip_if_empty());
// Names pair with the variant's alternatives by position: "text" is the string and "end" the
// monostate. Reordering one list without the other would change the tags.
template <> inline constexpr auto enumeration<Frame> =
    internally_tagged("Frame", "kind", &Frame::value, "text", "end");
template <> inline constexpr auto record<Framed> = record_def<Framed>("Framed", field("frame", &Framed::frame));
template <> inline constexpr auto record<Both> = record_def<Both>(
    "Both", field("first", &Both::first), field("second", &Both::second), field("third", &Both::third));
template <> inline constexpr auto record<OnlySecond> =
    record_def<OnlySecond>("OnlySecond", field("port", &OnlySecond::port));
template <> inline constexpr auto record<Node> =
    record_def<Node>("Node", field("name", &Node::name), field("children", &Node::children));
template <> inline constexpr auto record<Empty> = record_def<Empty>("Empty");
template <> inline constexpr auto record<Nothing> = unit_record_def<Nothing>("Nothing");
template <> inline constexpr auto record<Quiet> = unit_record_def<Quiet>("Quiet").describe("No inputs.");
template <> inline constexpr auto enumeration<Mode> =
    enum_values<Mode>("Mode", "fast", "slow").describe("How to go.\n\nSee `run`.");
template <> inline constexpr auto record<Step> = record_def<Step>(
    "Step", field("name", &Step::name), field("n", &Step::n), field("options", &Step::options));
template <> inline constexpr auto enumeration<Progress> =
    internally_tagged("Progress", "type", &Progress::value, "step", "idle");
// The content has a key of its own here, so "value" appears beside "kind" in each branch, typed as
// a string for "cron" and as an int64 integer for "every".
template <> inline constexpr auto enumeration<Schedule> =
    adjacently_tagged("Schedule", "kind", "value", &Schedule::value, "cron", "every").describe("When.");
// The description holds quotes and a character outside ASCII: the expected text escapes the quotes
// but has the dash as it is.
template <> inline constexpr auto record<Described> = record_def<Described>(
    "Described", field("namespace", &Described::ns).defaulted().hide_default(),
    field("owner", &Described::owner).defaulted(), field("mode", &Described::mode),
    field("schedule", &Described::schedule)).describe("A \"quoted\" record \u2014 described.");
// schema_as changes the name in the schema alone; values are still read and written as
// "binaryPath".
template <> inline constexpr auto record<Published> = record_def<Published>(
    "Published", field("binaryPath", &Published::binary_path).schema_as("binary_path"), field("cpu", &Published::cpu));
template <> inline constexpr auto record<Zebra> = record_def<Zebra>(
    "Zebra", field("zed", &Zebra::zed), field("mode", &Zebra::mode), field("alpha", &Zebra::alpha),
    field("level", &Zebra::level));

namespace {

// Takes an ordered_json so that members are written in the order they were inserted; a plain
// nlohmann::json would sort them by key and hide ordering mistakes.
std::string text(const nlohmann::ordered_json& doc) { return write(doc); }

// Each case builds its document while the table is being filled, and the loop then compares texts.
// A mismatch is reported under the case's name, and the remaining cases still run because
// EXPECT_EQ does not stop the test.
TEST(RecordSchema, RootDocumentsAreByteExact) {
  struct Case {
    std::string name;
    std::string document;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"field-less record", text(schema_document<Empty>()),
       R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"Empty","type":"object"})"},
      {"unit record", text(schema_document<Nothing>()),
       R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"Nothing","type":"null"})"},
      // required sorted by bytes; defaults before type; a skipped-when-empty
      // field has no default; a described reference moves into allOf; the
      // shared nested record stands once, before what it references.
      {"record with definitions", text(schema_document<Remove>()),
       R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"Remove","type":"object",)"
       R"("required":["again","zid"],"properties":{)"
       R"("zid":{"description":"The container.","type":"string"},)"
       R"("options":{"anyOf":[{"$ref":"#/definitions/Options"},{"type":"null"}]},)"
       R"("enabled":{"default":true,"type":"boolean"},)"
       R"("tags":{"default":["a"],"type":"array","items":{"type":"string"}},)"
       R"("again":{"description":"Shared options.","allOf":[{"$ref":"#/definitions/Options"}]},)"
       R"("user":{"type":["string","null"]}},)"
       R"("definitions":{"Options":{"type":"object","properties":{)"
       R"("force":{"default":false,"type":"boolean"},)"
       R"("level":{"default":"low","allOf":[{"$ref":"#/definitions/Level"}]}}},)"
       R"("Level":{"type":"string","enum":["low","high"]}}})"},
      {"tagged union", text(schema_document<Framed>()),
       R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"Framed","type":"object",)"
       R"("required":["frame"],"properties":{"frame":{"$ref":"#/definitions/Frame"}},)"
       R"("definitions":{"Frame":{"oneOf":[)"
       R"({"type":"object","required":["kind"],"properties":{"kind":{"type":"string","enum":["text"]}}},)"
       R"({"type":"object","required":["kind"],"properties":{"kind":{"type":"string","enum":["end"]}}}]}}})"},
      {"name collision", text(schema_document<Both>()),
       R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"Both","type":"object",)"
       R"("required":["first","second","third"],"properties":{)"
       R"("first":{"$ref":"#/definitions/Port"},"second":{"$ref":"#/definitions/Port2"},)"
       R"("third":{"$ref":"#/definitions/Port"}},)"
       R"("definitions":{"Port":{"type":"object","required":["number"],"properties":{)"
       R"("number":{"type":"integer","format":"uint16","minimum":0.0}}},)"
       R"("Port2":{"type":"object","required":["name"],"properties":{"name":{"type":"string"}}}}})"},
      // Names start afresh in every document.
      {"second of the same name alone", text(schema_document<OnlySecond>()),
       R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"OnlySecond","type":"object",)"
       R"("required":["port"],"properties":{"port":{"$ref":"#/definitions/Port"}},)"
       R"("definitions":{"Port":{"type":"object","required":["name"],"properties":{"name":{"type":"string"}}}}})"},
      // The definition's own self-reference finds its entry and stops.
      {"self reference", text(schema_document<Node>()),
       R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"Node","type":"object",)"
       R"("required":["children","name"],"properties":{"name":{"type":"string"},)"
       R"("children":{"type":"array","items":{"$ref":"#/definitions/Node"}}},)"
       R"("definitions":{"Node":{"type":"object","required":["children","name"],"properties":{)"
       R"("name":{"type":"string"},"children":{"type":"array","items":{"$ref":"#/definitions/Node"}}}}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.document, c.expected) << c.name;
  // Catches state carried from one document to the next, such as a name still marked as taken,
  // which would turn "Options" into "Options2" the second time.
  EXPECT_EQ(text(schema_document<Remove>()), text(schema_document<Remove>())) << "rebuilt documents differ";
}

TEST(RecordSchema, DescriptionsTaggedVariantsAndAbsentDefaults) {
  // Ends right after the dialect, so each expected text goes on with its own title and any
  // description that follows it.
  const std::string head = R"({"$schema":"http://json-schema.org/draft-07/schema#",)";
  struct Case {
    std::string name;
    std::string document;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"described unit record", text(schema_document<Quiet>()),
       head + R"("title":"Quiet","description":"No inputs.","type":"null"})"},
      // A default shows unless hidden, none as null; the
      // descriptions of records and enumerations stand on their own schemas;
      // an adjacently tagged variant requires its content.
      {"described record", text(schema_document<Described>()),
       head + R"("title":"Described","description":"A \"quoted\" record — described.","type":"object",)"
              R"("required":["mode","schedule"],"properties":{"namespace":{"type":["string","null"]},)"
              R"("owner":{"default":null,"type":["string","null"]},)"
              R"("mode":{"$ref":"#/definitions/Mode"},"schedule":{"$ref":"#/definitions/Schedule"}},)"
              R"("definitions":{"Mode":{"description":"How to go.\n\nSee `run`.","type":"string",)"
              R"("enum":["fast","slow"]},"Schedule":{"description":"When.","oneOf":[)"
              R"({"type":"object","required":["kind","value"],"properties":{"kind":{"type":"string","enum":["cron"]},)"
              R"("value":{"type":"string"}}},)"
              R"({"type":"object","required":["kind","value"],"properties":{"kind":{"type":"string",)"
              R"("enum":["every"]},"value":{"type":"integer","format":"int64"}}}]}}})"},
      // An internally tagged record variant has its members after the tag and
      // no definition of its own; the enumeration as a root is its own schema.
      {"internally tagged root", text(schema_document<Progress>()),
       head + R"("title":"Progress","oneOf":[{"type":"object","required":["n","name","type"],)"
              R"("properties":{"type":{"type":"string","enum":["step"]},"name":{"type":"string"},)"
              R"("n":{"type":"integer","format":"uint32","minimum":0.0},)"
              R"("options":{"anyOf":[{"$ref":"#/definitions/Options"},{"type":"null"}]}}},)"
              R"({"type":"object","required":["type"],"properties":{"type":{"type":"string","enum":["idle"]}}}],)"
              R"("definitions":{"Options":{"type":"object","properties":{)"
              R"("force":{"default":false,"type":"boolean"},)"
              R"("level":{"default":"low","allOf":[{"$ref":"#/definitions/Level"}]}}},)"
              R"("Level":{"type":"string","enum":["low","high"]}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.document, c.expected) << c.name;
}

TEST(RecordSchema, ByNameOrderSortsPropertiesAndDefinitionsOnly) {
  // The shared start includes "required", already in byte order, so using it for both comparisons
  // also shows that the chosen order leaves that list alone.
  const std::string head = R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"Zebra","type":"object",)"
                           R"("required":["alpha","level","mode","zed"],"properties":{)";
  // Without an argument the field order stands: zed, mode, alpha, level. Mode is defined before
  // Level because its field comes first.
  EXPECT_EQ(text(schema_document<Zebra>()),
            head + R"("zed":{"type":"string"},"mode":{"$ref":"#/definitions/Mode"},"alpha":{"type":"string"},)"
                   R"("level":{"$ref":"#/definitions/Level"}},"definitions":{)"
                   R"("Mode":{"description":"How to go.\n\nSee `run`.","type":"string","enum":["fast","slow"]},)"
                   R"("Level":{"type":"string","enum":["low","high"]}}})");
  // Lists (required, enum, oneOf) keep their order.
  EXPECT_EQ(text(schema_document<Zebra>(SchemaOrder::ByName)),
            head + R"("alpha":{"type":"string"},"level":{"$ref":"#/definitions/Level"},)"
                   R"("mode":{"$ref":"#/definitions/Mode"},"zed":{"type":"string"}},"definitions":{)"
                   R"("Level":{"type":"string","enum":["low","high"]},)"
                   R"("Mode":{"description":"How to go.\n\nSee `run`.","type":"string","enum":["fast","slow"]}}})");
}

// Covers the branches of nullable: the two booleans, a single type that becomes a list, a list
// that gains "null", a list that already has it and must not get it twice, and a reference, which
// has no "type" and so is wrapped in "anyOf".
TEST(RecordSchema, OptionalValuesJoinNull) {
  using ojson = nlohmann::ordered_json;
  struct Case {
    ojson inner;
    ojson expected;
  };
  const std::vector<Case> cases = {
      {true, true},
      {false, {{"type", "null"}}},
      {{{"type", "string"}}, {{"type", {"string", "null"}}}},
      {{{"type", {"string", "integer"}}}, {{"type", {"string", "integer", "null"}}}},
      {{{"type", {"string", "null"}}}, {{"type", {"string", "null"}}}},
      {{{"$ref", "#/definitions/X"}}, {{"anyOf", {{{"$ref", "#/definitions/X"}}, {{"type", "null"}}}}}},
  };
  // Both sides go through the same writer, so the order of keys counts as well, and the input is
  // printed when a case fails.
  for (const auto& c : cases) EXPECT_EQ(write(nullable(c.inner)), write(c.expected)) << write(c.inner);
}

// The input is out of order on purpose. "title" moves to the front and "items" ahead of
// "properties", while "x-extra" is not in the keyword list and ends up last. Property "a" has a
// "$ref" with siblings, so it becomes the second entry of the existing "allOf". The "$ref" inside
// "items" stands alone and stays where it is.
TEST(RecordSchema, FinishingOrdersKeywordsAndMovesSiblingRefs) {
  const auto in = nlohmann::ordered_json::parse(
      R"({"properties":{"a":{"$ref":"#/definitions/A","description":"d","allOf":[{"type":"object"}]}},)"
      R"("x-extra":1,"type":"object","items":[{"$ref":"#/definitions/B"}],"title":"T"})");
  EXPECT_EQ(write(finish_schema(in)),
            R"({"title":"T","type":"object","items":[{"$ref":"#/definitions/B"}],)"
            R"("properties":{"a":{"description":"d","allOf":[{"type":"object"},{"$ref":"#/definitions/A"}]}},)"
            R"("x-extra":1})");
}

// A field may publish another name than the one it is read and written
// with; a float that is not finite is null in the value as in the text.
TEST(RecordSchema, PublishedNamesAndNonFiniteFloats) {
  EXPECT_EQ(write(schema_document<Published>()),
            R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"Published","type":"object",)"
            R"("required":["binary_path"],"properties":{"binary_path":{"type":"string"},)"
            R"("cpu":{"type":["number","null"],"format":"double"}}})");
  // JSON has no notation for NaN or infinity, so each has to come out as null.
  const Published p{"/bin/x", std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(to_text(p), R"({"binaryPath":"/bin/x","cpu":null})");
  // at() throws when the key is missing, so this also proves that the member is present as null
  // and not left out.
  EXPECT_TRUE(to_value(p).at("cpu").is_null());
  EXPECT_TRUE(to_ordered(Published{"/x", std::numeric_limits<double>::infinity()}).at("cpu").is_null());
  // Reads by the wire name, not the published "binary_path", and leaves out "cpu" to show that an
  // optional member may be absent.
  EXPECT_EQ(read_value<Published>(nlohmann::json{{"binaryPath", "/y"}}).binary_path, "/y");
}

}  // namespace
}  // namespace tidewharf::json
