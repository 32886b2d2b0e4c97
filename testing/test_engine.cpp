/*
 * Finds the fixture's engine through an environment variable and marker files, and talks to it
 * with hand-written HTTP over its Unix socket. test_engine() gives the socket path that the other
 * functions need. engine_request() opens a new connection for each exchange, and the container
 * helpers are built on it. It returns any HTTP status to its caller, so judging the status is left
 * to the callers.
 */
#include "testing/test_engine.hpp"

#include "testing/unix_socket.hpp"

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "testing/paths.hpp"

namespace tidewharf::testing {

// `why` must not be null: it is written on each path that returns nullopt.
std::optional<TestEngine> test_engine(std::string* why) {
  const char* dir = std::getenv("TIDEWHARF_TEST_ENGINE_DIR");
  if (dir == nullptr || *dir == '\0') {
    *why = "TIDEWHARF_TEST_ENGINE_DIR is not set (run the tests through ctest)";
    return std::nullopt;
  }
  std::filesystem::path folder = dir;
  // A "ready" file wins over a "skip" file, whose text is otherwise the reason given.
  if (std::filesystem::exists(folder / "ready")) {
    std::string socket = (folder / "docker.sock").string();
    return TestEngine{socket, "unix://" + socket};
  }
  if (std::filesystem::exists(folder / "skip")) {
    *why = read_file(folder / "skip");
    while (!why->empty() && why->back() == '\n') why->pop_back();
  } else {
    *why = "the test engine fixture did not run";
  }
  return std::nullopt;
}

EngineReply engine_request(const TestEngine& engine, const std::string& method,
                           const std::string& path, const std::string& body, const std::string& head) {
  // HTTP/1.0 without keep-alive has the server close after its reply, so the end of the stream
  // marks the end of the body.
  int fd = connect_unix(engine.socket_path);
  std::string request = method + " " + path + " HTTP/1.0\r\nHost: docker\r\n" + head;
  if (!body.empty()) {
    request += "Content-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  // A write may take only part of the request, so the loop goes on from the first unsent byte.
  for (size_t off = 0; off < request.size();) {
    ssize_t n = ::write(fd, request.data() + off, request.size() - off);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("write to engine failed");
    }
    off += static_cast<size_t>(n);
  }
  std::string reply;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  EngineReply out;
  auto sp = reply.find(' ');
  if (sp == std::string::npos) throw std::runtime_error("bad reply from engine");
  // In "HTTP/1.0 200 OK" the first space is at index 8; atoi reads from index 9 and stops at the
  // next space, giving 200.
  out.status = std::atoi(reply.c_str() + sp + 1);
  auto head_end = reply.find("\r\n\r\n");
  // The 4 skips the blank line's "\r\n\r\n"; without that separator the body stays empty.
  if (head_end != std::string::npos) out.body = reply.substr(head_end + 4);
  return out;
}

std::string start_test_container(const TestEngine& engine, const std::string& name, const std::string& cmd) {
  // A braced list of pairs that start with a string becomes a JSON object; the three strings of
  // the command become an array.
  const nlohmann::json spec{{"Image", kTestImage}, {"Cmd", {"sh", "-c", cmd}}};
  // The name goes into the query unescaped, so it must be made of characters a URL allows.
  const EngineReply created = engine_request(engine, "POST", "/containers/create?name=" + name, spec.dump());
  if (created.status != 201) throw std::runtime_error("container create failed: " + created.body);
  const std::string id = nlohmann::json::parse(created.body)["Id"];
  const EngineReply started = engine_request(engine, "POST", "/containers/" + id + "/start");
  if (started.status != 204) throw std::runtime_error("container start failed: " + started.body);
  return id;
}

void remove_test_container(const TestEngine& engine, const std::string& id) {
  // With force a running container is removed too; the reply's status is ignored.
  engine_request(engine, "DELETE", "/containers/" + id + "?force=true");
}

}  // namespace tidewharf::testing
