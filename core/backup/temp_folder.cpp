/*
 * Makes temporary folders that last as long as their TempFolder object, and writes small private
 * files in one call.
 */
#include "core/backup/temp_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/backup/gzip_stream.hpp"
#include "core/error/core_api_error.hpp"

namespace tidewharf::core::backup {
namespace {

error::CoreApiError temp_folder_failure(int code) {
  return error::CoreApiError(error::IoError{std::error_code(code, std::generic_category()),
                                            "cannot create a temporary folder: " + std::generic_category().message(code)});
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so it needs a writable copy that ends in a null.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw temp_folder_failure(errno);
  path_ = buffer.data();
}

TempFolder::TempFolder(std::filesystem::path path, Exact) {
  // An existing folder makes mkdir fail, so the destructor never deletes a folder this object did
  // not create.
  if (::mkdir(path.c_str(), 0700) != 0) throw temp_folder_failure(errno);
  path_ = std::move(path);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  FileSink sink(path, true);
  sink.write(bytes);
  sink.finish();
}

}  // namespace tidewharf::core::backup
