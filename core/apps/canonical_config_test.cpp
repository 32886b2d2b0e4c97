/*
 * Pins down the JSON form of the catalogue records, byte for byte where it is written and by
 * message where reading fails. Read tests start from hand-written text and look at the defaults,
 * the refusals and the array form. Write tests start from structs and compare the whole output,
 * because a changed order, a missing null or another escape would alter the stored form. The last
 * test does the same for the records of template_records.hpp, which embed a config.
 */
#include "core/apps/canonical_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/apps/template_records.hpp"
#include "json/record_error.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::apps {
namespace {

using ::testing::HasSubstr;

// Serves both as the expected output and as input for later tests, which works because the written
// form can be read back.
constexpr const char* minimal_written =
    R"({"kind":"container","image":null,"categories":[],"restartPolicy":null,"env":[],"volumes":[],"ports":[],)"
    R"("network":{"mode":"default"},"labels":{},"command":null})";

// Gives the reader's message, or an empty string when the text was accepted.
std::string read_error(std::string_view text) {
  try {
    parse_canonical_config(text);
  } catch (const json::ReadError& e) {
    return e.what();
  }
  return "";
}

TEST(CanonicalConfigRead, MinimalConfigTakesEveryDefaultAndWritesAllTenKeys) {
  // The input has the network before the kind; the output still follows the declared order.
  const auto config = parse_canonical_config(R"({"network":{"mode":"default"},"kind":"container"})");
  EXPECT_FALSE(config.image);
  EXPECT_FALSE(config.restart_policy);
  EXPECT_FALSE(config.command);
  EXPECT_TRUE(config.labels.empty());
  EXPECT_EQ(write_canonical_config_json(config), minimal_written);
}

// Defaults have to apply inside list elements too, not only at the top level.
TEST(CanonicalConfigRead, NestedDefaults) {
  const auto config = parse_canonical_config(
      R"({"kind":"container","network":{"mode":"host"},"env":[{"name":"A"}],)"
      R"("ports":[{"host":"8080","container":"80"}],"volumes":[{"target":"/d"}],)"
      R"("labels":{"b":"1","a":"2","b":"3"},"extra":{"deep":[1,{"x":null}]}})");
  ASSERT_EQ(config.env.size(), 1u);
  EXPECT_EQ(config.env[0].type, "text");
  EXPECT_FALSE(config.env[0].label);
  EXPECT_TRUE(config.env[0].select.empty());
  EXPECT_EQ(config.ports[0].protocol, "tcp");
  EXPECT_FALSE(config.ports[0].label);
  EXPECT_FALSE(config.volumes[0].readonly);
  // The label "b" appears twice, first as 1 and then as 3, and the later value stays. This differs
  // from a repeated field of the record itself, which is an error.
  EXPECT_EQ((std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}), config.labels);
  const std::string written = write_canonical_config_json(config);
  EXPECT_THAT(written, HasSubstr(R"("labels":{"a":"2","b":"3"})"));
  // An unknown member is skipped with everything nested in it and leaves no trace in the output.
  EXPECT_THAT(written, Not(HasSubstr("extra")));
  // Written and read again, the same bytes.
  EXPECT_EQ(write_canonical_config_json(parse_canonical_config(written)), written);
}

// The messages are compared in part, so that only the telling words are fixed and the rest of the
// reader's text may vary.
TEST(CanonicalConfigRead, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // With both required fields missing, the kind is reported, as the first in the table. Keys are
  // case-sensitive, so "Kind" does not count. The text [1] complains about a string and not about
  // the struct, because an array is read by position and 1 stands where the kind belongs. Null for
  // a list, map or boolean is refused even though that key could have been left out.
  const Case cases[] = {
      {R"({"kind":"stack","image":"x","categories":[],"labels":{}})", "missing field `network`"},
      {R"({"network":{"mode":"default"}})", "missing field `kind`"},
      {R"({})", "missing field `kind`"},
      {R"({"Kind":"stack","network":{"mode":"default"}})", "missing field `kind`"},
      {R"({"kind":"a","network":{"mode":"m"},"labels":{},"labels":{}})", "duplicate field `labels`"},
      {R"(true)", "struct CanonicalConfig"},
      {R"([1])", "a string"},
      {R"("x")", "struct CanonicalConfig"},
      {R"({"kind":"a","network":null})", "struct NetworkSpec"},
      {R"({"kind":"a","network":{"mode":"m"},"categories":null})", "a sequence"},
      {R"({"kind":"a","network":{"mode":"m"},"env":null})", "a sequence"},
      {R"({"kind":"a","network":{"mode":"m"},"labels":null})", "a map"},
      {R"({"kind":"a","network":{"mode":"m"},"labels":{"a":1}})", "a string"},
      {R"({"kind":"a","network":{"mode":"m"},"ports":[{"host":8080,"container":"80"}]})", "a string"},
      {R"({"kind":"a","network":{"mode":"m"},"env":[{"name":"A","default":5}]})", "a string"},
      {R"({"kind":"a","network":{"mode":"m"},"env":[{"name":"A","select":[{"label":"l","value":"v","default":null}]}]})",
       "a boolean"},
      {R"({"kind":"a","network":{"mode":"m"},"volumes":[{"target":"/d","readonly":"true"}]})", "a boolean"},
      {R"({"kind":1,"network":{"mode":"m"}})", "a string"},
      {R"({"kind":"a","network":{"mode":"m"}} {})", "trailing characters"},
      {R"({"kind":"a","network":{"mode":"m"})", "EOF"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(read_error(c.text), HasSubstr(c.message)) << c.text;
  }
  // White space after the value is accepted, in contrast to the second object in the cases above.
  EXPECT_EQ(read_error("{\"kind\":\"a\",\"network\":{\"mode\":\"m\"}} \r\n\t"), "");
  // Null is accepted here because the image is optional.
  EXPECT_EQ(read_error(R"({"kind":"a","network":{"mode":"m"},"image":null})"), "");
}

// An array gives the ten members in table order. The nested network keeps its object form, so the
// two forms can be mixed.
TEST(CanonicalConfigRead, PositionalForm) {
  const auto config = parse_canonical_config(R"(["container",null,[],null,[],[],[],{"mode":"default"},{},null])");
  EXPECT_EQ(write_canonical_config_json(config), minimal_written);
}

TEST(CanonicalConfigRead, ListsAndWarnings) {
  // A null label and a missing one are both accepted.
  const auto vars = parse_variable_decls(R"([{"name":"A","label":null},{"name":"B","type":"select"}])");
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[1].type, "select");
  const auto warnings = parse_compat_warnings(R"([{"field":"f","message":"m"}])");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].severity, "advisory");
  EXPECT_FALSE(warnings[0].key);
  // A missing severity took the default above, but an explicit null is not treated as missing.
  EXPECT_THROW(parse_compat_warnings(R"([{"field":"f","message":"m","severity":null}])"), json::ReadError);
  // The whole text must be one value, so a second array is refused although the first is valid.
  EXPECT_THROW(parse_variable_decls(R"([] [])"), json::ReadError);
}

// The default value gathers the bytes that need care: control characters, a quote, a backslash, a
// slash, the DEL byte and a two-byte UTF-8 letter. Only the control characters, the quote and the
// backslash are escaped; the other three go out as they are.
TEST(CanonicalConfigWrite, EscapingAndOrder) {
  CanonicalConfig config{.kind = "stack",
                         .categories = {"media"},
                         .env = {VariableDecl{.name = "N",
                                              .default_value = "a\tb\"c\\d/e\x01\x7f\b\f\n\r caf\xc3\xa9",
                                              .select = {SelectOption{.label = "L", .value = "v"}}}},
                         .volumes = {VolumeBindingDecl{.target = "/data", .readonly = true}},
                         .ports = {PortBindingDecl{.host = "1", .container = "2", .label = "web"}},
                         .network = {.mode = "default"}};
  // Inserted in reverse order to show that the labels are written sorted.
  config.labels["b"] = "2";
  config.labels["a"] = "1";
  EXPECT_EQ(write_canonical_config_json(config),
            R"({"kind":"stack","image":null,"categories":["media"],"restartPolicy":null,)"
            R"("env":[{"name":"N","label":null,"description":null,"default":"a\tb\"c\\d/e\u0001)"
            "\x7f"
            R"(\b\f\n\r caf)"
            "\xc3\xa9"
            R"(","type":"text","select":[{"label":"L","value":"v","default":false}]}],)"
            R"("volumes":[{"target":"/data","var":null,"defaultBindSubpath":null,"defaultBindAbsolute":null,"readonly":true}],)"
            R"("ports":[{"host":"1","container":"2","protocol":"tcp","label":"web"}],)"
            R"("network":{"mode":"default"},"labels":{"a":"1","b":"2"},"command":null})");
  // The text {"mode":"default"} has exactly 18 characters, so this rules out added spaces or a
  // line end.
  EXPECT_EQ(json::to_text(NetworkSpec{.mode = "default"}).size(), 18u);
  EXPECT_EQ(write_compat_warnings_json({new_compat_warning("stackfile", "m")}),
            R"([{"field":"stackfile","message":"m","severity":"advisory","key":null}])");
  EXPECT_EQ(write_variable_decls_json({}), "[]");
}

// Value trees hold their object keys sorted, so the same config that is written with the kind
// first comes out here with the categories first. The hashed form must therefore come from the
// text writer and not from a tree.
TEST(CanonicalConfigWrite, ValueTreeKeepsKeysSorted) {
  const auto config = parse_canonical_config(minimal_written);
  EXPECT_EQ(json::write(canonical_config_to_value(config)),
            R"({"categories":[],"command":null,"env":[],"image":null,"kind":"container","labels":{},)"
            R"("network":{"mode":"default"},"ports":[],"restartPolicy":null,"volumes":[]})");
  EXPECT_EQ(json::write(variable_decl_to_value(VariableDecl{.name = "A"})),
            R"({"default":null,"description":null,"label":null,"name":"A","select":[],"type":"text"})");
  // The member starts as the number 1, so the check below proves that it is replaced and not
  // merged or kept.
  nlohmann::json entry = {{"config", 1}};
  insert_config_member(entry, "config", config);
  EXPECT_EQ(entry["config"]["kind"], "container");
}

TEST(TemplateRecords, WrittenInDeclarationOrderWithNulls) {
  // Only five members are set; the flag then shows its default of true and the unset texts are
  // written as null.
  TemplateSource source{.id = "s", .name = "n", .kind = "external", .url = "u", .format = "portainer-v2"};
  EXPECT_EQ(json::to_text(source),
            R"({"id":"s","name":"n","kind":"external","url":"u","format":"portainer-v2","enabled":true,)"
            R"("etag":null,"lastModified":null,"lastSyncedAt":null,"lastSuccessAt":null,"syncError":null})");
  SourceTemplate t{.id = "t", .source_id = "s", .external_id = "e", .kind = "stack", .name = "n",
                   .tags = {"x"}, .config = parse_canonical_config(minimal_written), .content_hash = "h",
                   .updated_at = "2026-01-01 00:00:00"};
  // The embedded config must appear with exactly the bytes it has on its own. The description is
  // written as an empty string and not as null, unlike the unset optional texts around it.
  EXPECT_EQ(json::to_text(t),
            std::string(R"({"id":"t","sourceId":"s","externalId":"e","kind":"stack","name":"n","description":"",)"
                        R"("iconUrl":null,"website":null,"category":null,"tags":["x"],"noteText":null,"config":)") +
                minimal_written +
                R"(,"composeContent":null,"variables":[],"contentHash":"h","compatWarnings":[],)"
                R"("updatedAt":"2026-01-01 00:00:00"})");
}

}  // namespace
}  // namespace tidewharf::core::apps
