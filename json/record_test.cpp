/*
 * Checks the record and enumeration codecs by reading small JSON inputs into sample types and
 * writing them back. The types come first, then their specialisations, then the tests. Most tests
 * hand a table to check(), which reads each input once through a parsed tree and once from the
 * text, and compares either the rewritten record or the error message. The few expectations that
 * differ between the two show what a tree loses: repeated keys and document order. Positions,
 * paths, raw text, schemas and buffered trees have tests of their own.
 */
#include "json/record.hpp"

#include <gtest/gtest.h>

#include "json/list_text.hpp"
#include "json/record_enum.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace tidewharf::json {
namespace {

// The port's 16 bits give the range cases: 65535 is read, 65536 is refused.
struct Inner {
  std::string name;
  std::optional<std::uint16_t> port;
};

// Declares its members in the same order as the fields of its record, which also fixes their
// positions in the array form: name is 0, limit is 5.
struct Sample {
  std::string name;
  std::optional<std::string> note;
  bool enabled = true;
  std::vector<std::string> tags;
  std::optional<Inner> inner;
  std::optional<std::uint64_t> limit;
};

// The 0 here is not what an absent count reads as; the record's own default of 7 replaces it.
struct Strict {
  std::string id;
  std::int32_t count = 0;
};

// Has no object of its own in the JSON when held by Up: its members stand beside detach.
struct Globals {
  std::string project;
  std::optional<bool> dry_run;
};

struct Up {
  Globals globals;
  std::optional<bool> detach;
};

// Both are empty, but they read differently: Nothing takes an object or an empty array, Unit takes
// only null.
struct Nothing {};
struct Unit {};

struct Normalised {
  std::string path;
};

// Nests containers two deep, so element codecs have to be found for lists inside maps and lists
// inside lists.
struct Filters {
  std::optional<std::map<std::string, std::vector<std::string>>> filters;
  std::vector<std::vector<std::int64_t>> grid;
};

struct Login {
  std::string user;
  std::optional<std::uint32_t> pin;
};

// Runs after the fields are read. "/x " becomes "/x"; two spaces are trimmed to nothing and then
// become "/default". The empty() test in the loop keeps back() off an empty string.
void trim_path(Normalised& n) {
  while (!n.path.empty() && n.path.back() == ' ') n.path.pop_back();
  if (n.path.empty()) n.path = "/default";
}

}  // namespace

// A specialisation has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed here and opened again afterwards. Each one must also be declared before
// anything makes the compiler use it.
template <> inline constexpr auto record<Inner> = record_def<Inner>(
    "Inner", field("name", &Inner::name), field("port", &Inner::port));
// The usize_codec changes how limit is named in errors ("usize") and in the schema ("uint"). Being
// defaulted, limit may be left off the end of an array; inner, merely optional, may not.
template <> inline constexpr auto record<Sample> = record_def<Sample>(
    "Sample", field("name", &Sample::name), field("note", &Sample::note),
    field("enabled", &Sample::enabled).defaulted(), field("tags", &Sample::tags).defaulted().skip_if_empty(),
    field("inner", &Sample::inner), field("limit", &Sample::limit).with<usize_codec>().defaulted().skip_if_empty());
// The alias fills the same field as the main name, so giving both counts as a duplicate of `id`.
// Unknown keys are errors here, while Sample ignores them.
template <> inline constexpr auto record<Strict> = record_def<Strict>(
    "Strict", field("id", &Strict::id).alias("ident"),
    field("count", &Strict::count).defaulted([] { return std::int32_t{7}; })).deny_unknown_fields();
template <> inline constexpr auto record<Globals> = record_def<Globals>(
    "Globals", field("project", &Globals::project), field("dryRun", &Globals::dry_run));
// With a flattened field the record reads from an object only; an array is refused as a wrong
// type.
template <> inline constexpr auto record<Up> = record_def<Up>(
    "Up", field("globals", &Up::globals).flatten(), field("detach", &Up::detach));
template <> inline constexpr auto record<Nothing> = record_def<Nothing>("Nothing");
template <> inline constexpr auto record<Unit> = unit_record_def<Unit>("Unit");
template <> inline constexpr auto record<Filters> = record_def<Filters>(
    "Filters", field("filters", &Filters::filters), field("grid", &Filters::grid).defaulted().skip_if_empty());
// Only pin is redacted; errors about user still show the value that came.
template <> inline constexpr auto record<Login> = record_def<Login>(
    "Login", field("user", &Login::user), field("pin", &Login::pin).redact());
template <> inline constexpr auto record<Normalised> = record_def<Normalised>(
    "Normalised", field("path", &Normalised::path)).then(&trim_path);

namespace {

// Reads `input` as T from a parsed value and from the text; both must agree.
// Gives the written record (compact, declaration order) or the bare error.
template <class T>
std::string via_value(std::string_view input) {
  try {
    return to_text(read_value<T>(parse(input)));
  } catch (const ReadError& e) {
    // Errors from a tree have no position, so what() is already the bare message. The text reading
    // below has to ask for message() to leave out line and column.
    return e.what();
  }
}

template <class T>
std::string via_text(std::string_view input) {
  try {
    return to_text(read_text<T>(input));
  } catch (const ReadError& e) {
    return e.message();
  }
}

// An empty text means that both readings must give the same result, so a case cannot state an
// empty string as its text result.
struct Case {
  std::string input;
  std::string value;  // what the value-tree reading gives
  std::string text = "";  // what the text reading gives, when it differs
};

template <class T>
void check(const std::vector<Case>& cases) {
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the streamed input
  // tells which one failed.
  for (const auto& c : cases) {
    EXPECT_EQ(via_value<T>(c.input), c.value) << c.input;
    EXPECT_EQ(via_text<T>(c.input), c.text.empty() ? c.value : c.text) << c.input;
  }
}

TEST(Record, ObjectFormPresenceAndTypes) {
  // An absent or null note is written as null, while empty tags and an absent limit are left out.
  // For limit, -1 is an integer out of range and so an invalid value, but 1.0 is a float and so an
  // invalid type. With a repeated name the tree has kept only the last one, "b"; the text meets
  // both and refuses the second.
  check<Sample>({
      {R"({"name":"a"})", R"({"name":"a","note":null,"enabled":true,"inner":null})"},
      {R"({"name":"","note":null,"enabled":false,"tags":["x"],"limit":5,"other":[null,{}]})",
       R"({"name":"","note":null,"enabled":false,"tags":["x"],"inner":null,"limit":5})"},
      {R"({"Name":"a"})", "missing field `name`"},
      {R"({})", "missing field `name`"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"name":"a","enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"a","tags":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"name":"a","tags":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","limit":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"name":"a","limit":1.0})", "invalid type: floating point `1.0`, expected usize"},
      {R"({"name":"a","inner":{"name":"i","port":65535}})",
       R"({"name":"a","note":null,"enabled":true,"inner":{"name":"i","port":65535}})"},
      {R"({"name":"a","inner":{"name":"i","port":65536}})", "invalid value: integer `65536`, expected u16"},
      {R"({"name":"a","inner":"i"})", "invalid type: string \"i\", expected struct Inner"},
      {R"({"name":"a","inner":{}})", "missing field `name`"},
      // Members are met in key order in a tree, in document order in text.
      {R"({"note":5,"enabled":"x"})", "invalid type: string \"x\", expected a boolean",
       "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","name":"b"})", R"({"name":"b","note":null,"enabled":true,"inner":null})",
       "duplicate field `name`"},
      {R"([])", "invalid length 0, expected struct Sample with 6 elements"},
      {R"(5)", "invalid type: integer `5`, expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
  });
}

TEST(Record, ArrayFormTakesFieldsByPosition) {
  // The length in the error is the position where filling in stopped, not always the number of
  // elements given. For ["a",null] positions 2 and 3 take their defaults, position 4 (inner) has
  // none, so the length is 4. Surplus elements are noticed only after all six fields are read,
  // which is why the wrong type at position 0 wins in the seven-element case.
  check<Sample>({
      // Only the defaulted fields may be left off the end; an optional one may not.
      {R"(["a",null])", "invalid length 4, expected struct Sample with 6 elements"},
      {R"(["a",null,true,[],null])", R"({"name":"a","note":null,"enabled":true,"inner":null})"},
      {R"(["a"])", "invalid length 1, expected struct Sample with 6 elements"},
      {R"(["a",null,false,[],["i",null]])",
       R"({"name":"a","note":null,"enabled":false,"inner":{"name":"i","port":null}})"},
      {R"(["a",null,false,[],["i"]])", "invalid length 1, expected struct Inner with 2 elements"},
      {R"(["a",null,false,[],null,3])", R"({"name":"a","note":null,"enabled":false,"inner":null,"limit":3})"},
      {R"(["a",null,false,[],null,3,0])", "invalid length 7, expected fewer elements in array",
       "trailing characters"},
      {R"([1,null,false,[],null,3,0])", "invalid type: integer `1`, expected a string"},
      {R"(["a",null,null])", "invalid type: null, expected a boolean"},
  });
}

TEST(Record, TextErrorsCarryPositionAndPath) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {R"({"name":"a","inner":{"port":"x"}})", "invalid type: string \"x\", expected u16 at line 1 column 31",
       "inner.port"},
      {R"({"name":"a","tags":["x",2]})", "invalid type: integer `2`, expected a string at line 1 column 25", "tags.1"},
      {"{\"note\":null\n}", "missing field `name` at line 2 column 1", ""},
      {R"(["a",null,true,[],["i",true]])", "invalid type: boolean `true`, expected u16 at line 1 column 27", "4.1"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14", ""},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11", ""},
  };
  for (const auto& [input, message, path] : cases) {
    try {
      read_text<Sample>(input);
      // Reached only when the read succeeds, which none of these inputs may do.
      ADD_FAILURE() << input;
    } catch (const ReadError& e) {
      EXPECT_EQ(e.what(), message) << input;
      // A missing field leaves the path empty, because the path leads to the record that lacks it,
      // here the outermost one.
      EXPECT_EQ(e.path_text(), path) << input;
    }
  }
}

TEST(Record, AliasesDefaultsAndUnknownFields) {
  // The duplicate is reported under `id` even though the second key was `ident`. 2147483648 is one
  // more than an i32 can hold; that error comes before the missing id, since absent fields are
  // looked for after the members are read.
  check<Strict>({
      {R"({"id":"x"})", R"({"id":"x","count":7})"},
      {R"({"ident":"x","count":-2})", R"({"id":"x","count":-2})"},
      {R"({"id":"x","ident":"y"})", "duplicate field `id`"},
      {R"({"id":"x","extra":1})", "unknown field `extra`, expected one of `id`, `count`"},
      {R"({"count":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"(["x"])", R"({"id":"x","count":7})"},
  });
}

TEST(Record, FlattenedFieldsReadFromTheKeptMembers) {
  // In {"detach":"yes"} project is missing too, but the record's own members are read first and
  // the flattened ones afterwards, so the wrong type is what gets reported. The unknown x is
  // ignored.
  check<Up>({
      {R"({"project":"p","detach":true,"x":1})", R"({"project":"p","dryRun":null,"detach":true})"},
      {R"({"detach":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"detach":null})", "missing field `project`"},
      {R"({"project":"p","dryRun":1})", "invalid type: integer `1`, expected a boolean"},
      {R"(["p"])", "invalid type: sequence, expected struct Up"},
  });
}

TEST(Record, FieldlessAndUnitRecords) {
  // Without fields every member is unknown and skipped, whatever its shape. An array must be
  // empty: one element is already a surplus.
  check<Nothing>({
      {R"({"params":{"x":[]},"confirm":true})", "{}"},
      {R"([])", "{}"},
      {R"([{}])", "invalid length 1, expected fewer elements in array", "trailing characters"},
      {R"(null)", "invalid type: null, expected struct Nothing"},
  });
  check<Unit>({
      {R"(null)", "null"},
      {R"({})", "invalid type: map, expected unit struct Unit"},
      {R"([])", "invalid type: sequence, expected unit struct Unit"},
  });
  // The hook runs for the object form and for the array form alike.
  check<Normalised>({{R"({"path":"  "})", R"({"path":"/default"})"}, {R"(["/x "])", R"({"path":"/x"})"}});
}

TEST(Record, NestedListsAndMaps) {
  // The filters are given as b, a and written as a, b in both readings, because std::map sorts its
  // keys. An absent grid is left out when written, while an absent or null filters is written as
  // null.
  check<Filters>({
      {R"({"filters":{"b":["1"],"a":[]},"grid":[[1,-2],[]]})", R"({"filters":{"a":[],"b":["1"]},"grid":[[1,-2],[]]})"},
      {R"({"filters":null})", R"({"filters":null})"},
      {R"({"filters":{"a":"x"}})", "invalid type: string \"x\", expected a sequence"},
      {R"({"filters":[]})", "invalid type: sequence, expected a map"},
      {R"({"grid":[[1.5]]})", "invalid type: floating point `1.5`, expected i64"},
      {R"([{"a":["x"]}])", R"({"filters":{"a":["x"]}})"},
  });
}

TEST(Record, AListWrittenElementByElementIsTheWholeListsText) {
  const std::vector<Sample> samples = {
      read_text<Sample>(R"({"name":"a","note":"x\"y","tags":["t"],"inner":{"name":"i","port":8},"limit":3})"),
      read_text<Sample>(R"({"name":"b","enabled":false})")};
  // Two elements need a separator, one needs none, and the empty list must still give its
  // brackets.
  for (const auto& list : {samples, std::vector<Sample>{}, std::vector<Sample>{samples[1]}}) {
    EXPECT_EQ(list_to_text(list), to_text(list));
  }
}

// The raw value is optional, so that an absent or null extra can be told from one that holds text.
struct Passed {
  std::string id;
  std::optional<RawJson> extra;
};

}  // namespace

// Leaves extra out when it is empty; a null that was read is therefore not written back.
template <>
inline constexpr auto record<Passed> =
    record_def<Passed>("Passed", field("id", &Passed::id), field("extra", &Passed::extra).skip_if_empty());

namespace {

TEST(Record, RawValuesKeepTheirTextAndWriteTheirValue) {
  check<Passed>({
      {R"({"id":"a","extra":{"b":[1,2,{"c":null}],"d":"\u00e9"}})", R"({"id":"a","extra":{"b":[1,2,{"c":null}],"d":"é"}})"},
      {R"({"id":"a","extra":7})", R"({"id":"a","extra":7})"},
      {R"({"id":"a","extra":null})", R"({"id":"a"})"},
  });
  // The text is held exactly as the document has it, inner white space too.
  const auto passed = read_text<Passed>(R"({"extra": [ 1, {"x" : true} ] ,"id":"a"})");
  // ASSERT ends the test here, since the next line would dereference an empty optional.
  ASSERT_TRUE(passed.extra.has_value());
  // White space inside the brackets is kept; the blanks before and after the value are not part of
  // it.
  EXPECT_EQ(passed.extra->text, R"([ 1, {"x" : true} ])");
  // Holding the text still checks its syntax.
  EXPECT_THROW(read_text<Passed>(R"({"id":"a","extra":[1,}")"), Error);
  EXPECT_THROW(read_text<Passed>(R"({"id":"a","extra":{"k" 1}})"), Error);
}

TEST(Record, RedactedFieldsNameOnlyTheKindThatCame) {
  // A redacted field reports even a number out of range as an invalid type: 98765432109 does not
  // fit a u32, yet the message says only "integer". An unredacted field would give the number
  // itself.
  check<Login>({
      {R"({"user":"u","pin":1234})", R"({"user":"u","pin":1234})"},
      {R"({"user":"u","pin":98765432109})", "invalid type: integer, expected u32"},
      {R"({"user":"u","pin":"98765"})", "invalid type: string, expected u32"},
      {R"(["u",-98765])", "invalid type: integer, expected u32"},
      {R"({"user":98765})", "invalid type: integer `98765`, expected a string"},
  });
}

TEST(Record, BufferedTreesNameSurplusElementsBySequence) {
  try {
    // Inner takes two of the three elements, so the buffered tree names both counts: 3 found, 2
    // wanted. A tree parsed by the caller would say "fewer elements in array" instead.
    read_buffered<Inner>(parse(R"(["a",1,2])"));
    ADD_FAILURE();
  } catch (const ReadError& e) {
    EXPECT_EQ(e.message(), "invalid length 3, expected 2 elements in sequence");
  }
}

TEST(Record, WritesDeclarationOrderOrSortedKeys) {
  Sample s{.name = "n", .note = "x", .enabled = false, .tags = {"t"}, .inner = Inner{"i", 80}, .limit = 9};
  // to_text() keeps declaration order, while to_value() builds a tree whose object sorts its keys,
  // so "enabled" comes first there.
  EXPECT_EQ(to_text(s), R"({"name":"n","note":"x","enabled":false,"tags":["t"],"inner":{"name":"i","port":80},"limit":9})");
  EXPECT_EQ(json::write(to_value(s)), R"({"enabled":false,"inner":{"name":"i","port":80},"limit":9,"name":"n","note":"x","tags":["t"]})");
  // The flattened Globals writes its members in its own place, ahead of detach and without a
  // "globals" key.
  EXPECT_EQ(to_text(Up{{"p", true}, std::nullopt}), R"({"project":"p","dryRun":true,"detach":null})");
}

TEST(Record, SchemaHookDescribesFieldsAndNestedRecords) {
  const auto doc = schema_document<Sample>("Sample");
  EXPECT_EQ(doc["$schema"], "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(doc["title"], "Sample");
  // Only name is required: the other fields are either optional or have a default.
  EXPECT_EQ(doc["required"], nlohmann::ordered_json({"name"}));
  EXPECT_EQ(doc["properties"]["limit"]["format"], "uint");
  EXPECT_EQ(doc["properties"]["note"]["type"], nlohmann::ordered_json({"string", "null"}));
  // A nested record gets its own entry under definitions, named after the record.
  EXPECT_EQ(doc["definitions"]["Inner"]["properties"]["port"]["format"], "uint16");
}

// ---- Enumerations --------------------------------------------------------

enum class Color { Red, DarkBlue };

// Both alternatives are strings, so only the variant's index tells password from publicKey; code
// that goes by type cannot.
struct Auth {
  std::variant<std::string, std::string> value;
};

// The monostate stands for a variant without content: "never" is written with its kind alone.
struct Schedule {
  std::variant<std::string, std::int64_t, std::monostate> value;
};

struct Input {
  std::string data;
};

struct Message {
  std::variant<Input, std::monostate> value;
};

// No tag tells the alternatives apart, so the value's own type decides: -5 is no string and ends
// up as the integer.
struct Moment {
  std::variant<std::string, std::int64_t> value;
};

// Each tuple is written as an array, and all its elements must be there, optional ones included.
struct Client {
  std::variant<std::tuple<std::string, std::optional<std::string>>, std::tuple<std::string, std::uint16_t>> value;
};

// A numbered message whose kind (tag and content) stands beside its number.
struct Numbered {
  std::uint64_t seq = 0;
  Schedule schedule;
};

// Shows two ways to lack data: "local" holds an optional and reads absent data as null, while
// "remote" needs the data and fails without it.
struct Target {
  std::variant<std::optional<Inner>, Inner, std::monostate> value;
};

}  // namespace

template <> inline constexpr auto record<Input> = record_def<Input>("Input", field("data", &Input::data));
// Names pair with the enumerators by position, so "dark-blue" is value 1.
template <> inline constexpr auto enumeration<Color> = enum_values<Color>("Color", "red", "dark-blue");
template <> inline constexpr auto enumeration<Auth> =
    externally_tagged("Auth", &Auth::value, "password", "publicKey").redact();
// The names follow the order of the alternatives in the variant; changing one list without the
// other would give content to the wrong tag.
template <> inline constexpr auto enumeration<Schedule> =
    adjacently_tagged("Schedule", "kind", "value", &Schedule::value, "cron", "interval_seconds", "never");
template <> inline constexpr auto enumeration<Message> =
    internally_tagged("Message", "type", &Message::value, "input", "close");
template <> inline constexpr auto enumeration<Moment> = untagged("Moment", &Moment::value);
template <> inline constexpr auto enumeration<Client> = externally_tagged("Client", &Client::value, "Local", "Wsl2");
// Flattening puts kind and value directly beside seq in the object.
template <> inline constexpr auto record<Numbered> = record_def<Numbered>(
    "Numbered", field("seq", &Numbered::seq), field("schedule", &Numbered::schedule).flatten());
template <> inline constexpr auto enumeration<Target> =
    adjacently_tagged("Target", "type", "data", &Target::value, "local", "remote", "appleContainer");

namespace {

TEST(RecordEnum, PlainValuesReadFromStringOrSingleKeyMap) {
  // The map form must hold one key with null as its content. The number of keys matters before
  // their names do: {"a":null,"b":null} is reported as a wrong map, not as an unknown variant.
  // Names are matched by exact case.
  check<Color>({
      {R"("dark-blue")", R"("dark-blue")"},
      {R"({"red":null})", R"("red")"},
      {R"("Red")", "unknown variant `Red`, expected one of `red`, `dark-blue`"},
      {R"({"red":true})", "invalid type: boolean `true`, expected unit"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"red":null,"dark-blue":null})", "invalid value: map, expected map with a single key"},
      {R"({"a":null,"b":null})", "invalid value: map, expected map with a single key"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(1)", "invalid type: integer `1`, expected string or map"},
  });
}

TEST(RecordEnum, ExternallyTaggedSecretsNeverEchoed) {
  // An unknown tag is not repeated either, because the secret itself may have been put where the
  // tag belongs. The allowed names are still listed.
  check<Auth>({
      {R"({"password":"pw"})", R"({"password":"pw"})"},
      {R"({"publicKey":"k"})", R"({"publicKey":"k"})"},
      {R"("password")", "invalid type: unit variant, expected newtype variant"},
      {R"("hunter2")", "unknown variant, expected one of `password`, `publicKey`"},
      {R"({"hunter2":"x"})", "unknown variant, expected one of `password`, `publicKey`"},
      {R"({"password":1234})", "invalid type: integer, expected a string"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"([])", "invalid type: sequence, expected string or map"},
  });
}

TEST(RecordEnum, TupleVariantsHoldExactlyTheirElements) {
  // A surplus element gives the same message in both readings here, unlike a record in array form,
  // where the text reading says "trailing characters".
  check<Client>({
      {R"({"Local":["a",null]})", R"({"Local":["a",null]})"},
      {R"({"Wsl2":["w",2375]})", R"({"Wsl2":["w",2375]})"},
      {R"("Local")", "invalid type: unit variant, expected tuple variant"},
      {R"({"Local":"x"})", "invalid type: string \"x\", expected tuple variant Client::Local"},
      {R"({"Wsl2":["w"]})", "invalid length 1, expected tuple variant Client::Wsl2 with 2 elements"},
      {R"({"Local":[]})", "invalid length 0, expected tuple variant Client::Local with 2 elements"},
      {R"({"Wsl2":["w",65536]})", "invalid value: integer `65536`, expected u16"},
      {R"({"Local":["a",null,1]})", "invalid length 3, expected fewer elements in array"},
      {R"({"Tcp":["a","b"]})", "unknown variant `Tcp`, expected one of `Local`, `Wsl2`"},
  });
}

TEST(RecordEnum, PlainValuesReadFromVariantIndex) {
  EXPECT_EQ(enum_from_index<Color>(1), Color::DarkBlue);
  try {
    // Two variants make 0 and 1 the valid indexes, so 2 is the first one refused.
    enum_from_index<Color>(2);
    ADD_FAILURE();
  } catch (const ReadError& e) {
    EXPECT_STREQ(e.what(), "invalid value: integer `2`, expected variant index 0 <= i < 2");
  }
}

TEST(RecordEnum, AdjacentlyTaggedInEitherOrder) {
  // The value may come before its kind; it is kept until the kind says how to read it. The tag may
  // itself be a single-key map, as in {"never":null}. In the array form the tag must come first. A
  // repeated kind is an error only in the text, even when both are equal.
  check<Schedule>({
      {R"({"kind":"cron","value":"0 0 * * *"})", R"({"kind":"cron","value":"0 0 * * *"})"},
      {R"({"value":300,"kind":"interval_seconds"})", R"({"kind":"interval_seconds","value":300})"},
      {R"({"kind":{"never":null}})", R"({"kind":"never"})"},
      {R"({"kind":"interval","value":1})", "unknown variant `interval`, expected one of `cron`, `interval_seconds`, `never`"},
      {R"({"kind":"cron"})", "missing field `value`"},
      {R"({"value":1})", "missing field `kind`"},
      {R"({"kind":"cron","value":1})", "invalid type: integer `1`, expected a string"},
      {R"({"kind":"never","value":{}})", "invalid type: map, expected unit variant Schedule::Never"},
      {R"(["cron","x"])", R"({"kind":"cron","value":"x"})"},
      {R"(["cron"])", "invalid length 1, expected adjacently tagged enum Schedule"},
      {R"([1,"x"])", "invalid type: integer `1`, expected variant identifier"},
      {R"(["cron","x",1])", "invalid length 3, expected fewer elements in array", "trailing characters"},
      {R"("cron")", "invalid type: string \"cron\", expected adjacently tagged enum Schedule"},
      {R"({"kind":"cron","kind":"cron","value":"x"})", R"({"kind":"cron","value":"x"})", "duplicate field `kind`"},
  });
  // Content met before its tag is read from a buffered tree.
  check<Target>({
      {R"({"type":"local"})", R"({"type":"local","data":null})"},
      {R"({"type":"remote"})", "missing field `data`"},
      {R"({"data":["a",1,2],"type":"remote"})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"appleContainer","data":null})", R"({"type":"appleContainer"})"},
  });
}

TEST(RecordEnum, AdjacentlyTaggedFlattenedIntoARecord) {
  // A second value is a duplicate in the text, but the unknown x may come twice, since ignored
  // members are not tracked. The enumeration's kind is required just as seq is.
  check<Numbered>({
      {R"({"seq":3,"kind":"never"})", R"({"seq":3,"kind":"never"})"},
      {R"({"value":300,"x":[],"kind":"interval_seconds","seq":4})", R"({"seq":4,"kind":"interval_seconds","value":300})"},
      {R"({"kind":"never"})", "missing field `seq`"},
      {R"({"seq":1})", "missing field `kind`"},
      {R"({"seq":1,"kind":"cron"})", "missing field `value`"},
      {R"({"seq":1,"kind":"Never"})", "unknown variant `Never`, expected one of `cron`, `interval_seconds`, `never`"},
      {R"({"seq":1,"kind":"cron","value":"a","value":"b"})", R"({"seq":1,"kind":"cron","value":"b"})",
       "duplicate field `value`"},
      {R"({"seq":1,"kind":"never","x":1,"x":2})", R"({"seq":1,"kind":"never"})"},
      {R"([1,"never"])", "invalid type: sequence, expected struct Numbered"},
  });
}

TEST(RecordEnum, InternallyTaggedAndUntagged) {
  // The content's members stand beside the tag, in any order. "close" has no content, so the data
  // next to it is ignored rather than refused.
  check<Message>({
      {R"({"data":"x","type":"input","other":1})", R"({"type":"input","data":"x"})"},
      {R"({"type":"close","data":1})", R"({"type":"close"})"},
      {R"({"data":"x"})", "missing field `type`"},
      {R"({"type":"input"})", "missing field `data`"},
      {R"({"type":"open"})", "unknown variant `open`, expected one of `input`, `close`"},
      {R"("input")", "invalid type: string \"input\", expected internally tagged enum Message"},
  });
  // When no alternative fits, the separate errors are replaced by one message that names only the
  // enumeration: 1.5 is neither a string nor an integer.
  check<Moment>({
      {R"("22:00")", R"("22:00")"},
      {R"(-5)", R"(-5)"},
      {R"(1.5)", "data did not match any variant of untagged enum Moment"},
      {R"(null)", "data did not match any variant of untagged enum Moment"},
  });
}

}  // namespace
}  // namespace tidewharf::json
