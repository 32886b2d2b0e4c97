#pragma once

// The commands on any resource type the cluster serves, built in or
// defined by a custom resource definition: its types, the objects of one
// type, a delete, and an object as YAML (export, dry run, apply). Each
// runs a fresh discovery of the cluster.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

// {clusterId}: every type that can be read and listed, one row per type
boost::asio::awaitable<std::string> k8s_list_api_resources(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace?, resourceType, apiVersion}: name and namespace of each object
boost::asio::awaitable<std::string> k8s_list_resources_by_type(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace?, resourceType, apiVersion, name}: null
boost::asio::awaitable<std::string> k8s_delete_resource(const CommandContext& ctx, Invocation& inv);

// {clusterId, resourceType, apiVersion, namespace?, name}: the object as YAML
boost::asio::awaitable<std::string> k8s_get_resource_yaml(const CommandContext& ctx, Invocation& inv);
// {clusterId, yamlContent}: the object now and as the cluster would store it
boost::asio::awaitable<std::string> k8s_dry_run_yaml(const CommandContext& ctx, Invocation& inv);
// {clusterId, yamlContent, force?}: how the apply ended
boost::asio::awaitable<std::string> k8s_apply_resource_yaml(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
