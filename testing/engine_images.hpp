#pragma once

// Images and containers of the test engine for the image-upgrade tests:
// a container's file system committed as an image, pushed to a registry,
// a container made from a reference, and a data folder whose "LOCALHOST"
// is the test engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/test_engine.hpp"

namespace tidewharf::testing {

// Pushes repo:tag from the test engine with the login (Base64 JSON, empty
// by default); the engine's own progress text, which names any failure.
inline std::string push_image(const TestEngine& engine, const std::string& repo, const std::string& tag,
                              const std::string& login = "e30=") {
  const auto pushed =
      engine_request(engine, "POST", "/images/" + repo + "/push?tag=" + tag, {}, "X-Registry-Auth: " + login + "\r\n");
  EXPECT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(pushed.body.find("\"error\""), std::string::npos) << pushed.body;
  return pushed.body;
}

// The container committed as repo:tag; the new image's id.
inline std::string commit_image(const TestEngine& engine, const std::string& container, const std::string& repo,
                                const std::string& tag = "1", const std::string& change_query = {}) {
  const auto committed = engine_request(engine, "POST",
                                        "/commit?container=" + container + "&repo=" + repo + "&tag=" + tag + change_query);
  EXPECT_EQ(committed.status, 201) << committed.body;
  return nlohmann::json::parse(committed.body).value("Id", "");
}

inline std::string create_container(const TestEngine& engine, const std::string& name, const std::string& image) {
  const auto created =
      engine_request(engine, "POST", "/containers/create?name=" + name, nlohmann::json{{"Image", image}}.dump());
  EXPECT_EQ(created.status, 201) << created.body;
  return nlohmann::json::parse(created.body).value("Id", "");
}

inline void write_local_engine_settings(const std::filesystem::path& data_dir, const std::string& socket_path) {
  std::ofstream(data_dir / "persist.json") << nlohmann::json{{"persist", {{"dockerSocketPath", socket_path}}}}.dump();
}

}  // namespace tidewharf::testing
