/*
 * Asks a cluster whether the connected user may perform one action, and flattens the decision into
 * four fields. The request's text is trimmed into resource attributes, wrapped in a
 * SelfSubjectAccessReview, and posted as a create call whose reply carries the verdict. The client
 * is obtained before the request is validated, so a failure to get one is reported ahead of a
 * blank resource or verb.
 */
#include "gui/commands/k8s/access_review.hpp"

#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/resource_calls.hpp"
#include "core/k8s/object.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/k8s/changes.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::json {
TIDEWHARF_INSTANTIATE_RECORD(gui::commands::k8s::K8sCanIResult)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands::k8s {
namespace api = core::k8s::api;
using core::error::CommandError;

namespace {

// A missing value and one of white space alone both leave the key out: " apps " is stored as
// "apps", "  " adds nothing.
void put_review_optional(nlohmann::json& out, const char* key,
                         const std::optional<std::string>& value) {
  if (!value) return;
  std::string trimmed = platform::trim_unicode_space(*value);
  if (!trimmed.empty()) out[key] = std::move(trimmed);
}

void put_review_required(nlohmann::json& out, const char* key, const std::string& value) {
  std::string trimmed = platform::trim_unicode_space(value);
  if (trimmed.empty())
    throw CommandError(CommandError::Kind::Command, std::string(key) + " is required");
  out[key] = std::move(trimmed);
}

// The last value marks the type as cluster-scoped, in step with the std::nullopt namespace given
// to create_object.
const api::ResourceType kAccessReviews{"authorization.k8s.io", "v1", "selfsubjectaccessreviews",
                                       false};

}  // namespace

nlohmann::json validate_can_i_request(CanIRequest request) {
  nlohmann::json attributes = nlohmann::json::object();
  put_review_optional(attributes, "group", request.group);
  put_review_optional(attributes, "name", request.name);
  put_review_optional(attributes, "namespace", request.ns);
  put_review_required(attributes, "resource", request.resource);
  put_review_optional(attributes, "subresource", request.subresource);
  put_review_required(attributes, "verb", request.verb);
  return attributes;
}

// The doubled braces around "resourceAttributes" matter: with a single pair nlohmann::json would
// build a two-element array instead of an object with one key.
nlohmann::json self_subject_access_review(nlohmann::json resource_attributes) {
  return {{"apiVersion", "authorization.k8s.io/v1"},
          {"kind", "SelfSubjectAccessReview"},
          {"metadata", nlohmann::json::object()},
          {"spec", {{"resourceAttributes", std::move(resource_attributes)}}}};
}

K8sCanIResult can_i_result_from_review(const nlohmann::json& review) {
  const core::k8s::Field status = core::k8s::Field(review)["status"];
  if (!status) {
    throw CommandError(CommandError::Kind::KubeClientError,
                       "SelfSubjectAccessReview response did not include a status");
  }
  // A status without a readable "allowed" is an error, so that it is not shown as a refusal by the
  // cluster. A missing "denied" does count as false, and the two texts stay optional.
  const std::optional<bool> allowed = status["allowed"].boolean();
  if (!allowed) {
    throw core::error::k8s_client_error_into_command_error(
        api::KubeError::decode("the SelfSubjectAccessReview status has no allowed flag"));
  }
  return {*allowed, status["denied"].bool_or(false), status["evaluationError"].str(),
          status["reason"].str()};
}

namespace k8s_commands {

boost::asio::awaitable<std::string> k8s_can_i(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto request = required_arg<CanIRequest>(inv.args(), inv.name(), "request");
  auto client = co_await frame_client(ctx, id);
  nlohmann::json review = self_subject_access_review(validate_can_i_request(std::move(request)));
  nlohmann::json answer = co_await run_client_request(
      api::create_object(std::move(client), kAccessReviews, std::nullopt, std::move(review)));
  co_return written_answer(can_i_result_from_review(answer));
}

}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
