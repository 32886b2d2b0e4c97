/*
 * Works out a raw file address from the text of a repository address alone, without any request.
 * It splits off scheme and host, then tries three forms in turn: an address that is already raw, a
 * file page on the web host, and a plain owner and repository page joined with the stackfile. The
 * first match returns, and an address that fits none throws.
 */
#include "core/apps/raw_stackfile_url.hpp"

#include <stdexcept>
#include <vector>

#include "core/apps/ascii_text.hpp"


namespace tidewharf::core::apps {

namespace {

std::string_view strip(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

std::string_view strip_leading(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  return text;
}

}  // namespace

std::string resolve_raw_stackfile_url(std::string_view repository_url, std::string_view stackfile,
                                      const CatalogHosts& hosts) {
  const std::string_view trimmed = trim_ascii(repository_url);
  std::string_view rest;
  // The scheme is matched in lower case only. An http address is accepted, but the addresses built
  // below use https; one that is already raw is returned with its own scheme.
  if (trimmed.starts_with("https://")) {
    rest = trimmed.substr(8);
  } else if (trimmed.starts_with("http://")) {
    rest = trimmed.substr(7);
  } else {
    throw std::invalid_argument("unsupported url: " + std::string(trimmed));
  }
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const auto slash = rest.find('/');
  // Without a slash the position is npos, so the host is all of the rest and the path is empty.
  const std::string_view host = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

  // Tested on the address before its trailing slashes were cut, so one ending in ".yml/" does not
  // count as YAML.
  const bool yaml = trimmed.ends_with(".yml") || trimmed.ends_with(".yaml");
  const bool gitlab = host.starts_with(hosts.gitlab_label + ".");
  if (yaml && (host == hosts.github_raw_host || gitlab || path.find("/raw/") != std::string_view::npos)) {
    return std::string(trimmed);
  }
  if (host == hosts.github_web_host) {
    if (const auto blob = path.find("/blob/"); blob != std::string_view::npos) {
      const std::string_view repo = strip(path.substr(0, blob), '/');
      // The 6 is the length of "/blob/". The path "/o/r/blob/main/c.yml" gives the repository
      // "o/r" and the file "main/c.yml", which are joined as "o/r/main/c.yml" on the raw host.
      const std::string_view file = strip_leading(path.substr(blob + 6), '/');
      if (!repo.empty() && !file.empty()) {
        return "https://" + hosts.github_raw_host + "/" + std::string(repo) + "/" + std::string(file);
      }
    }
    std::vector<std::string_view> segments;
    for (std::string_view p = strip_leading(path, '/'); !p.empty();) {
      const auto end = p.find('/');
      // Empty segments are kept and counted, so "/o//r" has three and is not taken for a
      // repository page.
      segments.push_back(p.substr(0, end));
      p = end == std::string_view::npos ? std::string_view() : p.substr(end + 1);
    }
    if (segments.size() == 2) {
      std::string_view repo = segments[1];
      while (repo.ends_with(".git")) repo.remove_suffix(4);
      const std::string_view file = strip_leading(stackfile, '/');
      if (!segments[0].empty() && !repo.empty() && !file.empty()) {
        // HEAD stands in for a branch name, as this form of address carries none. "/o/r.git" with
        // the stackfile "/c.yml" gives "o/r/HEAD/c.yml".
        return "https://" + hosts.github_raw_host + "/" + std::string(segments[0]) + "/" + std::string(repo) +
               "/HEAD/" + std::string(file);
      }
    }
  }
  throw std::invalid_argument("cannot resolve raw stackfile for: " + std::string(trimmed));
}

}  // namespace tidewharf::core::apps
