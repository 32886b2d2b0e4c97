/*
 * Drives image exports and imports end to end, against a real engine where one is required and
 * against scripted engines where the answer or the absence of a request matters. Most calls go
 * through the IPC handler and block until done; a call that has to be watched while it waits runs
 * on a thread or runtime of its own. Folder listings after a transfer show whether a temporary was
 * left behind. The journal tests cover both halves of the cleanup: the record an export keeps
 * while in flight, and the removal at the next start.
 */
#include "core/image/image_file_transfer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <tuple>

#include "core/async/blocking.hpp"
#include "core/async/special_file.hpp"
#include "core/image/export_journal.hpp"

#include "core/image/image_ops.hpp"
#include "core/error/core_api_error.hpp"
#include "core/error/core_error_test_support.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/async.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/paths.hpp"
#include "testing/runtime_thread.hpp"
#include "testing/pipe_reading.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::image {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;
using error::core_error_of;
using testing::run_async;

nlohmann::json call(engine::EngineClient& client, ImageCall c) {
  return run_async(handle_image_ipc_call(std::move(c), client));
}

// The process id keeps two test runs that share one engine from tagging and removing each other's
// images.
std::string unique(const char* what) { return std::string("tw-img-") + what + "-" + std::to_string(::getpid()); }

// The names in a folder, so a test sees any file an export left behind.
std::set<std::string> names_in(const fs::path& dir) {
  // A directory iterator gives names in no set order; a set lets a test compare the whole listing
  // at once.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ImageFileTransfer, ExportReplacesTheFileThenImportRestoresTheImage) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  testing::TempDir dir;
  const std::string ref = unique("rt") + ":1";
  // The tag is the test's own: removing it later only untags, because the image keeps the name it
  // was tagged from.
  call(client, {ipc::TagImageParams{testing::kTestImage, unique("rt"), "1"}});

  // The export goes through a link to an existing file: the file is
  // replaced and keeps its permissions, the link stays a link.
  const fs::path file = dir / "image archive.tar";
  { std::ofstream(file) << "old content that the export replaces"; }
  // 0640 differs from the 0644 a new file gets under the common umask 022, so the check below can
  // tell kept permissions from default ones.
  fs::permissions(file, fs::perms(0640));
  const std::string path = (dir / "link.tar").string();
  fs::create_symlink(file, path);
  const auto result = call(client, {ipc::ExportImageParams{ref, path}});
  EXPECT_EQ(result, (nlohmann::json{{"success", true},
                                    {"message", "Image exported successfully to " + path},
                                    {"file_path", path}}));
  // The old text is 36 bytes long, so a size above 1024 means new content was put in place.
  ASSERT_GT(fs::file_size(file), 1024u);
  EXPECT_NE(testing::read_file(file).substr(0, 10), "old conten");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"image archive.tar", "link.tar"}));

  call(client, {ipc::RemoveImageParams{ref, std::nullopt}});
  // The inspection has to fail here, or the tag found after the import could be one that was never
  // removed.
  EXPECT_EQ(core_error_of([&] { call(client, {ipc::InspectImageParams{ref}}); }).kind(), CoreApiError::Kind::Docker);
  EXPECT_TRUE(call(client, {ipc::ImportImageParams{path, std::nullopt}}).is_null());
  const auto tags = call(client, {ipc::InspectImageParams{ref}})["RepoTags"];
  // The image may carry other tags too, so the list is searched instead of compared.
  EXPECT_NE(std::find(tags.begin(), tags.end(), ref), tags.end()) << tags.dump();
  call(client, {ipc::RemoveImageParams{ref, std::nullopt}});
}

TEST(ImageFileTransfer, AFailedExportLeavesAnExistingFileWholeAndNothingElse) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  ::tidewharf::testing::ScriptedEngine cut({{"GET /images/i/get", {200, std::string(100000, 't'), 200000}}});
  engine::EngineClient cut_client(engine::EngineEndpoint::unix_socket(cut.socket_path()));
  testing::TempDir dir;
  const fs::path path = dir / "x.tar";
  const std::string existing = "existing archive\n";
  { std::ofstream(path) << existing; }

  struct Case {
    const char* what;
    engine::EngineClient* client;
    std::string image;
  };
  // export_into_file opens its output before it asks the engine, so in both cases the temporary
  // already exists when the failure arrives. The listing then shows that giving up without a
  // commit removed it.
  const Case cases[] = {
      {"the engine refuses an unknown image", &client, unique("none") + ":x"},
      {"the transfer breaks after some chunks were written", &cut_client, "i"},
  };
  for (const auto& c : cases) {
    const auto e = core_error_of([&] { call(*c.client, {ipc::ExportImageParams{c.image, path.string()}}); });
    // stream_export turns an EngineError into a CoreApiError, so a failure on the engine's side
    // keeps the Docker kind and is not taken for a file error.
    EXPECT_EQ(e.kind(), CoreApiError::Kind::Docker) << c.what << ": " << e.what();
    EXPECT_EQ(testing::read_file(path), existing) << c.what;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"x.tar"}) << c.what;
  }

  // Without an existing file, none is left either.
  fs::remove(path);
  core_error_of([&] { call(client, {ipc::ExportImageParams{unique("none") + ":x", path.string()}}); });
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ImageFileTransfer, AnExportThatCannotWriteAsksNoEngine) {
  testing::TempDir dir;
  ::tidewharf::testing::ScriptedEngine scripted({});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  fs::create_directories(dir / "folder");
  // A link into a missing folder fails as writing through it would, and stays.
  fs::create_symlink("missing/x.tar", dir / "link.tar");
  fs::create_symlink("folder", dir / "to-folder");
  // The texts are the system's own for ENOENT and EISDIR. Links are followed to their target, so a
  // link to a folder fails like the folder itself.
  const std::pair<std::string, const char*> cases[] = {
      {(dir / "no/such/x.tar").string(), "No such file or directory"},
      {(dir / "folder").string(), "Is a directory"},
      {(dir / "link.tar").string(), "No such file or directory"},
      {(dir / "to-folder").string(), "Is a directory"},
  };
  for (const auto& [path_text, text] : cases) {
    // Lambdas could not capture structured bindings before C++20, and some compilers refused it
    // for longer; a plain reference can be captured everywhere.
    const std::string& path = path_text;
    const auto e = core_error_of([&] { call(client, {ipc::ExportImageParams{"i", path}}); });
    EXPECT_EQ(e.kind(), CoreApiError::Kind::Io) << path;
    EXPECT_STREQ(e.what(), text);
  }
  // The output is opened before stream_export runs, so a path that cannot be written ends the call
  // with no request made.
  EXPECT_TRUE(scripted.requests().empty());
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder", "link.tar", "to-folder"}));
  EXPECT_TRUE(fs::is_symlink(dir / "link.tar"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(ImageFileTransfer, ImportFailures) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  testing::TempDir dir;

  const std::string junk = (dir / "junk.tar").string();
  { std::ofstream(junk) << std::string(3000, 'j'); }
  auto e = core_error_of([&] { call(client, {ipc::ImportImageParams{junk, false}}); });
  // The file itself reads without trouble, so the refusal comes from the engine and has its kind,
  // not Io.
  EXPECT_EQ(e.kind(), CoreApiError::Kind::Docker) << e.what();

  // A file that cannot be read is refused before the engine hears of it.
  ::tidewharf::testing::ScriptedEngine scripted({{"POST /images/load", {200, R"({"stream":"Loaded image"})"}}});
  engine::EngineClient scripted_client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  // import_source_kind looks at the source before a request is built: stat fails for the missing
  // file, and a folder is turned down with EISDIR. The scripted engine would have answered with
  // success, so the Io error can't be its doing.
  const std::pair<std::string, const char*> unreadable[] = {
      {(dir / "missing.tar").string(), "No such file or directory"},
      {dir.path().string(), "Is a directory"},
  };
  for (const auto& [source_text, text] : unreadable) {
    const std::string& source = source_text;
    e = core_error_of([&] { call(scripted_client, {ipc::ImportImageParams{source, true}}); });
    EXPECT_EQ(e.kind(), CoreApiError::Kind::Io) << source;
    EXPECT_STREQ(e.what(), text);
  }
  EXPECT_TRUE(scripted.requests().empty());

  // An error the engine reports inside its answer, after a success status.
  ::tidewharf::testing::ScriptedEngine refusing({{"POST /images/load", {200, R"({"error":"archive/tar: invalid tar header"})"}}});
  engine::EngineClient refusing_client(engine::EngineEndpoint::unix_socket(refusing.socket_path()));
  e = core_error_of([&] { call(refusing_client, {ipc::ImportImageParams{junk, true}}); });
  EXPECT_EQ(e.kind(), CoreApiError::Kind::Docker);
  // The status was 200, so the import learns of the failure from the error field of a progress
  // record. The message is a fixed text; the engine's own words are not part of it.
  EXPECT_STREQ(e.what(), "Docker stream error");
}

}  // namespace
}  // namespace tidewharf::core::image

namespace tidewharf::core::image {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;
using error::core_error_of;
using namespace std::chrono_literals;

// An upper limit for waits that should end by themselves. A wait returns as soon as its future is
// ready, so a generous value costs a passing test nothing.
constexpr auto kTransferPatience = 60s;

fs::path make_pipe(const testing::TempDir& dir, const std::string& name) {
  const fs::path path = dir / name;
  // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a function
  // that returns one.
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  return path;
}

// Whether a job on the blocking pool still completes.
bool blocking_pool_answers() {
  // The job is awaited from a thread of its own, so a pool with no free thread shows up as a
  // timeout here. The 7 shows that the job really ran and its result came back.
  auto job = std::async(std::launch::async, [] { return testing::run_async(async::run_blocking([] { return 7; })); });
  return job.wait_for(kTransferPatience) == std::future_status::ready && job.get() == 7;
}

TEST(ImageFileTransferSpecial, AnExportIntoAPipeAsksTheEngineOnlyOnceItsReaderCameAndHoldsNoThread) {
  // With batches of about 2 MiB this makes two full ones and a rest of about 1 MiB, so the export
  // goes through both the overlapped writes and the last write, after which nothing more is read.
  const std::string archive(5 * 1024 * 1024 + 3, 'a');
  ::tidewharf::testing::ScriptedEngine scripted({{"GET /images/i/get", {200, archive}}});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  testing::TempDir dir("tw-img-pipe");
  const fs::path pipe = make_pipe(dir, "out.tar");
  auto exported = std::async(std::launch::async, [&] { return call(client, {ipc::ExportImageParams{"i", pipe.string()}}); });
  // Gives the export time to reach its wait. No reader has opened the pipe yet, so the call must
  // still be running, and since the engine is asked only after the open, it must have seen no
  // request.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(exported.wait_for(0s), std::future_status::timeout);
  EXPECT_TRUE(scripted.requests().empty());
  EXPECT_TRUE(blocking_pool_answers());

  // Reading opens the other end of the pipe, which lets the export's open finish and its request
  // go out.
  EXPECT_EQ(testing::read_pipe(pipe), archive);
  ASSERT_EQ(exported.wait_for(kTransferPatience), std::future_status::ready);
  EXPECT_EQ(exported.get()["success"], true);
  // A rename over the target would have turned the pipe into a regular file; it is still a pipe,
  // with no temporary beside it.
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.tar"});

  // A character device node of our own is written in place too.
  const fs::path device = dir / "null";
  // On Linux, major 1 and minor 3 are the null device. A node in the test's folder keeps the
  // machine's own /dev/null out of reach should an export ever replace its target.
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << "needs root";
  EXPECT_EQ(call(client, {ipc::ExportImageParams{"i", device.string()}})["success"], true);
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"null", "out.tar"}));
}

// A write that fails after the first batch is written reads as the
// system's error, not as the read it cut short.
TEST(ImageFileTransferSpecial, AWriteFailurePastTheFirstBatchIsTheSystemsError) {
  ::tidewharf::testing::ScriptedEngine scripted({{"GET /images/i/get", {200, std::string(12 * 1024 * 1024, 'b')}}});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  testing::TempDir dir("tw-img-pipe");
  const fs::path pipe = make_pipe(dir, "out.tar");
  // The export runs aside because the pipe needs both ends at work at once: its writes wait for
  // the reader below.
  auto exported = std::async(std::launch::async, [&] {
    return core_error_of([&] { call(client, {ipc::ExportImageParams{"i", pipe.string()}}); });
  });
  // The reader takes more than a batch, then goes.
  EXPECT_EQ(testing::read_pipe(pipe, 3 * 1024 * 1024).size(), 3u * 1024 * 1024);
  ASSERT_EQ(exported.wait_for(kTransferPatience), std::future_status::ready);
  // The reader leaves after 3 MiB, in the middle of the second batch, while the third is still
  // being gathered from the 12 MiB body. The failed write stops the gathering, and
  // write_while_gathering rethrows the failure of the side that finished first, so EPIPE arrives
  // here and not the cancelled read.
  const CoreApiError e = exported.get();
  EXPECT_EQ(e.kind(), CoreApiError::Kind::Io);
  EXPECT_EQ(e.code(), "io_error");
  EXPECT_STREQ(e.what(), "Broken pipe");
}

TEST(ImageFileTransferSpecial, AnImportReadsAPipeAsItsWriterWritesAndAStopEndsAWaitForOne) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  testing::LoopbackRelay relay(engine.socket_path);
  // The relay stands in front of the same engine, so the import is tried over TCP as well as over
  // the unix socket.
  engine::EngineClient tcp_client(engine::EngineEndpoint::tcp("127.0.0.1", relay.port()));
  testing::TempDir dir("tw-img-pipe");
  const std::string ref = unique("pipe") + ":1";
  call(client, {ipc::TagImageParams{testing::kTestImage, unique("pipe"), "1"}});
  const fs::path saved = dir / "saved.tar";
  // An archive saved by tag carries that tag, so loading these bytes brings the reference back
  // after each removal.
  call(client, {ipc::ExportImageParams{ref, saved.string()}});
  const std::string bytes = testing::read_file(saved);
  const fs::path pipe = make_pipe(dir, "in.tar");

  // The body goes out chunked over either kind of connection.
  for (engine::EngineClient* through : {&client, &tcp_client}) {
    // The tag goes at the start of each round, so finding it at the end proves this round's import
    // and not the one before.
    call(client, {ipc::RemoveImageParams{ref, std::nullopt}});
    auto imported = std::async(std::launch::async, [&] { return call(*through, {ipc::ImportImageParams{pipe.string(), true}}); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(imported.wait_for(0s), std::future_status::timeout);
    EXPECT_TRUE(blocking_pool_answers());
    {
      // Written in pieces, with pauses, as a slow producer would.
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
      // A piece is larger than a Linux pipe's default 64 KiB, so each write blocks until the
      // import has taken most of it. For 1000000 bytes the loop writes three pieces of 300000 and
      // one of 100000.
      for (std::size_t at = 0; at < bytes.size(); at += 300000) {
        const std::size_t n = std::min<std::size_t>(300000, bytes.size() - at);
        ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
        std::this_thread::sleep_for(20ms);
      }
      ::close(fd);
    }
    // Closing the last writer gives the import its end of file; next_stream_piece turns a read of
    // 0 bytes into the end of the body, and the engine can then finish the load.
    ASSERT_EQ(imported.wait_for(kTransferPatience), std::future_status::ready);
    EXPECT_TRUE(imported.get().is_null());
    const auto tags = call(client, {ipc::InspectImageParams{ref}})["RepoTags"];
    EXPECT_NE(std::find(tags.begin(), tags.end(), ref), tags.end()) << tags.dump();
  }
  // Shows that the second round really went through the relay.
  EXPECT_GT(relay.connections(), 0);
  call(client, {ipc::RemoveImageParams{ref, std::nullopt}});

  // A pipe nobody writes holds its call until the program's runtime stops.
  testing::RuntimeThread runtime;
  ImageCall unwritten_import{ipc::ImportImageParams{pipe.string(), true}};
  // Started on a runtime of its own, whose executor is what the stop below is given.
  auto waiting = runtime.start(handle_image_ipc_call(std::move(unwritten_import), client));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  async::stop_special_file_waits(runtime.executor());
  ASSERT_EQ(waiting.wait_for(kTransferPatience), std::future_status::ready);
  const CoreApiError stopped = core_error_of([&] { waiting.get(); });
  EXPECT_EQ(stopped.kind(), CoreApiError::Kind::Io);
  // The text of ECANCELED: a stopped wait is reported like other file errors, with the Io kind.
  EXPECT_STREQ(stopped.what(), "Operation canceled");
}

TEST(ImageExportJournal, AnExportRecordsItsPartialFileUntilItHasRemovedIt) {
  // The engine sends part of the archive and then holds the connection.
  auto scripted = std::make_unique<::tidewharf::testing::ScriptedEngine>(std::map<std::string, testing::ScriptedEngine::Reply>{
      {"GET /images/i/get", {200, std::string(3 * 1024 * 1024, 'c'), 10 * 1024 * 1024, true}}});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted->socket_path()));
  testing::TempDir data("tw-img-journal");
  testing::TempDir dir("tw-img-out");
  const fs::path journal = daemon_export_journal_dir(data.path());
  const fs::path target = dir / "out.tar";
  { std::ofstream(target) << "the user's old archive"; }
  // Calls the export directly, since this is where a journal folder can be handed in.
  auto exported = std::async(std::launch::async, [&] {
    return core_error_of([&] { run_async(export_image_to_file(client, "i", target.string(), journal)); });
  });
  // Whatever way the test leaves, the engine goes first, so the export
  // ends and the wait for it does not hold the test.
  struct EngineGone {
    // Locals are destroyed in reverse order, so this goes before `exported`, whose destructor
    // waits for its thread. Holding the unique_ptr by reference makes the reset further down and
    // this one work on the same engine; a second reset does nothing.
    std::unique_ptr<::tidewharf::testing::ScriptedEngine>& engine;
    ~EngineGone() { engine.reset(); }
  } engine_gone{scripted};
  std::optional<ExportJournalRecord> record;
  for (auto give_up = std::chrono::steady_clock::now() + kTransferPatience;
       !record && std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(10ms)) {
    // The folder may not exist yet on the first rounds; with an error code the iterator is then
    // simply at its end instead of throwing.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(journal, ec)) {
      // A record is written beside itself first (".<name>.<random>.part"),
      // then renamed into place: only whole records are read.
      if (entry.path().filename().string().starts_with(".")) continue;
      std::optional<ExportJournalRecord> read;
      try {
        read = json::read_text<ExportJournalRecord>(testing::read_file(entry.path()));
      } catch (const json::Error&) {
        continue;  // replaced meanwhile
      }
      // The identity follows the name once the file is made.
      if (read->inode && fs::file_size(read->partial_file, ec) >= 2u * 1024 * 1024 && !ec) record = read;
    }
  }
  // The engine sends 3 MiB and then holds: the first batch of about 2 MiB reaches the file, the
  // rest waits in memory for a second batch that never fills. The export is therefore still in
  // flight while its record is looked at.
  ASSERT_TRUE(record) << "no record of a partial file with the first batch in it";
  // The temporary has to be in the target's own folder, because a rename replaces a file in one
  // step only within one file system.
  EXPECT_EQ(fs::path(record->partial_file).parent_path(), dir.path());
  EXPECT_TRUE(fs::path(record->partial_file).filename().string().starts_with(".out.tar."));
  EXPECT_TRUE(record->partial_file.ends_with(".part"));
  // The engine goes: the export fails, removes its file, then its record.
  scripted.reset();
  ASSERT_EQ(exported.wait_for(kTransferPatience), std::future_status::ready);
  EXPECT_EQ(exported.get().kind(), CoreApiError::Kind::Docker);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.tar"});
  EXPECT_EQ(testing::read_file(target), "the user's old archive");
  // The journal entry is declared before the output file in export_into_file and so is destroyed
  // after it. The other way round, a kill between the two steps would leave a partial file that no
  // record names.
  EXPECT_TRUE(fs::is_empty(journal));
}

TEST(ImageExportJournal, TheStartRemovesOnlyWhatAKilledExportMade) {
  testing::TempDir data("tw-img-journal");
  testing::TempDir dir("tw-img-out");
  const fs::path journal = desktop_export_journal_dir(data.path());
  fs::create_directories(journal);
  // The device and inode numbers together tell one file from another whatever its name, which is
  // how a record knows its file again.
  auto identity = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
  };
  // Without an identity both numbers stay unset, as in a record written before its file was made.
  // The stream is a temporary and closes at the end of its statement, so the record is complete on
  // disk for the removal.
  auto record = [&](const std::string& id, const fs::path& partial, bool with_identity) {
    ExportJournalRecord r{.partial_file = partial.string()};
    if (with_identity) std::tie(r.device, r.inode) = identity(partial);
    std::ofstream(journal / (id + ".json")) << json::to_text(r);
  };
  struct Case {
    const char* what;
    std::string name;
    bool removed;
  };
  // Each partial as the kill left it (or as it has become since).
  { std::ofstream(dir / ".a.tar.1.part") << std::string(4096, 'a'); }
  record("written", dir / ".a.tar.1.part", true);
  { std::ofstream(dir / ".b.tar.2.part"); }
  // Stands for a kill between making the file and noting its identity. The file is still empty
  // then, which is why an empty one may be removed on its name alone.
  record("made-not-yet-identified", dir / ".b.tar.2.part", false);
  { std::ofstream(dir / ".c.tar.3.part") << "the user's own, made at that name later"; }
  // Content without a recorded identity can't be tied to the export, so this file has to stay.
  record("unidentified-with-content", dir / ".c.tar.3.part", false);
  { std::ofstream(dir / ".d.tar.4.part") << "first"; }
  { std::ofstream(dir / "other") << "another file, moved to that name since"; }
  // The identity is taken before the rename. Both files exist side by side until then, so their
  // inode numbers must differ; a file made after deleting the first could have been given the same
  // number again.
  record("replaced-since", dir / ".d.tar.4.part", true);
  fs::rename(dir / "other", dir / ".d.tar.4.part");
  { std::ofstream(dir / "keep.txt") << "linked to"; }
  fs::create_symlink(dir / "keep.txt", dir / ".e.tar.5.part");
  // Neither the link nor the file it points to may go, although the name matches the record.
  record("now-a-link", dir / ".e.tar.5.part", false);
  record("already-gone", dir / ".f.tar.6.part", false);
  std::ofstream(journal / "unreadable.json") << "{not json";

  remove_interrupted_exports(journal);
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{".c.tar.3.part", ".d.tar.4.part", ".e.tar.5.part", "keep.txt"}));
  EXPECT_EQ(testing::read_file(dir / "keep.txt"), "linked to");
  // Every record is gone, also those whose file was kept, was missing already or could not be
  // parsed, so the next start does not take them up again.
  EXPECT_TRUE(fs::is_empty(journal));
  // No folder: nothing to do.
  remove_interrupted_exports(data / "none");
}

}  // namespace
}  // namespace tidewharf::core::image
