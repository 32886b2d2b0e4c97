/*
 * Locates the fixture's SSH server from the engine folder's name and reads its settings from files
 * there. test_sshd() fills a TestSshd from the "env" file, while passwords and keys are read from
 * the folder on each call. Host key fingerprints come from running ssh-keygen and rewriting its
 * output into the algorithm names SSH uses.
 */
#include "testing/test_sshd.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "testing/paths.hpp"

namespace tidewharf::testing {

std::optional<TestSshd> test_sshd(std::string* why) {
  // The fixture's folder is the engine's with "tws-" for "twe-".
  const char* engine_dir = std::getenv("TIDEWHARF_TEST_ENGINE_DIR");
  std::string dir = engine_dir != nullptr ? engine_dir : "";
  // The last match is taken, so a parent folder with the same prefix stays untouched:
  // "/twe-a/twe-b" becomes "/twe-a/tws-b".
  const auto at = dir.rfind("/twe-");
  if (at == std::string::npos) {
    *why = "TIDEWHARF_TEST_ENGINE_DIR is not set (run the tests through ctest)";
    return std::nullopt;
  }
  dir.replace(at, 5, "/tws-");
  const std::filesystem::path folder = dir;
  // Without the "ready" file there is no server to use, and the "skip" file's text, if present,
  // says why.
  if (!std::filesystem::exists(folder / "ready")) {
    if (std::filesystem::exists(folder / "skip")) {
      *why = read_file(folder / "skip");
      while (!why->empty() && why->back() == '\n') why->pop_back();
    } else {
      *why = "the test sshd fixture did not run";
    }
    return std::nullopt;
  }
  TestSshd sshd;
  sshd.dir = folder;
  std::istringstream env(read_file(folder / "env"));
  for (std::string line; std::getline(env, line);) {
    // Splitting at the first '=' keeps later ones in the value. Lines without '=' and unknown keys
    // are passed over.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // A port that is not a number makes stoi throw rather than leave the port at 0.
    if (key == "port") sshd.port = static_cast<std::uint16_t>(std::stoi(value));
    if (key == "user") sshd.user = value;
    if (key == "remote_socket") sshd.remote_socket = value;
  }
  return sshd;
}

std::string TestSshd::password() const { return read_file(dir / "password"); }

std::string TestSshd::private_key(const std::string& name) const { return read_file(dir / name); }

std::pair<std::string, std::string> TestSshd::host_key(const std::string& name) const {
  // `name` comes without its ".pub" ending, as in "host_rsa".
  return ssh_keygen_fingerprint(dir / (name + ".pub"));
}

std::pair<std::string, std::string> ssh_keygen_fingerprint(const std::filesystem::path& public_key) {
  const std::string command = "ssh-keygen -lf '" + public_key.string() + "'";
  // The exit status of ssh-keygen is not looked at; a run that prints nothing to its output is
  // caught by the empty fingerprint below.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("cannot run ssh-keygen");
  std::string out;
  std::array<char, 512> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe.get()) != nullptr) out += buf.data();
  // "256 SHA256:xxxx comment (ED25519)"
  std::istringstream words(out);
  std::string bits, fingerprint;
  words >> bits >> fingerprint;
  // The type is in the last parentheses, so searching from the end copes with a key comment that
  // has its own.
  const auto open = out.rfind('('), close = out.rfind(')');
  if (fingerprint.empty() || open == std::string::npos || close < open) {
    throw std::runtime_error("unexpected ssh-keygen output: " + out);
  }
  std::string type = out.substr(open + 1, close - open - 1);
  // Types not listed here keep the printed name, except ECDSA, handled next.
  std::string algorithm = type == "ED25519" ? "ssh-ed25519" : type == "RSA" ? "ssh-rsa" : type == "DSA" ? "ssh-dss"
                                                                                                        : type;
  // The curve's name ends in the key size, the first word printed: "256 ... (ECDSA)" gives
  // "ecdsa-sha2-nistp256".
  if (type.rfind("ECDSA", 0) == 0) algorithm = "ecdsa-sha2-nistp" + bits;
  return {algorithm, fingerprint};
}

}  // namespace tidewharf::testing
