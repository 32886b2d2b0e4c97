// The YAML reader against the writer: every scalar kind a value holds comes
// back as it went out, and what cannot be a JSON value is refused.

#include "core/k8s/yaml_value.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/k8s/yaml_text.hpp"

namespace tidewharf::core::k8s {
namespace {

using nlohmann::json;

// Strings a careless writer lets through as another type, or as syntax.
json tricky_values() {
  // Not every string here depends on the quotes: "yes" and "1:20" read as texts even when plain,
  // while "true", "1" or "" would come back as another type without them.
  json values = json::array({"true", "True", "yes", "on", "null", "~", "", "1", "0x1F", "1e3", ".5", "- a", "a: b",
                             "#a", "*a", "a\nb\n", " x", "x ", "é", "-.5", "+1", "0o17", "1:20", "2001-12-14",
                             "<<", "=", "NO", "y", ".NaN", "-.inf", "'q'", "\"d\"", "[x]", "{x}", "!t", "&a", "%x",
                             "@x", "`x", "a #b", "?", "-", "|", ">"});
  // The two large values sit at the ends of the integer branches: the highest signed 64-bit
  // number, and the highest unsigned one, which fits no signed integer.
  for (json v : {json(0), json(-7), json(1.5), json(true), json(false), json(nullptr), json(9223372036854775807LL),
                 json(18446744073709551615ULL), json(-1e-7)})
    values.push_back(v);
  return values;
}

TEST(YamlValue, WhatTheWriterWritesReadsBackEqual) {
  const json values = tricky_values();
  // Maps each string to itself, so keys go through the same quoting as values.
  json keyed = json::object();
  for (const auto& v : values)
    if (v.is_string()) keyed[v.get<std::string>()] = v;
  // The list appears again below two more mappings and inside another sequence, so the same
  // strings are also written at deeper positions.
  const json document = {{"list", values}, {"keyed", keyed}, {"nested", {{"a", {{"b", json::array({values})}}}}}};
  const std::string text = yaml_text(document);
  EXPECT_EQ(yaml_value(text), document) << text;
  // Each value also stands alone as the root of a document, with no container around it.
  for (const auto& v : values) EXPECT_EQ(yaml_value(yaml_text(v)), v) << yaml_text(v);
}

TEST(YamlValue, PlainScalarsFollowTheCoreSchemaAndTagsAreHonoured) {
  // Rows compare by JSON equality, which takes integers and floats as equal when their numbers
  // are, so 1000.0 states the value and not how it is stored.
  const struct {
    const char* text;
    json value;
  } cases[] = {
      {"a: yes", {{"a", "yes"}}},
      {"a: on", {{"a", "on"}}},
      {"a: True", {{"a", true}}},
      {"a: FALSE", {{"a", false}}},
      {"a: ~", {{"a", nullptr}}},
      {"a:", {{"a", nullptr}}},
      {"a: 0x1F", {{"a", 31}}},
      {"a: 0o17", {{"a", 15}}},
      {"a: 017", {{"a", 17}}},
      {"a: -12", {{"a", -12}}},
      {"a: 1e3", {{"a", 1000.0}}},
      {"a: .5", {{"a", 0.5}}},
      {"a: 1:20", {{"a", "1:20"}}},
      {"a: '1'", {{"a", "1"}}},
      {"a: \"true\"", {{"a", "true"}}},
      {"a: !!str 12", {{"a", "12"}}},
      {"a: !!int '12'", {{"a", 12}}},
      {"a: !!float '2'", {{"a", 2.0}}},
      {"a: !!bool \"true\"", {{"a", true}}},
      {"a: !!null ''", {{"a", nullptr}}},
      {"a: !custom 12", {{"a", "12"}}},
      {"1: x\ntrue: y\n~: z\n.inf: w", {{"1", "x"}, {"true", "y"}, {"null", "z"}, {".inf", "w"}}},
      {"b: &v [1, 2]\nc: *v", {{"b", {1, 2}}, {"c", {1, 2}}}},
      {"--- \nkind: x\n...\n", {{"kind", "x"}}},
      {"# only a comment\n", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_value(c.text), c.value) << c.text;
}

TEST(YamlValue, RefusesWhatIsNoSingleJsonValue) {
  // Each list repeats the one before ten times, so a expands to 11 nodes, b to 111 and e to
  // 111111. With the keys and the root, 123463 nodes are counted once f is open; seven aliases to
  // e fit, and the eighth would reach 1012351, so the reader stops there without seeing g.
  const std::string bomb =
      "a: &a [x, x, x, x, x, x, x, x, x, x]\n"
      "b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
      "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\n"
      "d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
      "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n"
      "f: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
      "g: &g [*f, *f, *f, *f, *f, *f, *f, *f, *f, *f]\n"
      "h: &h [*g, *g, *g, *g, *g, *g, *g, *g, *g, *g]\n"
      "i: &i [*h, *h, *h, *h, *h, *h, *h, *h, *h, *h]\n";
  // The message is only a part of the expected text, since positions follow it in several
  // refusals.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"a: 1\n---\nb: 2\n", "deserializing from YAML containing more than one document is not supported"},
      {bomb, "the document expands to more than 1000000 nodes"},
      {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
      {"a: &n [[[1]]]\n" + [] {
         // The anchored value is 3 levels deep. The root mapping and these 126 brackets hold it at
         // 127 open containers, within the limit by themselves, so the refusal must come from
         // adding the alias's own depth: 130 against 128.
         std::string deep;
         for (int i = 0; i < 126; ++i) deep += "[";
         deep += "*n";
         for (int i = 0; i < 126; ++i) deep += "]";
         return "b: " + deep + "\n";
       }(),
       "recursion limit exceeded"},
      {"a: [1, 2", "yaml-cpp"},
      {"a: !!int x", "invalid value \"x\" for tag:yaml.org,2002:int"},
      {"a: .inf", "infinity and NaN have no JSON form"},
      {"? [a]\n: b\n", "a mapping key must be a scalar"},
      {"a: *missing\n", "anchor"},
  };
  for (const auto& c : cases) {
    try {
      const json value = yaml_value(c.text);
      // Reached only when the text was read without a refusal. Both texts are cut, as some inputs
      // are long.
      ADD_FAILURE() << c.text.substr(0, 80) << " read as " << value.dump().substr(0, 80);
    } catch (const YamlReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The deepest nesting a JSON text may have is read.
  EXPECT_TRUE(yaml_value(std::string(128, '[') + std::string(128, ']')).is_array());
}

}  // namespace
}  // namespace tidewharf::core::k8s
