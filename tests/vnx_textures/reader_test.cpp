// The DDS level reader on the recording device, with the background and the
// synchronous file reader (and a scripted one where the order of completions
// matters).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "textures_support.h"
#include "vnx/device/tex/txDDSReader.h"

using namespace TexTest;

namespace {

// Streams DDS mip levels from files into device textures and checks which reads are made, what
// arrives and what is left behind. Each parameterised test runs with the background and the
// synchronous reader, wrapped so that requests land in the log. BeginRead queues the header or,
// when that is cached, the levels at once; Poll then moves the request on, from header to levels
// to the finished copy. Poll gives 1 while running, 2 when done, -1 on failure and 0 for an id it
// does not know. The last test scripts the completions itself.
class DdsReader : public MemFiles, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MemFiles::SetUp();
    QTK::IAsyncReader* inner = GetParam() ? QTK::CQtkAsyncReader::Create() : QTK::CreateSyncReader();
    // The wrapper writes to the fixture's log through this address. The log is a member, so it
    // outlives the reader, which TearDown deletes.
    reader = new VNX::CAsyncDDSReader(new LoggingReader(inner, &log));
  }
  void TearDown() override {
    // The reader goes first, while the file system its requests may still be reading from exists.
    delete reader;
    MemFiles::TearDown();
  }
  // Polls until the request is no longer running.
  int32_t Wait(int32_t id) {
    // Gives up after 5000 polls with a pause of 1 ms between them. The result is then still 1,
    // which fails a caller expecting 2 or -1 instead of hanging the run.
    for (int i = 0; i < 5000; ++i) {
      const int32_t r = reader->Poll(id);
      if (r != 1) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
  }
  std::vector<ReadLog> LevelReads() const {
    std::vector<ReadLog> levels;
    // Only the header is read from offset 0; level data starts behind it, at byte 128 or later.
    for (const ReadLog& r : log)
      if (r.offset != 0) levels.push_back(r);
    return levels;
  }
  RecordingDevice gpu;
  std::vector<ReadLog> log;
  VNX::CAsyncDDSReader* reader = nullptr;
};

}  // namespace

TEST_P(DdsReader, LargerFileLevelsAreSkippedByOffset) {
  // The file has levels from 1024 down to 1, while the destination starts at 256, so the first two
  // file levels are not wanted.
  const Image image = PatternImage(kPixDXT1, 1024, 1024, 11);
  WriteFile("textures/big.dds", DdsFile(image));
  Gfx::Texture* destination = gpu.Destination(256, 256, kPixDXT1);
  const int32_t id = reader->BeginRead("textures/big.dds", destination);
  ASSERT_EQ(id, 0);
  ASSERT_EQ(log.size(), 1u);  // the header first
  EXPECT_EQ(log[0].offset, 0u);
  EXPECT_EQ(log[0].size, 128u);
  EXPECT_EQ(Wait(id), 2);
  const std::vector<ReadLog> levels = LevelReads();
  // DXT1 takes 8 bytes per 4 x 4 block, so 256 x 256 is 64 * 64 * 8 = 32768. The 4, 2 and 1 pixel
  // levels still fill one whole block each, hence the three eights at the end.
  const uint32_t sizes[] = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
  ASSERT_EQ(levels.size(), 9u);
  // The header plus the skipped 1024 and 512 levels: the first read starts at 655488.
  uint32_t offset = 128 + 524288 + 131072;
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(levels[i].offset, offset) << i;
    EXPECT_EQ(levels[i].size, sizes[i]) << i;
    offset += sizes[i];
    EXPECT_TRUE(destination->LevelBytes(0, uint32_t(i)) == image.Level(0, uint32_t(i) + 2)) << i;
  }
  EXPECT_FALSE(reader->IsStagingInUse(0));
  // A final result is handed out once. After that the id is unknown, just like one that was never
  // issued.
  EXPECT_EQ(reader->Poll(id), 0);  // finished: forgotten
  EXPECT_EQ(reader->Poll(77), 0);  // never issued
  destination->Release();
}

TEST_P(DdsReader, CachedHeadersServeEveryCaseAndSmallerFilesFillTheTop) {
  const Image image = PatternImage(kPixA8R8G8B8, 64, 64, 7);
  WriteFile("textures/a.DDS", DdsFile(image));
  Gfx::Texture* destination = gpu.Destination(128, 128, kPixA8R8G8B8);
  EXPECT_EQ(Wait(reader->BeginRead("textures/a.DDS", destination)), 2);
  // Drops the reads of the first request, so the first entry below belongs to the second one.
  log.clear();
  const int32_t second = reader->BeginRead("Textures/A.dds", destination);
  ASSERT_EQ(second, 1);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log[0].offset, 0u);  // no header read: the cache served it
  EXPECT_EQ(log[0].size, 64u * 64 * 4);
  EXPECT_EQ(Wait(second), 2);
  // A 64 x 64 file in a 128 x 128 destination fills levels 0 to 6 from the top.
  EXPECT_EQ(log.size(), 7u);
  for (uint32_t level = 0; level < 7; ++level) {
    const std::vector<uint8_t>& got = destination->LevelBytes(0, level);
    const std::vector<uint8_t>& want = image.Level(0, level);
    // The destination's level is larger than the file's, 65536 bytes against 16384 at the top, so
    // only its leading bytes are compared.
    ASSERT_GE(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << level;
  }
  destination->Release();
}

TEST_P(DdsReader, HeaderSizesAndMipFlags) {
  Gfx::Texture* dxt5 = gpu.Destination(256, 256, kPixDXT5);
  // DXT5 without pitch flag or size: width x height for the top level.
  std::vector<uint8_t> file = DdsFile(PatternImage(kPixDXT5, 256, 256, 9));
  // Byte 8 of the file holds the header flags and byte 20 the pitch or linear size. Leaving the
  // size flag out and zeroing the field forces the reader to work the size out itself.
  Patch32(file, 8, kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat | kDdsdMipMapCount);
  Patch32(file, 20, 0);
  WriteFile("textures/nosize.dds", file);
  EXPECT_EQ(Wait(reader->BeginRead("textures/nosize.dds", dxt5)), 2);
  ASSERT_FALSE(LevelReads().empty());
  // DXT5 takes 16 bytes per 4 x 4 block, one byte per pixel, so 256 * 256 = 65536.
  EXPECT_EQ(LevelReads()[0].size, 65536u);
  EXPECT_EQ(LevelReads().size(), 9u);

  // Without the mip-count flag exactly one level is read.
  log.clear();
  file = DdsFile(PatternImage(kPixDXT5, 256, 256, 9));
  // The count field still says 9; only its flag is gone, so the flag decides and not the field.
  Patch32(file, 8, kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat | kDdsdLinearSize);
  WriteFile("textures/onelevel.dds", file);
  EXPECT_EQ(Wait(reader->BeginRead("textures/onelevel.dds", dxt5)), 2);
  EXPECT_EQ(LevelReads().size(), 1u);
  dxt5->Release();

  // 300 wide without a size: the header is read, then the request fails.
  Gfx::Texture* odd = gpu.Destination(300, 300, kPixDXT5);
  file = DdsFile(PatternImage(kPixDXT5, 300, 300, 1));
  Patch32(file, 8, kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat);
  Patch32(file, 20, 0);
  WriteFile("textures/odd.dds", file);
  log.clear();
  // The failure comes from Poll here, because the size can only be judged once the header has
  // arrived.
  EXPECT_EQ(Wait(reader->BeginRead("textures/odd.dds", odd)), -1);
  EXPECT_TRUE(LevelReads().empty());
  // Now the header is cached: BeginRead itself fails.
  EXPECT_EQ(reader->BeginRead("textures/odd.dds", odd), -1);
  odd->Release();
  EXPECT_EQ(reader->GetRequestCount(), 0u);
}

TEST_P(DdsReader, MismatchesFail) {
  WriteFile("textures/wide.dds", DdsFile(PatternImage(kPixDXT1, 512, 256, 1)));
  WriteFile("textures/dxt1.dds", DdsFile(PatternImage(kPixDXT1, 256, 256, 9)));
  Gfx::Texture* dxt1 = gpu.Destination(256, 256, kPixDXT1);
  Gfx::Texture* dxt5 = gpu.Destination(256, 256, kPixDXT5);
  Gfx::Texture* flat = gpu.Destination(256, 128, kPixDXT1);
  struct Case {
    const char* name;
    const char* file;
    Gfx::Texture* destination;
  };
  for (int pass = 0; pass < 2; ++pass)  // first with the header read, then from the cache
    for (const Case& c : {Case{"512 x 256 file", "textures/wide.dds", dxt1},
                          Case{"DXT1 into DXT5", "textures/dxt1.dds", dxt5},
                          Case{"destination not square", "textures/dxt1.dds", flat},
                          Case{"missing file", "textures/none.dds", dxt1}}) {
      const int32_t id = reader->BeginRead(c.file, c.destination);
      // A mismatch may show at once in BeginRead or only after polling, depending on whether the
      // header is cached. Both count as the same failure.
      EXPECT_EQ(id == -1 ? -1 : Wait(id), -1) << c.name << " pass " << pass;
    }
  EXPECT_EQ(reader->BeginRead("textures/dxt1.dds", nullptr), -1);
  EXPECT_EQ(reader->GetRequestCount(), 0u);
  // A failed request must give back its staging texture, or the pool would grow with each bad
  // file.
  for (size_t i = 0; i < reader->GetStagingCount(); ++i) EXPECT_FALSE(reader->IsStagingInUse(i));
  dxt1->Release();
  dxt5->Release();
  flat->Release();
}

TEST_P(DdsReader, StagingTexturesArePooledBySizeAndFormat) {
  WriteFile("textures/a.dds", DdsFile(PatternImage(kPixDXT1, 64, 64, 7)));
  Gfx::Texture* d1 = gpu.Destination(64, 64, kPixDXT1);
  Gfx::Texture* d2 = gpu.Destination(64, 64, kPixDXT1);
  // Finishing one request first matters: with the header cached, the next BeginRead calls take
  // their staging textures at once, without a Poll.
  EXPECT_EQ(Wait(reader->BeginRead("textures/a.dds", d1)), 2);  // header now cached
  EXPECT_EQ(reader->GetStagingCount(), 1u);
  const int32_t a = reader->BeginRead("textures/a.dds", d1);
  // The first request still holds staging texture 0, so a second one of equal size and format has
  // to be made.
  const int32_t b = reader->BeginRead("textures/a.dds", d2);
  EXPECT_EQ(reader->GetStagingCount(), 2u);
  EXPECT_TRUE(reader->IsStagingInUse(0));
  EXPECT_TRUE(reader->IsStagingInUse(1));
  EXPECT_EQ(Wait(a), 2);
  EXPECT_EQ(Wait(b), 2);
  EXPECT_TRUE(d2->LevelBytes(0, 0) == d1->LevelBytes(0, 0));
  const int32_t c = reader->BeginRead("textures/a.dds", d2);
  EXPECT_EQ(reader->GetStagingCount(), 2u);
  // Both are free again, and the first free one is reused; the pool stays at two.
  EXPECT_TRUE(reader->IsStagingInUse(0));
  EXPECT_FALSE(reader->IsStagingInUse(1));
  EXPECT_EQ(Wait(c), 2);
  d1->Release();
  d2->Release();
}

TEST_P(DdsReader, OversizedLevelFailsBeforeAnyRead) {
  // The header claims a top level four times its true size; the staging level
  // would overflow.
  for (uint32_t claimed : {4u * 524288u, 524288u + 1u}) {
    std::vector<uint8_t> file = DdsFile(PatternImage(kPixDXT1, 1024, 1024, 11));
    Patch32(file, 20, claimed);
    file.resize(file.size() + 4 * 524288);  // the bytes are there to read
    WriteFile("textures/liar.dds", file);
    Gfx::Texture* destination = gpu.Destination(1024, 1024, kPixDXT1);
    // A new reader has no cached headers, so this covers the path on which the size is found out
    // only after the header read.
    VNX::CAsyncDDSReader fresh(GetParam());
    const int32_t id = fresh.BeginRead("textures/liar.dds", destination);
    // Wait polls the fixture's reader and cannot serve this one, so the same loop is written out
    // here.
    EXPECT_EQ(id == -1 ? -1 : [&] {
      for (int i = 0; i < 5000; ++i) {
        const int32_t r = fresh.Poll(id);
        if (r != 1) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return 1;
    }(), -1) << claimed;
    EXPECT_EQ(fresh.GetRequestCount(), 0u);
    for (size_t i = 0; i < fresh.GetStagingCount(); ++i) EXPECT_FALSE(fresh.IsStagingInUse(i));
    // With the header cached, nothing is queued at all.
    log.clear();
    // The header goes straight into the cache, so BeginRead can refuse the file without touching
    // it, which the empty log confirms.
    reader->GetHeaders().AddHeader("textures/liar.dds", file.data());
    EXPECT_EQ(reader->BeginRead("textures/liar.dds", destination), -1);
    EXPECT_TRUE(log.empty());
    destination->Release();
  }
}

TEST_P(DdsReader, ReleasingRequestsInFlightLeavesLaterRequestsWhole) {
  const Image image = PatternImage(kPixDXT5, 256, 256, 9);
  WriteFile("textures/a.dds", DdsFile(image));
  Gfx::Texture* destination = gpu.Destination(256, 256, kPixDXT5);
  for (int round = 0; round < 200; ++round) {
    const int32_t id = reader->BeginRead("textures/a.dds", destination);
    ASSERT_GE(id, 0);
    // Polling in one round of three makes the releases hit requests at different stages.
    if (round % 3 == 1) reader->Poll(id);  // header taken, levels in flight
    reader->Release(id);
    reader->Release(id);  // a second release is ignored
    EXPECT_EQ(reader->Poll(id), 0);
  }
  EXPECT_EQ(reader->GetRequestCount(), 0u);
  for (size_t i = 0; i < reader->GetStagingCount(); ++i) EXPECT_FALSE(reader->IsStagingInUse(i));
  // Only one request lives at a time and each release frees its staging texture, so a second one
  // is never needed.
  EXPECT_LE(reader->GetStagingCount(), 1u);
  // A new destination, so that correct bytes can only come from this last read and not from an
  // earlier round.
  Gfx::Texture* fresh = gpu.Destination(256, 256, kPixDXT5);
  EXPECT_EQ(Wait(reader->BeginRead("textures/a.dds", fresh)), 2);
  for (uint32_t level = 0; level < 9; ++level) EXPECT_TRUE(fresh->LevelBytes(0, level) == image.Level(0, level)) << level;
  fresh->Release();
  destination->Release();
}

TEST_P(DdsReader, RequestIdsSkipMinusOne) {
  WriteFile("textures/a.dds", DdsFile(PatternImage(kPixDXT1, 8, 8, 4)));
  Gfx::Texture* destination = gpu.Destination(8, 8, kPixDXT1);
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(reader->BeginRead("textures/a.dds", destination));
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2}));
  // Polling to the end frees the ids 0 to 2, so that 0 can be given out again below.
  for (int32_t id : ids) EXPECT_EQ(Wait(id), 2);
  reader->SetNextRequestId(-2);
  const int32_t a = reader->BeginRead("textures/a.dds", destination);
  const int32_t b = reader->BeginRead("textures/a.dds", destination);
  // The value -1 stands for failure in what BeginRead returns and so can never be an id.
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 0);  // after -2 comes 0
  // After a wrap, an id whose request still runs is skipped.
  reader->SetNextRequestId(-2);
  const int32_t c = reader->BeginRead("textures/a.dds", destination);
  // -2 and 0 are held by requests that have not been polled to their end, and -1 is reserved, so
  // the count moves on to 1.
  EXPECT_EQ(c, 1);
  for (int32_t id : {a, b, c}) EXPECT_EQ(Wait(id), 2);
  destination->Release();
}

INSTANTIATE_TEST_SUITE_P(Readers, DdsReader, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The text becomes the end of the test's name, so a failure tells which
                           // reader was in use.
                           return info.param ? std::string("Background") : std::string("Synchronous");
                         });

// Takes no parameter, because the test builds its own reader around a script that decides when
// each read completes.
class ScriptedDdsReader : public MemFiles {};

TEST_F(ScriptedDdsReader, LevelsMayFinishInAnyOrder) {
  const Image image = PatternImage(kPixDXT1, 16, 16, 5);
  WriteFile("textures/a.dds", DdsFile(image));
  RecordingDevice gpu;
  Gfx::Texture* destination = gpu.Destination(16, 16, kPixDXT1);
  auto* script = new ScriptedReader;
  // Declared after the device, so it is destroyed before it. The script pointer is kept to
  // complete reads by hand.
  VNX::CAsyncDDSReader reader(script);
  const int32_t id = reader.BeginRead("textures/a.dds", destination);
  ASSERT_EQ(id, 0);
  EXPECT_EQ(reader.Poll(id), 1);
  script->Finish(script->order[0]);  // the header
  EXPECT_EQ(reader.Poll(id), 1);     // levels queued
  // One header and five levels, 16, 8, 4, 2 and 1. Their places in the order list are 0 and 1 to
  // 5.
  ASSERT_EQ(script->order.size(), 6u);
  // Runs from 5 down to 2 and leaves the top level, at place 1, outstanding. The request must stay
  // unfinished until that one arrives too.
  for (size_t i = 5; i >= 2; --i) {  // the last level first
    script->Finish(script->order[i]);
    EXPECT_EQ(reader.Poll(id), 1) << i;
  }
  script->Finish(script->order[1]);
  EXPECT_EQ(reader.Poll(id), 2);
  for (uint32_t level = 0; level < 5; ++level) EXPECT_TRUE(destination->LevelBytes(0, level) == image.Level(0, level));

  // A read the reader forgets makes the request end with 0, the rest cancelled,
  // the destination unchanged.
  Gfx::Texture* other = gpu.Destination(16, 16, kPixDXT1);
  const std::vector<uint8_t> before = other->LevelBytes(0, 0);
  const int32_t lost = reader.BeginRead("textures/a.dds", other);
  ASSERT_EQ(lost, 1);
  // The header is cached, so BeginRead queued five level reads at once; this is the place of the
  // first of them.
  const size_t first = script->order.size() - 5;
  script->Finish(script->order[first + 1]);
  // Taking the read out of the pending list makes the script answer as if it had never known it,
  // while one level is finished and three still wait.
  script->pending.erase(script->order[first + 2]);
  EXPECT_EQ(reader.Poll(lost), 0);
  EXPECT_TRUE(script->pending.empty());
  // Levels reach the destination only when all have arrived, so the one that was finished must not
  // show.
  EXPECT_TRUE(other->LevelBytes(0, 0) == before);
  EXPECT_FALSE(reader.IsStagingInUse(0));
  other->Release();
  destination->Release();
}
