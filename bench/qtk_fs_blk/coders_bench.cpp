// Compress and decompress speed and ratio of the page coders on one page of text
// and one of binary data, beside zlib levels 1, 6 and 9 and LZ4 on the same pages.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "qtk/fs/blk/blkPageCompress.h"

using QTK::u32;
using QTK::u8;

namespace {

// The fixed seed gives the same page on each call, so the coders and both directions work on
// identical input and their ratios can be compared.
std::vector<u8> Corpus(bool text) {
  std::vector<u8> b;
  std::mt19937 rng(11);
  if (text) {
    static const char* words[] = {"the ", "mill ", "grinds ", "grain ", "for ", "bread ", "in ", "town ",
                                  "while ", "carts ", "roll ", "north\n"};
    while (b.size() < 32768) {
      const char* w = words[rng() % 12];
      b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    }
  } else {
    // Terrain-like data: smooth 16-bit heights with noise.
    int h = 1000;
    // Two bytes go in per step and 32768 is even, so this branch stops exactly at the page size.
    while (b.size() < 32768) {
      // The height moves by -3 to +3 per step, so neighbouring values differ little. The low byte
      // is stored first: 1000 becomes E8 03.
      h += static_cast<int>(rng() % 7) - 3;
      b.push_back(static_cast<u8>(h));
      b.push_back(static_cast<u8>(h >> 8));
    }
  }
  // The text branch adds whole words and can run a few bytes past the page; this cuts the last
  // word to fit.
  b.resize(32768);
  return b;
}

using Encode = std::function<u32(const std::vector<u8>&, std::vector<u8>&)>;
using Decode = std::function<void(const std::vector<u8>&, u32, std::vector<u8>&)>;

// Shared body of the coder benchmarks. The flag compress selects which direction is timed; the
// other arguments supply the coder pair and the kind of page.
void Run(benchmark::State& state, const Encode& encode, const Decode& decode, bool text, bool compress) {
  const std::vector<u8> page = Corpus(text);
  // The coded buffer is over twice the page, because data that does not compress can come out
  // larger than it went in.
  std::vector<u8> coded(page.size() * 2 + 1024), plain(page.size());
  // This untimed pass is needed in both modes: it fills coded for the decoder and gives the size
  // used for the ratio.
  const u32 size = encode(page, coded);
  for (auto _ : state) {
    if (compress) {
      benchmark::DoNotOptimize(encode(page, coded));
    } else {
      decode(coded, size, plain);
      benchmark::DoNotOptimize(plain.data());
    }
  }
  // Both directions count uncompressed bytes, so compress and decompress rates share one scale.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
  // Coded size over plain size, so smaller is better: 8192 bytes for a 32768-byte page gives 0.25.
  state.counters["ratio"] = static_cast<double>(size) / page.size();
}

// Adds four benchmarks per coder, one for each pairing of page kind and direction, with names such
// as LZ4/text/compress.
void Register(const std::string& name, Encode encode, Decode decode) {
  for (bool text : {true, false}) {
    for (bool compress : {true, false}) {
      const std::string full = name + (text ? "/text" : "/binary") + (compress ? "/compress" : "/decompress");
      // Capture is by value because the benchmark runs long after this call has returned, when
      // references to the parameters and loop variables would dangle.
      benchmark::RegisterBenchmark(full.c_str(), [=](benchmark::State& s) { Run(s, encode, decode, text, compress); });
    }
  }
}

// The initializer runs during static initialization, which puts the benchmarks in the registry
// before main starts running them. The bool exists only to give that code a place to run.
const bool g_registered = [] {
  for (u8 p : {0xA3, 0xC4, 0xC5}) {
    // p is promoted to int here, so the name carries the decimal value: 0xA3 appears as LZSS/163.
    Register("LZSS/" + std::to_string(p),
             [p](const std::vector<u8>& in, std::vector<u8>& out) {
               // n goes in as the capacity of the output buffer and is returned afterwards as the
               // coded size.
               u32 n = static_cast<u32>(out.size());
               QTK::LZSSEncode(in.data(), static_cast<u32>(in.size()), out.data(), n, p);
               return n;
             },
             [p](const std::vector<u8>& in, u32 size, std::vector<u8>& out) {
               u32 n = static_cast<u32>(out.size());
               QTK::LZSSDecode(in.data(), size, out.data(), n, p);
             });
  }
  for (u32 level = 1; level <= 3; ++level) {
    Register("LZIS/" + std::to_string(level),
             [level](const std::vector<u8>& in, std::vector<u8>& out) {
               u32 n = static_cast<u32>(out.size());
               QTK::LZISEncode(in.data(), static_cast<u32>(in.size()), out.data(), n, level);
               return n;
             },
             [](const std::vector<u8>& in, u32 size, std::vector<u8>& out) {
               u32 n = static_cast<u32>(out.size());
               QTK::LZISDecode(in.data(), size, out.data(), n);
             });
  }
  for (int level : {1, 6, 9}) {
    Register("zlib/" + std::to_string(level),
             [level](const std::vector<u8>& in, std::vector<u8>& out) {
               // zlib reads n as the room available and overwrites it with the number of bytes
               // produced.
               uLongf n = out.size();
               compress2(out.data(), &n, in.data(), in.size(), level);
               return static_cast<u32>(n);
             },
             [](const std::vector<u8>& in, u32 size, std::vector<u8>& out) {
               uLongf n = out.size();
               uncompress(out.data(), &n, in.data(), size);
             });
  }
  Register("LZ4",
           [](const std::vector<u8>& in, std::vector<u8>& out) {
             return static_cast<u32>(LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                                          reinterpret_cast<char*>(out.data()),
                                                          static_cast<int>(in.size()), static_cast<int>(out.size())));
           },
           [](const std::vector<u8>& in, u32 size, std::vector<u8>& out) {
             // LZ4 blocks do not record their own length, so the decoder must be given the exact
             // coded size, not the size of the buffer.
             LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                 static_cast<int>(size), static_cast<int>(out.size()));
           });
  return true;
}();

}  // namespace
