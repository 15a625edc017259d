/*
 * Builds simple meshes in memory, writes them as little-endian binary files and turns such files
 * back into a short text summary. The Add functions append to one Mesh and can be called
 * repeatedly; FinishFrames then derives tangents, binormals and second texture coordinates from
 * the collected triangles, so it has to run before a writer that stores them. The writers take the
 * bounds or the animation from the caller and put every field through Out, while Dump reads the
 * headers back through In, so a header change has to be made on both sides. glTF models take a
 * separate path through Platform::Model.
 */
#include "meshWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace MeshTool {

namespace {

// Dump chooses its branch by these magic words. The vertex-animation and skinning formats have
// theirs as literals, repeated in the writer and in Dump.
constexpr uint32_t kStaticMagic = 0x1037DF8E;
constexpr uint32_t kStaticVersion = 3;
constexpr uint32_t kContainerMagic = 0x80122500;
constexpr uint32_t kContainerVersion = 1;
constexpr double kPi = 3.14159265358979323846;

// Little-endian output, one field at a time.
struct Out {
  std::vector<uint8_t> bytes;
  // Shifting instead of copying memory keeps the order the same on every host: 0x1037DF8E goes out
  // as 8E DF 37 10.
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void U16(uint16_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  }
  // Writes the float's bit pattern, not its rounded value: 1.0f is 0x3F800000 and goes out as 00
  // 00 80 3F.
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void Floats(const float* f, int n) {
    for (int i = 0; i < n; ++i) F32(f[i]);
  }
};

// Little-endian input for the dump.
struct In {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  // On a short file this returns false and leaves both v and the position alone. If at were past
  // the end, the subtraction would wrap to a huge number; the second test catches that case.
  bool U32(uint32_t& v) {
    if (bytes.size() - at < 4 || at > bytes.size()) return false;
    v = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
        uint32_t(bytes[at + 3]) << 24;
    at += 4;
    return true;
  }
  bool F32(float& f) {
    uint32_t v;
    if (!U32(v)) return false;
    std::memcpy(&f, &v, 4);
    return true;
  }
};

// Sets position, normal and first texture coordinates only; tangent, binormal and uv1 are left for
// FinishFrames.
Vertex Make(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  Vertex out;
  out.position[0] = x;
  out.position[1] = y;
  out.position[2] = z;
  out.normal[0] = nx;
  out.normal[1] = ny;
  out.normal[2] = nz;
  out.uv0[0] = u;
  out.uv0[1] = v;
  return out;
}

// The index the next pushed vertex will get. It has to be taken before a shape pushes its
// vertices, since the shape's indices are offsets from it.
uint32_t Base(const Mesh& mesh) { return uint32_t(mesh.vertices.size()); }

// A quad a, b, c, d whose (b - a) x (c - a) points outward, as two triangles
// of that order: in the renderer's left-handed space they face the viewer
// clockwise, the side it does not cull.
void Quad(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  // Both triangles share the diagonal a-c: corners 0, 1, 2, 3 become 0, 1, 2 and 0, 2, 3.
  for (uint32_t i : {a, b, c, a, c, d}) mesh.indices.push_back(i);
}
void Triangle(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c) {
  for (uint32_t i : {a, b, c}) mesh.indices.push_back(i);
}

void Normalize(float v[3]) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero instead of being divided by its length.
  if (l > 0)
    for (int i = 0; i < 3; ++i) v[i] /= l;
}
void Cross(const float a[3], const float b[3], float out[3]) {
  // The result is built in a local array first, so out may be the same array as a or b.
  const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  std::memcpy(out, r, sizeof r);
}

// Rings of a surface of revolution: profile points (radius, z, normal r, normal z).
void Revolve(Mesh& mesh, const std::vector<std::array<float, 4>>& profile, int segments, const float at[3]) {
  const uint32_t base = Base(mesh);
  // One vertex more than there are segments: the last repeats the first one's position with u = 1
  // instead of 0. Without it the final segment would run the whole texture backwards. 8 segments
  // give rings of 9.
  const uint32_t ring = uint32_t(segments) + 1;
  for (size_t p = 0; p < profile.size(); ++p) {
    const auto& q = profile[p];
    for (int s = 0; s <= segments; ++s) {
      const double a = 2.0 * kPi * s / segments;
      const float c = float(std::cos(a)), sn = float(std::sin(a));
      // v falls from 1 at the first profile point to 0 at the last. The division by size - 1 means
      // a profile needs at least two points.
      mesh.vertices.push_back(Make(at[0] + q[0] * c, at[1] + q[0] * sn, at[2] + q[1], q[2] * c, q[2] * sn, q[3],
                                   float(s) / float(segments), 1.0f - float(p) / float(profile.size() - 1)));
    }
  }
  for (uint32_t p = 0; p + 1 < profile.size(); ++p)
    for (uint32_t s = 0; s < uint32_t(segments); ++s) {
      // a and a + 1 are neighbours on the lower ring, the other two lie above them on the next.
      // The quad faces outward only if the profile runs from the bottom up; a profile listed from
      // the top would turn the surface inside out.
      const uint32_t a = base + p * ring + s;
      Quad(mesh, a, a + 1, a + 1 + ring, a + ring);
    }
}

// A flat disc at height z facing up (up = true) or down.
void Disc(Mesh& mesh, float radius, float z, bool up, int segments, const float at[3]) {
  // The centre comes first, then segments + 1 rim vertices, so rim vertex s has the index centre +
  // 1 + s.
  const uint32_t centre = Base(mesh);
  const float nz = up ? 1.0f : -1.0f;
  mesh.vertices.push_back(Make(at[0], at[1], at[2] + z, 0, 0, nz, 0.5f, 0.5f));
  for (int s = 0; s <= segments; ++s) {
    const double a = 2.0 * kPi * s / segments;
    const float c = float(std::cos(a)), sn = float(std::sin(a));
    mesh.vertices.push_back(Make(at[0] + radius * c, at[1] + radius * sn, at[2] + z, 0, 0, nz, 0.5f + 0.5f * c,
                                 0.5f - 0.5f * sn));
  }
  for (uint32_t s = 0; s < uint32_t(segments); ++s) {
    // Going round by rising angle gives a triangle whose cross product points to +z; the downward
    // disc swaps the two rim vertices to turn it over.
    if (up) Triangle(mesh, centre, centre + 1 + s, centre + 2 + s);
    else Triangle(mesh, centre, centre + 2 + s, centre + 1 + s);
  }
}

}  // namespace

// The box is centred on at in x and y but stands on it in z, reaching from 0 to size[2]. Each face
// has its own four vertices, 24 in all, because corners shared between faces could hold only one
// normal.
void AddBox(Mesh& mesh, const float size[3], const float at[3]) {
  const float hx = size[0] / 2, hy = size[1] / 2, h = size[2];
  // Per face: normal, then the four corners in the order Quad takes.
  struct Face {
    float n[3];
    float c[4][3];
  };
  const Face faces[6] = {
      {{0, 0, 1}, {{-hx, -hy, h}, {hx, -hy, h}, {hx, hy, h}, {-hx, hy, h}}},
      {{0, 0, -1}, {{-hx, hy, 0}, {hx, hy, 0}, {hx, -hy, 0}, {-hx, -hy, 0}}},
      {{1, 0, 0}, {{hx, -hy, 0}, {hx, hy, 0}, {hx, hy, h}, {hx, -hy, h}}},
      {{-1, 0, 0}, {{-hx, hy, 0}, {-hx, -hy, 0}, {-hx, -hy, h}, {-hx, hy, h}}},
      {{0, 1, 0}, {{hx, hy, 0}, {-hx, hy, 0}, {-hx, hy, h}, {hx, hy, h}}},
      {{0, -1, 0}, {{-hx, -hy, 0}, {hx, -hy, 0}, {hx, -hy, h}, {-hx, -hy, h}}},
  };
  // On the four side faces the first two corners are the lower ones, so v is 1 at the foot and 0
  // at the top.
  const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (const Face& f : faces) {
    const uint32_t base = Base(mesh);
    for (int k = 0; k < 4; ++k)
      mesh.vertices.push_back(Make(at[0] + f.c[k][0], at[1] + f.c[k][1], at[2] + f.c[k][2], f.n[0], f.n[1], f.n[2],
                                   uv[k][0], uv[k][1]));
    Quad(mesh, base, base + 1, base + 2, base + 3);
  }
}

void AddCylinder(Mesh& mesh, float radius, float height, int segments, const float at[3]) {
  // Fewer than three segments would enclose no volume.
  segments = std::max(3, segments);
  Revolve(mesh, {{radius, 0, 1, 0}, {radius, height, 1, 0}}, segments, at);
  // The lids bring their own rim vertices, so the edge to the wall stays sharp. With 8 segments
  // the wall has 18 vertices and each lid 10, together 38.
  Disc(mesh, radius, height, true, segments, at);
  Disc(mesh, radius, 0, false, segments, at);
}

void AddCone(Mesh& mesh, float radius, float height, int segments, const float at[3]) {
  segments = std::max(3, segments);
  const float slant = std::sqrt(radius * radius + height * height);
  // The normal stands across the slanted side, so height and radius change places. Radius 3 and
  // height 4 give a slant of 5 and the normal (0.8, 0.6), which is perpendicular to the side's
  // direction (-3, 4). A cone of no size takes the upward normal.
  const float nr = slant > 0 ? height / slant : 0, nz = slant > 0 ? radius / slant : 1;
  Revolve(mesh, {{radius, 0, nr, nz}, {0, height, nr, nz}}, segments, at);
  Disc(mesh, radius, 0, false, segments, at);
}

// Like the other shapes it rests on at: z runs from 0 at the lower pole to 2 * radius * zScale at
// the upper one. There are half as many rings as segments, so 8 segments give 4 rings and 5
// profile points.
void AddSphere(Mesh& mesh, float radius, int segments, float zScale, const float at[3]) {
  segments = std::max(4, segments);
  const int rings = std::max(2, segments / 2);
  std::vector<std::array<float, 4>> profile;
  for (int r = 0; r <= rings; ++r) {
    // Starts at the lower pole and goes up, the order Revolve needs for outward faces.
    const double a = -kPi / 2 + kPi * r / rings;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    // Stretching a sphere in z flattens its normals in z, hence the division by the scale where
    // the position is multiplied by it. A scale of 0 is replaced by 1 here to avoid dividing by
    // zero.
    float n[3] = {c, 0, s / (zScale != 0 ? zScale : 1.0f)};
    Normalize(n);
    profile.push_back({radius * c, radius * zScale * (s + 1.0f), n[0], n[2]});
  }
  Revolve(mesh, profile, segments, at);
}

// Works in two passes: each triangle adds its texture directions to its three vertices, then each
// vertex turns its sums into a unit frame. Shared vertices thus get a blend of their triangles.
// The normals must already be set, and uv1 is overwritten.
void FinishFrames(Mesh& mesh) {
  std::vector<std::array<float, 3>> tan(mesh.vertices.size(), {0, 0, 0}), bit(mesh.vertices.size(), {0, 0, 0});
  for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const uint32_t i[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
    const Vertex &a = mesh.vertices[i[0]], &b = mesh.vertices[i[1]], &c = mesh.vertices[i[2]];
    float e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
      e1[k] = b.position[k] - a.position[k];
      e2[k] = c.position[k] - a.position[k];
    }
    const float du1 = b.uv0[0] - a.uv0[0], dv1 = b.uv0[1] - a.uv0[1];
    const float du2 = c.uv0[0] - a.uv0[0], dv2 = c.uv0[1] - a.uv0[1];
    // Twice the signed area of the triangle in texture space. Near zero the texture gives no
    // direction, and dividing by it would blow up the sums, so such a triangle adds nothing.
    const float det = du1 * dv2 - du2 * dv1;
    if (std::fabs(det) < 1e-12f) continue;
    const float f = 1.0f / det;
    for (uint32_t v : i)
      for (int k = 0; k < 3; ++k) {
        // Solves e1 = du1 * T + dv1 * B and e2 = du2 * T + dv2 * B for the directions T and B in
        // which u and v grow.
        tan[v][k] += f * (dv2 * e1[k] - dv1 * e2[k]);
        bit[v][k] += f * (du1 * e2[k] - du2 * e1[k]);
      }
  }
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    Vertex& x = mesh.vertices[v];
    float t[3] = {tan[v][0], tan[v][1], tan[v][2]};
    // Gram-Schmidt against the normal; a degenerate tangent takes any
    // direction across the normal.
    const float d = t[0] * x.normal[0] + t[1] * x.normal[1] + t[2] * x.normal[2];
    for (int k = 0; k < 3; ++k) t[k] -= x.normal[k] * d;
    if (t[0] * t[0] + t[1] * t[1] + t[2] * t[2] < 1e-12f) {
      // Takes the x axis unless the normal lies close to it, then the y axis, so that the cross
      // product cannot vanish. The normal (0, 0, 1) gives the tangent (0, 1, 0).
      const float axis[3] = {std::fabs(x.normal[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(x.normal[0]) < 0.9f ? 0.0f : 1.0f,
                             0};
      Cross(x.normal, axis, t);
    }
    Normalize(t);
    float b[3];
    Cross(x.normal, t, b);
    // The sign is -1 where the texture is mirrored, that is where the computed binormal points
    // against the summed v direction. The stored binormal is therefore cross(normal, tangent)
    // times tangent[3].
    const float w = b[0] * bit[v][0] + b[1] * bit[v][1] + b[2] * bit[v][2] < 0 ? -1.0f : 1.0f;
    std::memcpy(x.tangent, t, sizeof t);
    x.tangent[3] = w;
    for (int k = 0; k < 3; ++k) x.binormal[k] = b[k] * w;
    x.uv1[0] = x.uv0[0] * 0.5f;
    x.uv1[1] = x.uv0[1] * 0.5f;
  }
}

// The box holds the three minima, then the three maxima. The sphere sits at the box's centre and
// reaches the farthest vertex, so it encloses the mesh but need not be the smallest one. An empty
// mesh returns Bounds as constructed.
Bounds ComputeBounds(const Mesh& mesh) {
  Bounds b;
  if (mesh.vertices.empty()) return b;
  // Starting from a real vertex keeps the origin out of the box of a mesh that lies away from it.
  for (int k = 0; k < 3; ++k) b.box[k] = b.box[k + 3] = mesh.vertices[0].position[k];
  for (const Vertex& v : mesh.vertices)
    for (int k = 0; k < 3; ++k) {
      b.box[k] = std::min(b.box[k], v.position[k]);
      b.box[k + 3] = std::max(b.box[k + 3], v.position[k]);
    }
  for (int k = 0; k < 3; ++k) b.sphere[k] = (b.box[k] + b.box[k + 3]) / 2;
  float r2 = 0;
  for (const Vertex& v : mesh.vertices) {
    float d2 = 0;
    for (int k = 0; k < 3; ++k) d2 += (v.position[k] - b.sphere[k]) * (v.position[k] - b.sphere[k]);
    r2 = std::max(r2, d2);
  }
  b.sphere[3] = std::sqrt(r2);
  return b;
}

// Returns a message about the first vertex out of range, or an empty string when every vertex
// fits.
std::string CheckRanges(const Mesh& mesh) {
  // A coordinate times 300 and a texture coordinate times 5000 must stay within 32767, the largest
  // signed 16-bit value. That allows about 109.2 units and 6.55 texture repeats.
  const double maxPosition = 32767.0 / 300.0, maxTexCoord = 32767.0 / 5000.0;
  char text[160];
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vertex& v = mesh.vertices[i];
    for (int k = 0; k < 3; ++k)
      if (std::fabs(v.position[k]) > maxPosition) {
        std::snprintf(text, sizeof text, "vertex %zu: coordinate %g lies outside +-%.1f units", i, v.position[k],
                      maxPosition);
        return text;
      }
    for (const float* uv : {v.uv0, v.uv1})
      for (int k = 0; k < 2; ++k)
        if (std::fabs(uv[k]) > maxTexCoord) {
          std::snprintf(text, sizeof text, "vertex %zu: texture coordinate %g lies outside +-%.2f", i, uv[k],
                        maxTexCoord);
          return text;
        }
  }
  return "";
}

// Vertices are interleaved: layout 1 takes 32 bytes each, 2 takes 48, 3 takes 40 and 5 takes 56.
// Another layout returns an empty vector, which the caller has to treat as failure.
std::vector<uint8_t> WriteStaticMesh(const Mesh& mesh, uint32_t layout, const Bounds& bounds) {
  if (layout != 1 && layout != 2 && layout != 3 && layout != 5) return {};
  Out o;
  o.U32(kStaticMagic);
  o.U32(kStaticVersion);
  o.U32(uint32_t(mesh.vertices.size()));
  o.U32(uint32_t(mesh.indices.size()));
  o.U32(layout);
  o.U32(0);
  o.Floats(bounds.sphere, 4);
  o.Floats(bounds.box, 6);
  const bool frame = layout == 2 || layout == 5, second = layout == 3 || layout == 5;
  for (const Vertex& v : mesh.vertices) {
    o.Floats(v.position, 3);
    // These layouts store no normal, only tangent and binormal, so FinishFrames must have run on
    // the mesh.
    if (frame) {
      o.Floats(v.tangent, 4);
      o.Floats(v.binormal, 3);
    } else {
      o.Floats(v.normal, 3);
    }
    o.Floats(v.uv0, 2);
    if (second) o.Floats(v.uv1, 2);
  }
  // Indices take 16 bits here, so a mesh may have at most 65536 vertices; index 65536 would wrap
  // to 0.
  for (uint32_t i : mesh.indices) o.U16(uint16_t(i));
  return o.bytes;
}

// Unlike the static mesh, each attribute is a whole array of its own, present when its flag is
// set. The arrays carry no offsets, so their order is part of the format.
std::vector<uint8_t> WriteContainer(const Mesh& mesh, uint32_t flags, const Bounds& bounds) {
  Out o;
  o.U32(kContainerMagic);
  o.U32(kContainerVersion);
  o.U32(uint32_t(mesh.vertices.size()));
  o.U32(uint32_t(mesh.indices.size()));
  o.U32(flags);
  o.Floats(bounds.sphere, 4);
  o.Floats(bounds.box, 6);
  if (flags & 0x1000) {
    o.U32(0);
    o.U32(0);
  }
  auto each = [&](auto write) {
    for (const Vertex& v : mesh.vertices) write(v);
  };
  if (flags & 0x1) each([&](const Vertex& v) { o.Floats(v.position, 3); });
  if (flags & 0x2) each([&](const Vertex& v) { o.Floats(v.normal, 3); });
  if (flags & 0x4) each([&](const Vertex&) { o.U32(0); });
  if (flags & 0x8) each([&](const Vertex& v) { o.Floats(v.uv0, 2); });
  if (flags & 0x10) each([&](const Vertex& v) { o.Floats(v.uv1, 2); });
  if (flags & 0x100) {
    each([&](const Vertex& v) { o.Floats(v.tangent, 4); });
    each([&](const Vertex& v) { o.Floats(v.binormal, 3); });
  }
  if (flags & 0x200) {
    each([&](const Vertex&) { o.U32(0); });
    // The whole weight goes to the first of the four entries, so they sum to 1.
    const float weights[4] = {1, 0, 0, 0};
    each([&](const Vertex&) { o.Floats(weights, 4); });
  }
  // Indices take 32 bits here. The header gives their count even when this flag is clear and none
  // follow.
  if (flags & 0x800)
    for (uint32_t i : mesh.indices) o.U32(i);
  return o.bytes;
}

VertexAnimation MakeFlag(float width, float height, int cols, int rows, int frames, uint32_t duration) {
  VertexAnimation a;
  // At least two of each, because cols - 1, rows - 1 and frames - 1 are divisors below.
  cols = std::max(2, cols);
  rows = std::max(2, rows);
  frames = std::max(2, frames);
  a.looped = true;
  a.duration = duration;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      a.texCoords.push_back(float(c) / float(cols - 1));
      a.texCoords.push_back(float(r) / float(rows - 1));
    }
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < cols; ++c) {
      const uint32_t i = uint32_t(r * cols + c), n = uint32_t(cols);
      // Seen from -y the flag's front: (b - a) x (c - a) points to -y.
      for (uint32_t k : {i, i + n, i + 1, i + 1, i + n, i + n + 1}) a.indices.push_back(k);
    }
  for (int f = 0; f < frames; ++f) {
    std::vector<std::array<float, 6>> frame;
    // The last frame reaches a full turn and so repeats the first: five frames stand at 0, 90,
    // 180, 270 and 360 degrees. WriteVertexAnim relies on this when it leaves the last frame out.
    const double phase = 2.0 * kPi * f / (frames - 1);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const double x = width * c / (cols - 1), along = double(c) / (cols - 1);
        // The wave grows away from the pole; the normal leans against its slope.
        const double wave = 2.0 * kPi * along * 1.5 - phase;
        // The factor along is 0 at x = 0, which pins that edge to the pole in every frame.
        const double y = 0.15 * width * along * std::sin(wave);
        // The derivative of y by x, from the product rule: along grows by 1 / width and the wave's
        // angle by 3 pi / width per unit. Width must not be 0.
        const double slope = 0.15 * width * (std::sin(wave) / width + along * std::cos(wave) * 2.0 * kPi * 1.5 / width);
        float n[3] = {float(slope), -1.0f, 0.0f};
        Normalize(n);
        frame.push_back({float(x), float(y), float(height * (1.0 - double(r) / (rows - 1))), n[0], n[1], n[2]});
      }
    a.frames.push_back(frame);
  }
  return a;
}

// Holds only what stays the same over time, texture coordinates and triangles. The positions come
// from WriteVertexAnim, and the two files match by vertex order alone.
std::vector<uint8_t> WriteVertexMesh(const VertexAnimation& a) {
  Out o;
  o.U32(0x56AB2007);
  o.U32(1);
  o.U32(uint32_t(a.texCoords.size() / 2));
  o.U32(uint32_t(a.indices.size()));
  o.Floats(a.texCoords.data(), int(a.texCoords.size()));
  for (uint32_t i : a.indices) o.U16(uint16_t(i));
  return o.bytes;
}

std::vector<uint8_t> WriteVertexAnim(const VertexAnimation& a) {
  Out o;
  o.U32(0x667349A0);
  o.U32(1);
  o.U32(a.looped ? 1 : 0);
  // The count is taken from the first frame, so every frame must have as many vertices.
  o.U32(uint32_t(a.frames.empty() ? 0 : a.frames[0].size()));
  o.U32(uint32_t(a.frames.size()));
  o.U32(a.duration);
  // A sphere over every frame: the box's centre and the farthest point.
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool first = true;
  for (const auto& frame : a.frames)
    for (const auto& v : frame)
      for (int k = 0; k < 3; ++k) {
        lo[k] = first ? v[k] : std::min(lo[k], v[k]);
        hi[k] = first ? v[k] : std::max(hi[k], v[k]);
        // Cleared only after z, so that all three components of the first vertex start the box.
        if (k == 2) first = false;
      }
  float sphere[4] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2, 0};
  for (const auto& frame : a.frames)
    for (const auto& v : frame) {
      const float d = std::sqrt((v[0] - sphere[0]) * (v[0] - sphere[0]) + (v[1] - sphere[1]) * (v[1] - sphere[1]) +
                                (v[2] - sphere[2]) * (v[2] - sphere[2]));
      sphere[3] = std::max(sphere[3], d);
    }
  o.Floats(sphere, 4);
  for (int k = 0; k < 6; ++k) o.U32(0);
  // A looped animation leaves out its closing frame, a repeat of the first, though the header
  // still counts it: 9 frames in the header mean 8 stored.
  const size_t stored = a.looped && !a.frames.empty() ? a.frames.size() - 1 : a.frames.size();
  for (size_t f = 0; f < stored; ++f)
    for (const auto& v : a.frames[f]) o.Floats(v.data(), 6);
  return o.bytes;
}

// The summary of a glTF model: its name, then each mesh with its layout.
std::string DumpModel(const std::vector<uint8_t>& file) {
  Platform::Model::Model model;
  std::string error;
  switch (Platform::Model::Read(file.data(), file.size(), model, error)) {
    case Platform::Model::ReadResult::Ok: break;
    case Platform::Model::ReadResult::MultipleModels: return "error: more than one model in the file\n";
    case Platform::Model::ReadResult::Broken: return "error: " + error + "\n";
  }
  std::string text = "glb model '" + model.name + "'\nmeshes " + std::to_string(model.meshes.size()) + "\nbones " +
                     std::to_string(model.skeleton.size()) + "\n";
  for (const Platform::Model::Mesh& m : model.meshes) {
    text += "mesh '" + m.name + "': vertices " + std::to_string(m.vertexCount) + ", indices " +
            std::to_string(m.indices.size()) + ", wind " + std::to_string(m.wind) + ", bones " +
            std::to_string(m.bones.size()) + ", layout";
    for (const Platform::Model::Member& member : m.layout) text += " " + member.name;
    text += "\n";
  }
  return text + "bytes " + std::to_string(file.size()) + "\n";
}

// Carries over positions, normals and the first texture coordinates; tangents, binormals and uv1
// are dropped.
Platform::Model::WriteMesh ToModelMesh(const Mesh& mesh, const std::string& name, int32_t wind) {
  Platform::Model::WriteMesh m;
  m.name = name;
  m.wind = wind;
  for (const Vertex& v : mesh.vertices) {
    m.positions.insert(m.positions.end(), v.position, v.position + 3);
    m.normals.insert(m.normals.end(), v.normal, v.normal + 3);
    m.uvs[0].insert(m.uvs[0].end(), v.uv0, v.uv0 + 2);
  }
  m.indices = mesh.indices;
  return m;
}

Platform::Model::WriteModel MakeFigure() {
  Platform::Model::WriteModel model;
  model.name = "figure";
  model.bones = {{"hip", -1, {0, 0, 0}}, {"knee", 0, {0, 0, 1}}};
  Mesh blocks;
  const float size[3] = {0.5f, 0.5f, 1};
  const float lower[3] = {0, 0, 0}, upper[3] = {0, 0, 1};
  AddBox(blocks, size, lower);
  // Taken between the two boxes, so it divides their vertices: the first 24 follow the hip, the
  // other 24 the knee.
  const size_t lowerCount = blocks.vertices.size();
  AddBox(blocks, size, upper);
  FinishFrames(blocks);
  Platform::Model::WriteMesh m = ToModelMesh(blocks, "body", 0);
  m.maxBonesPerVertex = 1;
  for (size_t v = 0; v < blocks.vertices.size(); ++v) {
    m.joints.insert(m.joints.end(), {uint8_t(v < lowerCount ? 0 : 1), 0, 0, 0});
    m.weights.insert(m.weights.end(), {1, 0, 0, 0});
  }
  model.meshes.push_back(m);
  return model;
}

Platform::Model::WriteModel MakeFigureWalk(float seconds) {
  Platform::Model::WriteModel model = MakeFigure();
  // The tracks drive the model named like the figure: the knee swings the
  // upper block a quarter turn about x (towards -y) halfway and back.
  model.meshes.clear();
  // Sine and cosine of 45 degrees. A quaternion holds half the angle, so this makes a turn of 90
  // degrees.
  const float s = 0.70710678f;
  Platform::Model::WriteTrack knee;
  // The knee's place in MakeFigure's bone list; reordering that list would make the track drive
  // another bone.
  knee.bone = 1;
  knee.path = Platform::Model::TrackPath::Rotation;
  knee.times = {0, seconds * 0.5f, seconds};
  // One quaternion (x, y, z, w) per time: no turn, a quarter turn about x, no turn.
  knee.values = {0, 0, 0, 1, s, 0, 0, s, 0, 0, 0, 1};
  model.trackAnimations = {{"walk", {knee}}};
  return model;
}

// Merges the model's meshes into one. The file's tangents are not taken, so the result needs
// FinishFrames before its frames are used. On failure after reading, out may hold the meshes
// handled so far.
bool FromModel(const std::vector<uint8_t>& file, Mesh& out, std::string& error) {
  Platform::Model::Model model;
  if (Platform::Model::Read(file.data(), file.size(), model, error) != Platform::Model::ReadResult::Ok) {
    if (error.empty()) error = "more than one model in the file";
    return false;
  }
  out = Mesh();
  for (const Platform::Model::Mesh& m : model.meshes) {
    // Offsets of the members this import takes.
    int normal = -1, uv = -1;
    uint32_t at = 0;
    for (const Platform::Model::Member& member : m.layout) {
      if (member.name == "Normal") normal = int(at);
      if (member.name == "TextureCoordinates0") uv = int(at);
      // Sums the sizes of the members passed so far, 4 bytes per component for Real32 and 1
      // otherwise. A normal that follows a three-float position is found at 12.
      at += member.width * (member.type == Platform::Model::MemberType::Real32 ? 4 : 1);
    }
    if (normal < 0 || uv < 0) {
      error = "mesh '" + m.name + "' has no normals or no texture coordinates";
      return false;
    }
    const uint32_t base = uint32_t(out.vertices.size());
    for (uint32_t i = 0; i < m.vertexCount; ++i) {
      const uint8_t* p = m.vertices.data() + size_t(i) * m.vertexSize;
      Vertex v;
      // The position is read from offset 0, so it has to be the layout's first member, as three
      // floats.
      std::memcpy(v.position, p, 12);
      std::memcpy(v.normal, p + normal, 12);
      std::memcpy(v.uv0, p + uv, 8);
      out.vertices.push_back(v);
    }
    // Each mesh counts its indices from 0, so they are moved past the vertices already merged:
    // after a mesh of 24 vertices, index 0 becomes 24.
    for (uint16_t ix : m.indices) out.indices.push_back(base + ix);
  }
  if (out.vertices.empty()) {
    error = "no mesh in the model";
    return false;
  }
  return true;
}

// Reads headers only; vertex and index data are not checked. Failures come back as text starting
// with "error:", in the same string as a summary.
std::string Dump(const std::vector<uint8_t>& file) {
  if (file.size() >= 4 && std::memcmp(file.data(), "glTF", 4) == 0) return DumpModel(file);
  In in{file};
  uint32_t magic = 0, version = 0;
  if (!in.U32(magic) || !in.U32(version)) return "error: not a mesh file (too short)\n";
  const bool smsh = magic == kStaticMagic;
  char text[512];
  if (magic == 0x56AB2007 || magic == 0x667349A0) {
    uint32_t w[4] = {};
    // The mesh header has two words after the version, the animation header four; the rest of w
    // stays 0.
    const int n = magic == 0x56AB2007 ? 2 : 4;
    for (int k = 0; k < n; ++k)
      if (!in.U32(w[k])) return "error: vertex-animation header cut\n";
    if (n == 2)
      std::snprintf(text, sizeof text, "vmsh version %u\nvertices %u\nindices %u (%u triangles)\nbytes %zu\n", version,
                    w[0], w[1], w[1] / 3, file.size());
    else
      std::snprintf(text, sizeof text, "vanm version %u\nflags 0x%x\nvertices %u\nframes %u\nduration %u\nbytes %zu\n",
                    version, w[0], w[1], w[2], w[3], file.size());
    return text;
  }
  if (magic == 0x76ABD22D || magic == 0x54AA321F) {
    uint32_t w[4] = {};
    // Both skinning headers have at least four more words, with different meanings. In a mesh,
    // w[1] repeats the bone count; in an animation, w[3] is the duration. Neither is printed.
    for (uint32_t& x : w)
      if (!in.U32(x)) return "error: skinning header cut\n";
    if (magic == 0x76ABD22D)
      std::snprintf(text, sizeof text, "skmsh version %u\nbones %u\nvertices %u\nindices %u (%u triangles)\nbytes %zu\n",
                    version, w[0], w[2], w[3], w[3] / 3, file.size());
    else
      std::snprintf(text, sizeof text, "skanm version %u\nflags 0x%x\nframes %u\nbones %u\nbytes %zu\n", version, w[0],
                    w[1], w[2], file.size());
    return text;
  }
  if (!smsh && magic != kContainerMagic) {
    std::snprintf(text, sizeof text, "error: unknown magic 0x%08x\n", magic);
    return text;
  }
  // Vertex and index counts, then the layout and a reserved word of a static
  // mesh or the array flags of a container, then sphere and box.
  uint32_t v = 0, i = 0, kind = 0, reserved = 0;
  float f[10];
  // Only a static mesh has the reserved word. Reading it for a container would shift the sphere
  // and box by four bytes. The chain stops at the first failed read.
  bool ok = in.U32(v) && in.U32(i) && in.U32(kind) && (!smsh || in.U32(reserved));
  for (float& x : f) ok = ok && in.F32(x);
  if (!ok) return smsh ? "error: static mesh header cut\n" : "error: container header cut\n";
  std::snprintf(text, sizeof text,
                smsh ? "smsh version %u\nvertices %u\nindices %u (%u triangles)\nlayout %u\n"
                     : "container version %u\nvertices %u\nindices %u (%u triangles)\nflags 0x%x\n",
                version, v, i, i / 3, kind);
  std::string out = text;
  std::snprintf(text, sizeof text, "sphere %g %g %g radius %g\nbox %g %g %g .. %g %g %g\nbytes %zu\n", f[0], f[1],
                f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], file.size());
  return out + text;
}

namespace {

// A record has a fixed size: 64 bytes of name, 4 of parent and 64 of matrix, 132 in all, or 136
// with the extra float.
void WriteBoneRecord(Out& o, const SkinBone& b, bool extra) {
  char name[64] = {};
  // Copies at most 63 characters into a zeroed array, so the name stays terminated and a longer
  // one is cut.
  std::strncpy(name, b.name.c_str(), 63);
  for (char c : name) o.bytes.push_back(uint8_t(c));
  // A root's parent of -1 goes out as 0xFFFFFFFF.
  o.U32(uint32_t(b.parent));
  o.Floats(b.matrix, 16);
  if (extra) o.F32(b.extra);
}

}  // namespace

std::vector<uint8_t> WriteSkinMesh(const SkinnedMesh& mesh, uint32_t version) {
  Out o;
  o.U32(0x76ABD22D);
  o.U32(version);
  o.U32(uint32_t(mesh.bones.size()));
  o.U32(uint32_t(mesh.bones.size()));
  o.U32(uint32_t(mesh.vertices.size()));
  o.U32(uint32_t(mesh.indices.size()));
  o.U32(1);
  o.U32(0);
  // From version 2 on each bone record has its extra float, which moves everything after the
  // bones.
  for (const SkinBone& b : mesh.bones) WriteBoneRecord(o, b, version >= 2);
  for (const SkinVertex& v : mesh.vertices) {
    o.Floats(v.position, 3);
    o.Floats(v.normal, 3);
    o.Floats(v.uv, 2);
    for (uint8_t b : v.bones) o.bytes.push_back(b);
    o.Floats(v.weights, 4);
  }
  for (uint32_t i : mesh.indices) o.U16(uint16_t(i));
  return o.bytes;
}

// Version 3 and up stores the bone records, then 48 bytes per bone and frame; lower versions store
// no bones and 64 bytes per matrix. Each frame must have a matrix for every bone.
std::vector<uint8_t> WriteSkinAnim(const SkeletalAnimation& anim, uint32_t version) {
  Out o;
  const uint32_t frames = uint32_t(anim.keys.size());
  const uint32_t bones = uint32_t(anim.bones.size());
  o.U32(0x54AA321F);
  o.U32(version);
  o.U32(anim.looped ? 1 : 0);
  o.U32(frames);
  o.U32(bones);
  o.U32(anim.duration);
  o.Floats(anim.sphere, 4);
  // This branch writes every frame, the closing one of a loop included; the older form below
  // leaves it out. Both headers give the full count.
  if (version >= 3) {
    for (const SkinBone& b : anim.bones) WriteBoneRecord(o, b, true);
    // 3x4 blocks: row j is column j of the 4x4 matrix.
    for (const auto& frame : anim.keys)
      for (uint32_t b = 0; b < bones; ++b)
        for (int j = 0; j < 3; ++j)
          for (int r = 0; r < 4; ++r) o.F32(frame[b][r * 4 + j]);
  } else {
    const uint32_t stored = anim.looped && frames ? frames - 1 : frames;
    for (uint32_t f = 0; f < stored; ++f)
      for (uint32_t b = 0; b < bones; ++b) o.Floats(anim.keys[f][b].data(), 16);
  }
  return o.bytes;
}

Animal MakeAnimal(int frames, uint32_t duration) {
  Animal a;
  struct Part {
    const char* name;
    float size[3];
    float at[3];
    float hip[3];
    float phase;
  } const parts[] = {
      {"Body", {0.5f, 1.2f, 0.45f}, {0, 0, 0.5f}, {0, 0, 0.7f}, 0},
      {"Leg_FL", {0.12f, 0.12f, 0.5f}, {-0.18f, 0.45f, 0}, {-0.18f, 0.45f, 0.5f}, 0},
      {"Leg_FR", {0.12f, 0.12f, 0.5f}, {0.18f, 0.45f, 0}, {0.18f, 0.45f, 0.5f}, 3.14159265f},
      {"Leg_BL", {0.12f, 0.12f, 0.5f}, {-0.18f, -0.45f, 0}, {-0.18f, -0.45f, 0.5f}, 3.14159265f},
      {"Leg_BR", {0.12f, 0.12f, 0.5f}, {0.18f, -0.45f, 0}, {0.18f, -0.45f, 0.5f}, 0},
  };
  const uint8_t count = uint8_t(sizeof parts / sizeof parts[0]);
  for (uint8_t p = 0; p < count; ++p) {
    Mesh shape;
    AddBox(shape, parts[p].size, parts[p].at);
    const uint32_t base = uint32_t(a.mesh.vertices.size());
    for (const Vertex& v : shape.vertices) {
      SkinVertex s;
      std::memcpy(s.position, v.position, sizeof s.position);
      std::memcpy(s.normal, v.normal, sizeof s.normal);
      std::memcpy(s.uv, v.uv0, sizeof s.uv);
      // Each vertex follows one bone with full weight, so the parts move as rigid boxes.
      s.bones[0] = p;
      s.weights[0] = 1.0f;
      a.mesh.vertices.push_back(s);
    }
    for (uint32_t i : shape.indices) a.mesh.indices.push_back(base + i);
    SkinBone bone;
    bone.name = parts[p].name;
    // The legs hang from bone 0, so the body has to stay first in parts.
    bone.parent = p == 0 ? -1 : 0;
    // The offset takes model space to the bone's: a move by minus the hip.
    for (int k = 0; k < 3; ++k) bone.matrix[12 + k] = -parts[p].hip[k];
    a.mesh.bones.push_back(bone);
    SkinBone animBone = bone;
    // The animation's bone holds the opposite move, from the bone back to model space.
    for (int k = 0; k < 3; ++k) animBone.matrix[12 + k] = parts[p].hip[k];
    a.walk.bones.push_back(animBone);
  }
  a.walk.looped = true;
  a.walk.duration = duration;
  // A fixed sphere, centred 0.6 above the ground with radius 1; it is not computed from the keys
  // and has to be adjusted if the parts or their swing grow.
  a.walk.sphere[2] = 0.6f;
  a.walk.sphere[3] = 1.0f;
  for (int f = 0; f < frames; ++f) {
    // Runs from 0 to 1 with both ends included; a single frame takes 0 instead of dividing by
    // zero.
    const float t = frames > 1 ? float(f) / float(frames - 1) : 0.0f;
    std::vector<std::array<float, 16>> frame;
    for (uint8_t p = 0; p < count; ++p) {
      // Legs swing about the x axis through the hip; the body bobs.
      const float angle = p == 0 ? 0.0f : 0.45f * std::sin(6.28318531f * t + parts[p].phase);
      // The swing reaches 0.45 radians, about 26 degrees, each way. Diagonal legs share a phase
      // and the two pairs are half a turn apart.
      const float c = std::cos(angle), s = std::sin(angle);
      std::array<float, 16> m = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
      // The translation sits in elements 12 to 14, the place where WriteSkinAnim's 3x4 form picks
      // up the last value of each row.
      for (int k = 0; k < 3; ++k) m[12 + k] = parts[p].hip[k];
      // The angle covers two full turns per walk, so the body bobs twice for each leg cycle: at t
      // = 0.125 it stands 0.03 higher, at 0.73.
      if (p == 0) m[14] += 0.03f * std::sin(12.5663706f * t);
      frame.push_back(m);
    }
    a.walk.keys.push_back(frame);
  }
  // A looped walk ends where it began.
  if (frames > 1) a.walk.keys.back() = a.walk.keys.front();
  return a;
}

}  // namespace MeshTool
