#include "core/wsl/setup_stream.hpp"

#include "core/wsl/setup.hpp"

namespace tidewharf::core::wsl {

WslSetupEvents run_wsl_setup_stream(const boost::asio::any_io_executor& executor, WslRuntime runtime,
                                    streaming::CancelReceiver cancel) {
  return streaming::run_stream_task(executor, run_wsl_setup(std::move(runtime)), {}, std::move(cancel));
}

}  // namespace tidewharf::core::wsl
