// The name of a Job a cron job's trigger creates.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/k8s/workload.hpp"

namespace tidewharf::core::k8s {
namespace {

constexpr std::size_t kManualJobNameMax = 63;
constexpr std::size_t kManualJobHashDigits = 8;

// b must lie between 1 and 63, since a shift by 64 is undefined; round passes 13 to 32.
std::uint64_t siphash_rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipHashState {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = siphash_rotl(v1, 13);
    v1 ^= v0;
    v0 = siphash_rotl(v0, 32);
    v2 += v3;
    v3 = siphash_rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = siphash_rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = siphash_rotl(v1, 17);
    v1 ^= v2;
    v2 = siphash_rotl(v2, 32);
  }
  // A single round per word is the 1 in SipHash-1-3.
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Reads up to eight bytes, lowest first, so "ab" gives 0x6261. The unsigned cast keeps bytes from
// 0x80 up from sign-extending over the others.
std::uint64_t siphash_word(std::string_view bytes, std::size_t at, std::size_t count) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < count; ++i)
    m |= std::uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return m;
}

std::string manual_job_base_name(std::string_view name) {
  std::string out;
  bool separator = false;
  for (const char c : name) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (!digit && !lower && !upper) {
      separator = true;
      continue;
    }
    // The dash is written only before a following letter or digit, so runs shrink to one and the
    // ends get none: "_My__DB_" becomes "my-db".
    if (separator && !out.empty()) out += '-';
    separator = false;
    out += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out.empty() ? "cronjob" : out;
}

// A cut can end just after a dash, which would double up with the one joined on next.
std::string manual_job_trimmed(std::string text) {
  while (!text.empty() && text.back() == '-') text.pop_back();
  return text;
}

}  // namespace

std::uint64_t siphash13_zero_key(std::string_view bytes) {
  SipHashState s;
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) s.absorb(siphash_word(bytes, at, 8));
  std::uint64_t last = siphash_word(bytes, whole, bytes.size() - whole);
  // At most seven bytes remain, so the top byte is free for the length. For 12 bytes, four remain
  // and the top byte is 12.
  last |= std::uint64_t(bytes.size() & 0xff) << 56;
  s.absorb(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// With seconds 1700000000 the marker has 17 characters, so a base of up to 45 fits whole. A longer
// one is cut to 63 - 2 - 8 - 17 = 36 and the result is at most 63.
std::string manual_job_name(std::string_view cron_job_name, std::int64_t seconds) {
  const std::string base = manual_job_base_name(cron_job_name);
  const std::string marker = "manual-" + std::to_string(seconds);
  std::string candidate = base + "-" + marker;
  if (candidate.size() <= kManualJobNameMax) return candidate;

  std::string hashed = base;
  // The hash covers the whole base, so names alike in the part that is kept can still differ. The
  // base holds only ASCII, so this byte cannot occur in it.
  hashed += static_cast<char>(0xff);
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(siphash13_zero_key(hashed)));
  const std::string hash(digits, kManualJobHashDigits);
  // Compared before subtracting, because an unsigned difference below zero would wrap to a huge
  // length.
  const std::size_t room = kManualJobHashDigits + marker.size() + 2 > kManualJobNameMax
                               ? 0
                               : kManualJobNameMax - 2 - kManualJobHashDigits - marker.size();
  const std::string prefix = manual_job_trimmed(base.substr(0, room));
  return prefix.empty() ? hash + "-" + marker : prefix + "-" + hash + "-" + marker;
}

}  // namespace tidewharf::core::k8s
