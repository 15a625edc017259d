#include "vnx/ui/uiFontFace.h"

#include <map>

#include "platform/fonts/FontFace.h"
#include "vnx/ui/uiWinFontFace.h"

namespace VNX {

namespace {
std::map<std::string, IFontFace*>& Faces() {
  static std::map<std::string, IFontFace*> faces;
  return faces;
}
}  // namespace

namespace FontFaceCache {

IFontFace*& Get(const std::string& description) { return Faces()[description]; }

void Clear() {
  for (auto& entry : Faces()) delete entry.second;
  Faces().clear();
  Detail::RemovePrivateFonts();
  Platform::Fonts::ReleaseCaches();
}

}  // namespace FontFaceCache

IFontFace* GetFontFace(const std::string& description) {
  auto it = Faces().find(description);
  if (it != Faces().end() && it->second) return it->second;
  // A description that yields no face is not cached: the next call tries again.
  auto* face = new CWinFontFace();
  if (!face->Create(description.c_str())) {
    delete face;
    if (it != Faces().end()) Faces().erase(it);
    return nullptr;
  }
  FontFaceCache::Get(description) = face;
  return face;
}

namespace Detail {
size_t CachedFaceCount() { return Faces().size(); }
}  // namespace Detail

}  // namespace VNX
