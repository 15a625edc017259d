/*
 * Measures hashing rates over byte buffers of several sizes, then integer square roots and a
 * point-in-polygon test. Bytes supplies the same pseudo-random data on each call, which lets rival
 * implementations be compared on equal input. Buffers and shapes are prepared before the timed
 * loops, and results go through DoNotOptimize so the compiler cannot drop the work. The stream
 * benchmarks report bytes per second through SetBytes, while the square roots report items.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "qtk/sys/hash/crHash.h"
#include "qtk/sys/hash/crMD5.h"
#include "qtk/sys/math/crIntersect.h"
#include "qtk/sys/math/crPoint.h"

#if defined(VOSTREL_HAVE_OPENSSL)
#include <openssl/evp.h>
#endif

namespace {

// A linear congruential generator that relies on unsigned wrap-around. The low bits of such a
// generator repeat quickly, so each byte is taken from bits 16 to 23: the first state is 2745024,
// which gives 41.
std::vector<unsigned char> Bytes(size_t n) {
  std::vector<unsigned char> v(n);
  unsigned s = 1;
  for (auto& b : v) {
    s = s * 214013u + 2531011u;
    b = static_cast<unsigned char>(s >> 16);
  }
  return v;
}

void SetBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

}  // namespace

static void BM_MD5(benchmark::State& state) {
  const auto data = Bytes(static_cast<size_t>(state.range(0)));
  QTK::MD5Hash h;
  for (auto _ : state) {
    // The hash object is reused, so Init has to start a new digest before each message.
    h.Init();
    h.Update(data.data(), data.size());
    h.Final();
    benchmark::DoNotOptimize(h.GetDigest());
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_MD5)->Arg(64)->Arg(4096)->Arg(1 << 20);

#if defined(VOSTREL_HAVE_OPENSSL)
static void BM_MD5_OpenSSL(benchmark::State& state) {
  const auto data = Bytes(static_cast<size_t>(state.range(0)));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_MD5_OpenSSL)->Arg(64)->Arg(4096)->Arg(1 << 20);
#endif

static void BM_SuperFastHash(benchmark::State& state) {
  const auto data = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(QTK::SuperFastHash(data.data(), static_cast<QTK::u32>(data.size())));
  SetBytes(state, data.size());
}
BENCHMARK(BM_SuperFastHash)->Arg(16)->Arg(4096)->Arg(1 << 20);

// The floor under every byte-stream rate above.
static void BM_Memcpy(benchmark::State& state) {
  const auto data = Bytes(static_cast<size_t>(state.range(0)));
  std::vector<unsigned char> out(data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), data.data(), data.size());
    benchmark::ClobberMemory();
  }
  SetBytes(state, data.size());
}
BENCHMARK(BM_Memcpy)->Arg(4096)->Arg(1 << 20);

static void BM_ISqrt(benchmark::State& state) {
  // Four bytes for each of the 4096 values. Copying them with memcpy fills the integers without
  // reading a byte buffer through a wrongly typed pointer.
  const auto seeds = Bytes(4096 * 4);
  std::vector<QTK::u32> values(4096);
  std::memcpy(values.data(), seeds.data(), values.size() * 4);
  size_t i = 0;
  // The mask works as a modulo because 4096 is a power of two, so index 4096 returns to 0.
  for (auto _ : state) benchmark::DoNotOptimize(QTK::ISqrt(values[i++ & 4095]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ISqrt);

// Uses the same values as BM_ISqrt. A double holds any 32-bit integer exactly, and the cast back
// drops the fraction of the root.
static void BM_StdSqrt(benchmark::State& state) {
  const auto seeds = Bytes(4096 * 4);
  std::vector<QTK::u32> values(4096);
  std::memcpy(values.data(), seeds.data(), values.size() * 4);
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(static_cast<QTK::u32>(std::sqrt(static_cast<double>(values[i++ & 4095]))));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdSqrt);

static void BM_PointInPolygon(benchmark::State& state) {
  std::vector<QTK::Point> poly;
  for (int i = 0; i < 8; ++i) {
    const double a = i * 3.14159265358979 / 4;
    // Corners of an octagon of radius 1000 around the origin, cut to integers: i = 1 gives (707,
    // 707).
    poly.emplace_back(static_cast<int>(1000 * std::cos(a)), static_cast<int>(1000 * std::sin(a)));
  }
  const QTK::Polygon p(poly);
  int x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(QTK::IsPointInPolygon(&p, QTK::Point(x, x / 2)));
    x = (x + 37) % 2000 - 1000;
  }
}
BENCHMARK(BM_PointInPolygon);
