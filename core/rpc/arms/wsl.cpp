// The arms of the methods of the program's own WSL2 engine.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

constexpr Row kWslRows[] = {
    row<M::wsl_status, no, bound, Family<Wr, Wr::Status>>(),
    row<M::wsl_start, no, bound, Family<Wr, Wr::Start>>(),
    row<M::wsl_stop, no, bound, Family<Wr, Wr::Stop>>(),
    row<M::wsl_read_daemon_config, no, bound, Family<Wr, Wr::ReadDaemonConfig>>(),
    row<M::wsl_apply_daemon_config, yes, bound, Family<Wr, Wr::ApplyDaemonConfig>>(),
    row<M::wsl_resources, no, bound, Family<Wr, Wr::Resources>>(),
    row<M::wsl_unregister, yes, bound, Family<Wr, Wr::Unregister>>(),
};

}  // namespace

const std::span<const Row> wsl_rows{kWslRows};

}  // namespace tidewharf::core::rpc::arms
