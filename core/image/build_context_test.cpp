/*
 * Checks how a context is packed, chosen and described to the engine. Most tests build on one
 * small folder tree, pack it with archive_build_context and read the tar back through libarchive,
 * so they compare entry names, sizes, times and modes instead of raw bytes. Others look at links,
 * at the life of the temporary file and at the errors thrown. The last ones need no folder and
 * compare the named context and the build query as text.
 */
#include "core/image/build_context.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "core/error/core_api_error.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::image {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;

struct Entry {
  std::int64_t size;
  std::int64_t mtime;
  int mode;
};

// Maps each entry's name to its size, time and mode, and expects regular files only. Reading stops
// at the first status other than ARCHIVE_OK, so a damaged archive shows up as missing names. Two
// entries of one name would collapse into the later one.
std::map<std::string, Entry> read_archive(const std::string& bytes) {
  std::map<std::string, Entry> out;
  archive* a = archive_read_new();
  archive_read_support_format_tar(a);
  EXPECT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK);
  archive_entry* e;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    EXPECT_EQ(archive_entry_filetype(e), AE_IFREG) << archive_entry_pathname(e);
    out[archive_entry_pathname(e)] = {archive_entry_size(e), archive_entry_mtime(e), int(archive_entry_perm(e))};
  }
  archive_read_free(a);
  return out;
}

// The archive is a temporary that lives to the end of this statement, so its file is read before
// it is removed.
std::string packed(const fs::path& context, const IgnoreMatcher& matcher) {
  return testing::read_file(archive_build_context(context, matcher).path());
}

// The unnamed stream closes at the end of its statement, so the text is on disk when the function
// returns.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Packs the folder under the given ignore text and returns the names that remain. An empty text
// writes no ignore file, so .dockerignore is not among the names then.
std::set<std::string> names_of(const fs::path& context, const std::string& ignore) {
  if (!ignore.empty()) write(context / ".dockerignore", ignore);
  std::set<std::string> names;
  for (const auto& [name, entry] : read_archive(packed(context, dockerignore_matcher(context / ".dockerignore")))) {
    names.insert(name);
  }
  return names;
}

class BuildContext : public ::testing::Test {
 protected:
  void SetUp() override {
    write(dir / "Dockerfile", "FROM scratch\n");
    write(dir / "a.log", "1");
    write(dir / "keep.log", "2");
    write(dir / "sub/b.log", "3");
    write(dir / "sub/keep.log", "4");
    write(dir / "sub/cache/c.txt", "5");
    write(dir / "cache", "a file named like the folder");
    // Adds no entry, since only files are archived.
    fs::create_directories(dir / "empty");
  }
  testing::TempDir dir_{"tw-ctx"};
  // Refers into dir_, so it must stay declared after it.
  const fs::path& dir = dir_.path();
};

TEST_F(BuildContext, IgnoreRulesMatchNamesAtEveryDepthAndPathsFromTheRoot) {
  using Names = std::set<std::string>;
  // Each ignore text comes with the names that must survive it. "cache/" matches folders only, so
  // sub/cache goes and the file cache stays; "/cache" is tied to the root and does the opposite.
  // The text starting with the bytes EF BB BF shows that a byte order mark does not spoil the
  // first rule, and that .dockerignore can exclude itself.
  const std::pair<std::string, Names> cases[] = {
      {"", {"Dockerfile", "a.log", "keep.log", "sub/b.log", "sub/keep.log", "sub/cache/c.txt", "cache"}},
      {"*.log\n!keep.log\n",
       {".dockerignore", "Dockerfile", "keep.log", "sub/keep.log", "sub/cache/c.txt", "cache"}},
      {"cache/\n", {".dockerignore", "Dockerfile", "a.log", "keep.log", "sub/b.log", "sub/keep.log", "cache"}},
      {"sub/*.log\n# comment\n\n!sub/keep.log\n",
       {".dockerignore", "Dockerfile", "a.log", "keep.log", "sub/keep.log", "sub/cache/c.txt", "cache"}},
      {"/cache\n", {".dockerignore", "Dockerfile", "a.log", "keep.log", "sub/b.log", "sub/keep.log", "sub/cache/c.txt"}},
      {"\xEF\xBB\xBF/a.log\n**/c.txt\n.dockerignore\n",
       {"Dockerfile", "keep.log", "sub/b.log", "sub/keep.log", "cache"}},
      // Reading stops at an invalid line; the rules before it hold.
      {"a.log\n[oops\nkeep.log\n",
       {".dockerignore", "Dockerfile", "keep.log", "sub/b.log", "sub/keep.log", "sub/cache/c.txt", "cache"}},
  };
  for (const auto& [ignore, names] : cases) {
    // Lets a case with an empty text stand anywhere in the table, as names_of would not overwrite
    // the previous file for it.
    fs::remove(dir / ".dockerignore");
    EXPECT_EQ(names_of(dir, ignore), names) << ignore;
  }
}

TEST_F(BuildContext, EntriesCarrySizeTimeAndPermissions) {
  fs::permissions(dir / "a.log", fs::perms(0755));
  // 100 seconds before 1970, which the archive must store as 0.
  const timeval before_epoch[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(::utimes((dir / "keep.log").c_str(), before_epoch), 0);
  const std::string bytes = packed(dir, IgnoreMatcher());
  // Tar is made of 512-byte blocks, and two zero blocks, 1024 bytes, mark its end.
  ASSERT_EQ(bytes.size() % 512, 0u);
  EXPECT_EQ(bytes.substr(bytes.size() - 1024), std::string(1024, '\0'));
  const auto entries = read_archive(bytes);
  EXPECT_EQ(entries.at("a.log").mode, 0755);
  // "FROM scratch" is 12 characters, and the newline makes 13.
  EXPECT_EQ(entries.at("Dockerfile").size, 13);
  EXPECT_EQ(entries.at("keep.log").mtime, 0);
  // Shows that ordinary times are kept and not set to 0 as well.
  EXPECT_GT(entries.at("Dockerfile").mtime, 0);
}

// Paths past the tar header's 100 bytes, a single name past it included,
// keep their whole name.
TEST_F(BuildContext, LongPathsKeepTheirWholeName) {
  // The lengths are 4 + 96 = 100, exactly the limit, then 4 + 150 = 154 in one long name, and 60 +
  // 1 + 60 + 1 + 60 + 4 = 186 spread over folders.
  const std::string at_limit = "sub/" + std::string(96, 'n');
  const std::string long_name = "sub/" + std::string(150, 'l');
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(60, 'f') + ".txt";
  // Each file holds its own name as text, so its size must equal the length of the name.
  for (const auto& name : {at_limit, long_name, deep}) write(dir / name, name);
  const auto entries = read_archive(packed(dir, IgnoreMatcher()));
  for (const auto& name : {at_limit, long_name, deep}) {
    ASSERT_EQ(entries.count(name), 1u) << name;
    EXPECT_EQ(entries.at(name).size, static_cast<std::int64_t>(name.size())) << name;
  }
}

TEST_F(BuildContext, LinksInsideAreFollowedButALoopFails) {
  // One absolute link to a folder and one relative link to a file; the second resolves from sub,
  // where it lies.
  fs::create_symlink(dir / "sub", dir / "linked");
  fs::create_symlink("../a.log", dir / "sub" / "up.log");
  auto entries = read_archive(packed(dir, IgnoreMatcher()));
  EXPECT_EQ(entries.count("linked/b.log"), 1u);
  EXPECT_EQ(entries.at("sub/up.log").size, 1);
  // Now sub/up leads back to the root, which is still open when the walk reaches it.
  fs::create_symlink(dir, dir / "sub" / "up");
  try {
    archive_build_context(dir, IgnoreMatcher());
    FAIL() << "a link loop was walked";
  } catch (const CoreApiError& e) {
    EXPECT_EQ(e.kind(), CoreApiError::Kind::Io);
  }
}

TEST_F(BuildContext, LinksLeadingOutsideTheContextAreSkipped) {
  testing::TempDir outside_dir{"tw-out"};
  const fs::path& outside = outside_dir.path();
  write(outside / "secret", "not for the engine");
  write(outside / "folder/inner", "nor this");
  fs::create_symlink(outside / "secret", dir / "abs");
  // Leaves the context through ".." steps, so a relative link is judged by where it ends, like an
  // absolute one.
  fs::create_symlink(fs::relative(outside / "secret", dir / "sub"), dir / "sub" / "rel");
  fs::create_symlink(outside / "folder", dir / "folder");
  // Its target does not exist but lies outside, so it is skipped; a dangling link that stays
  // inside would fail the packing.
  fs::create_symlink(outside / "missing", dir / "dangling");
  // A context reached through a link of its own still holds its files.
  fs::create_symlink(dir, outside / "context");

  const auto entries = read_archive(packed(outside / "context", IgnoreMatcher()));
  for (const char* name : {"abs", "sub/rel", "folder/inner", "dangling"}) {
    EXPECT_EQ(entries.count(name), 0u) << name;
  }
  EXPECT_EQ(entries.count("sub/b.log"), 1u);
  // Just the fixture's seven files: none of the four links added an entry.
  EXPECT_EQ(entries.size(), 7u);
}

TEST_F(BuildContext, TheArchiveFileLastsAsLongAsItsOwner) {
  testing::TempDir temp{"tw-tmp"};
  // temp_directory_path reads TMPDIR, so the archive lands in a folder that holds nothing else and
  // can be checked for being empty.
  testing::ScopedEnv tmpdir("TMPDIR", temp.path().string());
  {
    const platform::TemporaryFile archive = archive_build_context(dir, IgnoreMatcher());
    EXPECT_EQ(archive.path().parent_path(), temp.path());
    EXPECT_EQ(fs::status(archive.path()).permissions(), fs::perms(0600));
  }
  // The archive's owner went with the block above, and the file with it.
  EXPECT_TRUE(fs::is_empty(temp.path()));
  // A failed walk (a link loop) leaves no archive behind.
  fs::create_symlink(dir, dir / "sub" / "up");
  EXPECT_THROW(archive_build_context(dir, IgnoreMatcher()), CoreApiError);
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(BuildContext, ContextFollowsTheParameters) {
  const auto resolve = [](std::optional<std::string> context, std::string dockerfile) {
    ipc::BuildImageParams p;
    p.context_path = std::move(context);
    p.dockerfile_path = std::move(dockerfile);
    return resolve_build_context(p);
  };
  EXPECT_EQ(resolve(dir.string(), ""), dir);
  // A context that names a file means the folder holding it.
  EXPECT_EQ(resolve((dir / "Dockerfile").string(), ""), dir);
  EXPECT_EQ(resolve(std::nullopt, (dir / "sub" / "Dockerfile").string()), dir / "sub");
  // A bare file name has an empty parent path, so the message ends right after the colon.
  try {
    resolve(std::nullopt, "Dockerfile");
    FAIL();
  } catch (const CoreApiError& e) {
    EXPECT_EQ(e.kind(), CoreApiError::Kind::Other);
    EXPECT_STREQ(e.what(), "Context path does not exist: ");
  }
  try {
    resolve((dir / "nope").string(), "");
    FAIL();
  } catch (const CoreApiError& e) {
    EXPECT_EQ(std::string(e.what()), "Context path does not exist: " + (dir / "nope").string());
  }
}

// What a build names as its context (in its log) before the folder is
// looked at.
TEST(BuildContextName, TheContextPathElseTheDockerfilesFolder) {
  // The columns are the context path, the Dockerfile path and the expected name. In the last row
  // the given context wins over the Dockerfile's folder.
  const std::tuple<std::optional<std::string>, std::string, std::string> cases[] = {
      {std::nullopt, "Dockerfile", ""}, {std::nullopt, "", "."},          {std::nullopt, "/", "."},
      {std::nullopt, "/b/Dockerfile", "/b"}, {"ctx", "/b/Dockerfile", "ctx"},
  };
  for (const auto& [context, dockerfile, named] : cases) {
    ipc::BuildImageParams p;
    p.context_path = context;
    p.dockerfile_path = dockerfile;
    EXPECT_EQ(named_build_context(p), named) << dockerfile;
  }
}

TEST(BuildOptions, EveryOptionGoesToTheEngineWithTheClassicBuilder) {
  ipc::BuildImageParams p;
  p.t = "img:1";
  p.memory = 1024;
  p.cachefrom = {"a"};
  p.buildargs = {{"K", "V"}};
  // Set to "2" to show that the query still says version=1.
  p.version = "2";
  // The whole text is compared, so the order of the options counts. Unset numbers such as memswap
  // are missing, while empty texts still appear, as in "remote=".
  EXPECT_EQ(build_options_from_params(p).str(),
            "/build?dockerfile=&t=img%3A1&remote=&q=false&nocache=false&cachefrom=%5B%22a%22%5D&pull=false&rm=false"
            "&forcerm=false&memory=1024&cpusetcpus=&buildargs=%7B%22K%22%3A%22V%22%7D&squash=false&labels=%7B%7D"
            "&networkmode=&platform=&target=&version=1");
}

}  // namespace
}  // namespace tidewharf::core::image
