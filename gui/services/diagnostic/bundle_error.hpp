/*
 * Gives bundle operations a single exception type that carries a machine-readable kind beside its
 * display text. Static factories build the text and pair it with the matching kind, then the
 * private constructor hands both to the base class and the field. Callers branch on kind() and
 * show or record what().
 */
#pragma once

// The one error of every diagnostics bundle operation, with its display
// texts; the command turns the text into the front-end's message and the
// collectors copy it into manifest reasons.

#include <stdexcept>
#include <string>

namespace tidewharf::gui::services::diagnostic {

class BundleError : public std::runtime_error {
 public:
  // collect_container compares against TargetNotFound to tell a vanished container from other
  // inspect failures, so kinds steer control flow as well as labelling.
  enum class Kind {
    TargetNotFound,
    StackHasNoContainers,
    HostMismatch,
    SavePathNotWritable,
    SavePathNotAbsolute,
    DestinationExists,
    PackZipFailed,
    Engine,
    Io,
    Json,
    Other,
  };

  static BundleError target_not_found(const std::string& id) {
    return {Kind::TargetNotFound, "target not found: " + id};
  }
  static BundleError stack_has_no_containers(const std::string& project) {
    return {Kind::StackHasNoContainers, "stack has no containers: " + project};
  }
  // With expected "a" and active "b" the text reads "host mismatch: expected a, active client is
  // b".
  static BundleError host_mismatch(const std::string& expected, const std::string& active) {
    return {Kind::HostMismatch, "host mismatch: expected " + expected + ", active client is " + active};
  }
  static BundleError save_path_not_writable(const std::string& text) {
    return {Kind::SavePathNotWritable, "save path not writable: " + text};
  }
  static BundleError save_path_not_absolute(const std::string& path) {
    return {Kind::SavePathNotAbsolute, "save path must be absolute: " + path};
  }
  static BundleError destination_exists(const std::string& path) {
    return {Kind::DestinationExists, "destination already exists: " + path};
  }
  static BundleError pack_zip_failed(const std::string& text) {
    return {Kind::PackZipFailed, "pack zip failed: " + text};
  }
  // The payload's own text is the display text.
  static BundleError engine(const std::string& text) { return {Kind::Engine, text}; }
  static BundleError io(const std::string& text) { return {Kind::Io, text}; }
  static BundleError json(const std::string& text) { return {Kind::Json, text}; }
  static BundleError other(const std::string& text) { return {Kind::Other, text}; }

  Kind kind() const { return kind_; }

 private:
  // Private, so new errors come from the factories. It must stay non-explicit, because the
  // factories return braced lists that convert through it.
  BundleError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind_;
};

}  // namespace tidewharf::gui::services::diagnostic
