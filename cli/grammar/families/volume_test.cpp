#include "cli/grammar/families/volume.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using V = VolumeCommands;
using test::expect_usage_errors;

template <class Leaf>
Leaf volume(const std::string& line) {
  return test::leaf<CliCommands::Volume, Leaf>(line);
}

TEST(GrammarVolume, Records) {
  // `ls` is accepted but not listed.
  EXPECT_EQ(test::listed_commands(test::parse_exit("volume").text),
            (std::vector<std::string>{"list", "inspect", "create", "remove", "prune", "help"}));
  volume<V::List>("volume list");
  volume<V::List>("volume ls");
  EXPECT_EQ(volume<V::Inspect>("volume inspect data").name, "data");
  EXPECT_EQ(static_cast<VolumeCreateCommand>(volume<V::Create>("volume create data")),
            (VolumeCreateCommand{.name = "data"}));
  EXPECT_EQ(static_cast<VolumeCreateCommand>(volume<V::Create>(
                "volume create data --driver local --driver-opt type=tmpfs --driver-opt device=tmpfs --label a=b")),
            (VolumeCreateCommand{"data", "local", {"type=tmpfs", "device=tmpfs"}, {"a=b"}}));
  EXPECT_EQ(static_cast<VolumeRemoveCommand>(volume<V::Remove>("volume remove data --force")),
            (VolumeRemoveCommand{"data", true}));
  EXPECT_FALSE(volume<V::Remove>("volume remove data").force);
  EXPECT_EQ(volume<V::Prune>("volume prune").filter, std::vector<std::string>{});
  EXPECT_EQ(volume<V::Prune>("volume prune --filter label=x --filter dangling=true").filter,
            (std::vector<std::string>{"label=x", "dangling=true"}));
}

TEST(GrammarVolume, UsageErrors) {
  expect_usage_errors({
      {"volume list extra", "unexpected argument 'extra' found"},
      {"volume ls extra", "unexpected argument 'extra' found"},
      {"volume create data --driver_opt a=b", "unexpected argument '--driver_opt' found"},
      {"volume create", "<NAME>"},
      {"volume prune data", "unexpected argument 'data' found"},
      {"volume remove data --force=1", "unexpected value '1' for '--force' found"},
      {"volume create data --driver a --driver b", "cannot be used multiple times"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
