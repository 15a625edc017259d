// The render-target table and the screenshots on the recording back-end: ids
// and slots, binding, resolving and saving, the restore pass after a loss, a
// mode change; screenshots through the file system, the upsampled
// accumulation with frames of known clear colours, and the TGA writer.
#include <gtest/gtest.h>

#include <functional>

#include "qtk/fs/fsDispatch.h"
#include "qtk/fs/fsMem.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/reRenderTargets.h"
#include "vnx_device/recording.h"

namespace Gfx = Platform::Gfx;
using VNX::RenderDevice;
using VNX::RenderTargetDesc;

namespace {

// Error and log echoes both land here, so a test that counts lines clears it first or searches for
// a text with Logged.
std::vector<std::string> g_lines;
void Collect(const char* text) { g_lines.emplace_back(text); }

// Each test runs on a recording device and an in-memory file system. Init is a separate step
// because the tests need different back-buffer sizes. Rec() shows which calls reached the
// back-end, FileBytes shows what was written, and Logged shows what was reported.
class Targets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The profile is global, so it is reset in case an earlier test changed it. The factory has to
    // be in place before Init creates the device.
    VNXTest::g_profile = Gfx::Profile{};
    Gfx::SetSystemFactory(&VNXTest::RecordingFactory);
    files = QTK::CreateMemFS();
    dispatch = QTK::CreateDispatchFS();
    // Mounted at the empty prefix, the memory file system receives plain names such as "big.tga"
    // as they are.
    dispatch->Mount(QTK::RCPtr<QTK::IFileSystem>(files.Get()), "");
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(dispatch.Get()));
    g_lines.clear();
    saved = VNX::g_dcVNX.flags;
    VNX::g_dcVNX.flags |= 1u;
    QTK::Debug::SetConsoleEchoError(&Collect);
    QTK::Debug::SetConsoleEchoLog(&Collect);
  }
  void TearDown() override {
    // The device goes first, while the factory, the file system and the echo hooks it may use are
    // still in place. If the test never called Init, this deletes null, which does nothing.
    delete device;
    Gfx::SetSystemFactory(nullptr);
    QTK::Debug::SetConsoleEchoError(nullptr);
    QTK::Debug::SetConsoleEchoLog(nullptr);
    VNX::g_dcVNX.flags = saved;
    // The fixture's own handles are dropped before FS::Done ends the file system.
    dispatch = nullptr;
    files = nullptr;
    QTK::FS::Done();
  }
  void Init(int w, int h) {
    device = new RenderDevice();
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(device->Init(w, h, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60));
  }
  Gfx::Device* D() { return RenderDevice::GetDevice(); }
  Gfx::Recorder& Rec() { return *D()->GetRecorder(); }
  // Colour and depth share one size. In these tests colour kind 0 gives a texture, 1 a plain
  // surface and 2 no colour at all; depth kind 0 gives none, 1 a surface and 2 a texture.
  static RenderTargetDesc Desc(u_int32_t w, u_int32_t h, u_int32_t colorKind, u_int32_t depthKind) {
    RenderTargetDesc d;
    d.Init();
    d.width = d.depthWidth = w;
    d.height = d.depthHeight = h;
    d.colorKind = colorKind;
    d.depthKind = depthKind;
    return d;
  }
  // Clears the back buffer to one colour (the recording back-end fills it).
  void Fill(uint32_t argb) { D()->Clear(0, nullptr, Gfx::kClearTarget, argb, 1.0f, 0); }
  std::vector<uint8_t> FileBytes(const char* path) {
    // A missing file and an empty one both give an empty vector, so tests that care about the
    // difference ask Exists.
    if (!QTK::FS::Exists(path)) return {};
    QTK::RCPtr<QTK::IBlock> b = QTK::FS::Open(path, QTK::FS::fRead);
    std::vector<uint8_t> bytes(b->GetSize());
    if (!bytes.empty()) b->Read(0, bytes.data(), QTK::u32(bytes.size()));
    return bytes;
  }
  // Counts lines that contain the text, so two hits within one line count once.
  size_t Logged(const std::string& text) const {
    size_t n = 0;
    for (const std::string& l : g_lines) n += l.find(text) != std::string::npos;
    return n;
  }
  // The BGR bytes of a 24-bit TGA's pixel (column x, row y from the top).
  static std::array<int, 3> TgaPixel(const std::vector<uint8_t>& tga, int x, int y) {
    // Width and height are little-endian 16-bit fields at bytes 12 and 14.
    const int w = tga[12] | tga[13] << 8, h = tga[14] | tga[15] << 8;
    // Rows are stored bottom first after the 18-byte header, hence h - 1 - y. For a 1600x1200
    // file, pixel (0, 0) lies at 18 + 1199 * 1600 * 3 = 5755218.
    const size_t at = 18 + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 3;
    return {tga[at], tga[at + 1], tga[at + 2]};
  }

  RenderDevice* device = nullptr;
  QTK::RCPtr<QTK::CMemFS> files;
  QTK::RCPtr<QTK::IDispatchFS> dispatch;
  QTK::u32 saved = 0;
};

}  // namespace

TEST_F(Targets, IdsSlotsAndBinding) {
  Init(64, 32);
  EXPECT_EQ(VNX::GetCurrentRenderTargetId(), 0);
  EXPECT_EQ(RenderDevice::GetBackBufferFormat(), uint32_t(Gfx::kFmtX8R8G8B8));
  const int a = RenderDevice::CreateRenderTarget(Desc(16, 16, 0, 1));
  const int b = RenderDevice::CreateRenderTarget(Desc(8, 8, 1, 0));
  const int c = RenderDevice::CreateRenderTarget(Desc(4, 4, 0, 2));
  // Id 0 is taken by the back buffer, so created targets start at 1.
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({1, 2, 3}));
  EXPECT_TRUE(RenderDevice::GetRenderTargetTexture(a));
  EXPECT_FALSE(RenderDevice::GetRenderTargetTexture(b));
  EXPECT_TRUE(RenderDevice::GetRenderTargetDepthTexture(c));
  EXPECT_FALSE(RenderDevice::GetRenderTargetDepthTexture(a));
  RenderDevice::DestroyRenderTarget(b);
  EXPECT_EQ(RenderDevice::CreateRenderTarget(Desc(2, 2, 0, 0)), b) << "the freed slot is taken again";
  // The count is still four, targets 0 to 3, because the new target reused slot 2 instead of
  // extending the table.
  EXPECT_EQ(RenderDevice::GetRenderTargetCount(), 4u);

  // Target 0 stays; destroying the current target leaves 0 current.
  RenderDevice::DestroyRenderTarget(0);
  ASSERT_TRUE(VNX::GetRenderTarget(0));
  RenderDevice::SetRenderTarget(a);
  EXPECT_EQ(VNX::GetCurrentRenderTargetId(), a);
  RenderDevice::DestroyRenderTarget(a);
  EXPECT_EQ(VNX::GetCurrentRenderTargetId(), 0);
  EXPECT_FALSE(VNX::GetRenderTarget(a));
  // Destroying a target twice, or an id that never existed, must be harmless.
  RenderDevice::DestroyRenderTarget(a);
  RenderDevice::DestroyRenderTarget(99);

  // A repeated SetRenderTarget keeps the resolved flag; binding anew clears it.
  const int t = RenderDevice::CreateRenderTarget(Desc(16, 16, 0, 1));
  RenderDevice::SetRenderTarget(t);
  RenderDevice::MarkRenderTargetResolved(t);
  RenderDevice::SetRenderTarget(t);
  EXPECT_EQ(VNX::GetRenderTarget(t)->resolved, 1);
  RenderDevice::SetRenderTarget(0);
  RenderDevice::SetRenderTarget(t);
  EXPECT_EQ(VNX::GetRenderTarget(t)->resolved, 0);

  // A depth-only target binds its depth buffer and keeps the colour target.
  const int depthOnly = RenderDevice::CreateRenderTarget(Desc(16, 16, 2, 1));
  // The recorded calls are cleared so that the counts below cover this one bind.
  Rec().calls.clear();
  RenderDevice::SetRenderTarget(depthOnly);
  EXPECT_EQ(Rec().CountCalls("SetRenderTarget"), 0u);
  EXPECT_EQ(Rec().CountCalls("SetDepthStencilSurface 16x16"), 1u);
  Rec().calls.clear();
  RenderDevice::SetRenderTarget(0);
  EXPECT_EQ(Rec().CountCalls("SetRenderTarget 0 64x32"), 1u);

  // Content, size and invalid ids.
  EXPECT_FALSE(RenderDevice::IsRenderTargetFilled(t));
  RenderDevice::MarkRenderTargetFilled(t);
  EXPECT_TRUE(RenderDevice::IsRenderTargetFilled(t));
  EXPECT_FALSE(RenderDevice::IsRenderTargetFilled(77));
  QTK::u32 w = 5, h = 6;
  RenderDevice::GetRenderTargetSize(77, w, h);
  // An invalid id leaves the outputs untouched: 5 * 10 + 6 is still 56.
  EXPECT_EQ(w * 10 + h, 56u);
  RenderDevice::GetRenderTargetSize(t, w, h);
  EXPECT_EQ(w, 16u);

  // Resolving copies the current target into the texture and marks it.
  const int ms = RenderDevice::CreateRenderTarget(Desc(16, 16, 1, 1));
  // The source of a resolve is whichever target is current, so ms has to be bound before t is
  // named as the destination.
  RenderDevice::SetRenderTarget(ms);
  Rec().calls.clear();
  RenderDevice::ResolveRenderTarget(t);
  EXPECT_EQ(Rec().CountCalls("StretchRect"), 1u);
  EXPECT_EQ(VNX::GetRenderTarget(t)->resolved, 1);
  RenderDevice::ResolveRenderTarget(ms);  // the current target: nothing
  EXPECT_EQ(Rec().CountCalls("StretchRect"), 1u);
}

TEST_F(Targets, SaveRenderTargetByTheNamesEnding) {
  Init(64, 32);
  const int t = RenderDevice::CreateRenderTarget(Desc(8, 4, 0, 0));
  QTK::FS::CreatePath("shots");
  // Drops what Init and the creation may have logged, so the final zero speaks for the saves
  // alone.
  g_lines.clear();
  // The list covers an upper-case ending, a usual one, an unsupported one, one that merely starts
  // like a known ending, and a name that is nothing but an ending.
  for (const char* name : {"shots/a.JPG", "shots/b.png", "shots/c.gif", "shots/d.bmpx", ".png"})
    RenderDevice::SaveRenderTarget(t, name);
  EXPECT_FALSE(FileBytes("shots/a.JPG").empty());
  const std::vector<uint8_t> png = FileBytes("shots/b.png");
  ASSERT_GT(png.size(), 8u);
  // A PNG signature has the letters PNG from its second byte on, so this tells a real PNG from
  // another format under that name.
  EXPECT_EQ(png[1], 'P');
  for (const char* none : {"shots/c.gif", "shots/d.bmpx"}) EXPECT_FALSE(QTK::FS::Exists(none)) << none;
  EXPECT_EQ(g_lines.size(), 0u) << "nothing is reported";
}

TEST_F(Targets, ALossRebuildsTargetsBeforeOtherRestorersAndAModeChangeResizesThem) {
  Init(64, 32);
  // The size equals the back buffer's, which is what makes this target follow the mode change
  // below. The 16x16 one keeps its size.
  const int screen = RenderDevice::CreateRenderTarget(Desc(64, 32, 0, 1));
  const int small = RenderDevice::CreateRenderTarget(Desc(16, 16, 1, 2));
  RenderDevice::MarkRenderTargetFilled(screen);
  // Registered with order 2, this restorer must find the targets already rebuilt. It looks up ids
  // 1 and 2, which are screen and small, and expects the content mark to be gone because the
  // pixels were lost.
  struct Later : VNX::DeviceLostRestorer {
    Later() : DeviceLostRestorer(2) {}
    void OnDeviceLost() override {}
    bool OnDeviceReset(int) override {
      const VNX::RenderTarget* a = VNX::GetRenderTarget(1);
      const VNX::RenderTarget* b = VNX::GetRenderTarget(2);
      seen = a->colorTexture && a->depthSurface && b->colorSurface && b->depthTexture && a->content == 0;
      return true;
    }
    bool seen = false;
  } later;
  Rec().SimulateLoss(1, 0);
  EXPECT_FALSE(device->CheckDevice());
  // Restoring may take more than one CheckDevice call, so the loop repeats until the device
  // reports that it is usable.
  while (!device->CheckDevice()) {
  }
  EXPECT_TRUE(later.seen);
  EXPECT_FALSE(RenderDevice::IsRenderTargetFilled(screen));
  device->m_modeChange = 1;
  ASSERT_TRUE(device->ChangeMode(128, 96, 32, 60, false, 0));
  device->m_modeChange = 0;
  QTK::u32 w = 0, h = 0;
  RenderDevice::GetRenderTargetSize(screen, w, h);
  // Width and height are packed into one number so one check covers both: 128 * 1000 + 96 =
  // 128096.
  EXPECT_EQ(w * 1000 + h, 128096u);
  RenderDevice::GetRenderTargetSize(small, w, h);
  EXPECT_EQ(w * 1000 + h, 16016u);
  RenderDevice::GetRenderTargetSize(0, w, h);
  EXPECT_EQ(w * 1000 + h, 128096u);
}

TEST_F(Targets, ScreenshotsGoThroughTheFileSystem) {
  Init(40, 20);
  Fill(0xFF204080);
  device->SaveScreenshot("noext");
  device->SaveScreenshot("shot.gif");
  // The name without an ending and the one with an unsupported ending each log the hint, which
  // makes two.
  EXPECT_EQ(Logged("Please specify one of *.png, *.tga or *.jpg for screenshot file name"), 2u);
  for (const char* name : {"MyDocuments/shot0000.jpg", "MyDocuments/s.png", "MyDocuments/s.TGA", "MyDocuments/s.bmp"}) {
    QTK::FS::CreatePath("MyDocuments");
    device->SaveScreenshot(name);
    EXPECT_GT(FileBytes(name).size(), 100u) << name;
  }
}

TEST_F(Targets, UpsampledScreenshotsInterleaveAverageAndWrap) {
  Init(800, 600);
  const uint32_t colours[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  // Takes one frame per position of a 2x2 grid, x running fastest, so position (x, y) gets
  // colours[y * 2 + x]. The colours differ in each channel, which exposes a swapped position or
  // channel.
  auto fourSamples = [&] {
    device->BeginUpsampledScreenshot(2);
    ASSERT_TRUE(device->HasUpsampledScreenshot());
    int i = 0;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        Fill(colours[i++]);
        device->AddScreenshotSample(x, y);
      }
  };
  fourSamples();
  device->EndUpsampledScreenshot("big.tga", 1, 1);
  EXPECT_FALSE(device->HasUpsampledScreenshot());
  std::vector<uint8_t> tga = FileBytes("big.tga");
  // Scale 2 doubles 800x600 to 1600x1200, with 3 bytes per pixel after the 18-byte header.
  ASSERT_EQ(tga.size(), 18u + 1600u * 1200u * 3u);
  EXPECT_EQ(tga[12] | tga[13] << 8, 1600);
  EXPECT_EQ(tga[14] | tga[15] << 8, 1200);
  // Pixel (2c + x, 2r + y) comes from the frame of sample (x, y).
  EXPECT_EQ(TgaPixel(tga, 0, 0), (std::array<int, 3>{0x30, 0x20, 0x10}));
  EXPECT_EQ(TgaPixel(tga, 1, 0), (std::array<int, 3>{0x60, 0x50, 0x40}));
  EXPECT_EQ(TgaPixel(tga, 0, 1), (std::array<int, 3>{0x90, 0x80, 0x70}));
  EXPECT_EQ(TgaPixel(tga, 1599, 1199), (std::array<int, 3>{0xC0, 0xB0, 0xA0}));

  fourSamples();
  // With 4 as the second argument, each 2x2 block becomes one pixel and the file is 800x600 again.
  // Blue is (48 + 96 + 144 + 192) / 4 = 120.
  device->EndUpsampledScreenshot("avg.tga", 4, 1);
  tga = FileBytes("avg.tga");
  ASSERT_EQ(tga.size(), 18u + 800u * 600u * 3u);
  EXPECT_EQ(TgaPixel(tga, 400, 300), (std::array<int, 3>{(0x30 + 0x60 + 0x90 + 0xC0) / 4, (0x20 + 0x50 + 0x80 + 0xB0) / 4,
                                                         (0x10 + 0x40 + 0x70 + 0xA0) / 4}));

  // Two samples at one position: b = 2 averages, b = 1 wraps.
  for (int b : {2, 1}) {
    device->BeginUpsampledScreenshot(1);
    Fill(0xFFC0C0C0);
    device->AddScreenshotSample(0, 0);
    Fill(0xFF808080);
    device->AddScreenshotSample(0, 0);
    device->AddScreenshotSample(1, 0);  // outside 0 .. scale - 1: nothing
    device->EndUpsampledScreenshot("two.tga", 1, b);
    tga = FileBytes("two.tga");
    ASSERT_EQ(tga.size(), 18u + 800u * 600u * 3u);
    EXPECT_EQ(TgaPixel(tga, 5, 5)[0], b == 2 ? 0xA0 : 0x40) << b;
  }
  // Nothing active: the end writes nothing; a scale below 1 starts nothing.
  device->EndUpsampledScreenshot("none.tga", 1, 1);
  EXPECT_FALSE(QTK::FS::Exists("none.tga"));
  device->BeginUpsampledScreenshot(0);
  EXPECT_FALSE(device->HasUpsampledScreenshot());
  // A scale whose buffer cannot exist fails the allocation and leaves none.
  device->BeginUpsampledScreenshot(2000000000);
  EXPECT_FALSE(device->HasUpsampledScreenshot());
  device->BeginUpsampledScreenshot(1);
  device->CancelUpsampledScreenshot();
  EXPECT_FALSE(device->HasUpsampledScreenshot());
}

TEST_F(Targets, AModeChangeDuringAnAccumulationEndsAtTheSizeItBegan) {
  Init(64, 32);
  // The accumulation is sized now, 64x32 times 2 giving 128x64, and keeps that size although the
  // back buffer grows to 128x96.
  device->BeginUpsampledScreenshot(2);
  Fill(0xFF010203);
  device->AddScreenshotSample(0, 0);
  device->m_modeChange = 1;
  ASSERT_TRUE(device->ChangeMode(128, 96, 32, 60, false, 0));
  Fill(0xFF010203);
  // This frame no longer matches the starting size, so it is logged and left out. Had it been
  // taken, pixel (1, 1) would hold its colour instead of zeros.
  device->AddScreenshotSample(1, 1);
  EXPECT_EQ(Logged("sample of 128x96 skipped"), 1u);
  device->EndUpsampledScreenshot("mode.tga", 1, 1);
  const std::vector<uint8_t> tga = FileBytes("mode.tga");
  ASSERT_EQ(tga.size(), 18u + 128u * 64u * 3u);
  EXPECT_EQ(TgaPixel(tga, 0, 0), (std::array<int, 3>{3, 2, 1}));
  EXPECT_EQ(TgaPixel(tga, 1, 1), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(Targets, TgaHeaderAndRowOrder) {
  // The block needs fCreate because the file does not exist yet.
  QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open("t.tga", QTK::FS::fRead | QTK::FS::fWrite | QTK::FS::fCreate);
  std::vector<uint8_t> pixels(300 * 200 * 3);
  // Two marked corners in an otherwise zero image reveal the row order in the file.
  pixels[0] = 7;                      // top-left
  pixels[(199 * 300) * 3] = 9;        // bottom-left
  ASSERT_TRUE(VNX::WriteTga(pixels.data(), block, 300, 200, 24));
  // The header's width field has 16 bits, so 70000 cannot be stored. The call fails and logs, and
  // the size check below shows that it added no bytes to the image already written.
  EXPECT_FALSE(VNX::WriteTga(pixels.data(), block, 70000, 1, 24));
  // The writing handle is dropped before the file is opened again for reading.
  block = nullptr;
  const std::vector<uint8_t> tga = FileBytes("t.tga");
  ASSERT_EQ(tga.size(), 18u + pixels.size());
  // Low byte first: 300 is 0x012C and 200 is 0x00C8.
  EXPECT_EQ(std::vector<uint8_t>(tga.begin() + 12, tga.begin() + 16), (std::vector<uint8_t>{0x2C, 0x01, 0xC8, 0x00}));
  // Type 2 is uncompressed true colour, byte 16 is the bit depth, and a zero descriptor in byte 17
  // means the origin is at the bottom left, which matches the row order checked next.
  EXPECT_EQ(tga[2], 2);
  EXPECT_EQ(tga[16], 24);
  EXPECT_EQ(tga[17], 0);
  EXPECT_EQ(tga[18], 9) << "the bottom row comes first";
  EXPECT_EQ(tga[18 + 199 * 300 * 3], 7);
  EXPECT_EQ(Logged("does not fit a TGA header"), 1u);
}
