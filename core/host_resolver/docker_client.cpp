/*
 * Builds and reads the variant behind DockerClient, in which the position of an alternative, not
 * its type, tells the kind. The factories choose the position and the accessors test for it,
 * giving a null pointer or nothing for the wrong kind.
 */
#include "core/host_resolver/docker_client.hpp"

#include <utility>


namespace tidewharf::core::host_resolver {

DockerClient DockerClient::local(std::string name, std::optional<std::string> socket_path) {
  return {decltype(value)(std::in_place_index<0>, std::move(name), std::move(socket_path))};
}

DockerClient DockerClient::remote(std::string host_id, std::string url) {
  // Remote and Tcp share one tuple type, so only the index keeps them apart. It must match the
  // order of Kind.
  return {decltype(value)(std::in_place_index<1>, std::move(host_id), std::move(url))};
}

DockerClient DockerClient::tcp(std::string name, std::string url) {
  return {decltype(value)(std::in_place_index<2>, std::move(name), std::move(url))};
}

DockerClient DockerClient::wsl2(std::string name, std::uint16_t port) {
  return {decltype(value)(std::in_place_index<3>, std::move(name), port)};
}

const std::string& DockerClient::name() const {
  // The explicit return type makes the visitor yield a reference into this object instead of a
  // copy.
  return std::visit([](const auto& data) -> const std::string& { return std::get<0>(data); }, value);
}

const std::optional<std::string>* DockerClient::socket_path() const {
  const auto* data = std::get_if<0>(&value);
  // A null pointer means the client is not Local; a pointer to an empty optional means Local
  // without a path.
  return data ? &std::get<1>(*data) : nullptr;
}

const std::string* DockerClient::url() const {
  if (const auto* data = std::get_if<1>(&value)) return &std::get<1>(*data);
  if (const auto* data = std::get_if<2>(&value)) return &std::get<1>(*data);
  return nullptr;
}

std::optional<std::uint16_t> DockerClient::port() const {
  const auto* data = std::get_if<3>(&value);
  if (!data) return std::nullopt;
  return std::get<1>(*data);
}

DockerClient read_docker_client(std::string_view text) { return json::read_text<DockerClient>(text); }

std::string write_docker_client(const DockerClient& client) { return json::to_text(client); }

}  // namespace tidewharf::core::host_resolver

namespace tidewharf::json {

TIDEWHARF_CORE_HOST_RESOLVER_DOCKER_CLIENT_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json
