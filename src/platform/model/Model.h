// Models from binary glTF 2.0 files (".glb"; ".gltf" text files too), turned
// into the renderer's terms: one model per file (the scene's one root node),
// one mesh per node below the root that carries a glTF mesh (in node order,
// its triangle primitives joined), vertices packed in a source layout of
// named members, 16-bit clockwise triangles, z-up axes, and the file's one
// skin as the skeleton. Everything the file says is checked before use.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Model {

// Member types of a source vertex: 32-bit floats, bytes read as 0..1, bytes.
enum class MemberType : uint8_t { Real32, NormalUInt8, UInt8 };

struct Member {
  std::string name;  // "Position", "BoneWeights", "BoneIndices", "Normal", "Tangent", "Binormal",
                     // "TextureCoordinates0" to "TextureCoordinates2"
  MemberType type = MemberType::Real32;
  uint32_t width = 0;  // array width
};
using Layout = std::vector<Member>;

// Bytes one vertex of the layout takes (4 per float, 1 per byte).
uint32_t LayoutSize(const Layout& layout);

struct Mesh {
  std::string name;
  Layout layout;
  uint32_t vertexSize = 0;
  uint32_t vertexCount = 0;
  std::vector<uint8_t> vertices;  // vertexCount x vertexSize, members in layout order
  bool indices16 = true;          // false: an index does not fit 16 bits (indices then empty)
  std::vector<uint16_t> indices;  // three a triangle, clockwise
  uint32_t materialCount = 0;     // distinct materials the primitives name
  bool extended = false;          // the material's extras carry the integers below
  int32_t materialIndex = 0, wind = 0, maxBonesPerVertex = 0;
  std::vector<std::string> bones;  // lower-cased names of the joints the vertices use, in joint order
};

struct Bone {
  std::string name;  // lower-cased
  int32_t parent = -1;
  // Row-vector 4x4 matrices, row after row, in renderer axes.
  float rest[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float inverseBind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The rest transform's parts in renderer axes (rest = scale, then rotation
  // as a unit quaternion x, y, z, w, then translation).
  float restTranslation[3] = {0, 0, 0};
  float restRotation[4] = {0, 0, 0, 1};
  float restScale[3] = {1, 1, 1};
};

struct Model {
  std::string name;  // the root node's
  std::vector<Mesh> meshes;
  std::vector<Bone> skeleton;
};

enum class ReadResult {
  Ok,
  MultipleModels,  // more than one scene or root node
  Broken,          // the error text says what
};

// Reads an external buffer by its bare file name from the model's folder;
// false when it cannot.
using ReadFile = std::function<bool(const std::string& name, std::vector<uint8_t>& bytes)>;

// Reads a model from the file's bytes (".glb" when they start with its magic,
// else glTF text). External buffers come only through `readFile` and only
// under bare file names (no folder part, no "..", no scheme but data:).
// Images are never decoded.
ReadResult Read(const uint8_t* data, size_t size, Model& out, std::string& error, const ReadFile& readFile = {});

// One animated channel of a node: key times in seconds and per key 3 values
// (translation, scale) or 4 (rotation as a unit quaternion x, y, z, w), all in
// renderer axes; cubic splines hold in-tangent, value and out-tangent per key.
enum class TrackPath : uint8_t { Translation, Rotation, Scale };
enum class Interpolation : uint8_t { Step, Linear, CubicSpline };
struct Track {
  std::string node;  // the target node's name, lower-cased
  TrackPath path = TrackPath::Translation;
  Interpolation interpolation = Interpolation::Linear;
  std::vector<float> times;
  std::vector<float> values;
};

// The animations of a model file (glTF "animations"): each one's name, its
// duration in seconds (the latest key time of its samplers), its channel
// count, and its tracks on the file's model: the root node's name and rest
// transform (the animation's initial placement, a row-vector matrix in
// renderer axes). Channels on weights are not read. Key inputs and values are
// checked as the meshes' accessors are.
struct Animation {
  std::string name;
  double duration = 0;
  uint32_t channels = 0;
  std::string model;
  float placement[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<Track> tracks;
};
ReadResult ReadAnimations(const uint8_t* data, size_t size, std::vector<Animation>& out, std::string& error,
                          const ReadFile& readFile = {});

// What the model runtime has cost since the last reset: time in the readers,
// allocations and bytes they made, model instances and bones counted by the
// objects that draw models. Thread-safe.
struct Stats {
  double milliseconds = 0;
  int64_t allocations = 0, bytes = 0;
  int32_t instances = 0, maxInstancesPerModel = 0, bones = 0, maxBonesPerModel = 0;
};
Stats CaptureStats();
void ResetStats();
// One drawn instance of a model (`instancesOfModel` the model's count so far)
// with its bone count.
void CountInstance(int32_t instancesOfModel, int32_t bones);

// What the writer takes, in renderer axes (z up, clockwise front faces).
struct WriteMesh {
  std::string name;
  std::vector<float> positions;  // 3 a vertex
  std::vector<float> normals;    // 3 a vertex, or empty
  std::vector<float> tangents;   // 4 a vertex (w the handedness), or empty
  std::vector<float> uvs[3];     // 2 a vertex each, or empty
  std::vector<uint8_t> joints;   // 4 a vertex (skeleton bone indices), or empty
  std::vector<float> weights;    // 4 a vertex, or empty
  std::vector<uint32_t> indices;
  bool extras = true;  // write the material's three integers
  int32_t materialIndex = 0, wind = 0, maxBonesPerVertex = 0;
  int32_t materials = 1;  // materials spread over the triangles (0 or more)
};
struct WriteBone {
  std::string name;
  int32_t parent = -1;
  float translation[3] = {0, 0, 0};  // relative to the parent, renderer axes
};
// An animation with tracks of its own: values in renderer axes as the reader
// gives them; `bone` the skin joint the track drives (-1 the root node).
struct WriteTrack {
  int32_t bone = -1;
  TrackPath path = TrackPath::Translation;
  Interpolation interpolation = Interpolation::Linear;
  std::vector<float> times, values;
};
struct WriteAnimation {
  std::string name;
  std::vector<WriteTrack> tracks;
};
struct WriteModel {
  std::string name;
  std::vector<WriteMesh> meshes;
  std::vector<WriteBone> bones;  // the skin's joints; inverse binds from the translations
  int32_t roots = 1;             // extra empty root nodes beyond the first make a broken model
  // Animations: a name and the key times of one translation channel on the
  // first bone (or the root when there are no bones).
  std::vector<std::pair<std::string, std::vector<float>>> animations;
  // Animations with tracks, written after those above.
  std::vector<WriteAnimation> trackAnimations;
};

// The model as a binary glTF file.
std::vector<uint8_t> WriteGlb(const WriteModel& model);

}  // namespace Platform::Model
