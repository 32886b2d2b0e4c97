/*
 * Turns the engine's streamed reply into single progress messages and builds the registry headers.
 * The first next() sends the request; after that, body pieces pass through the splitter into
 * pending_, from which each call takes one message. An ended body or an error sets over_ and drops
 * the reader, and later calls then return none. The headers are JSON objects in URL-safe base64.
 */
#include "core/image/engine_progress.hpp"

#include <openssl/evp.h>

#include <system_error>
#include <vector>

#include "core/engine/engine_call.hpp"
#include "core/engine/engine_error.hpp"
#include "core/error/core_api_error.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::image {

using engine::EngineError;

EngineProgressEvents::EngineProgressEvents(engine::EngineClient client, engine::EngineRequest request)
    : client_(std::move(client)), request_(std::move(request)) {}

boost::asio::awaitable<std::optional<EngineProgressEvent>> EngineProgressEvents::next() {
  if (over_) co_return std::nullopt;
  try {
    if (!reader_) {
      // The request is used up here. If opening fails, over_ is set, so the moved-from request is
      // not sent again.
      auto reader = co_await client_.open_stream(std::move(*request_));
      request_.reset();
      reader_ = std::make_unique<engine::EngineBodyReader>(std::move(reader));
    }
    // A piece of the body may complete no message, one or several, so reading goes on until at
    // least one is queued.
    while (pending_.empty()) {
      auto piece = co_await reader_->next();
      if (!piece) {
        over_ = true;
        reader_.reset();
        // Bytes of an unfinished message are left over, so the body was cut short and this is an
        // error, not a normal end.
        if (splitter_.pending()) {
          throw EngineError::transport(client_.endpoint().to_string(), "the progress stream ended inside a message");
        }
        co_return std::nullopt;
      }
      for (auto& doc : splitter_.feed(*piece)) pending_.push_back(std::move(doc));
    }
    std::string doc = std::move(pending_.front());
    pending_.pop_front();
    try {
      co_return json::read_value<EngineProgressEvent>(json::parse(doc));
    } catch (const json::Error& e) {
      throw engine::reply_mismatch(client_, e);
    }
  } catch (const EngineError& e) {
    over_ = true;
    reader_.reset();
    throw error::CoreApiError(e);
  } catch (const error::CoreApiError&) {
    over_ = true;
    reader_.reset();
    throw;
  } catch (const std::system_error& e) {
    // The request's body file could not be read.
    over_ = true;
    reader_.reset();
    throw error::CoreApiError(error::IoError::from(e.code()));
  }
}

namespace {

std::string base64url_json(const nlohmann::json& value) {
  const std::string text = value.dump();
  // Base64 gives 4 characters for every 3 bytes begun, plus one for the NUL that EVP_EncodeBlock
  // appends. For "{}" that is 4 * ((2 + 2) / 3) + 1 = 5, and n is 4, for "e30=".
  std::vector<unsigned char> out(4 * ((text.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  std::string encoded(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
  // Only the two characters that differ in the URL alphabet change; the "=" padding stays.
  for (char& c : encoded) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return encoded;
}

}  // namespace

std::string registry_auth_header(const std::optional<ipc::RegistryCredentialParams>& credentials) {
  // Starts as an object because a default json value would be written as "null", not "{}".
  nlohmann::json login = nlohmann::json::object();
  if (credentials) {
    login = {{"username", credentials->username},
             {"password", ipc::registry_password(credentials->credential)},
             {"serveraddress", credentials->serveraddress}};
  }
  return base64url_json(login);
}

std::string registry_config_header() { return base64url_json(nlohmann::json::object()); }

}  // namespace tidewharf::core::image

namespace tidewharf::json {

TIDEWHARF_CORE_IMAGE_ENGINE_PROGRESS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
