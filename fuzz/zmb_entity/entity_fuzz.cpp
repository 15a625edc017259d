// Reads arbitrary bytes as an entity description file. Load must answer (true
// or false) without a crash or a hang, whatever the file holds, and everything
// it read must be usable: point lists parse again and the surface hashes of
// every description compute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qtk/fs/fsMem.h"
#include "zmb/obj/obEntityReader.h"

namespace {

void HashAll(const std::vector<ZMB::EntityPersist::Surface>& surfaces) {
  std::array<QTK::i32, ZMB::Entity::kSurfaceKinds> hashes;
  ZMB::ComputeSurfaceHashes(surfaces, hashes);
  for (const ZMB::EntityPersist::Surface& s : surfaces) {
    if (s.m_nKind < 0 || s.m_nKind >= ZMB::Entity::kSurfaceKinds) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTK::RCPtr<QTK::CMemFS> fs = [] {
    QTK::RCPtr<QTK::CMemFS> mem = QTK::CreateMemFS();
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(mem.Get()));
    return mem;
  }();
  const std::string input(reinterpret_cast<const char*>(data), size);
  fs->WriteFile("test.ent.xml", input);

  ZMB::EntityPersist d;
  (void)d.Load("test.ent.xml");
  HashAll(d.m_base.m_surfaces);
  for (const auto& s : d.m_states) HashAll(s.m_surfaces);
  for (const auto& m : d.m_meshDescriptions) HashAll(m.m_surfaces);

  // The input as a point list.
  std::vector<QTK::Point> points;
  ZMB::ParseSurfacePoints(input.c_str(), points);
  size_t entries = 1;
  for (char c : input.substr(0, input.find('\0'))) entries += c == ';';
  if (points.size() > entries) std::abort();
  return 0;
}
