/*
 * Copies files and folders between the local disk and a container through the engine's archive
 * endpoint. Each command reads its arguments, takes the current connection, and then either
 * fetches a tar stream with GET and unpacks it, or builds a tar and sends it with PUT. The
 * single-file downloads use just the first entry, while the folder download unpacks the tree under
 * the destination. For uploads the container path is the folder to unpack in, and the item's name
 * there comes from the local path.
 */
#include "gui/commands/files/files_transfer.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "core/async/output_file.hpp"
#include "core/engine/engine_call.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/engine_call_command.hpp"
#include "gui/commands/files/files_archive.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands::files_wrappers {

using core::error::CommandError;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> transfer_log() { return platform::module_logger("tidewharf_lib::commands::files"); }

// The container is part of the URL path, but the file path is passed as a query value. GET and PUT
// share this target; PUT adds one more parameter.
core::engine::Target archive_target(const std::string& container, const std::string& path) {
  core::engine::Target target = core::engine::named_target("/containers", container).literal("/archive");
  target.query("path", path);
  return target;
}

// The engine's tar stream of the container path, whole.
boost::asio::awaitable<std::string> fetch_container_archive(core::engine::EngineClient& client,
                                                            const std::string& container, const std::string& path) {
  std::string bytes;
  try {
    core::engine::EngineRequest request{.method = "GET", .target = archive_target(container, path).str()};
    // The pieces are appended to a local of this coroutine, which stays alive across the await. If
    // the stream fails midway the partial bytes are dropped with the exception, so callers see a
    // whole archive or none.
    co_await client.stream(std::move(request), [&bytes](std::string_view piece) { bytes.append(piece); });
  } catch (const core::engine::EngineError& e) {
    transfer_log()->error("Error reading chunk: {}", e.what());
    throw CommandError(core::error::DockerError(e));
  }
  transfer_log()->info("Downloaded tar data size: {} bytes", bytes.size());
  co_return bytes;
}

boost::asio::awaitable<void> put_container_archive(core::engine::EngineClient& client, const std::string& container,
                                                   const std::string& folder, std::string archive) {
  core::engine::Target target = archive_target(container, folder);
  // With "false" the engine does not refuse an upload that replaces a folder by a file, or a file
  // by a folder.
  target.query("noOverwriteDirNonDir", "false");
  core::engine::EngineRequest request{
      .method = "PUT", .target = target.str(), .body = std::move(archive), .content_type = "application/x-tar"};
  // The request is moved out when the operation is called, so it can be sent once only. It is
  // captured by reference, which holds because this coroutine waits for the operation to end.
  co_await run_engine_op_on(client, [&request](core::engine::EngineClient& c) {
    return core::engine::docker_json(c, std::move(request));
  });
}

// An archive without entries is logged and returned as none, not raised as an error, and the
// callers choose what to answer. The mode is logged in octal, so 420 appears as 644.
std::optional<FirstTarEntry> first_entry_logged(const std::string& bytes) {
  auto first = read_first_tar_entry(bytes);
  if (!first) {
    transfer_log()->warn("No files found in tar archive");
    return first;
  }
  transfer_log()->info("File mode: {:o}", first->mode);
  transfer_log()->info("Extracted file size: {} bytes", first->data.size());
  return first;
}

// The local item's final name, or `fallback` when it has none.
std::string upload_name(const fs::path& local, const char* fallback) {
  // "/a/x/../b.txt" gives "b.txt". A path that ends in a slash, such as "/a/tree/", has an empty
  // last part and takes the fallback.
  const std::string name = fs::path(local).lexically_normal().filename().string();
  return name.empty() || name == "." || name == ".." ? fallback : name;
}

struct TransferArgs {
  std::string container, path, local;
};
// A null local_key marks a command without a local path, and `local` is then empty.
TransferArgs transfer_args(const Invocation& inv, const char* command, const char* path_key, const char* local_key) {
  return {required_arg<std::string>(inv.args(), command, "containerId"), required_arg<std::string>(inv.args(), command, path_key),
          local_key ? required_arg<std::string>(inv.args(), command, local_key) : std::string()};
}

}  // namespace

Answer download_from_container(const CommandContext& ctx, Invocation& inv) {
  auto a = transfer_args(inv, "download_from_container", "path", nullptr);
  transfer_log()->info("Downloading from container: {} path: {}", a.container, a.path);
  auto client = co_await state::current_docker_with_context(ctx.state);
  const std::string bytes = co_await fetch_container_archive(client, a.container, a.path);
  auto first = first_entry_logged(bytes);
  nlohmann::json data = nlohmann::json::array();
  if (first) {
    // Read as unsigned so that bytes above 127 come out as 128 to 255 and not as negative numbers.
    for (unsigned char c : first->data) data.push_back(c);
  }
  // Without an entry the answer is an empty array with mode 420 (0644), still a success.
  co_return nlohmann::ordered_json{{"data", std::move(data)}, {"mode", first ? first->mode : 420U}}.dump();
}

// An archive without entries writes nothing and still answers null. The entry's mode is logged but
// not passed on to the local file.
Answer download_file_to_local(const CommandContext& ctx, Invocation& inv) {
  auto a = transfer_args(inv, "download_file_to_local", "path", "destPath");
  transfer_log()->info("Downloading file from container: {} path: {} to: {}", a.container, a.path, a.local);
  auto client = co_await state::current_docker_with_context(ctx.state);
  const std::string bytes = co_await fetch_container_archive(client, a.container, a.path);
  if (auto first = first_entry_logged(bytes)) {
    // Replaced whole, or a pipe written in place without holding a thread.
    std::optional<std::string> failure;
    // Only file system errors are turned into an IoError with the local path in its text; other
    // exceptions pass through unchanged.
    try {
      auto writing = core::async::write_output_file(fs::path(a.local), first->data);
      co_await std::move(writing);
    } catch (const fs::filesystem_error& e) {
      failure = "cannot write " + a.local + ": " + e.code().message();
    }
    if (failure) throw io_failure(std::move(*failure));
  }
  co_return "null";
}

Answer download_folder_from_container(const CommandContext& ctx, Invocation& inv) {
  auto a = transfer_args(inv, "download_folder_from_container", "path", "destPath");
  transfer_log()->info("Downloading folder from container: {} path: {} to: {}", a.container, a.path, a.local);
  auto client = co_await state::current_docker_with_context(ctx.state);
  const std::string bytes = co_await fetch_container_archive(client, a.container, a.path);
  std::error_code ec;
  // The unpacking needs an existing folder; one that is already there is no error. This runs after
  // the fetch, so a failed download does not leave a new folder behind.
  fs::create_directories(a.local, ec);
  if (ec) throw io_failure("cannot create " + a.local + ": " + ec.message());
  extract_tar_under(bytes, a.local);
  transfer_log()->info("Extracted folder to: {}", a.local);
  co_return "null";
}

Answer upload_file_to_container(const CommandContext& ctx, Invocation& inv) {
  auto a = transfer_args(inv, "upload_file_to_container", "containerPath", "localPath");
  transfer_log()->info("Uploading file to container: {} local: {} -> container: {}", a.container, a.local, a.path);
  auto client = co_await state::current_docker_with_context(ctx.state);
  const std::string content = read_local_file(a.local);
  MemoryTarWriter writer;
  // The mode is 0644 and the time 0 whatever the local file has, so an executable loses its
  // execute bits on the way.
  writer.add_file(upload_name(a.local, "file"), content, 0644, 0);
  std::string archive = writer.finish();
  transfer_log()->info("Created tar archive: {} bytes", archive.size());
  co_await put_container_archive(client, a.container, a.path, std::move(archive));
  transfer_log()->info("Uploaded file successfully");
  co_return "null";
}

Answer upload_folder_to_container(const CommandContext& ctx, Invocation& inv) {
  auto a = transfer_args(inv, "upload_folder_to_container", "containerPath", "localPath");
  transfer_log()->info("Uploading folder to container: {} local: {} -> container: {}", a.container, a.local, a.path);
  auto client = co_await state::current_docker_with_context(ctx.state);
  // The tree sits under the folder's own name, so uploading "/home/u/tree" to "/w" makes
  // "/w/tree". It is built in full before the request, and a folder that cannot be read, or a link
  // loop, fails with nothing sent.
  std::string archive = folder_tar_archive(a.local, upload_name(a.local, "folder"));
  transfer_log()->info("Created tar archive: {} bytes", archive.size());
  co_await put_container_archive(client, a.container, a.path, std::move(archive));
  transfer_log()->info("Uploaded folder successfully");
  co_return "null";
}

}  // namespace tidewharf::gui::commands::files_wrappers
