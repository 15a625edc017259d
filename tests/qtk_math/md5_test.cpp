/*
 * Checks the MD5 hash against published digests, against itself with the input cut into pieces,
 * and against the md5sum program. A hash object takes data through Update, in one or more calls,
 * and has to be closed with Final before its digest is read. The file comparison needs a writable
 * temporary folder and md5sum on the path.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qtk/sys/hash/crMD5.h"
#include "qtk/sys/math/crRandom.h"

using namespace QTK;

namespace {

// The hex text is copied into a string on return, because h and its buffer end with this function.
std::string Digest(const std::string& text) {
  MD5Hash h;
  h.Update(text.data(), text.size());
  h.Final();
  return h.GetHexDigest();
}

// A folder of its own under the temporary folder, removed at the end.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qtk_md5_XXXXXX").string();
    // mkdtemp overwrites the trailing X characters in place, so it needs a writable buffer. If it
    // fails, path stays empty, which the test checks before writing.
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal, which matters inside a
    // destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

TEST(MD5, Rfc1321TestSuite) {
  struct Case {
    const char* text;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    auto h = CreateMD5Hash();
    h->Update(c.text, std::strlen(c.text));
    h->Final();
    EXPECT_STREQ(h->GetHexDigest(), c.hex) << c.text;
    EXPECT_EQ(h->GetDigestSize(), 16u);
    // The raw digest is the text's bytes.
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites. The last
    // terminator lands in hex[32], hence 33 bytes.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", h->GetDigest()[i]);
    EXPECT_STREQ(hex, c.hex);
  }
}

TEST(MD5, PaddingEdgesAndRestart) {
  // 55 bytes fit one padding block; 56 need a second; 64 a whole one.
  EXPECT_EQ(Digest(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  EXPECT_EQ(Digest(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(Digest(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
  MD5Hash h;
  EXPECT_STREQ(h.GetHexDigest(), "");  // nothing before the first Final
  h.Update("garbage", 7);
  h.Init();
  // Init has to discard the bytes fed in before it, or the digest of "abc" would not come out.
  h.Update("abc", 3);
  h.Final();
  EXPECT_STREQ(h.GetHexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5, PiecesOfAnySizeGiveTheSameDigest) {
  std::vector<u8> data(5000);
  CrtRandState rng;
  for (u8& b : data) b = static_cast<u8>(rng.Next());
  MD5Hash whole;
  whole.Update(data.data(), data.size());
  whole.Final();
  for (u32 seed = 1; seed <= 20; ++seed) {
    CrtRandState cut;
    cut.state = seed;
    MD5Hash pieces;
    size_t at = 0;
    while (at < data.size()) {
      // Pieces run from 0 to 129 bytes, so there are empty updates, partial blocks and pieces
      // longer than two 64-byte blocks.
      size_t n = static_cast<size_t>(cut.Next() % 130);
      if (n > data.size() - at) n = data.size() - at;
      pieces.Update(data.data() + at, n);
      at += n;
    }
    pieces.Final();
    EXPECT_STREQ(pieces.GetHexDigest(), whole.GetHexDigest()) << seed;
  }
}

TEST(MD5, MatchesMd5sumOnFiles) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  RandomGenMercenneTwister rng;
  rng.Seed(2024);
  // The sizes sit on both sides of the padding and block limits, for one block and, with 119 and
  // 120, for two.
  for (size_t size : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 4096, 100001}) {
    std::vector<char> data(size);
    for (char& c : data) c = static_cast<char>(rng.Next());
    const std::string file = dir.path + "/f" + std::to_string(size) + ".bin";
    {
      // The inner scope closes the stream, so the bytes are on disk before md5sum opens the file.
      std::ofstream out(file, std::ios::binary);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    MD5Hash h;
    h.Update(data.data(), data.size());
    h.Final();
    const std::string command = "md5sum '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    // The pipe is closed before the assertion, which would otherwise leave the function with it
    // open.
    pclose(pipe);
    ASSERT_TRUE(read) << "md5sum gave no output";
    EXPECT_EQ(std::string(line, 32), h.GetHexDigest()) << size;
  }
}
