/*
 * Defines the records for searching Docker Hub, showing a repository and listing its tags, and
 * describes their arguments to a visitor. `HubCommand::value` holds the one that was chosen, and
 * `describe_choice` maps the subcommand words to its alternatives. Each subcommand has a record of
 * its own, so no derived wrapper types are needed to tell them apart.
 */
#pragma once

// `hub`: browsing Docker Hub through the daemon.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

// Each alternative declares its own `pretty`; the global `--pretty` written
// anywhere on the command line sets it too.
namespace hub {
struct Search {
  std::string query;
  // Unset when absent, while `--page 0` is stored as 0; the grammar sets no lower limit beyond the
  // unsigned type.
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> page_size;
  bool json = false;
  bool pretty = false;
  bool operator==(const Search&) const = default;
};
struct Image {
  // Plain text to the grammar: `library` without a slash is accepted too.
  std::string target;
  bool json = false;
  bool pretty = false;
  bool operator==(const Image&) const = default;
};
struct Tags {
  std::string target;
  // Page and page size share a type, so swapping them would still compile and change the meaning
  // of initialisers written by position, such as `{"library/nginx", 3u, {}, false, false}`.
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> page_size;
  bool json = false;
  bool pretty = false;
  bool operator==(const Tags&) const = default;
};
}  // namespace hub

struct HubCommand {
  using Search = hub::Search;
  using Image = hub::Image;
  using Tags = hub::Tags;
  std::variant<Search, Image, Tags> value;
};
template <class V>
void describe(V& v, const HubCommand::Search*) {
  using S = HubCommand::Search;
  v.positional("query", &S::query);
  v.option("page", &S::page);
  v.option("page_size", &S::page_size);
  v.option("json", &S::json);
  v.option("pretty", &S::pretty);
}
template <class V>
void describe(V& v, const HubCommand::Image*) {
  using I = HubCommand::Image;
  v.positional("target", &I::target);
  v.option("json", &I::json);
  v.option("pretty", &I::pretty);
}
template <class V>
void describe(V& v, const HubCommand::Tags*) {
  using T = HubCommand::Tags;
  v.positional("target", &T::target);
  v.option("page", &T::page);
  v.option("page_size", &T::page_size);
  v.option("json", &T::json);
  v.option("pretty", &T::pretty);
}
template <class V>
void describe_choice(V& v, const HubCommand*) {
  // The second argument appears beside the command in the `hub` listing and opens the subcommand's
  // own help.
  v.template sub<HubCommand::Search>("search", "Search Docker Hub repositories");
  v.template sub<HubCommand::Image>("image", "Show repository metadata for `<namespace>/<name>`");
  v.template sub<HubCommand::Tags>("tags", "List published tags for `<namespace>/<name>`");
}

}  // namespace tidewharf::cli::grammar
