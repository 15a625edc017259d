// meshtool: static meshes for the game from generated shapes.
//
//   meshtool smsh OUT [--layout 1|2|3|5] [--no-sphere] SHAPE...
//   meshtool container OUT [--flags HEX] [--no-sphere] SHAPE...
//   meshtool flag OUTBASE [--frames F] [--duration MS] [--size W,H] [--grid COLS,ROWS]
//   meshtool animal OUTBASE [--frames F] [--duration MS] [--mesh-version 1|2] [--anim-version 2|3]
//   meshtool glb OUT [--name MODEL] [--bone NAME] [--anim MS[:DEG]] [--mesh NAME] [--wind] SHAPE... [--mesh NAME [--wind] SHAPE...]...
//   meshtool import IN.glb OUT.smsh
//   meshtool figure MESH.glb ANIM.glb [--duration MS]
//   meshtool dump FILE
//
// glb writes a binary glTF model: each --mesh starts a mesh of the shapes that
// follow (--wind makes it sway), its material carrying the integers the model
// loader needs. import joins the meshes of a glTF model into a static mesh
// (layout 1). figure writes a two-bone skinned figure and its walk animation
// (MS milliseconds, default 2500) as two glTF files.
//
// flag writes a waving flag as OUTBASE.vmsh and its looped animation as
// OUTBASE.vanm (F frames over MS milliseconds, the last frame the first).
//
// SHAPE is one of (sizes in renderer units, world units / 100; "@x,y,z" places
// the shape's base, default the origin):
//   box:SX,SY,SZ   cylinder:R,H,SEGMENTS   cone:R,H,SEGMENTS
//   sphere:R,SEGMENTS[,ZSCALE]
// Geometry outside what the GPU's 16-bit vertices hold (+-109.2 units,
// texture coordinates +-6.55) is refused. --no-sphere writes a bounding sphere
// of radius 0, which the loader grows over the vertices.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "meshWriter.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: meshtool smsh OUT [--layout 1|2|3|5] [--no-sphere] SHAPE...\n"
               "       meshtool container OUT [--flags HEX] [--no-sphere] SHAPE...\n"
               "       meshtool flag OUTBASE [--frames F] [--duration MS] [--size W,H] [--grid COLS,ROWS]\n"
               "       meshtool animal OUTBASE [--frames F] [--duration MS] [--mesh-version 1|2] [--anim-version 2|3]\n"
               "       meshtool glb OUT [--name MODEL] [--bone NAME] [--anim MS[:DEG]] [--mesh NAME] [--wind] SHAPE... [--mesh NAME ...]\n"
               "       meshtool import IN.glb OUT.smsh\n"
               "       meshtool figure MESH.glb ANIM.glb [--duration MS]\n"
               "       meshtool dump FILE\n"
               "SHAPE: box:SX,SY,SZ | cylinder:R,H,SEG | cone:R,H,SEG | sphere:R,SEG[,ZSCALE], each [@X,Y,Z]\n");
  return 2;
}

std::vector<float> Numbers(const std::string& text) {
  std::vector<float> out;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = text.find(',', at);
    const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char* end = nullptr;
    const float v = std::strtof(part.c_str(), &end);
    if (part.empty() || *end) return {};
    out.push_back(v);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

bool AddShape(MeshTool::Mesh& mesh, const std::string& spec) {
  const size_t colon = spec.find(':');
  if (colon == std::string::npos) return false;
  const std::string kind = spec.substr(0, colon);
  std::string rest = spec.substr(colon + 1);
  float at[3] = {0, 0, 0};
  const size_t place = rest.find('@');
  if (place != std::string::npos) {
    const std::vector<float> p = Numbers(rest.substr(place + 1));
    if (p.size() != 3) return false;
    for (int k = 0; k < 3; ++k) at[k] = p[k];
    rest = rest.substr(0, place);
  }
  const std::vector<float> n = Numbers(rest);
  if (kind == "box" && n.size() == 3) {
    MeshTool::AddBox(mesh, n.data(), at);
  } else if (kind == "cylinder" && n.size() == 3) {
    MeshTool::AddCylinder(mesh, n[0], n[1], int(n[2]), at);
  } else if (kind == "cone" && n.size() == 3) {
    MeshTool::AddCone(mesh, n[0], n[1], int(n[2]), at);
  } else if (kind == "sphere" && (n.size() == 2 || n.size() == 3)) {
    MeshTool::AddSphere(mesh, n[0], int(n[1]), n.size() == 3 ? n[2] : 1.0f, at);
  } else {
    return false;
  }
  return true;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "dump") {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "meshtool: cannot read %s\n", argv[2]);
      return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text = MeshTool::Dump(bytes);
    std::fputs(text.c_str(), stdout);
    return text.rfind("error", 0) == 0 ? 1 : 0;
  }
  if (command == "flag") {
    int frames = 9, cols = 9, rows = 6;
    uint32_t duration = 1600;
    float width = 1.5f, height = 1.0f;
    for (int i = 3; i + 1 < argc; i += 2) {
      const std::string a = argv[i];
      const std::vector<float> n = Numbers(argv[i + 1]);
      if (a == "--frames" && n.size() == 1) frames = int(n[0]);
      else if (a == "--duration" && n.size() == 1) duration = uint32_t(n[0]);
      else if (a == "--size" && n.size() == 2) width = n[0], height = n[1];
      else if (a == "--grid" && n.size() == 2) cols = int(n[0]), rows = int(n[1]);
      else return Usage();
    }
    if (frames < 2 || duration == 0 || cols * rows > 65536) {
      std::fprintf(stderr, "meshtool: a flag needs 2 frames or more, a duration and at most 65536 vertices\n");
      return 1;
    }
    const MeshTool::VertexAnimation flag = MeshTool::MakeFlag(width, height, cols, rows, frames, duration);
    const std::string base = argv[2];
    if (!WriteFile((base + ".vmsh").c_str(), MeshTool::WriteVertexMesh(flag)) ||
        !WriteFile((base + ".vanm").c_str(), MeshTool::WriteVertexAnim(flag))) {
      std::fprintf(stderr, "meshtool: cannot write %s.vmsh / .vanm\n", base.c_str());
      return 1;
    }
    return 0;
  }
  if (command == "animal") {
    int frames = 13;
    uint32_t duration = 1200, meshVersion = 2, animVersion = 3;
    for (int i = 3; i + 1 < argc; i += 2) {
      const std::string a = argv[i];
      const std::vector<float> n = Numbers(argv[i + 1]);
      if (a == "--frames" && n.size() == 1) frames = int(n[0]);
      else if (a == "--duration" && n.size() == 1) duration = uint32_t(n[0]);
      else if (a == "--mesh-version" && n.size() == 1) meshVersion = uint32_t(n[0]);
      else if (a == "--anim-version" && n.size() == 1) animVersion = uint32_t(n[0]);
      else return Usage();
    }
    if (frames < 2 || duration == 0 || meshVersion < 1 || meshVersion > 2 || animVersion < 2 || animVersion > 3) {
      std::fprintf(stderr, "meshtool: an animal needs 2 frames or more, a duration and versions 1-2 / 2-3\n");
      return 1;
    }
    const MeshTool::Animal animal = MeshTool::MakeAnimal(frames, duration);
    const std::string base = argv[2];
    if (!WriteFile((base + ".skmsh").c_str(), MeshTool::WriteSkinMesh(animal.mesh, meshVersion)) ||
        !WriteFile((base + ".skanm").c_str(), MeshTool::WriteSkinAnim(animal.walk, animVersion))) {
      std::fprintf(stderr, "meshtool: cannot write %s.skmsh / .skanm\n", base.c_str());
      return 1;
    }
    return 0;
  }
  if (command == "glb") {
    Platform::Model::WriteModel model;
    model.name = "model";
    MeshTool::Mesh shapes;
    std::string name = "mesh", bone;
    int32_t wind = 0;
    float seconds = 0, degrees = 0;
    auto finish = [&]() {
      if (shapes.vertices.empty()) return true;
      if (shapes.vertices.size() > 65536 || !MeshTool::CheckRanges(shapes).empty()) return false;
      MeshTool::FinishFrames(shapes);
      model.meshes.push_back(MeshTool::ToModelMesh(shapes, name, wind));
      shapes = MeshTool::Mesh();
      return true;
    };
    for (int i = 3; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--name" && i + 1 < argc) {
        model.name = argv[++i];
      } else if (a == "--mesh" && i + 1 < argc) {
        if (!finish()) return Usage();
        name = argv[++i];
        wind = 0;
      } else if (a == "--wind") {
        wind = 1;
      } else if (a == "--bone" && i + 1 < argc) {
        bone = argv[++i];
      } else if (a == "--anim" && i + 1 < argc) {
        // MS[:DEGREES]: an animation "idle" of that many milliseconds in the
        // same file; with a bone it turns the bone by the degrees about x
        // halfway and back.
        const std::string spec = argv[++i];
        seconds = float(std::atoi(spec.c_str())) / 1000.0f;
        const size_t colon = spec.find(':');
        degrees = colon == std::string::npos ? 0.0f : float(std::atof(spec.c_str() + colon + 1));
      } else if (!AddShape(shapes, a)) {
        std::fprintf(stderr, "meshtool: bad shape '%s'\n", a.c_str());
        return Usage();
      }
    }
    if (!finish() || model.meshes.empty()) {
      std::fprintf(stderr, "meshtool: each mesh needs shapes within the 16-bit ranges\n");
      return 1;
    }
    if (!bone.empty()) {
      // Every vertex on the one bone at the origin: a model that animates.
      model.bones = {{bone, -1, {0, 0, 0}}};
      for (Platform::Model::WriteMesh& m : model.meshes) {
        m.maxBonesPerVertex = 1;
        const size_t n = m.positions.size() / 3;
        m.joints.assign(n * 4, 0);
        m.weights.assign(n * 4, 0.0f);
        for (size_t v = 0; v < n; ++v) m.weights[v * 4] = 1;
      }
    }
    if (seconds > 0 && bone.empty()) {
      model.animations = {{"idle", {0, seconds}}};
    } else if (seconds > 0) {
      const float h = degrees * 3.14159265f / 360.0f;
      Platform::Model::WriteTrack turn;
      turn.bone = 0;
      turn.path = Platform::Model::TrackPath::Rotation;
      turn.times = {0, seconds * 0.5f, seconds};
      turn.values = {0, 0, 0, 1, std::sin(h), 0, 0, std::cos(h), 0, 0, 0, 1};
      model.trackAnimations = {{"idle", {turn}}};
    }
    if (!WriteFile(argv[2], Platform::Model::WriteGlb(model))) {
      std::fprintf(stderr, "meshtool: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (command == "figure") {
    if (argc != 4 && argc != 6) return Usage();
    float ms = 2500;
    if (argc == 6) {
      const std::vector<float> n = Numbers(argv[5]);
      if (std::string(argv[4]) != "--duration" || n.size() != 1 || !(n[0] > 0)) return Usage();
      ms = n[0];
    }
    if (!WriteFile(argv[2], Platform::Model::WriteGlb(MeshTool::MakeFigure())) ||
        !WriteFile(argv[3], Platform::Model::WriteGlb(MeshTool::MakeFigureWalk(ms / 1000.0f)))) {
      std::fprintf(stderr, "meshtool: cannot write %s / %s\n", argv[2], argv[3]);
      return 1;
    }
    return 0;
  }
  if (command == "import") {
    if (argc != 4) return Usage();
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MeshTool::Mesh mesh;
    std::string error;
    if (!in.good() && bytes.empty()) error = "cannot read the file";
    if (!error.empty() || !MeshTool::FromModel(bytes, mesh, error)) {
      std::fprintf(stderr, "meshtool: %s: %s\n", argv[2], error.c_str());
      return 1;
    }
    const std::string range = MeshTool::CheckRanges(mesh);
    if (!range.empty() || mesh.vertices.size() > 65536) {
      std::fprintf(stderr, "meshtool: refused: %s\n", range.empty() ? "too many vertices" : range.c_str());
      return 1;
    }
    MeshTool::FinishFrames(mesh);
    if (!WriteFile(argv[3], MeshTool::WriteStaticMesh(mesh, 1, MeshTool::ComputeBounds(mesh)))) {
      std::fprintf(stderr, "meshtool: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (command != "smsh" && command != "container") return Usage();
  const char* out = argv[2];
  uint32_t layout = 1;
  uint32_t flags = 0x1 | 0x2 | 0x8 | 0x800;
  bool noSphere = false;
  MeshTool::Mesh mesh;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--layout" && i + 1 < argc) {
      layout = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--flags" && i + 1 < argc) {
      flags = uint32_t(std::strtoul(argv[++i], nullptr, 16));
    } else if (a == "--no-sphere") {
      noSphere = true;
    } else if (!AddShape(mesh, a)) {
      std::fprintf(stderr, "meshtool: bad shape '%s'\n", a.c_str());
      return Usage();
    }
  }
  if (command == "smsh" && layout != 1 && layout != 2 && layout != 3 && layout != 5) {
    std::fprintf(stderr, "meshtool: layout must be 1, 2, 3 or 5\n");
    return 2;
  }
  if (mesh.vertices.empty()) {
    std::fprintf(stderr, "meshtool: no shape given\n");
    return Usage();
  }
  if (mesh.vertices.size() > 65536) {
    std::fprintf(stderr, "meshtool: %zu vertices; 16-bit indices reach 65536\n", mesh.vertices.size());
    return 1;
  }
  MeshTool::FinishFrames(mesh);
  const std::string range = MeshTool::CheckRanges(mesh);
  if (!range.empty()) {
    std::fprintf(stderr, "meshtool: refused: %s\n", range.c_str());
    return 1;
  }
  MeshTool::Bounds bounds = MeshTool::ComputeBounds(mesh);
  if (noSphere) bounds.sphere[0] = bounds.sphere[1] = bounds.sphere[2] = bounds.sphere[3] = 0;
  const std::vector<uint8_t> bytes = command == "smsh" ? MeshTool::WriteStaticMesh(mesh, layout, bounds)
                                                       : MeshTool::WriteContainer(mesh, flags, bounds);
  if (!WriteFile(out, bytes)) {
    std::fprintf(stderr, "meshtool: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
