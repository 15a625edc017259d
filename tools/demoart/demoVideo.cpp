// The demo video: three seconds of generated frames (a colour wheel turning
// behind a bar that sweeps across) with a soft two-note tone, as WebM (VP8
// and Vorbis).
#include <cmath>
#include <cstdio>

#include "demoart.h"
#include "platform/video/VideoFile.h"

namespace {

int MakeVideo(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: demoart video <demo.webm>\n");
    return 2;
  }
  Platform::Video::EncodeSettings s;
  s.width = 160;
  s.height = 120;
  s.frames = 72;
  s.keyInterval = 24;
  s.bitRate = 300000;
  s.maxQuantizer = 40;
  s.toneHz = 440;
  s.toneAmplitude = 0.2;
  const auto frame = [&](int32_t index, uint8_t* rgb) {
    const double turn = double(index) / s.frames * 6.2831853;
    const int bar = index * (s.width + 24) / s.frames - 12;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const double a = std::atan2(y - s.height / 2.0, x - s.width / 2.0) + turn;
        uint8_t* p = rgb + (size_t(y) * size_t(s.width) + size_t(x)) * 3;
        p[0] = uint8_t(128 + 100 * std::sin(a));
        p[1] = uint8_t(128 + 100 * std::sin(a + 2.094));
        p[2] = uint8_t(128 + 100 * std::sin(a + 4.189));
        if (x >= bar && x < bar + 12) p[0] = p[1] = p[2] = 0xF0;
      }
  };
  std::string error;
  if (!Platform::Video::EncodeVideo(args[0], s, frame, &error)) {
    std::fprintf(stderr, "demoart: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

const DemoArtCommand kVideo("video", "<demo.webm>", &MakeVideo);

}  // namespace
