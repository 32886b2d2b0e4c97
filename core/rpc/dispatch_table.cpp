// The dispatcher's method table: the rows of every family joined into one
// arm per method.

#include <array>
#include <cstddef>
#include <initializer_list>

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc {
namespace {

struct Table {
  std::array<DispatchArm, rpc_method_count> arms{};
  std::size_t rows = 0;
};

const Table& table() {
  static const Table t = [] {
    Table out;
#define TIDEWHARF_FAMILY_ROWS(family) arms::family##_rows,
    for (std::span<const arms::Row> family : {TIDEWHARF_DISPATCH_FAMILIES(TIDEWHARF_FAMILY_ROWS)}) {
#undef TIDEWHARF_FAMILY_ROWS
      for (const arms::Row& r : family) {
        out.arms[static_cast<std::size_t>(r.method)] = r.run;
        ++out.rows;
      }
    }
    return out;
  }();
  return t;
}

}  // namespace

DispatchArm dispatch_arm(RpcMethod method) { return table().arms[static_cast<std::size_t>(method)]; }

std::size_t dispatch_row_count() { return table().rows; }

}  // namespace tidewharf::core::rpc
