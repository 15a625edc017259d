// Doubles of the code-renderable tests: an object's script properties, a class
// manager that knows which kinds each class is, and a font face whose glyphs
// are 6 x 10 blocks of full coverage.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ClassInstanceDouble.h"
#include "vnx/coderender/vnxCodeRenderable.h"
#include "vnx/ui/uiFontFace.h"
#include "vnx_gr/gr_support.h"
#include "zmb/lua/class/luaClassInstance.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb_obj_motion/harness.h"

namespace CrTest {

using QTK::StringId;
using namespace GrTest;

// Missing integers answer 0x80000001.
class Props : public ClassInstanceDouble {
 public:
  explicit Props(const char* cls) : ClassInstanceDouble(cls, nullptr, static_cast<i32>(0x80000001u)) {}
};

// The hierarchy is a flat table from class to base names, filled in by the fixture. Only the
// descent checks and ClassExists consult it; the other queries answer with nothing.
class Kinds : public ZMB::IClassManager {
 public:
  // Bases are not followed any further, so each class must list every base it should match. A
  // class does not count as its own descendant unless it lists itself.
  bool IsDescendant(const StringId& cls, const StringId& base) override {
    for (const std::string& b : bases[cls.c_str()])
      if (b == base.c_str()) return true;
    return false;
  }
  bool IsDescendantOfAny(const StringId& cls, const ZMB::ClassList& list) override {
    for (const StringId& b : list)
      if (IsDescendant(cls, b)) return true;
    return false;
  }
  void GetParents(const StringId&, ZMB::ClassList& out) override { out.clear(); }
  void GetChildren(const StringId&, ZMB::ClassList& out) override { out.clear(); }
  void GetAncestors(const StringId&, ZMB::ClassList& out) override { out.clear(); }
  void GetDescendants(const StringId&, ZMB::ClassList& out) override { out.clear(); }
  bool ClassExists(const StringId& cls) override { return bases.count(cls.c_str()) != 0; }
  bool HasDescendants(const StringId&) override { return false; }
  void EnumClasses(ZMB::IClassEnum&) override {}
  void EnumDescendants(const StringId&, ZMB::IClassEnum&) override {}
  std::map<std::string, std::vector<std::string>> bases;
};

// Glyphs of 6 x 10 pixels; a line that is empty measures 0 wide.
class Face : public VNX::IFontFace {
 public:
  void Measure(QTK::Box& box, const char* text, i32*) override {
    measured.emplace_back(text);
    box = QTK::Box(QTK::Point(0, 0), QTK::Point(6 * static_cast<i32>(std::string(text).size()), 10));
  }
  // The pitch is in bytes and a pixel takes four, so a pitch of 72 puts row 2 at pixels[36]. Only
  // the line's own width is written, which leaves the padding around a centred line as the caller
  // had it.
  void Rasterize(const char* text, u32* pixels, i32 pitch, i32 rows) override {
    drawn.emplace_back(text);
    const i32 width = 6 * static_cast<i32>(std::string(text).size());
    for (i32 y = 0; y < rows; ++y)
      for (i32 x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * static_cast<size_t>(pitch / 4) + x] = 0xFFFFFFFF;
  }
  std::vector<std::string> measured, drawn;
};

class Markers : public MotionTest::MotionFixture, public Env {
 protected:
  void Start(bool gl) {
    MotionFixture::SetUp();
    Open(gl);
    // Without a device nothing global has been replaced yet, and TearDown skips its restoring part
    // on the same flag.
    if (!opened) return;
    previous = ZMB::GetClassManager();
    ZMB::SetClassManager(&kinds);
    kinds.bases = {{"Label", {"CodeRenderableObject", "Text"}},
                   {"Ring", {"CodeRenderableObject", "Text", "AreaCylinder"}},
                   {"Ball", {"Sphere"}},
                   {"Path", {"Polyline"}},
                   {"Pairs", {"Segments"}},
                   {"Axes", {"Orientation"}},
                   {"Plain", {"CodeRenderableObject"}}};
    // Get returns the cache slot itself, so assigning to it makes the double the face for that
    // description.
    VNX::FontFaceCache::Get("Test, 10") = &face;
    VNX::FontFaceCache::Get("Other, 12") = &other;
    StartRealm(100);
    VNX::ResetCodeRenderables();
  }
  void TearDown() override {
    // Renderables go first, while the faces, the class manager and the device they were made with
    // are still in place.
    renderables.clear();
    if (opened) {
      // Both faces are members of this fixture, so their slots are nulled before Clear, which then
      // finds no pointer to them.
      VNX::FontFaceCache::Get("Test, 10") = nullptr;
      VNX::FontFaceCache::Get("Other, 12") = nullptr;
      VNX::FontFaceCache::Clear();
      ZMB::SetClassManager(previous);
    }
    Close();
    MotionFixture::TearDown();
  }
  // An object of the class at the world point, its properties in `props`.
  ZMB::GameObject* Object(const char* cls, QTK::Point at, Props*& props) {
    // The caller gets the same instance that the object holds, so a test can change properties
    // after creation and have them read on the next update.
    props = new Props(cls);
    auto* o = new ZMB::GameObject(props, false);
    o->SetPosInstant(at);
    return o;
  }
  // The fixture keeps ownership and the caller gets a plain pointer, valid until TearDown. For a
  // class without a renderable the stored entry and the result are null.
  VNX::ICodeRenderable* Make(ZMB::GameObject* o) {
    renderables.emplace_back(VNX::CreateCodeRenderable(o));
    return renderables.back().get();
  }

  Kinds kinds;
  ZMB::IClassManager* previous = nullptr;
  // Two separate faces let a test tell by address which font was picked.
  Face face, other;
  std::vector<std::unique_ptr<VNX::ICodeRenderable>> renderables;
};

}  // namespace CrTest
