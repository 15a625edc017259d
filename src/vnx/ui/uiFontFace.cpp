#include "vnx/ui/uiFontFace.h"

#include <map>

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
}

}  // namespace FontFaceCache

IFontFace* GetFontFace(const std::string& description) {
  auto it = Faces().find(description);
  return it != Faces().end() ? it->second : nullptr;
}

}  // namespace VNX
