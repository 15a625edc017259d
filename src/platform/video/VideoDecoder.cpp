/*
 * Decodes a video file through FFmpeg into 4:2:0 planes and interleaved 16-bit sound. Open finds
 * the streams, counts the frames and proves that the first one decodes; NextFrame then pulls
 * packets through Receive, which decodes the sound packets it meets into a shared sample buffer
 * that TakeAudio empties. Seek jumps to a key frame and decodes forward, or starts again from the
 * beginning, and parks the frame it found for the next NextFrame. DecodeAllFrames works apart from
 * all this, with contexts of its own.
 */
#include <climits>
#include <cmath>

#include "platform/video/VideoFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace Platform::Video {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

// Owns every FFmpeg object of one open file. The pointers start null and the free functions accept
// null, so Open can give up at any step and leave the clean-up to the destructor.
struct Decoder::Impl {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int videoIndex = -1, audioIndex = -1;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* pending = nullptr;  // the frame a seek decoded, given by the next NextFrame
  AVFrame* audioFrame = nullptr;
  AVFrame* converted = nullptr;  // 4:2:0 copy of frames in other formats or sizes
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  // The frame rate is rate / divisor frames per second, for example 30000 / 1001.
  int32_t width = 0, height = 0, frameCount = 0, rate = 0, divisor = 1;
  int32_t audioRate = 0, audioChannels = 0;
  int64_t startTime = 0;
  AVRational timeBase{1, 1};
  // The frame NextFrame gave last, -1 before the first. After a successful Seek it is one less
  // than the target.
  int32_t index = -1;
  bool inputEnded = false;  // every packet was read; the decoder is draining
  bool audioEnabled = true;
  bool audioDrained = false;
  // Interleaved values, audioChannels per sound frame, waiting for TakeAudio.
  std::vector<int16_t> samples;

  ~Impl() {
    av_frame_free(&frame);
    av_frame_free(&pending);
    av_frame_free(&audioFrame);
    av_frame_free(&converted);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    swr_free(&resampler);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
  }

  bool OpenFormat(std::string* error) {
    avformat_close_input(&format);
    int r = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (r < 0) {
      SetError(error, "cannot open " + path + ": " + AvError(r));
      return false;
    }
    r = avformat_find_stream_info(format, nullptr);
    if (r < 0) {
      SetError(error, "no stream information in " + path + ": " + AvError(r));
      return false;
    }
    return true;
  }

  static AVCodecContext* OpenCodec(AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
      avcodec_free_context(&ctx);
      return nullptr;
    }
    return ctx;
  }

  // Back to the first frame: the file is opened again, which every container
  // supports (a seek to 0 is not dependable in all of them).
  bool Rewind() {
    // Only the container is replaced. The codec contexts, stream indexes and time base stay, so
    // the file must list its streams as before, and AVStream pointers taken earlier are no longer
    // valid.
    if (!OpenFormat(nullptr)) return false;
    ResetDecoding();
    return true;
  }

  // Must follow every jump in the input. The flush drops frames of the old position and ends
  // draining, during which a codec takes no new packets.
  void ResetDecoding() {
    avcodec_flush_buffers(video);
    if (audio) avcodec_flush_buffers(audio);
    av_frame_unref(pending);
    inputEnded = false;
    audioDrained = false;
    index = -1;
    samples.clear();
  }

  void DecodeAudioPacket(AVPacket* p) {
    if (!audio || !audioEnabled) return;
    if (avcodec_send_packet(audio, p) < 0) return;
    while (avcodec_receive_frame(audio, audioFrame) == 0) {
      // Built from the first decoded frame, which tells the real sample format and channel layout.
      // The output keeps the sample rate and has one or two channels.
      if (!resampler) {
        AVChannelLayout out;
        av_channel_layout_default(&out, audioChannels);
        if (swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, audioRate, &audioFrame->ch_layout,
                                AVSampleFormat(audioFrame->format), audioFrame->sample_rate, 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
          swr_free(&resampler);
          audioEnabled = false;  // sound this layer cannot convert plays silent
          av_frame_unref(audioFrame);
          return;
        }
      }
      // An upper bound, so the buffer is grown first and cut back afterwards. In stereo, room for
      // 1100 frames adds 2200 values; if 1024 frames come out, 2048 remain.
      const int room = swr_get_out_samples(resampler, audioFrame->nb_samples);
      if (room > 0) {
        const size_t at = samples.size();
        samples.resize(at + size_t(room) * size_t(audioChannels));
        uint8_t* out = reinterpret_cast<uint8_t*>(samples.data() + at);
        const int got = swr_convert(resampler, &out, room, const_cast<const uint8_t**>(audioFrame->extended_data),
                                    audioFrame->nb_samples);
        samples.resize(at + size_t(got > 0 ? got : 0) * size_t(audioChannels));
      }
      av_frame_unref(audioFrame);
    }
  }

  // The next frame out of the video decoder into `frame`, reading packets as
  // needed; false at the end or on a decoding error.
  bool Receive() {
    for (;;) {
      const int r = avcodec_receive_frame(video, frame);
      if (r == 0) return true;
      if (r != AVERROR(EAGAIN)) return false;
      if (inputEnded) return false;
      const int got = av_read_frame(format, packet);
      if (got < 0) {
        inputEnded = true;
        // The null packet starts draining: frames the codec held back for reordering come out
        // first, then its end code leaves the loop.
        avcodec_send_packet(video, nullptr);
        continue;
      }
      if (packet->stream_index == videoIndex) {
        const int sent = avcodec_send_packet(video, packet);
        av_packet_unref(packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
      } else {
        // Sound lies between the video packets, so the sample buffer fills as a side effect of
        // reading frames. While sound is disabled these packets are dropped and cannot be had
        // later without a seek.
        if (packet->stream_index == audioIndex) DecodeAudioPacket(packet);
        av_packet_unref(packet);
      }
    }
  }

  // The sound after the last frame: the rest of the file is read for it.
  void DrainAudio() {
    if (audioDrained) return;
    audioDrained = true;
    if (!audio || !audioEnabled) return;
    // Video packets met here are thrown away, so this may run only once the last frame is out.
    while (!inputEnded && av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == audioIndex) DecodeAudioPacket(packet);
      av_packet_unref(packet);
    }
  }

  int32_t IndexOf(const AVFrame* f) const {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = f->pts;
    // Seek does not advance the index while it searches, so there every frame without a timestamp
    // counts as 0. The target is then not reached and Seek falls back to decoding from the start.
    if (ts == AV_NOPTS_VALUE) return index + 1;
    const double seconds = double(ts - startTime) * av_q2d(timeBase);
    // With a time base of 1/90000 and 25 frames per second, a timestamp 10800 past the start is
    // 0.12 seconds and gives frame 3. Rounding absorbs timestamps that are slightly off.
    return int32_t(std::llround(seconds * rate / divisor));
  }

  bool ToPlanes(const AVFrame* f, Planes& out) {
    const AVPixelFormat fmt = AVPixelFormat(f->format);
    // A direct frame is handed out without a copy. Either way the planes point into memory of this
    // object, which the next NextFrame or Seek may release or overwrite.
    const bool direct = (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) && f->width == width &&
                        f->height == height;
    const AVFrame* src = f;
    if (!direct) {
      scaler = sws_getCachedContext(scaler, f->width, f->height, fmt, width, height, AV_PIX_FMT_YUV420P,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!scaler) return false;
      // Allocated once and used again for later frames, since the output size does not change
      // after Open.
      if (!converted->data[0]) {
        converted->format = AV_PIX_FMT_YUV420P;
        converted->width = width;
        converted->height = height;
        if (av_frame_get_buffer(converted, 0) < 0) return false;
      }
      sws_scale(scaler, f->data, f->linesize, 0, f->height, converted->data, converted->linesize);
      src = converted;
    }
    for (int i = 0; i < 3; ++i) {
      out.data[i] = src->data[i];
      out.pitch[i] = src->linesize[i];
    }
    out.width = width;
    out.height = height;
    // Rounded up, so an odd size keeps its last column: a width of 5 has 3 chroma columns.
    out.chromaWidth = (width + 1) / 2;
    out.chromaHeight = (height + 1) / 2;
    return true;
  }
};

Decoder::Decoder() : m(new Impl) {}
Decoder::~Decoder() = default;

std::unique_ptr<Decoder> Decoder::Open(const std::string& path, std::string* error) {
  // Failures are reported through the results; FFmpeg's own log stays quiet.
  av_log_set_level(AV_LOG_QUIET);
  std::unique_ptr<Decoder> d(new Decoder());
  Impl& m = *d->m;
  m.path = path;
  if (!m.OpenFormat(error)) return nullptr;
  m.videoIndex = av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (m.videoIndex < 0) {
    SetError(error, "no video stream in " + path);
    return nullptr;
  }
  AVStream* vs = m.format->streams[m.videoIndex];
  m.video = Impl::OpenCodec(vs);
  if (!m.video) {
    SetError(error, "no decoder for the video stream of " + path);
    return nullptr;
  }
  m.width = vs->codecpar->width;
  m.height = vs->codecpar->height;
  if (m.width <= 0 || m.height <= 0) {
    SetError(error, "the video of " + path + " has no size");
    return nullptr;
  }
  AVRational fps = vs->avg_frame_rate;
  // The average rate comes first, then the stream's base rate, then 25 when neither is usable.
  if (fps.num <= 0 || fps.den <= 0) fps = vs->r_frame_rate;
  if (fps.num <= 0 || fps.den <= 0) fps = AVRational{25, 1};
  int num = 0, den = 0;
  // Brings the fraction to lowest terms: 50/2 becomes 25/1.
  av_reduce(&num, &den, fps.num, fps.den, INT32_MAX);
  m.rate = num;
  m.divisor = den;
  m.timeBase = vs->time_base;
  m.startTime = vs->start_time == AV_NOPTS_VALUE ? 0 : vs->start_time;

  const int audioIndex = av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audioIndex >= 0) {
    AVStream* as = m.format->streams[audioIndex];
    m.audio = Impl::OpenCodec(as);
    if (m.audio && m.audio->sample_rate > 0 && m.audio->ch_layout.nb_channels > 0) {
      m.audioIndex = audioIndex;
      m.audioRate = m.audio->sample_rate;
      // Anything above two channels is mixed down to stereo. A sound stream that cannot be opened
      // is no error: audioIndex stays -1 and the video plays without it.
      m.audioChannels = m.audio->ch_layout.nb_channels >= 2 ? 2 : 1;
    } else {
      avcodec_free_context(&m.audio);
    }
  }
  m.packet = av_packet_alloc();
  m.frame = av_frame_alloc();
  m.pending = av_frame_alloc();
  m.audioFrame = av_frame_alloc();
  m.converted = av_frame_alloc();
  if (!m.packet || !m.frame || !m.pending || !m.audioFrame || !m.converted) {
    SetError(error, "out of memory");
    return nullptr;
  }

  // The frame count: one pass over the packets.
  int32_t count = 0;
  // Packets are counted without decoding, one for each frame. This leaves the input at its end,
  // hence the rewind that follows.
  while (av_read_frame(m.format, m.packet) >= 0) {
    if (m.packet->stream_index == m.videoIndex && count < INT32_MAX) ++count;
    av_packet_unref(m.packet);
  }
  if (count == 0) {
    SetError(error, "the video stream of " + path + " has no frame");
    return nullptr;
  }
  m.frameCount = count;
  // The first frame must decode; then back to the start.
  if (!m.Rewind()) {
    SetError(error, "cannot rewind " + path);
    return nullptr;
  }
  const bool audioWas = m.audioEnabled;
  // Sound stays off for the trial. The trial uses up the first frame, so a second rewind is needed
  // before the decoder is handed out.
  m.audioEnabled = false;
  const bool decodes = m.Receive();
  av_frame_unref(m.frame);
  m.audioEnabled = audioWas;
  if (!decodes) {
    SetError(error, "the first frame of " + path + " does not decode");
    return nullptr;
  }
  if (!m.Rewind()) {
    SetError(error, "cannot rewind " + path);
    return nullptr;
  }
  return d;
}

int32_t Decoder::GetWidth() const { return m->width; }
int32_t Decoder::GetHeight() const { return m->height; }
int32_t Decoder::GetFrameCount() const { return m->frameCount; }
int32_t Decoder::GetRate() const { return m->rate; }
int32_t Decoder::GetDivisor() const { return m->divisor; }
bool Decoder::HasAudio() const { return m->audioIndex >= 0; }
int32_t Decoder::GetAudioRate() const { return m->audioRate; }
int32_t Decoder::GetAudioChannels() const { return m->audioChannels; }
int32_t Decoder::GetFrameIndex() const { return m->index; }
// Without an opened sound stream the switch stays off whatever the caller asks.
void Decoder::SetAudioEnabled(bool on) { m->audioEnabled = on && m->audio; }

void Decoder::TakeAudio(std::vector<int16_t>& out) {
  // Appends behind what the caller already holds. NextFrame does not empty the buffer, so sound
  // that is not taken piles up.
  out.insert(out.end(), m->samples.begin(), m->samples.end());
  m->samples.clear();
}

bool Decoder::NextFrame(Planes& out) {
  Impl& d = *m;
  // A frame parked by Seek goes out before anything new is decoded; moving it empties the parking
  // place.
  if (d.pending->data[0]) {
    av_frame_unref(d.frame);
    av_frame_move_ref(d.frame, d.pending);
  } else {
    av_frame_unref(d.frame);
    if (!d.Receive()) return false;
  }
  ++d.index;
  if (!d.ToPlanes(d.frame, out)) return false;
  // With 100 frames this happens at index 99. The sound left in the file must be read now, as no
  // later frame would bring it in.
  if (d.index + 1 >= d.frameCount) d.DrainAudio();
  return true;
}

// On success the next NextFrame gives the target frame. Sound decoded earlier and not yet taken is
// dropped on success and failure alike, and the sound switch gets its old value back.
bool Decoder::Seek(int32_t target) {
  Impl& d = *m;
  if (target < 0 || target >= d.frameCount) return false;
  const bool audioWas = d.audioEnabled;
  // Forward from the start, without sound: what was decoded so far is dropped.
  auto fromStart = [&]() -> bool {
    if (!d.Rewind()) return false;
    d.audioEnabled = false;
    for (int32_t i = 0; i < target; ++i) {
      av_frame_unref(d.frame);
      if (!d.Receive()) return false;
    }
    // The frames before the target are decoded and dropped, since later ones may depend on them.
    // NextFrame then decodes the target itself and raises the index to it.
    d.index = target - 1;
    return true;
  };
  bool ok = false;
  if (target == 0) {
    ok = d.Rewind();
  } else {
    // Frame 50 at 25 frames per second is 2 seconds, or 180000 units of 1/90000, added to the
    // stream's start. The backward flag asks for a key frame at or before that point.
    const int64_t ts = d.startTime + av_rescale_q(target, AVRational{d.divisor, d.rate}, d.timeBase);
    if (av_seek_frame(d.format, d.videoIndex, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
      d.ResetDecoding();
      d.audioEnabled = false;
      bool first = true;
      for (;;) {
        av_frame_unref(d.frame);
        if (!d.Receive()) break;
        const int32_t at = d.IndexOf(d.frame);
        // A seek that landed past the target cannot give it: start over.
        if (first && at > target) break;
        first = false;
        // A later frame is accepted when none carries the exact number, as with a gap in the
        // timestamps, and it then counts as the target.
        if (at >= target) {
          av_frame_move_ref(d.pending, d.frame);
          d.index = target - 1;
          ok = true;
          break;
        }
      }
    }
    if (!ok) ok = fromStart();
  }
  d.samples.clear();
  d.audioEnabled = audioWas;
  return ok;
}

// Counts the frames that really decode, where Open counts packets. The result is -1 when the file
// or its decoder cannot be set up and 0 when no frame comes out. A packet the decoder refuses is
// skipped rather than ending the count.
int64_t DecodeAllFrames(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
  int64_t frames = -1;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const int index = avformat_find_stream_info(format, nullptr) >= 0
                        ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                        : -1;
  if (index >= 0 && packet && frame) {
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx && avcodec_parameters_to_context(ctx, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(ctx, codec, nullptr) >= 0) {
      frames = 0;
      while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(ctx, packet) >= 0)
          while (avcodec_receive_frame(ctx, frame) == 0) ++frames;
        av_packet_unref(packet);
      }
      // Frames still held back in the codec belong to the count, so it is drained after the last
      // packet.
      avcodec_send_packet(ctx, nullptr);
      while (avcodec_receive_frame(ctx, frame) == 0) ++frames;
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&format);
  return frames;
}

}  // namespace Platform::Video
