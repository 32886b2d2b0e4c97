#include "core/apps/own_catalog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/apps/catalog_parse_error.hpp"
#include "core/apps/content_hash.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::apps {
namespace {

using ::testing::HasSubstr;

constexpr const char* config = R"({"kind":"stack","network":{"mode":"default"}})";

std::string entry(std::string_view extra = "") {
  return std::string(R"({"externalId":"e","kind":"stack","name":"n","config":)") + config +
         std::string(extra) + "}";
}

std::string doc(std::string_view entries, std::string_view version = "1") {
  return std::string(R"({"schemaVersion":)") + std::string(version) + R"(,"templates":[)" + std::string(entries) +
         "]}";
}

std::string catalog_error(std::string_view text) {
  try {
    parse_own_catalog(text, "src");
  } catch (const CatalogParseError& e) {
    return e.what();
  }
  return "";
}

TEST(OwnCatalog, MinimalEntry) {
  const auto templates = parse_own_catalog(doc(entry(R"(,"iconUrl":"i","x":{"deep":[1]})")), "src");
  ASSERT_EQ(templates.size(), 1u);
  const auto& t = templates[0];
  EXPECT_EQ(t.description, "");
  EXPECT_FALSE(t.icon_url || t.website || t.category || t.note_text || t.compose_content);
  EXPECT_TRUE(t.tags.empty() && t.variables.empty() && t.compat_warnings.empty());
  EXPECT_EQ(t.content_hash, compute_template_content_hash(t.config));
  EXPECT_EQ(t.source_id, "src");
  // The raw entry is the entry as understood, keys sorted, absent texts null.
  EXPECT_EQ(json::write(t.raw),
            R"({"category":null,"compose_content":null,"config":{"categories":[],"command":null,"env":[],)"
            R"("image":null,"kind":"stack","labels":{},"network":{"mode":"default"},"ports":[],)"
            R"("restartPolicy":null,"volumes":[]},"description":"","externalId":"e","icon_url":null,"kind":"stack",)"
            R"("name":"n","note":null,"tags":[],"variables":[],"website":null})");
}

TEST(OwnCatalog, ConversionDetails) {
  const auto templates = parse_own_catalog(
      doc(entry(R"(,"compose_content":"","note":"<script>x</script>  ","description":" <b>d</b> ")") + "," +
          R"({"externalId":"e","kind":"other","name":"n","note":"<p>a</p>\n<p>b</p>","config":)" + config + "}"),
      "src");
  ASSERT_EQ(templates.size(), 2u);
  EXPECT_EQ(templates[0].content_hash, compute_template_content_hash(templates[0].config, ""));
  EXPECT_FALSE(templates[0].note_text);
  EXPECT_EQ(templates[0].description, " <b>d</b> ");
  EXPECT_EQ(templates[1].note_text, "a b");
  EXPECT_EQ(templates[1].external_id, templates[0].external_id);
  EXPECT_NE(templates[1].id, templates[0].id);
}

TEST(OwnCatalog, Errors) {
  const std::pair<std::string, const char*> cases[] = {
      {doc("", "2"), "unsupported schemaVersion 2"},
      {doc(R"({"externalId":"e","kind":"stack","config":{"kind":"a","network":{"mode":"m"}}})", "2"),
       "missing field `name`"},
      {doc("", "1.0"), "invalid type"},
      {doc("", R"("1")"), "invalid type"},
      {doc("", "null"), "invalid type"},
      {doc("", "-1"), "invalid value"},
      {doc("", "4294967296"), "invalid value"},
      {R"({"name":"x"})", "missing field `schemaVersion`"},
      {doc(std::string(R"({"external_id":"e","kind":"stack","name":"n","config":)") + config + "}"),
       "missing field `externalId`"},
      {doc(entry(R"(,"description":null)")), "invalid type"},
      {doc(entry(R"(,"tags":null)")), "invalid type"},
      {doc(entry(R"(,"variables":null)")), "invalid type"},
      {doc("5"), "struct TidewharfCatalogEntry"},
      {"5", "struct TidewharfCatalog"},
      {doc("") + " x", "trailing characters"},
  };
  for (const auto& [text, message] : cases) EXPECT_THAT(catalog_error(text), HasSubstr(message)) << text;
  EXPECT_EQ(catalog_error(doc(entry(R"(,"icon_url":null,"website":null,"category":null,"note":null,"compose_content":null)"))),
            "");
}

TEST(OwnCatalog, SerializedEntryReadsBack) {
  TidewharfCatalogEntry e{.external_id = "e", .kind = "container", .name = "n", .icon_url = "i", .tags = {"t"},
                          .note = "note", .config = CanonicalConfig{.kind = "container", .network = {.mode = "host"}},
                          .variables = {VariableDecl{.name = "V", .select = {{.label = "l", .value = "v"}}}}};
  EXPECT_EQ(json::read_value<TidewharfCatalogEntry>(serialize_catalog_entry(e)), e);
}

}  // namespace
}  // namespace tidewharf::core::apps
