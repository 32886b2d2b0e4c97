/*
 * Defines the records for the `image` subcommands and describes their arguments to a visitor.
 * `describe_choice` links each subcommand word to an alternative of `ImageCommands::value`, and
 * each alternative with fields derives from a record whose `describe` overload names its
 * arguments. Pull and push also share a nested record for the registry login, which is embedded
 * among their own options. The pointer parameters of the describe functions are never read; their
 * type selects the overload.
 */
#pragma once

// `image` and its subcommands; `image build` in image_build.hpp.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/grammar/families/image_build.hpp"
#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

// Shared by Inspect and History, which take the same single argument.
struct ImageNameCommand {
  std::string image;
  bool operator==(const ImageNameCommand&) const = default;
};
template <class V>
void describe(V& v, const ImageNameCommand*) {
  v.positional("image", &ImageNameCommand::image);
}

struct ImageRemoveCommand {
  std::string image;
  bool force = false;
  bool noprune = false;
  bool operator==(const ImageRemoveCommand&) const = default;
};
template <class V>
void describe(V& v, const ImageRemoveCommand*) {
  v.positional("image", &ImageRemoveCommand::image);
  v.option("force", &ImageRemoveCommand::force);
  v.option("noprune", &ImageRemoveCommand::noprune);
}

struct ImageTagCommand {
  std::string image;
  std::string repo;
  // Unset when `--tag` is absent; the grammar fills in no tag of its own.
  std::optional<std::string> tag;
  bool operator==(const ImageTagCommand&) const = default;
};
template <class V>
void describe(V& v, const ImageTagCommand*) {
  // Image is declared before repo, so it is the first word after `image tag`. Swapping the calls
  // would swap the two values without any error, as both are strings.
  v.positional("image", &ImageTagCommand::image);
  v.positional("repo", &ImageTagCommand::repo);
  v.option("tag", &ImageTagCommand::tag);
}

struct ImageSearchCommand {
  std::string term;
  bool operator==(const ImageSearchCommand&) const = default;
};
template <class V>
void describe(V& v, const ImageSearchCommand*) {
  v.positional("term", &ImageSearchCommand::term);
}

struct ImagePruneCommand {
  // A vector makes the option repeatable, with one entry for each `--filter`. Entries are unparsed
  // text, and the list is empty when none is given.
  std::vector<std::string> filter;
  bool operator==(const ImagePruneCommand&) const = default;
};
template <class V>
void describe(V& v, const ImagePruneCommand*) {
  v.option("filter", &ImagePruneCommand::filter);
}

struct ImageExportCommand {
  std::string image;
  std::string save_path;
  bool operator==(const ImageExportCommand&) const = default;
};
template <class V>
void describe(V& v, const ImageExportCommand*) {
  // Both arguments are positional and required: first the image, then the path.
  v.positional("image", &ImageExportCommand::image);
  v.positional("save_path", &ImageExportCommand::save_path);
}

struct ImageImportCommand {
  std::string source;
  bool quiet = false;
  bool operator==(const ImageImportCommand&) const = default;
};
template <class V>
void describe(V& v, const ImageImportCommand*) {
  v.positional("source", &ImageImportCommand::source);
  v.option("quiet", &ImageImportCommand::quiet);
}

// Registry login for a pull or push. `credential` is a secret: the parser
// never echoes option values in its messages.
struct RegistryCredentialArgs {
  // The three fields are independent in the grammar. No option here is declared to need another,
  // so a username without a credential still parses, and code using the record has to handle
  // partial logins.
  std::optional<std::string> username;
  std::optional<std::string> credential;
  std::optional<std::string> serveraddress;
  bool operator==(const RegistryCredentialArgs&) const = default;
};
template <class V>
void describe(V& v, const RegistryCredentialArgs*) {
  v.option("username", &RegistryCredentialArgs::username);
  v.option("credential", &RegistryCredentialArgs::credential);
  v.option("serveraddress", &RegistryCredentialArgs::serveraddress);
}

struct ImagePullCommand {
  std::string image;
  std::optional<std::string> tag;
  RegistryCredentialArgs credentials;
  bool json = false;
  bool operator==(const ImagePullCommand&) const = default;
};
template <class V>
void describe(V& v, const ImagePullCommand*) {
  v.positional("image", &ImagePullCommand::image);
  v.option("tag", &ImagePullCommand::tag);
  // Hands over the nested record, whose own `describe` declares the three login options. On the
  // command line they stand beside `--tag` and `--json`, but their values land in `credentials`.
  // An option added to RegistryCredentialArgs therefore reaches both pull and push.
  v.embed(&ImagePullCommand::credentials);
  v.option("json", &ImagePullCommand::json);
}

// Has the same fields as ImagePullCommand but is a separate type, so an option can be added to one
// without affecting the other.
struct ImagePushCommand {
  std::string image;
  std::optional<std::string> tag;
  RegistryCredentialArgs credentials;
  bool json = false;
  bool operator==(const ImagePushCommand&) const = default;
};
template <class V>
void describe(V& v, const ImagePushCommand*) {
  v.positional("image", &ImagePushCommand::image);
  v.option("tag", &ImagePushCommand::tag);
  v.embed(&ImagePushCommand::credentials);
  v.option("json", &ImagePushCommand::json);
}

// Inspect and History would be the same type without these wrappers, and the variant couldn't tell
// which command was given. They add no fields to their bases.
struct ImageCommands {
  struct List {
    bool operator==(const List&) const = default;
  };
  struct Inspect : ImageNameCommand {};
  struct Remove : ImageRemoveCommand {};
  struct Tag : ImageTagCommand {};
  struct History : ImageNameCommand {};
  struct Search : ImageSearchCommand {};
  struct Prune : ImagePruneCommand {};
  struct Export : ImageExportCommand {};
  struct Import : ImageImportCommand {};
  struct Pull : ImagePullCommand {};
  struct Push : ImagePushCommand {};
  struct Build : ImageBuildCommand {};
  // List is first, so it is what a default-constructed variant holds. A type added here also needs
  // a `sub` line in `describe_choice` to be tied to a command word.
  std::variant<List, Inspect, Remove, Tag, History, Search, Prune, Export, Import, Pull, Push, Build> value;
};
template <class V>
void describe_choice(V& v, const ImageCommands*) {
  using C = ImageCommands;
  // The template argument picks the alternative and the string is the word typed. Swapping the
  // words of Inspect and History would still compile, since both store just an image name.
  v.template sub<C::List>("list");
  v.template sub<C::Inspect>("inspect");
  v.template sub<C::Remove>("remove");
  v.template sub<C::Tag>("tag");
  v.template sub<C::History>("history");
  v.template sub<C::Search>("search");
  v.template sub<C::Prune>("prune");
  v.template sub<C::Export>("export");
  v.template sub<C::Import>("import");
  v.template sub<C::Pull>("pull");
  v.template sub<C::Push>("push");
  v.template sub<C::Build>("build");
}

}  // namespace tidewharf::cli::grammar
