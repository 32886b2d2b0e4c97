#pragma once

// Stable sorts in byte order of UTF-8 texts (a shorter text with a common
// start first), as every sorted list of the Kubernetes records is.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::core::k8s {

// std::string compares by unsigned bytes through char_traits<char>::compare,
// which is memcmp: exactly the byte order wanted.
template <class T, class Key>
void stable_sort_by(std::vector<T>& rows, Key key) {
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const T& a, const T& b) { return std::string_view(key(a)) < std::string_view(key(b)); });
}

inline void sort_bytes(std::vector<std::string>& texts) { std::stable_sort(texts.begin(), texts.end()); }

// Sorted, each text once.
inline void sort_unique(std::vector<std::string>& texts) {
  sort_bytes(texts);
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace tidewharf::core::k8s
