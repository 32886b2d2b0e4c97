/*
 * Checks the normaliser and the note cleaner against literal inputs. Most cases go through
 * normalize, which parses JSON text, reads the entry with the real reader and normalises it with
 * the default hosts. The port parser and the note cleaner are called directly. Cases that differ
 * in one value sit in tables and print their input on failure.
 */
#include "core/apps/portainer_normalizer.hpp"

#include <gtest/gtest.h>

#include "core/apps/note_text.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::apps {
namespace {

// The parsed JSON is used twice: the reader takes the entry from it, and a copy travels into the
// template, so that raw_json can be compared with the input.
NormalizedTemplate normalize(std::string_view text) {
  auto raw = json::parse(text);
  return normalize_portainer_template(read_portainer_entry(raw), raw);
}

// Reduces the warnings to their field names in order, so that one comparison covers both which
// warnings exist and their sequence.
std::vector<std::string> fields_of(const std::vector<CompatWarning>& warnings) {
  std::vector<std::string> out;
  for (const auto& w : warnings) out.push_back(w.field);
  return out;
}

// An entry with no optional members must give no warnings, and its note and category must be
// unset, not empty.
TEST(PortainerNormalizer, PlainContainer) {
  const auto t = normalize(R"({"title":"n","image":"nginx"})");
  EXPECT_EQ(t.kind, "container");
  EXPECT_EQ(t.config.kind, "container");
  EXPECT_EQ(t.config.image, "nginx");
  EXPECT_EQ(t.config.network.mode, "default");
  EXPECT_TRUE(t.compat_warnings.empty());
  EXPECT_TRUE(t.tags.empty());
  EXPECT_FALSE(t.note_text);
  EXPECT_FALSE(t.category);
  EXPECT_EQ(t.raw_json, json::parse(R"({"title":"n","image":"nginx"})"));
}

// Types 1 and 3 are the known ones. Type 2 must still yield a usable container, with exactly one
// warning that names the number.
TEST(PortainerNormalizer, Kinds) {
  EXPECT_EQ(normalize(R"({"title":"n","type":3})").kind, "stack");
  EXPECT_TRUE(normalize(R"({"title":"n","type":3})").compat_warnings.empty());
  const auto two = normalize(R"({"title":"n","type":2})");
  EXPECT_EQ(two.kind, "container");
  ASSERT_EQ(two.compat_warnings.size(), 1u);
  EXPECT_EQ(two.compat_warnings[0].message, "unsupported portainer type 2, treating as container");
}

// The container paths collide on purpose: "/data", "/x/data" and "/y/data/" share the base "data",
// and "/" falls back to it, which uses up the names to "data-4". The last bind has the base
// "data-2", already taken, and so gets "data-2-2".
TEST(PortainerNormalizer, VolumeSubpathsAndSocket) {
  const auto t = normalize(R"({"title":"n","volumes":[
      {"container":"/config"},{"container":"/data"},{"container":"/x/data"},{"container":"/y/data/"},
      {"container":"/"},{"container":"/s","bind":"/var/run/docker.sock/"},{"container":"/s2","bind":"/run/docker.sock"},
      {"container":"/b","bind":"/srv/app/data-2/"}]})");
  std::vector<std::optional<std::string>> subpaths;
  for (const auto& v : t.config.volumes) subpaths.push_back(v.default_bind_subpath);
  // The two empty slots are the socket mounts, which carry an absolute path instead and use up no
  // number.
  EXPECT_EQ(subpaths, (std::vector<std::optional<std::string>>{"config", "data", "data-2", "data-3", "data-4",
                                                               std::nullopt, std::nullopt, "data-2-2"}));
  EXPECT_EQ(t.config.volumes[5].default_bind_absolute, "/var/run/docker.sock");
  EXPECT_EQ(t.config.volumes[6].default_bind_absolute, "/run/docker.sock");
  // Eight volumes give two warnings: one shared by both sockets and one for the rewritten bind.
  // The assertion stops the test here on another count, before the elements are indexed.
  ASSERT_EQ(t.compat_warnings.size(), 2u);
  EXPECT_EQ(t.compat_warnings[0].key, "docker-socket");
  EXPECT_EQ(t.compat_warnings[0].severity, "requires_ack");
  EXPECT_EQ(t.compat_warnings[0].field, "volumes");
  // The message quotes the bind as it was written, with its trailing slash.
  EXPECT_EQ(t.compat_warnings[1].message,
            "absolute bind path '/srv/app/data-2/' rewritten to <data_root>/<project>/<subpath>");
}

TEST(PortainerNormalizer, PortsNetworksAndVariables) {
  // The protocol keeps its letter case and is tcp when missing. Only the first colon splits, so an
  // address in front pushes both ports into the container part.
  const std::tuple<const char*, const char*, const char*, const char*> ports[] = {
      {"8080:80/udp", "8080", "80", "udp"}, {"80", "80", "80", "tcp"}, {"53/UDP", "53", "53", "UDP"},
      {"127.0.0.1:80:80", "127.0.0.1", "80:80", "tcp"}};
  for (const auto& [text, host, container, protocol] : ports) {
    const auto p = parse_portainer_port(text);
    EXPECT_EQ(std::tie(p.host, p.container, p.protocol), std::tie(host, container, protocol)) << text;
  }
  // Each member brings its own trailing comma because it is pasted in front of the title; the
  // empty string is the case of no network member at all.
  const std::pair<const char*, const char*> networks[] = {
      {R"("network":"bridge",)", "default"}, {R"("network":"",)", "default"}, {"", "default"},
      {R"("network":"host",)", "host"},      {R"("network":"none",)", "none"}, {R"("network":"Host",)", "external"}};
  for (const auto& [member, mode] : networks) {
    EXPECT_EQ(normalize(std::string("{") + member + R"("title":"n"})").config.network.mode, mode) << member;
  }
  // The first two variables share a name, so only the select list can explain their different
  // types. The third has both a preset flag and options, which shows that the flag wins.
  const auto t = normalize(R"({"title":"n","env":[{"name":"DB_PASSWORD"},
      {"name":"DB_PASSWORD","select":[{"text":"a","value":"1","default":true},{"text":"b","value":"2"}]},
      {"name":"P","preset":true,"select":[{"text":"a","value":"1"}]},{"name":"X","label":"L"}]})");
  std::vector<std::string> types;
  for (const auto& v : t.variables) types.push_back(v.type);
  EXPECT_EQ(types, (std::vector<std::string>{"password", "select", "preset", "text"}));
  EXPECT_TRUE(t.variables[1].select[0].is_default);
  // An option without a "default" member counts as not being the default.
  EXPECT_FALSE(t.variables[1].select[1].is_default);
  EXPECT_EQ(t.config.env, t.variables);
}

// One entry sets off every kind of step at once. The expected list follows the normaliser's steps,
// not the JSON: "privileged" comes before "hostname" although it is written after it, it is
// reported although false, and "foo" does not appear.
TEST(PortainerNormalizer, WarningOrder) {
  const auto t = normalize(R"({"title":"n","type":7,"volumes":[{"container":"/a","bind":"/srv/a"}],
      "repository":{"url":"https://example.org/repo","stackfile":"x.yml"},"stackfile":"s.yml","platform":"linux",
      "hostname":"h","privileged":false,"foo":1,"labels":[{"name":"a","value":"1"},{"name":"a","value":"2"}],
      "categories":["media","tools"],"logo":"https://l","note":"<p>Hello <script>bad()</script>\n  world</p>"})");
  EXPECT_EQ(fields_of(t.compat_warnings), (std::vector<std::string>{"type", "volumes.bind", "repository", "stackfile",
                                                                    "platform", "privileged", "hostname"}));
  EXPECT_EQ(t.tags, std::vector<std::string>{"linux"});
  // Label "a" is given twice, and the last value stays.
  EXPECT_EQ(t.config.labels.at("a"), "2");
  EXPECT_EQ(t.category, "media");
  EXPECT_EQ(t.icon_url, "https://l");
  EXPECT_EQ(t.note_text, "Hello world");
}

// The repository is the only member that could warn, so any warning must come from it. The third
// address passes by its host alone, without a YAML ending; the fourth has the ending but warns
// because of its stackfile.
TEST(PortainerNormalizer, RepositoryWarning) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"url":"https://example.org/x/compose.yml"})", false},
      {R"({"url":"https://example.org/x/compose.YAML"})", false},
      {R"({"url":"https://RAW.githubusercontent.com/o/r/main/c"})", false},
      {R"({"url":"https://example.org/x/compose.yml","stackfile":"c.yml"})", true},
      {R"({"url":"https://example.org/o/r"})", true},
  };
  for (const auto& [repo, warns] : cases) {
    const auto t = normalize(std::string(R"({"title":"n","repository":)") + repo + "}");
    EXPECT_EQ(!t.compat_warnings.empty(), warns) << repo;
  }
}

// Script, style and iframe elements vanish with their contents, while other tags leave their text.
// Runs of white space, multi-byte spaces included, become one space. Escaped brackets come out as
// "<c>" and stay, so decoded text is not taken for a tag.
TEST(NoteText, Sanitize) {
  const std::pair<const char*, const char*> cases[] = {
      {"<p>Hi <b>there</b></p>\n\n<p>  two\tlines </p>", "Hi there two lines"},
      {"<script>x()</script><STYLE>p{}</style>", ""},
      {"<iframe src=x>inner</script> after", "after"},
      {"a &amp; b &lt;c&gt; &eacute;", "a & b <c> \xc3\xa9"},
      {"   ", ""},
      {"x\xc2\xa0\xe2\x80\x83y", "x y"},
      {"<!-- c -->text<br>more", "text more"},
  };
  for (const auto& [note, text] : cases) EXPECT_EQ(sanitize_note_text(note), text) << note;
}

}  // namespace
}  // namespace tidewharf::core::apps
