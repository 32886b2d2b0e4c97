#pragma once

// The edit of a config map's or secret's data under the version the user
// last saw: read, compare the version byte for byte (Conflict before any
// write), change the object as read, and replace it whole with the version
// read, so the server refuses it too when someone wrote in between.

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/k8s/api/request_path.hpp"
#include "gui/state/sections.hpp"

namespace tidewharf::gui::commands::k8s {

inline constexpr const char* kStaleVersionMessage =
    "Resource has been modified by another user. Please refresh and try again.";

// The version of the object the server answered the replace with (empty
// when it has none). The read and the replace fail as KubeClientError.
boost::asio::awaitable<std::string> replace_if_unchanged(state::KubeClient client,
                                                         core::k8s::api::ResourceType type,
                                                         std::string ns, std::string name,
                                                         std::string expected_version,
                                                         std::function<void(nlohmann::json&)> edit);

}  // namespace tidewharf::gui::commands::k8s
