#pragma once

// Where a backup's archive goes. The path is looked at before the run, so
// that what is certain to fail at its end is refused before the container
// is paused or committed; at the end the archive, packed into a partial
// file, is moved into place: renamed over a file (the partial beside it,
// so a failure leaves the old file whole), or written into a pipe or a
// device in place (the partial in the staging folder), never renamed over
// one. Every error names the path as the request gave it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/backup/gzip_stream.hpp"
#include "core/backup/job_progress.hpp"
#include "platform/file_replacement.hpp"

namespace tidewharf::core::backup {

struct BackupOutput {
  // The path as the request gave it.
  std::string requested;
  bool replace = false;
  // Where the archive lands: the path itself or, when replacing, what a
  // link there names (the link stays).
  platform::ReplacementTarget target;
  // Where the packer writes it first.
  std::filesystem::path partial;

  // A pipe or a device, written in place.
  bool in_place() const { return target.kind == platform::ReplacementTarget::Kind::Special; }
};

// Looks at the output path (`staging` holds the partial of an archive
// written in place). Refuses what the end would refuse, whatever the run
// does before it: without `replace`, anything at the path, a link to
// nothing included (the end never writes over a name that is there), with
// InvalidParam "outputPath already exists: {}"; and with Io "cannot write
// {}: {the system's text}" a link loop, a folder, a socket, a device or
// pipe that may not be written, and for a new or replaced file a folder
// that is missing (also the one a link points into), is no folder or may
// not have a file made in it. Accepts everything else the end accepts.
// Throws CoreApiError.
BackupOutput plan_backup_output(const std::string& requested, bool replace, const std::filesystem::path& staging);

// The new partial file the packer writes (0600, never through a link);
// its failures, a full disk included, name the requested path.
std::unique_ptr<ByteSink> open_backup_partial(const BackupOutput& output);

// Moves the packed partial into place: renamed (without `replace`, never
// over a name that has appeared since), or copied into the pipe or device,
// waiting for a pipe's reader (the token ends the wait: Other "{cancelled}").
// The archive's size in bytes.
boost::asio::awaitable<std::uint64_t> publish_backup_output(const BackupOutput& output, JobToken& token,
                                                            const std::string& cancelled);

}  // namespace tidewharf::core::backup
