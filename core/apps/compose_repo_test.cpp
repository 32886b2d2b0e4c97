/*
 * Feeds small in-memory archives, compose texts and URLs to the importers, the scanners and the
 * URL resolver, and compares the results with literal expectations. Variables and warnings are
 * first flattened to short strings, so one list comparison covers content and order, and a
 * mismatch prints readably. The archives mix good entries with duplicates, wrong depths and broken
 * content to pin down what is imported, counted as skipped or ignored.
 */
#include "core/apps/compose_repo.hpp"

#include <gtest/gtest.h>

#include "core/apps/casaos.hpp"
#include "core/apps/content_hash.hpp"
#include "core/apps/raw_stackfile_url.hpp"

namespace tidewharf::core::apps {
namespace {

// Written as NAME=DEFAULT:TYPE, with - for a missing default, so IMAGE=-:text is a text variable
// without one.
std::vector<std::string> names(const std::vector<VariableDecl>& variables) {
  std::vector<std::string> out;
  for (const auto& v : variables) out.push_back(v.name + "=" + v.default_value.value_or("-") + ":" + v.type);
  return out;
}

// A warning without a key is shown by its field.
std::vector<std::string> warning_keys(const std::vector<CompatWarning>& warnings) {
  std::vector<std::string> out;
  for (const auto& w : warnings) out.push_back(w.key.value_or(w.field) + "/" + w.severity);
  return out;
}

using Texts = std::vector<std::string>;

TEST(ComposeRepo, Layout) {
  const std::vector<RepoArchiveFile> files = {
      {"web/compose.yml", "services:\n  web:\n    image: ${IMAGE:-nginx}\n    ports: [\"$PORT:80\"]\n"},
      {"web/docker-compose.yml", "services: {}\n"},
      {"web/.env", "# comment\nPORT = 8080\nexport IMAGE=x\nQUOTED=\"q\"\nPORT=9090\r\nnoequals\n=empty\n"},
      {"Web/.env", "PORT=1\n"},
      {"Web/Docker-Compose.YML", "services: {a: {image: $PORT}}\n"},
      {"deep/er/compose.yml", "services: {}\n"},
      {"compose.yml", "services: {}\n"},
      {"web/README.md", "x"},
      {"bad/compose.yml", "\xff\xfe"},
  };
  const auto result = import_compose_repo_archive(files, "src");
  // The three are the second compose file of web, the one nested under deep/er and the one that is
  // not UTF-8. The root compose.yml and the README are ignored without being counted.
  EXPECT_EQ(result.skipped, 3u);
  ASSERT_EQ(result.templates.size(), 2u);
  const auto& web = result.templates[0];
  EXPECT_EQ(web.external_id, "web");
  EXPECT_EQ(web.name, "web");
  EXPECT_EQ(web.kind, "stack");
  EXPECT_EQ(web.compose_content, files[0].content);
  EXPECT_EQ(web.content_hash, compute_template_content_hash(canonical_config_for_stack({}), files[0].content));
  EXPECT_TRUE(web.raw.is_null());
  // IMAGE has no default: its env line is stored under "export IMAGE", and the nginx fallback in
  // the compose text is not read. PORT takes the later 9090, without the carriage return.
  EXPECT_EQ(names(web.variables), (Texts{"IMAGE=-:text", "PORT=9090:text"}));
  EXPECT_EQ(names(result.templates[1].variables), (Texts{"PORT=1:text"}));
  EXPECT_EQ(result.templates[1].external_id, "Web");
}

TEST(ComposeRepo, Variables) {
  // The comment is scanned like other text. $1 gives nothing because a name must start with a
  // letter or underscore, and $$ESCAPED is an escape. A is listed once, at its first use, with the
  // env default 1 and not the inline fallback.
  EXPECT_EQ(names(collect_compose_variables("# $COMMENTED\n$1 $$ESCAPED ${A:-fallback} $A ${B} $A", "A=1\nexport B=2")),
            (Texts{"COMMENTED=-:text", "A=1:text", "B=-:text"}));
}

TEST(ComposeRepo, Warnings) {
  // Two absolute binds in one text still give a single advisory, and it comes before the policy
  // findings.
  const std::pair<const char*, Texts> cases[] = {
      {"volumes:\n  - ./data:/data\n", {}},
      {"volumes:\n  - /srv/data:/data\n  - /srv/more:/more\n", {"volumes/advisory"}},
      {"volumes:\n  - type: bind\n    source: /srv/data\n", {"volumes/advisory"}},
      {"volumes:\n  - 'C:\\data:/data'\n", {"volumes/advisory"}},
      {"services:\n  a:\n    privileged: true\n    cap_add: [X]\n    volumes:\n      - /srv:/s\n",
       {"volumes/advisory", "privileged/requires_ack", "cap-add/requires_ack"}},
      {"services: {a: {privileged: true}}", {"privileged/requires_ack"}},
  };
  for (const auto& [compose, expected] : cases) EXPECT_EQ(warning_keys(compose_warnings(compose)), expected) << compose;
}

TEST(CasaOs, Layout) {
  const std::string jellyfin = R"(name: jellyfin
services:
  jellyfin:
    image: x:${TAG}
    environment:
      PORT: 8096
      DEBUG: true
      TAG: ${OTHER}
    x-casaos:
      envs:
        - container: TAG
          description: {en_us: The tag}
        - container: PORT
          description: The port
        - container: DEBUG
        - container: DB_PASSWORD
          description: {de_de: Passwort}
  second:
    environment: ["PORT=1", "LIST=a=b"]
    x-casaos:
      envs:
        - container: PORT
        - container: LIST
x-casaos:
  title: {en_us: Jellyfin, de_de: Jellyfin DE}
  description: "<p>Media <b>server</b></p>"
  icon: https://i
  category: Media
  architectures: [amd64, 5, arm64]
)";
  const std::vector<RepoArchiveFile> files = {
      {"Apps/jellyfin/docker-compose.yml", jellyfin},
      {"apps/jellyfin/compose.yaml", "services: {}\n"},
      {"Apps/a/b/compose.yml", "services: {}\n"},
      {"Apps/broken/compose.yml", "services: [\n"},
      {"Apps/plain/compose.yml", "services: {}\n"},
      {"Apps/de/compose.yml", "x-casaos: {title: {de_de: Nur Deutsch}}\n"},
      {"Apps/num/compose.yml", "x-casaos: {title: 5}\n"},
      {"Apps/empty/compose.yml", "x-casaos: {title: ''}\n"},
      {"other/x/compose.yml", "services: {}\n"},
  };
  const auto result = import_casaos_archive(files, "src");
  // Of the nine files five become templates and two count as skipped; the other two are passed
  // over without being counted.
  EXPECT_EQ(result.skipped, 2u);
  ASSERT_EQ(result.templates.size(), 5u);
  const auto& j = result.templates[0];
  EXPECT_EQ(j.name, "Jellyfin");
  EXPECT_EQ(j.description, "Media server");
  EXPECT_EQ(j.icon_url, "https://i");
  EXPECT_EQ(j.category, "Media");
  EXPECT_EQ(j.tags, (Texts{"amd64", "arm64"}));
  EXPECT_EQ(j.config, canonical_config_for_stack({"Media"}));
  // Variables referenced in the text come first, in order of use, then those declared under envs.
  // PORT keeps 8096 from the first service although the second sets 1, and LIST is split at its
  // first = only.
  EXPECT_EQ(names(j.variables),
            (Texts{"TAG=-:text", "OTHER=-:text", "PORT=8096:text", "DEBUG=true:text", "DB_PASSWORD=-:password",
                   "LIST=a=b:text"}));
  EXPECT_EQ(j.variables[0].description, "The tag");
  // With no en_us text, the de_de one is used.
  EXPECT_EQ(j.variables[4].description, "Passwort");
  // A missing or non-text title falls back to the folder name, as for plain and num, while an
  // empty title is kept as it is.
  EXPECT_EQ(result.templates[1].name, "plain");
  EXPECT_EQ(result.templates[2].name, "Nur Deutsch");
  EXPECT_EQ(result.templates[3].name, "num");
  EXPECT_EQ(result.templates[4].name, "");
}

TEST(RawStackfileUrl, Cases) {
  // The columns are URL, stackfile path and either the resolved URL or the error text. A bare
  // repository URL needs a stackfile and resolves at HEAD; a blob URL already carries its branch
  // and path.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"https://github.com/o/r", "stacks/app.yml", "https://raw.githubusercontent.com/o/r/HEAD/stacks/app.yml"},
      {" https://github.com/o/r.git/ ", "/stacks/app.yml", "https://raw.githubusercontent.com/o/r/HEAD/stacks/app.yml"},
      {"https://github.com/o/r/blob/main/dir/c.yml", "", "https://raw.githubusercontent.com/o/r/main/dir/c.yml"},
      {"https://example.org/x/raw/main/c.yaml", "", "https://example.org/x/raw/main/c.yaml"},
      {"https://gitlab.example.org/o/r/c.yml", "", "https://gitlab.example.org/o/r/c.yml"},
      {"https://raw.githubusercontent.com/o/r/main/c.yml", "", "https://raw.githubusercontent.com/o/r/main/c.yml"},
      {"https://github.com/o/r/tree", "c.yml", "cannot resolve raw stackfile for: https://github.com/o/r/tree"},
      {"https://github.com/o/r", "", "cannot resolve raw stackfile for: https://github.com/o/r"},
      {"https://example.org/o/r/c.yml", "", "cannot resolve raw stackfile for: https://example.org/o/r/c.yml"},
      {"ftp://github.com/o/r", "c.yml", "unsupported url: ftp://github.com/o/r"},
  };
  for (const auto& [url, stackfile, expected] : cases) {
    std::string got;
    try {
      got = resolve_raw_stackfile_url(url, stackfile);
    } catch (const std::invalid_argument& e) {
      got = e.what();
    }
    EXPECT_EQ(got, expected) << url;
  }
  // The host names are settings: with these, code.example is treated as github.com is by default.
  CatalogHosts own{.github_web_host = "code.example", .github_raw_host = "raw.code.example", .gitlab_label = "lab"};
  EXPECT_EQ(resolve_raw_stackfile_url("https://code.example/o/r", "c.yml", own), "https://raw.code.example/o/r/HEAD/c.yml");
}

}  // namespace
}  // namespace tidewharf::core::apps
