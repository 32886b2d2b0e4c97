#include "core/engine/exec_attach.hpp"

#include "core/engine/engine_error.hpp"
#include "core/engine/raw_stream.hpp"
#include "core/engine/url.hpp"

namespace tidewharf::core::engine {

namespace asio = boost::asio;

asio::awaitable<std::string> create_exec(EngineClient& client, const std::string& container,
                                         const ExecCreateBody& body) {
  EngineRequest request{.method = "POST",
                        .target = Target("/containers").segment(container).literal("/exec").str(),
                        .body = json::to_text(body)};
  nlohmann::json created = co_await client.call_json(std::move(request));
  const auto id = created.is_object() ? created.find("Id") : created.end();
  if (!created.is_object() || id == created.end() || !id->is_string()) {
    throw EngineError::transport(client.endpoint().to_string(), "the engine's exec answer has no Id");
  }
  co_return id->get<std::string>();
}

asio::awaitable<EngineRawStream> start_exec_attached(EngineClient& client, const std::string& id) {
  EngineRequest request{.method = "POST",
                        .target = Target("/exec").segment(id).literal("/start").str(),
                        .body = json::to_text(ExecStartBody{}),
                        .headers = {{"Connection", "Upgrade"}, {"Upgrade", "tcp"}}};
  EngineRawStream stream = co_await client.open_raw(std::move(request));
  co_return stream;
}

asio::awaitable<void> resize_exec(EngineClient& client, const std::string& id, std::uint16_t cols,
                                  std::uint16_t rows) {
  EngineRequest request{.method = "POST",
                        .target = Target("/exec")
                                      .segment(id)
                                      .literal("/resize")
                                      .query("h", std::to_string(rows))
                                      .query("w", std::to_string(cols))
                                      .str()};
  co_await client.call_json(std::move(request));
}

asio::awaitable<std::optional<std::int64_t>> exec_exit_code(EngineClient& client, const std::string& id) {
  nlohmann::json inspected = co_await client.get_json(Target("/exec").segment(id).literal("/json").str());
  if (!inspected.is_object()) co_return std::nullopt;
  const auto code = inspected.find("ExitCode");
  if (code == inspected.end() || !code->is_number_integer()) co_return std::nullopt;
  co_return code->get<std::int64_t>();
}

}  // namespace tidewharf::core::engine
