#pragma once

// One call of the front-end as the shell hands it over: the command's name,
// its argument object, the label of the calling window and the shell's side
// of the call, through which the call is answered once and through which
// channel handles in the arguments become channels.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::commands {

// The shell's side of one call.
class InvocationShell {
 public:
  virtual ~InvocationShell() = default;
  // The answer: a JSON text for success, or the JSON error value.
  virtual void resolve(std::string json_text) = 0;
  virtual void reject(std::string json_error) = 0;
  // The channel a handle the front-end passed stands for. Throws
  // std::exception, with a text that says why, when the value is no handle.
  virtual std::shared_ptr<shell::FrontendChannel> open_channel(const nlohmann::json& handle) = 0;
};

class Invocation {
 public:
  Invocation(std::string name, nlohmann::json args, std::string window_label, std::unique_ptr<InvocationShell> shell)
      : name_(std::move(name)), args_(std::move(args)), window_(std::move(window_label)), shell_(std::move(shell)) {}
  Invocation(Invocation&&) noexcept = default;
  Invocation& operator=(Invocation&&) noexcept = default;
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;

  const std::string& name() const { return name_; }
  const nlohmann::json& args() const { return args_; }
  const std::string& window_label() const { return window_; }
  // Whether the call still waits for its answer.
  bool unanswered() const { return shell_ != nullptr; }

  // The channel passed under `key` ("channel"; "onEvent" for
  // socket_forward). Throws InvalidArgs with the shell's texts for a missing
  // key or a value that is no channel handle.
  std::shared_ptr<shell::FrontendChannel> channel(std::string_view key = "channel") const;

  // The answer is taken once: answering again throws std::logic_error.
  void resolve(std::string json_text);
  void reject(std::string json_error);

 private:
  std::unique_ptr<InvocationShell> take_shell();

  std::string name_;
  nlohmann::json args_;
  std::string window_;
  std::unique_ptr<InvocationShell> shell_;
};

}  // namespace tidewharf::gui::commands
