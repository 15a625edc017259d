// The glTF reader and writer over tinygltf. tinygltf parses the JSON and
// fetches the buffers; it does not check what accessors, views and nodes
// point at, so every range, type, count, index and the node tree are checked
// here before anything is read.
#include "platform/model/Model.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace Platform::Model {

// Bytes of one vertex: four for each Real32 value, one for each value of the other types. Three
// position reals, four weights, four bone indices and three normal reals make 12 + 4 + 4 + 12 =
// 32.
uint32_t LayoutSize(const Layout& layout) {
  uint32_t size = 0;
  for (const Member& m : layout) size += m.width * (m.type == MemberType::Real32 ? 4 : 1);
  return size;
}

namespace {

using Mat4 = std::array<double, 16>;  // column-vector matrix, column-major (glTF's storage)

Mat4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// The product a * b for column vectors: b acts first, then a. Element (row, c) lies at c * 4 +
// row, so each sum runs along a row of a and down a column of b.
Mat4 Mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

// glTF (x, y, z) to renderer (-x, -z, y), as a matrix, and its inverse.
const Mat4 kAxes = {-1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
// The transpose of kAxes, which is its inverse because the axes are only swapped and negated. The
// determinant is -1, so the change of axes is a mirror; the winding of triangles and the sense of
// rotations turn with it.
const Mat4 kAxesInverse = {-1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

void MapPoint(const double in[3], float out[3]) {
  out[0] = float(-in[0]);
  out[1] = float(-in[2]);
  out[2] = float(in[1]);
}

// A matrix in renderer axes, stored as the row-vector matrix row after row
// (which is the column-vector matrix's column-major storage).
void StoreMatrix(const Mat4& m, float out[16]) {
  // Read from the right: a renderer vector goes back to glTF axes, through m, and out to renderer
  // axes again. A pure translation by (1, 2, 3) therefore ends up as (-1, -3, 2) in out[12] to
  // out[14].
  const Mat4 r = Mul(Mul(kAxes, m), kAxesInverse);
  for (int i = 0; i < 16; ++i) out[i] = float(r[i]);
}

Mat4 NodeMatrix(const tinygltf::Node& n) {
  // A full matrix takes precedence over the separate parts. Both are column-major, so it is copied
  // as it stands.
  if (n.matrix.size() == 16) {
    Mat4 m;
    std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
    return m;
  }
  // A part whose array has another length than expected keeps its identity, so a node without any
  // transform yields the identity matrix.
  Mat4 t = Identity(), r = Identity(), s = Identity();
  if (n.translation.size() == 3)
    for (int i = 0; i < 3; ++i) t[12 + i] = n.translation[i];
  if (n.rotation.size() == 4) {
    const double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
    // The usual quaternion matrix written column by column, so each source line here is one
    // column. The formula holds for a unit quaternion.
    r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
         0,                       0,                       0,                       1};
  }
  if (n.scale.size() == 3)
    for (int i = 0; i < 3; ++i) s[i * 5] = n.scale[i];
  // Scale acts first, then rotation, then translation, as glTF defines it.
  return Mul(Mul(t, r), s);
}

// A node's rest transform as translation, rotation and scale in renderer
// axes: glTF (x, y, z) becomes (-x, -z, y), so a rotation quaternion
// (x, y, z, w) becomes (x, z, -y, w) (the axes' mirror turns its sense) and a
// scale (x, y, z) becomes (x, z, y).
void MapTranslation(const double in[3], float out[3]) { MapPoint(in, out); }
void MapRotation(const double in[4], float out[4]) {
  // Scaling to unit length takes out rounding in the file. A quarter turn about glTF y, (0, 0.707,
  // 0, 0.707), becomes (0, 0, -0.707, 0.707): a quarter turn the other way about renderer z.
  const double l = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2] + in[3] * in[3]);
  // Written as a negated comparison so that a NaN length comes here too instead of being divided
  // by.
  if (!(l > 0)) {  // no rotation at all: the identity
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    return;
  }
  out[0] = float(in[0] / l);
  out[1] = float(in[2] / l);
  out[2] = float(-in[1] / l);
  out[3] = float(in[3] / l);
}
// Factors along an axis do not depend on its sign, so y and z change places without the negations
// that points need.
void MapScale(const double in[3], float out[3]) {
  out[0] = float(in[0]);
  out[1] = float(in[2]);
  out[2] = float(in[1]);
}

// Gives the same transform as NodeMatrix, but in parts and already in renderer axes. A node with a
// matrix is taken apart: the last column is the translation, the lengths of the other columns are
// the scale, and the normalised columns give the rotation. Parts the node lacks stay at no
// translation, no rotation and unit scale.
void NodeParts(const tinygltf::Node& n, float t[3], float r[4], float s[3]) {
  double tt[3] = {0, 0, 0}, rr[4] = {0, 0, 0, 1}, ss[3] = {1, 1, 1};
  if (n.matrix.size() == 16) {
    const std::vector<double>& m = n.matrix;
    for (int i = 0; i < 3; ++i) tt[i] = m[size_t(12 + i)];
    double c[3][3];
    for (int col = 0; col < 3; ++col) {
      const double l = std::sqrt(m[size_t(col * 4)] * m[size_t(col * 4)] + m[size_t(col * 4 + 1)] * m[size_t(col * 4 + 1)] +
                                 m[size_t(col * 4 + 2)] * m[size_t(col * 4 + 2)]);
      ss[col] = l;
      // A column of length zero has no direction; the matching unit axis stands in for it, which
      // avoids a division by zero and keeps the rotation step usable.
      for (int row = 0; row < 3; ++row) c[col][row] = l > 0 ? m[size_t(col * 4 + row)] / l : (row == col ? 1 : 0);
    }
    // The rotation of the normalised columns (c[col][row] = R(row, col)).
    const double trace = c[0][0] + c[1][1] + c[2][2];
    // Each of the four cases divides by four times one quaternion component, and the tests pick
    // one that is well away from zero. Here that is w: the identity has trace 3, so k = 4 and w =
    // 1.
    if (trace > 0) {
      const double k = std::sqrt(trace + 1) * 2;
      rr[3] = k / 4;
      rr[0] = (c[1][2] - c[2][1]) / k;
      rr[1] = (c[2][0] - c[0][2]) / k;
      rr[2] = (c[0][1] - c[1][0]) / k;
    } else if (c[0][0] > c[1][1] && c[0][0] > c[2][2]) {
      // x is the largest component here and k is 4x. A half turn about x has the diagonal (1, -1,
      // -1): the trace is -1, k = sqrt(4) * 2 = 4, so x = 1 and w = 0, where the first case would
      // have divided by zero.
      const double k = std::sqrt(1 + c[0][0] - c[1][1] - c[2][2]) * 2;
      rr[3] = (c[1][2] - c[2][1]) / k;
      rr[0] = k / 4;
      rr[1] = (c[1][0] + c[0][1]) / k;
      rr[2] = (c[2][0] + c[0][2]) / k;
    } else if (c[1][1] > c[2][2]) {
      // The same with y as the largest component, so k is 4y.
      const double k = std::sqrt(1 + c[1][1] - c[0][0] - c[2][2]) * 2;
      rr[3] = (c[2][0] - c[0][2]) / k;
      rr[0] = (c[1][0] + c[0][1]) / k;
      rr[1] = k / 4;
      rr[2] = (c[2][1] + c[1][2]) / k;
    } else {
      // The remaining case: z is the largest component and k is 4z.
      const double k = std::sqrt(1 + c[2][2] - c[0][0] - c[1][1]) * 2;
      rr[3] = (c[0][1] - c[1][0]) / k;
      rr[0] = (c[2][0] + c[0][2]) / k;
      rr[1] = (c[2][1] + c[1][2]) / k;
      rr[2] = k / 4;
    }
  } else {
    if (n.translation.size() == 3) std::copy(n.translation.begin(), n.translation.end(), tt);
    if (n.rotation.size() == 4) std::copy(n.rotation.begin(), n.rotation.end(), rr);
    if (n.scale.size() == 3) std::copy(n.scale.begin(), n.scale.end(), ss);
  }
  // Up to here everything is in glTF axes; the change to renderer axes is made once, for both ways
  // in.
  MapTranslation(tt, t);
  MapRotation(rr, r);
  MapScale(ss, s);
}

// Bone names and the node names of tracks both pass through here, so they can be matched without
// regard to case. The cast is needed because tolower is undefined for negative char values.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Thrown by the checks in View, Gather, Pack and the two readers. Read and ReadAnimations catch
// it, empty their output and hand the text on as the error, so it does not reach their callers.
struct Fail {
  std::string text;
};

// One checked accessor: `count` elements of `components` values each, read as
// doubles (normalised integers scaled to 0..1).
class View {
 public:
  // All checks are made here, so Get can read without any. The order matters: each index is
  // checked before it is used, and the sizes are worked out after the types are known to be among
  // those the caller allows. `what` names the accessor in the messages.
  View(const tinygltf::Model& m, int index, const char* what, std::initializer_list<int> types,
       std::initializer_list<int> componentTypes, bool normalisedOnly) {
    if (index < 0 || size_t(index) >= m.accessors.size()) throw Fail{std::string(what) + ": accessor out of range"};
    const tinygltf::Accessor& a = m.accessors[size_t(index)];
    if (std::find(types.begin(), types.end(), a.type) == types.end())
      throw Fail{std::string(what) + ": wrong accessor type"};
    if (std::find(componentTypes.begin(), componentTypes.end(), a.componentType) == componentTypes.end())
      throw Fail{std::string(what) + ": wrong component type"};
    // Floats pass whatever the flag says; integers must be marked as normalised, or raw values
    // such as 255 would be taken for weights or texture coordinates.
    if (normalisedOnly && a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !a.normalized)
      throw Fail{std::string(what) + ": integers not normalised"};
    if (a.sparse.isSparse) throw Fail{std::string(what) + ": sparse accessors are not read"};
    // An accessor may leave its buffer view out, which shows as a negative index; that is refused
    // as well.
    if (a.bufferView < 0 || size_t(a.bufferView) >= m.bufferViews.size())
      throw Fail{std::string(what) + ": buffer view out of range"};
    const tinygltf::BufferView& v = m.bufferViews[size_t(a.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= m.buffers.size()) throw Fail{std::string(what) + ": buffer out of range"};
    const std::vector<unsigned char>& b = m.buffers[size_t(v.buffer)].data;
    const uint64_t viewOffset = v.byteOffset, viewLength = v.byteLength;
    // The length is compared with what is left after the offset rather than adding the two, as a
    // sum of file values could wrap around.
    if (viewOffset > b.size() || viewLength > b.size() - viewOffset)
      throw Fail{std::string(what) + ": buffer view past the buffer"};
    m_components = uint32_t(tinygltf::GetNumComponentsInType(uint32_t(a.type)));
    m_componentSize = uint32_t(tinygltf::GetComponentSizeInBytes(uint32_t(a.componentType)));
    if (a.type == TINYGLTF_TYPE_MAT4 && m_componentSize != 4) throw Fail{std::string(what) + ": wrong matrix"};
    const uint64_t element = uint64_t(m_components) * m_componentSize;
    // A stride of zero means tightly packed elements. Position, for example, then takes 3 * 4 = 12
    // bytes from one element to the next.
    const uint64_t stride = v.byteStride ? uint64_t(v.byteStride) : element;
    if (stride < element || stride % m_componentSize) throw Fail{std::string(what) + ": bad stride"};
    m_count = uint64_t(a.count);
    const uint64_t offset = a.byteOffset;
    if (m_count == 0) throw Fail{std::string(what) + ": no elements"};
    if (offset % m_componentSize) throw Fail{std::string(what) + ": misaligned accessor"};
    // The last element needs its own bytes but not a full stride: three elements of 12 bytes at
    // stride 16 need 2 * 16 + 12 = 44 bytes, not 48. The division comes first so that the
    // multiplication after it cannot overflow.
    if (offset > viewLength || (m_count - 1) > (viewLength - offset) / stride ||
        (m_count - 1) * stride + element > viewLength - offset)
      throw Fail{std::string(what) + ": accessor past its buffer view"};
    // Points straight into the model's buffer; a View must not outlive the model or a change to
    // that buffer.
    m_data = b.data() + viewOffset + offset;
    m_stride = stride;
    m_componentType = a.componentType;
    m_normalised = a.normalized;
  }
  uint64_t Count() const { return m_count; }
  uint32_t Components() const { return m_components; }
  // Element and component are not checked here: callers must stay below Count() and Components().
  double Get(uint64_t element, uint32_t component) const {
    const unsigned char* p = m_data + element * m_stride + uint64_t(component) * m_componentSize;
    switch (m_componentType) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        // NaN and infinity are read as 0, so the code behind this can compare, clamp and sum
        // without special cases.
        return std::isfinite(f) ? f : 0.0;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return m_normalised ? p[0] / 255.0 : p[0];
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        // Put together byte by byte from little-endian data, so the result does not depend on the
        // machine's byte order.
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        return m_normalised ? v / 65535.0 : v;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        // A double holds every 32-bit integer exactly, so indices survive the detour through Get.
        return double(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    return 0;
  }

 private:
  const unsigned char* m_data = nullptr;
  uint64_t m_count = 0, m_stride = 0;
  uint32_t m_components = 0, m_componentSize = 0;
  int m_componentType = 0;
  bool m_normalised = false;
};

const std::initializer_list<int> kFloat = {TINYGLTF_COMPONENT_TYPE_FLOAT};
// For attributes and key values that may be stored as floats or as small integers.
const std::initializer_list<int> kUnitTypes = {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
const std::initializer_list<int> kIndexTypes = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT};

// The accessor index, or -1 when the primitive lacks the attribute. A negative index written in
// the file therefore counts as absent too.
int Attribute(const tinygltf::Primitive& p, const char* name) {
  auto it = p.attributes.find(name);
  return it == p.attributes.end() ? -1 : it->second;
}

// The attribute names the reader uses, in the layout's order of members.
const char* const kAttributes[] = {"POSITION", "WEIGHTS_0", "JOINTS_0", "NORMAL", "TANGENT",
                                   "TEXCOORD_0", "TEXCOORD_1", "TEXCOORD_2"};

// A joined mesh before packing, in glTF axes.
struct Gathered {
  // One run per vertex in each array that is in use: three values for position and normal, four
  // for tangent and weights, two for each uv. The arrays stay in step, so vertex e starts at e
  // times that width.
  std::vector<double> position, normal, tangent, uv[3], weights;
  std::vector<uint32_t> joints;
  // These count from the start of the joined mesh, not of a single primitive.
  std::vector<uint64_t> indices;
  // In the order of kAttributes: 0 position, 1 weights, 2 joints, 3 normal, 4 tangent, 5 to 7 the
  // texture coordinates.
  bool present[8] = {};
};

// Joins the triangle primitives of a mesh into one vertex and index list and collects the distinct
// materials they use. Primitives of other modes are passed over. The caller hands in an empty `g`;
// Pack relies on the checks made here and tests no array lengths itself.
void Gather(const tinygltf::Model& m, const tinygltf::Mesh& mesh, Gathered& g, std::set<int>& materials) {
  bool first = true;
  for (const tinygltf::Primitive& p : mesh.primitives) {
    if (p.mode != TINYGLTF_MODE_TRIANGLES) continue;
    bool present[8];
    for (int k = 0; k < 8; ++k) present[k] = Attribute(p, kAttributes[k]) >= 0;
    if (first) {
      // The first triangle primitive sets which attributes the mesh has. The others must match,
      // because the packed mesh has a single layout for all its vertices.
      std::copy(present, present + 8, g.present);
    } else if (!std::equal(present, present + 8, g.present)) {
      throw Fail{"mesh '" + mesh.name + "': its primitives carry different attributes"};
    }
    first = false;
    if (!present[0]) throw Fail{"mesh '" + mesh.name + "': a primitive without positions"};
    if (present[1] != present[2]) throw Fail{"mesh '" + mesh.name + "': joints without weights or weights without joints"};
    // Pack builds the binormal from normal and tangent, so a tangent alone is of no use.
    if (present[4] && !present[3]) throw Fail{"mesh '" + mesh.name + "': tangents without normals"};
    if (p.material >= 0) {
      if (size_t(p.material) >= m.materials.size()) throw Fail{"mesh '" + mesh.name + "': material out of range"};
      materials.insert(p.material);
    }
    const View pos(m, Attribute(p, "POSITION"), "POSITION", {TINYGLTF_TYPE_VEC3}, kFloat, false);
    // `base` is the number of vertices gathered before this primitive. It must be taken before the
    // positions are appended.
    const uint64_t base = g.position.size() / 3, n = pos.Count();
    if (base + n > (1ull << 32)) throw Fail{"mesh '" + mesh.name + "': too many vertices"};
    auto read = [&](const View& v, std::vector<double>& out) {
      // Every attribute must cover the same vertices as the positions; otherwise the arrays would
      // fall out of step for this primitive and those after it.
      if (v.Count() != n) throw Fail{"mesh '" + mesh.name + "': attribute counts differ"};
      for (uint64_t e = 0; e < n; ++e)
        for (uint32_t c = 0; c < v.Components(); ++c) out.push_back(v.Get(e, c));
    };
    read(pos, g.position);
    if (present[3]) read(View(m, Attribute(p, "NORMAL"), "NORMAL", {TINYGLTF_TYPE_VEC3}, kFloat, false), g.normal);
    if (present[4]) read(View(m, Attribute(p, "TANGENT"), "TANGENT", {TINYGLTF_TYPE_VEC4}, kFloat, false), g.tangent);
    for (int t = 0; t < 3; ++t)
      if (present[5 + t])
        read(View(m, Attribute(p, kAttributes[5 + t]), kAttributes[5 + t], {TINYGLTF_TYPE_VEC2}, kUnitTypes, true),
             g.uv[t]);
    if (present[1]) {
      read(View(m, Attribute(p, "WEIGHTS_0"), "WEIGHTS_0", {TINYGLTF_TYPE_VEC4}, kUnitTypes, true), g.weights);
      // Joints are whole numbers and go to an integer array, so they are read apart from the
      // others and without normalising.
      const View j(m, Attribute(p, "JOINTS_0"), "JOINTS_0", {TINYGLTF_TYPE_VEC4},
                   {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}, false);
      if (j.Count() != n) throw Fail{"mesh '" + mesh.name + "': attribute counts differ"};
      for (uint64_t e = 0; e < n; ++e)
        for (uint32_t c = 0; c < 4; ++c) g.joints.push_back(uint32_t(j.Get(e, c)));
    }
    if (p.indices >= 0) {
      const View ix(m, p.indices, "indices", {TINYGLTF_TYPE_SCALAR}, kIndexTypes, false);
      if (ix.Count() % 3) throw Fail{"mesh '" + mesh.name + "': an index count not a multiple of 3"};
      for (uint64_t e = 0; e < ix.Count(); ++e) {
        const uint64_t i = uint64_t(ix.Get(e, 0));
        // Tested against this primitive's own count before the shift, so an index cannot reach
        // into the vertices of another primitive.
        if (i >= n) throw Fail{"mesh '" + mesh.name + "': an index past its vertices"};
        // When the first primitive has 4 vertices, index 0 of the second becomes 4.
        g.indices.push_back(base + i);
      }
    } else {
      // Without indices each three vertices in a row form a triangle, so indices are made up as 0,
      // 1, 2 and so on from `base`.
      if (n % 3) throw Fail{"mesh '" + mesh.name + "': a vertex count not a multiple of 3"};
      for (uint64_t e = 0; e < n; ++e) g.indices.push_back(base + e);
    }
  }
  // `first` is still set when no primitive was a triangle list, an empty mesh included.
  if (first) throw Fail{"mesh '" + mesh.name + "': no triangles"};
}

// Reads a whole number from a material's extras, 0 when it is absent or not a number. `found` is
// set but not cleared, so several calls can share one flag that tells whether any of the keys was
// there.
int32_t ExtraInt(const tinygltf::Value& extras, const char* key, bool& found) {
  if (!extras.IsObject() || !extras.Has(key)) return 0;
  const tinygltf::Value& v = extras.Get(key);
  if (!v.IsNumber()) return 0;
  found = true;
  const double d = v.GetNumberAsDouble();
  // The range is tested before the cast, which would be undefined outside it; NaN fails both
  // comparisons and gives 0. A fraction is cut off: 2.9 becomes 2. `found` stays set even when the
  // value was out of range.
  return d >= -2147483648.0 && d <= 2147483647.0 ? int32_t(d) : 0;
}

void PutFloats(std::vector<uint8_t>& out, const float* f, int n) {
  const size_t at = out.size();
  out.resize(at + size_t(n) * 4);
  std::memcpy(out.data() + at, f, size_t(n) * 4);
}

// Packs the gathered mesh into the source layout in renderer axes. `bake`
// (for a mesh without a skin) moves it by the node's transform first.
void Pack(const Gathered& g, const Mat4* bake, uint32_t jointCount, const std::vector<std::string>& jointNames,
          Mesh& out) {
  const uint64_t n = g.position.size() / 3;
  const bool skinned = g.present[1];
  // The order of the members here must be the order in which the vertex loop below writes them,
  // since nothing else ties the bytes to the layout.
  out.layout.clear();
  out.layout.push_back({"Position", MemberType::Real32, 3});
  if (skinned) {
    // Weights and indices take one byte per value, four of each for a vertex.
    out.layout.push_back({"BoneWeights", MemberType::NormalUInt8, 4});
    out.layout.push_back({"BoneIndices", MemberType::UInt8, 4});
  }
  if (g.present[3]) out.layout.push_back({"Normal", MemberType::Real32, 3});
  if (g.present[4]) {
    out.layout.push_back({"Tangent", MemberType::Real32, 3});
    out.layout.push_back({"Binormal", MemberType::Real32, 3});
  }
  for (int t = 0; t < 3; ++t)
    if (g.present[5 + t]) out.layout.push_back({"TextureCoordinates" + std::to_string(t), MemberType::Real32, 2});
  out.vertexSize = LayoutSize(out.layout);
  out.vertexCount = uint32_t(n);

  // Joints the vertices use (with a weight), in joint order, and the remap.
  std::vector<int32_t> remap(jointCount, -1);
  if (skinned) {
    for (uint64_t e = 0; e < n * 4; ++e) {
      // Also applies to slots with weight 0, because the index is used on `remap` later whatever
      // the weight.
      if (g.joints[e] >= jointCount) throw Fail{"mesh '" + out.name + "': a joint index past the skin's joints"};
      // 0 only marks the joint as used for now; the real number follows in the next loop.
      if (g.weights[e] > 0) remap[g.joints[e]] = 0;
    }
    int32_t next = 0;
    for (uint32_t j = 0; j < jointCount; ++j)
      if (remap[j] == 0) {
        // Numbers the used joints without gaps. If joints 2 and 5 are used, they become 0 and 1,
        // and `bones` holds their two names in that order. The loop goes forward and looks at each
        // joint once, so a number 0 just given is not mistaken for a mark.
        remap[j] = next++;
        out.bones.push_back(jointNames[j]);
      }
    // The numbers go into single bytes, which hold 0 to 255.
    if (next > 256) throw Fail{"mesh '" + out.name + "': more than 256 joints used"};
  }

  // `w` is 1 for points, which take the translation, and 0 for directions, which do not. Without
  // `bake` the input passes through unchanged.
  auto transform = [&](const double* in, double w, double o[3]) {
    if (!bake) {
      std::copy(in, in + 3, o);
      return;
    }
    const Mat4& m = *bake;
    for (int r = 0; r < 3; ++r) o[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * w;
  };
  auto direction = [&](const double* in, double o[3]) {
    transform(in, 0, o);
    const double l = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    // The transform may change the length, so it is brought back to 1. Directions that are not
    // baked keep the length they have in the file, and one of length zero is left alone.
    if (bake && l > 0)
      for (int k = 0; k < 3; ++k) o[k] /= l;
  };

  out.vertices.clear();
  out.vertices.reserve(size_t(n) * out.vertexSize);
  for (uint64_t e = 0; e < n; ++e) {
    double p[3];
    float f[3];
    transform(&g.position[e * 3], 1, p);
    MapPoint(p, f);
    PutFloats(out.vertices, f, 3);
    if (skinned) {
      for (int c = 0; c < 4; ++c) {
        // Clamped first, as a value outside 0 to 1 would wrap around in a byte. A weight of 0.5
        // becomes lround(127.5) = 128.
        const double w = std::clamp(g.weights[e * 4 + c], 0.0, 1.0);
        out.vertices.push_back(uint8_t(std::lround(w * 255)));
      }
      for (int c = 0; c < 4; ++c) {
        const uint32_t j = g.joints[e * 4 + c];
        // A slot without weight gets bone 0: its joint may have no number, and the -1 in `remap`
        // would turn into 255.
        out.vertices.push_back(g.weights[e * 4 + c] > 0 ? uint8_t(remap[j]) : 0);
      }
    }
    // Stays in glTF axes, as only the copy in `f` is mapped; the binormal below needs it that way.
    double nrm[3] = {0, 0, 0};
    if (g.present[3]) {
      direction(&g.normal[e * 3], nrm);
      MapPoint(nrm, f);
      PutFloats(out.vertices, f, 3);
    }
    if (g.present[4]) {
      double t[3];
      direction(&g.tangent[e * 4], t);
      // Just the sign of the fourth tangent value counts; it tells which way the binormal points.
      const double w = g.tangent[e * 4 + 3] < 0 ? -1.0 : 1.0;
      // Normal cross tangent, worked out in glTF axes and mapped afterwards. Taken after the
      // mapping, the mirror would turn the result round.
      const double b[3] = {(nrm[1] * t[2] - nrm[2] * t[1]) * w, (nrm[2] * t[0] - nrm[0] * t[2]) * w,
                           (nrm[0] * t[1] - nrm[1] * t[0]) * w};
      MapPoint(t, f);
      PutFloats(out.vertices, f, 3);
      MapPoint(b, f);
      PutFloats(out.vertices, f, 3);
    }
    for (int t = 0; t < 3; ++t)
      if (g.present[5 + t]) {
        const float uv[2] = {float(g.uv[t][e * 2]), float(g.uv[t][e * 2 + 1])};
        PutFloats(out.vertices, uv, 2);
      }
  }

  out.indices.clear();
  // A single index above 65535 clears the flag and leaves `indices` empty, so the flag must be
  // looked at before the indices are used.
  out.indices16 = std::all_of(g.indices.begin(), g.indices.end(), [](uint64_t i) { return i <= 0xFFFF; });
  if (out.indices16)
    for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
      // Counter-clockwise in glTF; the mirror of the axes makes it clockwise
      // only with the order reversed.
      out.indices.push_back(uint16_t(g.indices[t]));
      // Triangle 0, 1, 2 is stored as 0, 2, 1.
      out.indices.push_back(uint16_t(g.indices[t + 2]));
      out.indices.push_back(uint16_t(g.indices[t + 1]));
    }
}

// Refuses external names with a folder part, "..", or a scheme.
bool BareName(const std::string& name) {
  // A colon rules out schemes and drive letters, the slashes rule out folders. "mesh.bin" passes,
  // "data/mesh.bin" does not.
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..";
}

// State shared by the file callbacks during one Parse. `readFile` is borrowed from the caller;
// `refused` keeps a name that was turned down, so Parse can report it in place of tinygltf's own
// message.
struct FileAccess {
  const ReadFile* readFile;
  std::string refused;
};

bool FileExistsCb(const std::string& path, void* user) {
  auto* access = static_cast<FileAccess*>(user);
  if (!BareName(path)) {
    access->refused = path;
    return false;
  }
  // Says yes to any bare name as long as there is a reader, without asking for the file. Whether
  // it exists shows when ReadWholeFileCb fetches it.
  return access->readFile && *access->readFile;
}

// Names are passed on as written: no home folder or environment variable is filled in.
std::string ExpandCb(const std::string& path, void*) { return path; }

bool ReadWholeFileCb(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  auto* access = static_cast<FileAccess*>(user);
  // The name is checked again, so reading does not depend on the existence callback having been
  // asked first.
  if (!BareName(path) || !access->readFile || !*access->readFile) {
    access->refused = path;
    if (err) *err += "external file refused: " + path + "\n";
    return false;
  }
  std::vector<uint8_t> bytes;
  // A file the reader could not deliver is not a refusal: `refused` stays empty and the message
  // reaches the caller through tinygltf's error text.
  if (!(*access->readFile)(path, bytes)) {
    if (err) *err += "external file not read: " + path + "\n";
    return false;
  }
  out->assign(bytes.begin(), bytes.end());
  return true;
}

// Parsing writes no files, so any attempt to do so fails.
bool WriteWholeFileCb(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Images stay undecoded: their bytes are not looked at.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
               void*) {
  // Reporting success lets the parser go on; returning false would fail the whole file over a
  // texture.
  return true;
}

// Guards g_stats, which readers on several threads may update.
std::mutex g_statsLock;
Stats g_stats;

// Adds the reader's time and what it allocated when it goes.
class Cost {
 public:
  Cost() : m_start(std::chrono::steady_clock::now()) {}
  // Runs on every way out of a reader, so failed reads count their time too, along with whatever
  // was added to the fields before the failure.
  ~Cost() {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    // Taken after the time is worked out, so waiting for the lock is not counted.
    std::lock_guard<std::mutex> lock(g_statsLock);
    g_stats.milliseconds += ms;
    g_stats.allocations += allocations;
    g_stats.bytes += bytes;
  }
  // Filled in by the readers as they go. These are tallies of the result's arrays, not measured
  // heap use.
  int64_t allocations = 0, bytes = 0;

 private:
  std::chrono::steady_clock::time_point m_start;
};

// Parses the file with tinygltf: external files through `readFile` under bare
// names only, images not decoded. False with the message otherwise.
bool Parse(const uint8_t* data, size_t size, const ReadFile& readFile, tinygltf::Model& m, std::string& error) {
  // The size is handed to tinygltf as an unsigned int, so anything above 2 GiB - 1 is turned away
  // before the cast.
  if (!data || size == 0 || size > 0x7FFFFFFFu) {
    error = "empty or oversized file";
    return false;
  }
  tinygltf::TinyGLTF loader;
  // The callbacks get the address of this local; it lives as long as the loader that uses it.
  FileAccess access{&readFile, {}};
  loader.SetImageLoader(&SkipImage, nullptr);
  loader.SetFsCallbacks({&FileExistsCb, &ExpandCb, &ReadWholeFileCb, &WriteWholeFileCb, &access});
  std::string err, warn;
  // Binary glTF starts with these four bytes; anything else is taken for JSON text.
  const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
  const bool ok = binary ? loader.LoadBinaryFromMemory(&m, &err, &warn, data, unsigned(size), "")
                         : loader.LoadASCIIFromString(&m, &err, &warn, reinterpret_cast<const char*>(data),
                                                      unsigned(size), "");
  // Looked at before `ok`, so a refused name fails the file whatever the parser made of it, and
  // the message names the file.
  if (!access.refused.empty()) {
    error = "external file refused: " + access.refused;
    return false;
  }
  if (!ok) {
    error = err.empty() ? "not a glTF file" : err;
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  return true;
}

}  // namespace

Stats CaptureStats() {
  std::lock_guard<std::mutex> lock(g_statsLock);
  return g_stats;
}

void ResetStats() {
  std::lock_guard<std::mutex> lock(g_statsLock);
  g_stats = Stats();
}

// Called per instance made: counts and bones add up, while the two maxima keep the largest value
// seen since the last reset.
void CountInstance(int32_t instancesOfModel, int32_t bones) {
  std::lock_guard<std::mutex> lock(g_statsLock);
  ++g_stats.instances;
  g_stats.maxInstancesPerModel = std::max(g_stats.maxInstancesPerModel, instancesOfModel);
  g_stats.bones += bones;
  g_stats.maxBonesPerModel = std::max(g_stats.maxBonesPerModel, bones);
}

ReadResult ReadAnimations(const uint8_t* data, size_t size, std::vector<Animation>& out, std::string& error,
                          const ReadFile& readFile) {
  // Declared first, so the parsing is timed as well.
  Cost cost;
  out.clear();
  error.clear();
  tinygltf::Model m;
  if (!Parse(data, size, readFile, m, error)) return ReadResult::Broken;
  try {
    // The model the tracks drive: the first scene's first root node.
    std::string model;
    // Remains the identity when the file has no scene or the scene has no nodes; the model name is
    // then empty.
    float placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!m.scenes.empty() && !m.scenes[0].nodes.empty()) {
      const int root = m.scenes[0].nodes[0];
      if (root < 0 || size_t(root) >= m.nodes.size()) throw Fail{"the root node out of range"};
      model = m.nodes[size_t(root)].name;
      StoreMatrix(NodeMatrix(m.nodes[size_t(root)]), placement);
    }
    for (const tinygltf::Animation& a : m.animations) {
      Animation anim;
      anim.name = a.name;
      anim.channels = uint32_t(a.channels.size());
      anim.model = model;
      std::copy(placement, placement + 16, anim.placement);
      // Checks every channel's sampler and node before any is used, so the loops below can index
      // with them directly.
      for (const tinygltf::AnimationChannel& c : a.channels) {
        if (c.sampler < 0 || size_t(c.sampler) >= a.samplers.size()) throw Fail{"a channel's sampler out of range"};
        if (c.target_node < 0 || size_t(c.target_node) >= m.nodes.size()) throw Fail{"a channel's node out of range"};
      }
      // Goes over all samplers, including those of channels that are skipped later. The duration
      // is the latest key time among them, not the distance between first and last key.
      for (const tinygltf::AnimationSampler& s : a.samplers) {
        const View keys(m, s.input, "key times", {TINYGLTF_TYPE_SCALAR}, kFloat, false);
        // Built for its checks alone and dropped at once.
        View(m, s.output, "key values", {TINYGLTF_TYPE_SCALAR, TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4}, kUnitTypes,
             false);
        for (uint64_t e = 0; e < keys.Count(); ++e) anim.duration = std::max(anim.duration, keys.Get(e, 0));
      }
      for (const tinygltf::AnimationChannel& c : a.channels) {
        Track track;
        uint32_t width = 3;
        if (c.target_path == "translation") track.path = TrackPath::Translation;
        else if (c.target_path == "rotation") track.path = TrackPath::Rotation, width = 4;
        else if (c.target_path == "scale") track.path = TrackPath::Scale;
        else continue;  // morph weights
        const tinygltf::AnimationSampler& s = a.samplers[size_t(c.sampler)];
        if (s.interpolation == "STEP") track.interpolation = Interpolation::Step;
        else if (s.interpolation == "CUBICSPLINE") track.interpolation = Interpolation::CubicSpline;
        else if (s.interpolation.empty() || s.interpolation == "LINEAR") track.interpolation = Interpolation::Linear;
        else throw Fail{"unknown interpolation '" + s.interpolation + "'"};
        const View keys(m, s.input, "key times", {TINYGLTF_TYPE_SCALAR}, kFloat, false);
        const View values(m, s.output, "key values", {width == 4 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3},
                          kUnitTypes, false);
        // A cubic spline stores three values per key: incoming tangent, value, outgoing tangent.
        // Two keys then need six values.
        const uint64_t perKey = track.interpolation == Interpolation::CubicSpline ? 3 : 1;
        if (values.Count() != keys.Count() * perKey) throw Fail{"key values do not match the key times"};
        // In lower case, like the bone names Read gives out, so a track finds its bone by name.
        track.node = Lower(m.nodes[size_t(c.target_node)].name);
        track.times.reserve(size_t(keys.Count()));
        for (uint64_t e = 0; e < keys.Count(); ++e) track.times.push_back(float(keys.Get(e, 0)));
        track.values.reserve(size_t(values.Count() * width));
        for (uint64_t e = 0; e < values.Count(); ++e) {
          double v[4];
          for (uint32_t k = 0; k < width; ++k) v[k] = values.Get(e, k);
          float f[4];
          if (track.path == TrackPath::Translation) {
            MapTranslation(v, f);
          } else if (track.path == TrackPath::Scale) {
            MapScale(v, f);
          } else {
            // Tangents of a spline are not unit quaternions: mapped, not normalised.
            f[0] = float(v[0]), f[1] = float(v[2]), f[2] = float(-v[1]), f[3] = float(v[3]);
            // Of each three spline values the middle one, e % 3 == 1, is a real rotation; it and
            // all values of the other interpolations are overwritten with the normalised form.
            if (perKey == 1 || e % 3 == 1) MapRotation(v, f);
          }
          track.values.insert(track.values.end(), f, f + width);
        }
        // Four bytes per float; the two allocations are the arrays of times and values.
        cost.bytes += int64_t((track.times.size() + track.values.size()) * 4);
        cost.allocations += 2;
        anim.tracks.push_back(std::move(track));
      }
      out.push_back(std::move(anim));
    }
  } catch (const Fail& f) {
    // Animations finished before the failure are dropped too, so the caller gets all of them or
    // none.
    out.clear();
    error = f.text;
    return ReadResult::Broken;
  }
  cost.allocations += int64_t(out.size());
  cost.bytes += int64_t(out.size() * sizeof(Animation));
  return ReadResult::Ok;
}

ReadResult Read(const uint8_t* data, size_t size, Model& out, std::string& error, const ReadFile& readFile) {
  Cost cost;
  out = Model();
  error.clear();
  tinygltf::Model m;
  if (!Parse(data, size, readFile, m, error)) return ReadResult::Broken;
  try {
    // More than one scene or root node is told apart from a broken file: the result says so,
    // `error` stays empty and `out` is an empty model.
    if (m.scenes.size() > 1) return ReadResult::MultipleModels;
    if (m.scenes.empty() || m.scenes[0].nodes.empty()) throw Fail{"no model in the file"};
    if (m.scenes[0].nodes.size() > 1) return ReadResult::MultipleModels;
    // The node tree: children in range, one parent each, no cycles.
    const size_t nodes = m.nodes.size();
    std::vector<int> parent(nodes, -1);
    for (size_t i = 0; i < nodes; ++i)
      for (int c : m.nodes[i].children) {
        if (c < 0 || size_t(c) >= nodes) throw Fail{"a child node out of range"};
        // A parent already entered means the child is listed twice, under two nodes or twice under
        // one. A node that is its own child is refused here as well.
        if (parent[size_t(c)] >= 0 || size_t(c) == i) throw Fail{"a node with two parents"};
        parent[size_t(c)] = int(i);
      }
    const int root = m.scenes[0].nodes[0];
    if (root < 0 || size_t(root) >= nodes) throw Fail{"the root node out of range"};
    // With one parent each, a root without a parent means that no cycle can be reached from it.
    if (parent[size_t(root)] >= 0) throw Fail{"the root node has a parent"};
    // Below the root, with each node's transform relative to the root.
    std::vector<bool> below(nodes, false);
    std::vector<Mat4> toRoot(nodes, Identity());
    std::vector<int> stack{root};
    size_t visited = 0;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      // A second stop against endless walking: each node can be visited once at most in a proper
      // tree.
      if (++visited > nodes) throw Fail{"the node tree has a cycle"};
      for (int c : m.nodes[size_t(i)].children) {
        below[size_t(c)] = true;
        // The root's own transform is left out, so meshes are placed relative to the root. A child
        // with T1 and a grandchild with T2 get T1 and T1 * T2. Parents are taken off the stack
        // before their children, so the parent's entry is complete here.
        toRoot[size_t(c)] = Mul(i == root ? Identity() : toRoot[size_t(i)], NodeMatrix(m.nodes[size_t(c)]));
        stack.push_back(c);
      }
    }
    out.name = m.nodes[size_t(root)].name;

    // The skeleton: the one skin.
    if (m.skins.size() > 1) throw Fail{"more than one skin"};
    std::vector<std::string> jointNames;
    if (!m.skins.empty()) {
      const tinygltf::Skin& skin = m.skins[0];
      std::map<int, int32_t> jointOf;
      for (int j : skin.joints) {
        if (j < 0 || size_t(j) >= nodes) throw Fail{"a joint out of range"};
        // The value is the map's size before the insertion, so joints are numbered 0, 1, 2 in the
        // skin's order. Vertex joint indices refer to that order, not to node indices.
        if (!jointOf.emplace(j, int32_t(jointOf.size())).second) throw Fail{"a joint named twice"};
      }
      std::vector<double> inverse;
      if (skin.inverseBindMatrices >= 0) {
        const View v(m, skin.inverseBindMatrices, "inverse bind matrices", {TINYGLTF_TYPE_MAT4}, kFloat, false);
        if (v.Count() != skin.joints.size()) throw Fail{"inverse bind matrices do not match the joints"};
        for (uint64_t e = 0; e < v.Count(); ++e)
          for (uint32_t c = 0; c < 16; ++c) inverse.push_back(v.Get(e, c));
      }
      for (size_t k = 0; k < skin.joints.size(); ++k) {
        const tinygltf::Node& n = m.nodes[size_t(skin.joints[k])];
        Bone b;
        b.name = Lower(n.name);
        // The parent is turned from a node index into a joint index. A node without a parent looks
        // up -1, which is no key, and so gets -1, as does a joint whose parent node is not a
        // joint.
        auto p = jointOf.find(parent[size_t(skin.joints[k])]);
        b.parent = p == jointOf.end() ? -1 : p->second;
        // The rest pose is stored twice, as a matrix and in parts, both relative to the parent
        // node.
        StoreMatrix(NodeMatrix(n), b.rest);
        NodeParts(n, b.restTranslation, b.restRotation, b.restScale);
        // Without matrices in the file the bone keeps the inverse bind it was created with.
        if (!inverse.empty()) {
          Mat4 ib;
          std::copy(inverse.begin() + long(k * 16), inverse.begin() + long(k * 16 + 16), ib.begin());
          StoreMatrix(ib, b.inverseBind);
        }
        // Kept in the skin's order, as Pack looks names up by joint index.
        jointNames.push_back(b.name);
        out.skeleton.push_back(b);
      }
    }

    // The mesh bindings: nodes below the root with a mesh, in node order.
    for (size_t i = 0; i < nodes; ++i) {
      const tinygltf::Node& n = m.nodes[i];
      // `below` does not include the root, so a mesh on the root node itself is not taken, nor are
      // nodes outside the tree.
      if (!below[i] || n.mesh < 0) continue;
      if (size_t(n.mesh) >= m.meshes.size()) throw Fail{"a node's mesh out of range"};
      const tinygltf::Mesh& gm = m.meshes[size_t(n.mesh)];
      Gathered g;
      std::set<int> materials;
      Gather(m, gm, g, materials);
      Mesh mesh;
      mesh.name = gm.name;
      mesh.materialCount = uint32_t(materials.size());
      // The settings belong to the mesh as a whole, so they are read when one material speaks for
      // all of it. With none or several the mesh keeps its defaults.
      if (materials.size() == 1) {
        const tinygltf::Value& extras = m.materials[size_t(*materials.begin())].extras;
        bool found = false;
        mesh.materialIndex = ExtraInt(extras, "Material index", found);
        mesh.wind = ExtraInt(extras, "Wind", found);
        mesh.maxBonesPerVertex = ExtraInt(extras, "MaxBonesPerVertex", found);
        // Set as soon as one of the three keys holds a number.
        mesh.extended = found;
      }
      const bool skinned = g.present[1];
      // At most one skin passed the check above, so 0 is the one valid index.
      if (skinned && (n.skin != 0 || m.skins.empty())) throw Fail{"mesh '" + gm.name + "': joints without the skin"};
      // glTF places skinned vertices by their joints and ignores the node's transform, so it is
      // baked in just for meshes without a skin.
      Pack(g, skinned ? nullptr : &toRoot[i], uint32_t(jointNames.size()), jointNames, mesh);
      out.meshes.push_back(std::move(mesh));
    }
  } catch (const Fail& f) {
    out = Model();
    error = f.text;
    return ReadResult::Broken;
  }
  // Counted after success: a vertex and an index array for each mesh, with two bytes per index.
  for (const Mesh& mesh : out.meshes) {
    cost.allocations += 2;
    cost.bytes += int64_t(mesh.vertices.size() + mesh.indices.size() * 2);
  }
  cost.allocations += out.skeleton.empty() ? 0 : 1;
  cost.bytes += int64_t(out.skeleton.size() * sizeof(Bone));
  return ReadResult::Ok;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Renderer (X, Y, Z) back to glTF (-X, Z, -Y).
void Unmap(const float* in, float* out) {
  // Undoes MapPoint: (-1, -3, 2) becomes (1, 2, 3) again. `in` and `out` must not be the same
  // array, because out[1] is written before in[1] is read.
  out[0] = -in[0];
  out[1] = in[2];
  out[2] = -in[1];
}

// Collects everything in one binary buffer; each Add appends a block with its own buffer view and
// accessor and returns the accessor's index for use in attributes, skins and samplers.
class GlbBuilder {
 public:
  tinygltf::Model model;
  // Add writes to buffer 0, so it has to exist from the start.
  GlbBuilder() { model.buffers.emplace_back(); }
  int Add(const void* data, size_t size, int type, int component, size_t count, bool normalised = false,
          int target = 0) {
    std::vector<unsigned char>& b = model.buffers[0].data;
    const size_t offset = b.size();
    // The block starts at a multiple of four, as the padding below rounds every block up. Three
    // 16-bit indices take 6 bytes and the buffer grows by 8, which keeps floats that follow
    // aligned.
    b.resize(offset + size);
    std::memcpy(b.data() + offset, data, size);
    while (b.size() % 4) b.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = offset;
    // The length without the padding.
    v.byteLength = size;
    v.target = target;
    model.bufferViews.push_back(v);
    tinygltf::Accessor a;
    a.bufferView = int(model.bufferViews.size() - 1);
    a.componentType = component;
    a.type = type;
    a.count = count;
    a.normalized = normalised;
    model.accessors.push_back(a);
    return int(model.accessors.size() - 1);
  }
  // `per` is the number of floats per element. Three-wide data is mapped to glTF axes in any case;
  // wider data just when `directions` is set, and then a fourth value, such as a tangent's sign,
  // is kept. Weights and texture coordinates pass unchanged.
  int Floats(const std::vector<float>& f, int type, int per, bool directions) {
    // A copy, because Unmap needs separate input and output.
    std::vector<float> g(f);
    if (directions || per == 3)
      for (size_t i = 0; i + 2 < g.size(); i += size_t(per)) Unmap(&f[i], &g[i]);
    const int acc = Add(g.data(), g.size() * 4, type, TINYGLTF_COMPONENT_TYPE_FLOAT, g.size() / size_t(per), false,
                        TINYGLTF_TARGET_ARRAY_BUFFER);
    // glTF requires the bounds for positions; they are taken after the mapping, so they are in
    // glTF axes like the data.
    if (per == 3 && !g.empty()) {
      std::vector<double> lo(3, 1e30), hi(3, -1e30);
      for (size_t i = 0; i < g.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], double(g[i]));
        hi[i % 3] = std::max(hi[i % 3], double(g[i]));
      }
      model.accessors[size_t(acc)].minValues = lo;
      model.accessors[size_t(acc)].maxValues = hi;
    }
    return acc;
  }
};

}  // namespace

// Builds the scene in a fixed order: root nodes, bones, meshes, animations. Node 0 is the model's
// root, and bones and meshes hang below it. Bones come before the animations because tracks refer
// to them by node index.
std::vector<uint8_t> WriteGlb(const WriteModel& in) {
  GlbBuilder w;
  tinygltf::Model& m = w.model;
  tinygltf::Scene scene;
  tinygltf::Node root;
  root.name = in.name;
  m.nodes.push_back(root);
  scene.nodes.push_back(0);
  // Further roots are empty nodes named with _1, _2 and so on. Read answers a file with such roots
  // with MultipleModels.
  for (int r = 1; r < in.roots; ++r) {
    tinygltf::Node extra;
    extra.name = in.name + "_" + std::to_string(r);
    scene.nodes.push_back(int(m.nodes.size()));
    m.nodes.push_back(extra);
  }
  m.scenes.push_back(scene);
  m.defaultScene = 0;

  // The skin: joints as nodes below the root, inverse binds from the
  // accumulated translations.
  int firstBone = 0;
  if (!in.bones.empty()) {
    // Bone b is node firstBone + b. Without bones it stays 0, so simple animations move the root
    // instead.
    firstBone = int(m.nodes.size());
    tinygltf::Skin skin;
    std::vector<float> inverse;
    std::vector<std::array<float, 3>> at;
    const int first = int(m.nodes.size());
    for (size_t b = 0; b < in.bones.size(); ++b) {
      const WriteBone& bone = in.bones[b];
      tinygltf::Node n;
      n.name = bone.name;
      float t[3];
      Unmap(bone.translation, t);
      n.translation = {t[0], t[1], t[2]};
      std::array<float, 3> world = {t[0], t[1], t[2]};
      // A parent must come before its child, since its accumulated position is needed here. A
      // parent index that breaks this is treated as none, and the loop for the children uses the
      // same test.
      if (bone.parent >= 0 && size_t(bone.parent) < b)
        for (int k = 0; k < 3; ++k) world[size_t(k)] += at[size_t(bone.parent)][size_t(k)];
      at.push_back(world);
      m.nodes.push_back(n);
      skin.joints.push_back(first + int(b));
      // Bones have translations only, so the inverse is the negated position. A parent at y = 1
      // with a child moved by 2 puts the child at 3 and writes -3.
      const float ib[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -world[0], -world[1], -world[2], 1};
      inverse.insert(inverse.end(), ib, ib + 16);
    }
    for (size_t b = 0; b < in.bones.size(); ++b) {
      const int p = in.bones[b].parent;
      const int node = first + int(b);
      if (p >= 0 && size_t(p) < b)
        m.nodes[size_t(first + p)].children.push_back(node);
      else
        m.nodes[0].children.push_back(node);
    }
    skin.inverseBindMatrices =
        w.Add(inverse.data(), inverse.size() * 4, TINYGLTF_TYPE_MAT4, TINYGLTF_COMPONENT_TYPE_FLOAT, in.bones.size());
    m.skins.push_back(skin);
  }

  for (const WriteMesh& wm : in.meshes) {
    tinygltf::Mesh mesh;
    mesh.name = wm.name;
    std::map<std::string, int> attributes;
    // Written once and shared by all parts of the mesh; the parts differ in their indices and
    // material.
    attributes["POSITION"] = w.Floats(wm.positions, TINYGLTF_TYPE_VEC3, 3, true);
    if (!wm.normals.empty()) attributes["NORMAL"] = w.Floats(wm.normals, TINYGLTF_TYPE_VEC3, 3, true);
    if (!wm.tangents.empty()) attributes["TANGENT"] = w.Floats(wm.tangents, TINYGLTF_TYPE_VEC4, 4, true);
    for (int t = 0; t < 3; ++t)
      if (!wm.uvs[t].empty())
        attributes["TEXCOORD_" + std::to_string(t)] = w.Floats(wm.uvs[t], TINYGLTF_TYPE_VEC2, 2, false);
    if (!wm.joints.empty()) {
      attributes["JOINTS_0"] = w.Add(wm.joints.data(), wm.joints.size(), TINYGLTF_TYPE_VEC4,
                                     TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, wm.joints.size() / 4, false,
                                     TINYGLTF_TARGET_ARRAY_BUFFER);
      attributes["WEIGHTS_0"] = w.Floats(wm.weights, TINYGLTF_TYPE_VEC4, 4, false);
    }
    // Clockwise renderer triangles become counter-clockwise glTF ones; the
    // triangles are spread evenly over the mesh's materials.
    const size_t triangles = wm.indices.size() / 3;
    // At least one part, so a mesh without materials still gets its triangles, in a primitive that
    // names no material.
    const int parts = std::max(1, wm.materials);
    for (int part = 0; part < parts; ++part) {
      std::vector<uint16_t> ix;
      // Whole-number bounds that meet without gap or overlap: five triangles in two parts give 0
      // to 2 and 2 to 5, so two and three triangles.
      for (size_t t = triangles * size_t(part) / size_t(parts); t < triangles * size_t(part + 1) / size_t(parts); ++t) {
        ix.push_back(uint16_t(wm.indices[t * 3]));
        ix.push_back(uint16_t(wm.indices[t * 3 + 2]));
        ix.push_back(uint16_t(wm.indices[t * 3 + 1]));
      }
      // With more materials than triangles some parts are empty; they get neither a primitive nor
      // a material.
      if (ix.empty()) continue;
      tinygltf::Primitive p;
      p.mode = TINYGLTF_MODE_TRIANGLES;
      p.attributes = attributes;
      p.indices = w.Add(ix.data(), ix.size() * 2, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                        ix.size(), false, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      if (wm.materials > 0) {
        tinygltf::Material mat;
        mat.name = wm.name + (part ? "_" + std::to_string(part) : std::string());
        if (wm.extras) {
          tinygltf::Value::Object o;
          // The same three keys that Read looks for.
          o["Material index"] = tinygltf::Value(int(wm.materialIndex));
          o["Wind"] = tinygltf::Value(int(wm.wind));
          o["MaxBonesPerVertex"] = tinygltf::Value(int(wm.maxBonesPerVertex));
          mat.extras = tinygltf::Value(o);
        }
        m.materials.push_back(mat);
        p.material = int(m.materials.size() - 1);
      }
      mesh.primitives.push_back(p);
    }
    m.meshes.push_back(mesh);
    tinygltf::Node n;
    n.name = wm.name;
    n.mesh = int(m.meshes.size() - 1);
    if (!wm.joints.empty()) n.skin = 0;
    // The size before the node is appended is the index it will get.
    m.nodes[0].children.push_back(int(m.nodes.size()));
    m.nodes.push_back(n);
  }
  for (const auto& [name, times] : in.animations) {
    // An empty list has no smallest or largest time to take below.
    if (times.empty()) continue;
    tinygltf::Animation a;
    a.name = name;
    std::vector<float> values;
    // Made-up values: each key moves 0.1 further along glTF y, so three keys give 0, 0.1 and 0.2.
    for (size_t k = 0; k < times.size(); ++k) values.insert(values.end(), {0.0f, float(k) * 0.1f, 0.0f});
    tinygltf::AnimationSampler s;
    s.input = w.Add(times.data(), times.size() * 4, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_FLOAT, times.size());
    // This reference is used up before the next Add, which may move the accessors and leave it
    // dangling.
    tinygltf::Accessor& input = m.accessors[size_t(s.input)];
    input.minValues = {*std::min_element(times.begin(), times.end())};
    input.maxValues = {*std::max_element(times.begin(), times.end())};
    s.output = w.Add(values.data(), values.size() * 4, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, times.size());
    s.interpolation = "LINEAR";
    a.samplers.push_back(s);
    tinygltf::AnimationChannel c;
    c.sampler = 0;
    // The first bone, or the root when there are no bones.
    c.target_node = firstBone;
    c.target_path = "translation";
    a.channels.push_back(c);
    m.animations.push_back(a);
  }
  for (const WriteAnimation& wa : in.trackAnimations) {
    tinygltf::Animation a;
    a.name = wa.name;
    for (const WriteTrack& t : wa.tracks) {
      if (t.times.empty()) continue;
      const uint32_t width = t.path == TrackPath::Rotation ? 4 : 3;
      // Renderer values back to glTF: translations (-X, Z, -Y), rotations
      // (x, -z, y, w), scales (x, z, y).
      std::vector<float> values(t.values);
      // Spline tangents are turned the same way as the values, so all three per key can run
      // through one loop.
      for (size_t k = 0; k + width <= values.size(); k += width) {
        const float* v = &t.values[k];
        float* o = &values[k];
        // Reads from the track and writes to the copy, as the swaps would otherwise overwrite
        // values still needed.
        if (t.path == TrackPath::Translation) Unmap(v, o);
        else if (t.path == TrackPath::Rotation) o[0] = v[0], o[1] = -v[2], o[2] = v[1], o[3] = v[3];
        else o[0] = v[0], o[1] = v[2], o[2] = v[1];
      }
      tinygltf::AnimationSampler s;
      s.input = w.Add(t.times.data(), t.times.size() * 4, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_FLOAT,
                      t.times.size());
      tinygltf::Accessor& input = m.accessors[size_t(s.input)];
      input.minValues = {*std::min_element(t.times.begin(), t.times.end())};
      input.maxValues = {*std::max_element(t.times.begin(), t.times.end())};
      s.output = w.Add(values.data(), values.size() * 4, width == 4 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3,
                       TINYGLTF_COMPONENT_TYPE_FLOAT, values.size() / width);
      s.interpolation = t.interpolation == Interpolation::Step          ? "STEP"
                        : t.interpolation == Interpolation::CubicSpline ? "CUBICSPLINE"
                                                                        : "LINEAR";
      a.samplers.push_back(s);
      tinygltf::AnimationChannel c;
      // Tracks without keys are skipped, so the track's position would not do as an index.
      c.sampler = int(a.samplers.size() - 1);
      // A bone index outside the list makes the track drive the root node.
      c.target_node = t.bone >= 0 && size_t(t.bone) < in.bones.size() ? firstBone + t.bone : 0;
      c.target_path = t.path == TrackPath::Translation ? "translation" : t.path == TrackPath::Rotation ? "rotation" : "scale";
      a.channels.push_back(c);
    }
    m.animations.push_back(a);
  }
  m.asset.version = "2.0";
  m.asset.generator = "vostrel meshtool";
  tinygltf::TinyGLTF writer;
  std::ostringstream s;
  // The two flags ask for no pretty printing and for the binary form, with the buffer inside the
  // file.
  writer.WriteGltfSceneToStream(&m, s, false, true);
  const std::string bytes = s.str();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace Platform::Model
