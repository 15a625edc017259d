// The headless game on a copy of the demo data tree shows Meadow's ground: a
// screenshot taken through the strategy camera, with the camera placed by the
// test script over the sand painted into the meadow base, holds the two
// types' generated colours where each lies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image/ImageFile.h"
#include "support/DemoRun.h"

namespace {

struct Rgb {
  int r, g, b;
};

// The generated textures: the type's colour, and 16 darker on every other
// 8-texel square; a pixel shows one of them or a blend.
::testing::AssertionResult ShowsType(const Rgb& got, uint32_t colour, int tolerance) {
  const int want[3] = {int(colour >> 16) & 0xFF, int(colour >> 8) & 0xFF, int(colour) & 0xFF};
  const int have[3] = {got.r, got.g, got.b};
  for (int c = 0; c < 3; ++c) {
    const int lo = std::max(want[c] - 16, 0) - tolerance, hi = want[c] + tolerance;
    if (have[c] < lo || have[c] > hi)
      return ::testing::AssertionFailure() << "pixel " << got.r << "," << got.g << "," << got.b << " is not "
                                           << std::hex << colour;
  }
  return ::testing::AssertionSuccess();
}

TEST(TerrainView, TheDemoRealmShowsItsBaseTypeAndThePaintedSand) {
  // The camera looks down steeply onto the sand circle (6400, 6500, radius
  // 900 world units) in the meadow; a screenshot is written at frame 12.
  std::vector<uint8_t> file;
  const ProgramOutcome run = RunDemoHeadless(
      "\nlocal frames = 0\n"
      "function terminal.OnRender()\n"
      "  frames = frames + 1\n"
      "  if frames <= 10 then cameraRTS.SetCamera(point(6400, 5200, 4200), point(6400, 6500, 1000), 0) end\n"
      "  if frames == 12 then WriteScreenshot('terrainview.png') end\n"
      "  if frames >= 18 and not UI.ending then quit() end\n"
      "end\n",
      [&](const std::filesystem::path& data) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(data.parent_path()))
          if (e.path().filename() == "terrainview.png") {
            std::ifstream in(e.path(), std::ios::binary);
            file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
          }
      });
  ASSERT_EQ(run.code, 0) << run.output;
  ASSERT_FALSE(file.empty()) << run.output;
  Platform::Image::Image image;
  ASSERT_TRUE(Platform::Image::DecodeImageFile(file.data(), file.size(), image));
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(Platform::Image::LevelToRgba(image, 0, 0, rgba));
  const uint32_t w = image.width, h = image.height;
  auto at = [&](double fx, double fy) {
    const size_t i = (size_t(fy * h) * w + size_t(fx * w)) * 4;
    return Rgb{rgba[i], rgba[i + 1], rgba[i + 2]};
  };
  // The screen's centre lies on the sand, its lower part on the meadow.
  EXPECT_TRUE(ShowsType(at(0.5, 0.5), 0xD2BE78, 8));
  EXPECT_TRUE(ShowsType(at(0.5, 0.85), 0x82C850, 8));
}

}  // namespace
