#pragma once

// Tar streams of backup archives: a GNU-format writer into a ByteSink, and
// a reader over the first gzip member of a file. Failures throw
// CoreApiError Io.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/backup/gzip_stream.hpp"

struct archive;
struct archive_entry;

namespace tidewharf::core::backup {

class TarWriter {
 public:
  explicit TarWriter(ByteSink& out);
  ~TarWriter();
  TarWriter(const TarWriter&) = delete;
  TarWriter& operator=(const TarWriter&) = delete;

  // A staged file (links followed) under `name`: mode 0644, or 0444 when
  // read-only; owner 0; its modification time.
  void add_file(const std::filesystem::path& file, const std::string& name);
  // A folder entry "name/" and everything below it, recursively.
  void add_tree(const std::filesystem::path& dir, const std::string& name);
  // The two end blocks; then out.finish().
  void finish();

 private:
  void add_dir_entry(const std::filesystem::path& dir, const std::string& name);
  [[noreturn]] void fail(const std::string& what);
  struct Context;
  std::unique_ptr<Context> ctx_;
  archive* a_ = nullptr;
  ByteSink& out_;
};

// One entry as the reader met it.
struct TarEntryHead {
  std::string name;
  enum class Type { File, Directory, Other } type = Type::Other;
  bool hard_link = false;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;
  std::int64_t mtime = 0;
};

class TarReader {
 public:
  enum class Compression { Gzip, None };
  explicit TarReader(const std::filesystem::path& file, Compression compression = Compression::Gzip);
  ~TarReader();
  TarReader(const TarReader&) = delete;
  TarReader& operator=(const TarReader&) = delete;

  // The next entry's head, or false at the end of the archive.
  bool next(TarEntryHead& head);
  // The current entry's data in pieces; `on_data` sees every piece.
  void read_data(const std::function<void(std::string_view)>& on_data);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tidewharf::core::backup
