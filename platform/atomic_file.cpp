#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

namespace tidewharf::platform {
namespace detail {
void (*before_rename_hook)(const std::filesystem::path&) = nullptr;
}  // namespace detail

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(errno, std::generic_category()));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write temporary file", path);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void sync_parent(const std::filesystem::path& target) {
  auto parent = target.parent_path();
  if (parent.empty()) parent = ".";
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

template <typename Json>
void write_json(const std::filesystem::path& target, const Json& value, FileMode mode) {
  std::string text = value.dump(2);
  text.push_back('\n');
  write_file_atomic(target, text, mode);
}

}  // namespace

void write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                       FileMode mode) {
  std::string pattern =
      (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  Fd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) fail("cannot create temporary file", pattern);
  std::filesystem::path temporary = pattern;
  try {
    if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) fail("cannot set file mode", temporary);
    write_all(fd.get(), bytes, temporary);
    if (::fsync(fd.get()) != 0) fail("cannot flush temporary file", temporary);
    if (::close(fd.release()) != 0) fail("cannot close temporary file", temporary);
    if (detail::before_rename_hook != nullptr) detail::before_rename_hook(temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fail("cannot replace file", target);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  sync_parent(target);
}

void write_json_atomic(const std::filesystem::path& target, const nlohmann::json& value,
                       FileMode mode) {
  write_json(target, value, mode);
}

void write_json_atomic(const std::filesystem::path& target, const nlohmann::ordered_json& value,
                       FileMode mode) {
  write_json(target, value, mode);
}

}  // namespace tidewharf::platform
