/*
 * Keeps one shared list of sinks, from which new loggers are built and which is copied into the
 * registered ones whenever it changes. One mutex covers the list and the creation of loggers, so a
 * logger made during a change cannot end up with the old sinks.
 */
#include "platform/logging.hpp"
#include "platform/log_sinks.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace tidewharf::platform {
namespace {

std::mutex& sinks_mutex() {
  static std::mutex m;
  return m;
}

std::vector<spdlog::sink_ptr>& sinks() {
  static std::vector<spdlog::sink_ptr> s{std::make_shared<spdlog::sinks::stderr_sink_mt>()};
  return s;
}

}  // namespace

std::shared_ptr<spdlog::logger> module_logger(const std::string& name) {
  std::lock_guard lock(sinks_mutex());
  // Looked up under the lock, because spdlog refuses to register a name twice.
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, sinks().begin(), sinks().end());
  logger->set_level(spdlog::get_level());
  spdlog::register_logger(logger);
  return logger;
}

void init_logging(const std::optional<std::filesystem::path>& file, std::size_t files) {
  std::lock_guard lock(sinks_mutex());
  auto& all = sinks();
  // Keeps the first sink, standard error by default, and drops the file of an earlier call.
  all.resize(1);
  if (file) {
    std::filesystem::create_directories(file->parent_path());
    all.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        file->string(), kLogFileMaxBytes, files));
  }
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
    logger->sinks().assign(all.begin(), all.end());
  });
}

void flush_logs() {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  // A null argument flushes every open C output stream.
  std::fflush(nullptr);
}

void set_log_sinks(std::vector<spdlog::sink_ptr> chosen) {
  std::lock_guard lock(sinks_mutex());
  auto& all = sinks();
  all = std::move(chosen);
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
    logger->sinks().assign(all.begin(), all.end());
  });
}

}  // namespace tidewharf::platform
