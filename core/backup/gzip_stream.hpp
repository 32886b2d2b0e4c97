#pragma once

// The byte chain of backup archives: sinks that bytes are written into
// (a file, a gzip encoder over another sink) and a gzip source that
// decompresses one member of a file. Every failure throws CoreApiError Io.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tidewharf::core::backup {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes every byte or throws.
  virtual void write(std::string_view bytes) = 0;
  // Ends what this sink adds (a gzip trailer) and flushes it downstream.
  virtual void finish() {}
};

// A new file, created 0600: the archives hold the container's environment.
// `replace` truncates an existing file; otherwise an existing path throws
// InvalidParam "outputPath already exists: {}".
class FileSink final : public ByteSink {
 public:
  FileSink(const std::filesystem::path& path, bool replace);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  void write(std::string_view bytes) override;
  void finish() override;  // closes the file

 private:
  int fd_ = -1;
};

// Gzip at level 6 with a fixed header (no name, time 0, OS 255), so the
// same content always gives the same bytes.
class GzipEncoder final : public ByteSink {
 public:
  explicit GzipEncoder(ByteSink& out);
  ~GzipEncoder() override;
  GzipEncoder(const GzipEncoder&) = delete;
  GzipEncoder& operator=(const GzipEncoder&) = delete;
  void write(std::string_view bytes) override;
  void finish() override;  // the rest of the deflate stream and the trailer; then out.finish()

 private:
  struct State;
  std::unique_ptr<State> state_;
  ByteSink& out_;
};

// The first gzip member of a file, decompressed, read through a 32 KiB
// buffer. The trailer's CRC and length are checked: a damaged or truncated
// file throws Io. What follows the first member is ignored.
class GzipSource {
 public:
  explicit GzipSource(const std::filesystem::path& path);
  ~GzipSource();
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;
  // Up to `capacity` decompressed bytes into `out`; 0 at the end of the member.
  std::size_t read(char* out, std::size_t capacity);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tidewharf::core::backup
