// A bounded mutation driver for fuzz entry points written for libFuzzer
// (LLVMFuzzerTestOneInput). It runs every file of the corpus folders given on the
// command line, then random mutations of them (bit flips, byte changes,
// truncations, insertions, splices) until the iteration or time budget is spent.
// It exits non-zero only when an input crashes, which the sanitizers report.
//
// Usage: fuzz_NAME [-iterations=N] [-seconds=S] [-seed=N] CORPUS_DIR...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Mutate(std::vector<uint8_t>& data, const std::vector<std::vector<uint8_t>>& corpus, std::mt19937& rng) {
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (rng() % 6) {
      case 0:  // flip a bit
        if (!data.empty()) data[rng() % data.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // an interesting byte
        if (!data.empty()) {
          static const uint8_t bytes[] = {0, 1, 0x7f, 0x80, 0xff, 0xfe, 0x20, 0x40};
          data[rng() % data.size()] = bytes[rng() % sizeof bytes];
        }
        break;
      case 2:  // truncate
        if (!data.empty()) data.resize(rng() % data.size());
        break;
      case 3:  // insert random bytes
      {
        const size_t at = data.empty() ? 0 : rng() % (data.size() + 1);
        const size_t n = 1 + rng() % 8;
        for (size_t i = 0; i < n; ++i) data.insert(data.begin() + at, static_cast<uint8_t>(rng()));
        break;
      }
      case 4:  // overwrite 4 bytes with an extreme 32-bit value
        if (data.size() >= 4) {
          static const uint32_t values[] = {0, 0xffffffffu, 0x7fffffffu, 0x80000000u, 0x10000u};
          const uint32_t v = values[rng() % 5];
          std::memcpy(&data[rng() % (data.size() - 3)], &v, 4);
        }
        break;
      case 5:  // splice with another corpus entry
        if (!corpus.empty()) {
          const auto& other = corpus[rng() % corpus.size()];
          if (!other.empty()) {
            const size_t from = rng() % other.size();
            const size_t at = data.empty() ? 0 : rng() % data.size();
            data.resize(at);
            data.insert(data.end(), other.begin() + from, other.end());
          }
        }
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = 20000;
  double seconds = 20;
  unsigned seed = 12345;
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-iterations=", 12) == 0) {
      iterations = std::atol(argv[i] + 12);
    } else if (std::strncmp(argv[i], "-seconds=", 9) == 0) {
      seconds = std::atof(argv[i] + 9);
    } else if (std::strncmp(argv[i], "-seed=", 6) == 0) {
      seed = static_cast<unsigned>(std::atol(argv[i] + 6));
    } else if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
        if (entry.is_regular_file()) corpus.push_back(ReadFile(entry.path()));
      }
    } else if (std::filesystem::is_regular_file(argv[i])) {
      corpus.push_back(ReadFile(argv[i]));
    }
  }
  for (const auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
  if (corpus.empty()) corpus.emplace_back();

  std::mt19937 rng(seed);
  const auto start = std::chrono::steady_clock::now();
  long done = 0;
  for (; done < iterations; ++done) {
    if ((done & 63) == 0) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      if (elapsed.count() > seconds) break;
    }
    std::vector<uint8_t> data = corpus[rng() % corpus.size()];
    Mutate(data, corpus, rng);
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("fuzz: %ld inputs from %zu corpus entries without a finding\n", done, corpus.size());
  return 0;
}
