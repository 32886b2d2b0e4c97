#pragma once

// The objects a plug-in command hands the front-end by number (an open
// store, a file, an HTTP request or its body): the front-end names them in
// later calls and closes them with "plugin:resources|close".

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/error/command_error.hpp"

namespace tidewharf::gui::plugins {

class Resource {
 public:
  virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

class ResourceTable {
 public:
  ResourceId add(std::shared_ptr<Resource> resource);

  // The resource of that number as a T; throws CommandError Other
  // "resource id <rid> is invalid" when there is none or it is another kind.
  template <class T>
  std::shared_ptr<T> get(ResourceId rid) const {
    auto typed = try_get<T>(rid);
    if (!typed) throw invalid(rid);
    return typed;
  }

  // The same without the refusal: null.
  template <class T>
  std::shared_ptr<T> try_get(ResourceId rid) const {
    return std::dynamic_pointer_cast<T>(find(rid));
  }

  // Takes the resource out; the same refusal when there is none.
  void close(ResourceId rid);

 private:
  std::shared_ptr<Resource> find(ResourceId rid) const;
  static core::error::CommandError invalid(ResourceId rid);

  mutable std::mutex mutex_;
  ResourceId next_ = 1;
  std::map<ResourceId, std::shared_ptr<Resource>> table_;
};

}  // namespace tidewharf::gui::plugins
