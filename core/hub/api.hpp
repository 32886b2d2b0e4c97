#pragma once

// The three read-only Docker Hub lookups (repository search, repository
// detail, tag list), the check of the path segments they take, and the
// readers of Docker Hub's answers. Results are the records of
// ipc_types/hub_results.hpp; every failure is a HubError.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/hub/client.hpp"
#include "ipc_types/hub.hpp"
#include "ipc_types/hub_results.hpp"

namespace tidewharf::core::hub {

// Passes a non-empty segment without ".." made only of ASCII letters,
// digits, "-", "." and "_"; otherwise InvalidInput "invalid segment: <it>".
void validate_hub_path_segment(std::string_view segment);

// A 200 answer's body read as the record, either spelling of each field
// accepted; a body that is not one is ResponseInvalid with the reader's text.
ipc::HubSearchResponse map_hub_search_response(std::string_view body);
ipc::HubImageDetail map_hub_image_detail(std::string_view body);
ipc::HubTagsResponse map_hub_tags_response(std::string_view body);

// GET "/search/repositories/" with query, page (1) and page_size (25).
boost::asio::awaitable<ipc::HubSearchResponse> search_hub_repositories(const HubClient& client,
                                                                       ipc::HubSearchParams params);
// GET "/repositories/<namespace>/<name>/" once both segments pass.
boost::asio::awaitable<ipc::HubImageDetail> get_hub_repository(const HubClient& client,
                                                               ipc::HubImageDetailParams params);
// GET "/repositories/<namespace>/<name>/tags/" with page (1), page_size (25)
// and ordering "last_updated", once both segments pass.
boost::asio::awaitable<ipc::HubTagsResponse> list_hub_tags(const HubClient& client, ipc::HubTagsParams params);

}  // namespace tidewharf::core::hub
