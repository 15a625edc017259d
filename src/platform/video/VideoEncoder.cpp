/*
 * Turns pictures pulled from a callback, plus an optional generated sine tone, into a WebM or Ogg
 * file through FFmpeg. Encoders and streams are all set up before the output is opened and its
 * header written, because the header describes them. After that each picture is followed by the
 * sound that lasts until its end, and both streams go through the same send and receive loop.
 * Finally the encoders are drained and the trailer is written. One owner object holds the FFmpeg
 * state, so an early return on failure releases whatever exists by then.
 */
#include <algorithm>
#include <cmath>

#include "platform/video/VideoFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace Platform::Video {

namespace {

constexpr int kToneRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// The two streams belong to the format context and go with it, so the destructor does not free
// them. The FFmpeg free functions used here accept null, which lets a half-built object be
// destroyed.
struct Output {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  SwsContext* scaler = nullptr;
  bool opened = false;

  ~Output() {
    sws_freeContext(scaler);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      // The I/O context is not freed with the format context, so it must be closed first, while
      // format->pb can still be reached.
      if (opened) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Sends a frame (null: flush) and writes the packets it gives.
  bool Encode(AVCodecContext* ctx, AVStream* stream, AVFrame* frame) {
    if (avcodec_send_frame(ctx, frame) < 0) return false;
    for (;;) {
      const int r = avcodec_receive_packet(ctx, packet);
      // EAGAIN means the encoder wants another frame before it gives more; EOF means a flush has
      // drained it. Both are normal ends.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      // Writing the header may replace the stream's time base. With 1/24 in the encoder and 1/1000
      // in the stream, timestamp 12 becomes 500.
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves it blank, so one packet serves every
      // call.
      if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
  }
};

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool EncodeVideo(const std::string& path, const EncodeSettings& s, const FrameSource& source, std::string* error) {
  // Rate and divisor are both used as denominators below, so zero must be refused here.
  if (s.width <= 0 || s.height <= 0 || s.rate <= 0 || s.divisor <= 0 || s.frames < 0)
    return Fail(error, "bad video settings");
  av_log_set_level(AV_LOG_QUIET);
  Output o;
  const bool webm = s.container == Container::kWebM;
  if (avformat_alloc_output_context2(&o.format, nullptr, webm ? "webm" : "ogg", path.c_str()) < 0 || !o.format)
    return Fail(error, "no muxer for " + path);
  // Such containers want the codec setup data in the file header instead of the packets. The
  // encoders must be told before they are opened.
  const bool globalHeader = (o.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  o.packet = av_packet_alloc();

  if (!s.audioOnly) {
    const AVCodec* codec = avcodec_find_encoder_by_name(webm ? "libvpx" : "libtheora");
    if (!codec) return Fail(error, "no video encoder");
    o.video = avcodec_alloc_context3(codec);
    o.video->width = s.width;
    o.video->height = s.height;
    o.video->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick lasts one frame, so the frame index serves as timestamp: rate 30000 and divisor
    // 1001 give a tick of 1001/30000 second.
    o.video->time_base = AVRational{s.divisor, s.rate};
    o.video->framerate = AVRational{s.rate, s.divisor};
    o.video->gop_size = s.keyInterval > 0 ? s.keyInterval : 12;
    if (webm) {
      // Near-lossless flat pictures; no hidden alternate reference frames, so
      // that every packet is one shown frame.
      o.video->bit_rate = s.bitRate;
      o.video->qmin = 0;
      o.video->qmax = s.maxQuantizer;
      av_opt_set(o.video->priv_data, "auto-alt-ref", "0", 0);
      av_opt_set(o.video->priv_data, "deadline", "good", 0);
      av_opt_set_int(o.video->priv_data, "cpu-used", 4, 0);
    } else {
      // Selects constant quality, given in lambda units, instead of a target bit rate.
      o.video->flags |= AV_CODEC_FLAG_QSCALE;
      o.video->global_quality = FF_QP2LAMBDA * s.theoraQuality;
    }
    if (globalHeader) o.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(o.video, codec, nullptr) < 0) return Fail(error, "the video encoder does not open");
    o.videoStream = avformat_new_stream(o.format, nullptr);
    // Copied only after opening, since that is when the encoder fills in its setup data.
    avcodec_parameters_from_context(o.videoStream->codecpar, o.video);
    o.videoStream->time_base = o.video->time_base;
    o.videoStream->avg_frame_rate = o.video->framerate;
    o.picture = av_frame_alloc();
    o.picture->format = AV_PIX_FMT_YUV420P;
    o.picture->width = s.width;
    o.picture->height = s.height;
    if (av_frame_get_buffer(o.picture, 0) < 0) return Fail(error, "out of memory");
    o.scaler = sws_getContext(s.width, s.height, AV_PIX_FMT_RGB24, s.width, s.height, AV_PIX_FMT_YUV420P,
                              SWS_POINT, nullptr, nullptr, nullptr);
    if (!o.scaler) return Fail(error, "no colour conversion");
  }
  if (s.toneHz > 0) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libvorbis");
    if (!codec) return Fail(error, "no sound encoder");
    o.audio = avcodec_alloc_context3(codec);
    o.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    o.audio->sample_rate = kToneRate;
    av_channel_layout_default(&o.audio->ch_layout, 2);
    o.audio->bit_rate = 128000;
    o.audio->time_base = AVRational{1, kToneRate};
    if (globalHeader) o.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(o.audio, codec, nullptr) < 0) return Fail(error, "the sound encoder does not open");
    o.audioStream = avformat_new_stream(o.format, nullptr);
    avcodec_parameters_from_context(o.audioStream->codecpar, o.audio);
    o.audioStream->time_base = o.audio->time_base;
    o.sound = av_frame_alloc();
    o.sound->format = AV_SAMPLE_FMT_FLTP;
    o.sound->sample_rate = kToneRate;
    av_channel_layout_default(&o.sound->ch_layout, 2);
    // Opening the encoder sets frame_size; 0 means that it takes frames of any size.
    o.sound->nb_samples = o.audio->frame_size > 0 ? o.audio->frame_size : 1024;
    if (av_frame_get_buffer(o.sound, 0) < 0) return Fail(error, "out of memory");
  }
  if (!o.video && !o.audio) return Fail(error, "nothing to write");
  if (avio_open(&o.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Fail(error, "cannot write " + path);
  o.opened = true;
  if (avformat_write_header(o.format, nullptr) < 0) return Fail(error, "cannot write the header of " + path);

  // Widened to 64 bits before multiplying. For 48 frames at 24/1 this is 48 * 44100 / 24 = 88200
  // samples.
  const int64_t totalSamples = int64_t(s.frames) * s.divisor * kToneRate / s.rate;
  int64_t samplePos = 0;
  // Sends whole sound frames until samplePos reaches the given sample. It may run past it, and the
  // next call then carries on from there.
  auto soundUntil = [&](int64_t until) -> bool {
    if (!o.audio) return true;
    until = std::min(until, totalSamples);
    while (samplePos < until) {
      // The encoder may still hold a reference to the last buffer, which must not change under it.
      if (av_frame_make_writable(o.sound) < 0) return false;
      // The last frame is padded with silence: with 88200 samples in frames of 1024, the 87th
      // starts at 88064 and holds 136 of tone and 888 zeros.
      const int n = int(std::min<int64_t>(o.sound->nb_samples, totalSamples - samplePos));
      for (int c = 0; c < 2; ++c) {
        float* out = reinterpret_cast<float*>(o.sound->data[c]);
        for (int i = 0; i < o.sound->nb_samples; ++i) {
          // Time comes from the absolute position, so the wave continues without a jump between
          // frames.
          const double t = double(samplePos + i) / kToneRate;
          out[i] = i < n ? float(s.toneAmplitude * std::sin(2.0 * kPi * s.toneHz * t)) : 0.0f;
        }
      }
      o.sound->pts = samplePos;
      if (!o.Encode(o.audio, o.audioStream, o.sound)) return false;
      samplePos += o.sound->nb_samples;
    }
    return true;
  };

  std::vector<uint8_t> rgb(size_t(s.width) * size_t(s.height) * 3);
  for (int32_t i = 0; i < s.frames; ++i) {
    if (o.video) {
      source(i, rgb.data());
      if (av_frame_make_writable(o.picture) < 0) return Fail(error, "out of memory");
      const uint8_t* in[1] = {rgb.data()};
      const int pitch[1] = {s.width * 3};
      sws_scale(o.scaler, in, pitch, 0, s.height, o.picture->data, o.picture->linesize);
      o.picture->pts = i;
      if (!o.Encode(o.video, o.videoStream, o.picture)) return Fail(error, "video encoding failed");
    }
    // Computed from the start each time, so rounding does not add up: at 24/1 the first picture
    // ends at sample 1837, the second at 3675.
    if (!soundUntil(int64_t(i + 1) * s.divisor * kToneRate / s.rate)) return Fail(error, "sound encoding failed");
  }
  // A null frame makes the encoder give up the packets it holds back; they must be written before
  // the trailer.
  if (o.video && !o.Encode(o.video, o.videoStream, nullptr)) return Fail(error, "video encoding failed");
  if (o.audio && (!soundUntil(totalSamples) || !o.Encode(o.audio, o.audioStream, nullptr)))
    return Fail(error, "sound encoding failed");
  if (av_write_trailer(o.format) < 0) return Fail(error, "cannot finish " + path);
  return true;
}

}  // namespace Platform::Video
