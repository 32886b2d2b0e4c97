/*
 * Rethrows a captured producer exception so its type can select the conversion to the run's error
 * type. Failures outside the named types get a fixed text.
 */
#include "core/streaming/stream_event.hpp"

namespace tidewharf::core::streaming {

// The text is copied into the result, so it outlives the exception.
std::string ProducerFailure<std::string>::from(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "stream producer failed";
  }
}

error::CoreApiError ProducerFailure<error::CoreApiError>::from(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const error::CoreApiError& e) {
    return e;
  } catch (const error::DockerError& e) {
    return error::CoreApiError(e);
  } catch (const std::exception& e) {
    return error::CoreApiError::other(e.what());
  } catch (...) {
    return error::CoreApiError::other("stream producer failed");
  }
}

}  // namespace tidewharf::core::streaming
