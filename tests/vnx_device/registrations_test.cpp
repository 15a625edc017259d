// The renderer's start-up registrations: categories switched by name, shared
// interned names, the camera classes of the persistence factory.
#include <gtest/gtest.h>

#include "qtk/sys/ini/crIni.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/camera/vnxCamera.h"
#include "vnx/device/reRegistrations.h"
#include "vnx/particles/parBehavior.h"

namespace {

TEST(RendererRegistrations, EveryCategorySwitchesByName) {
  // Tests that need the registrations call this themselves, so each can run alone. In a full run
  // it is called repeatedly in one process and has to tolerate that.
  VNX::RegisterRenderer();
  // The echo column is the expected state of bit 0 in the category's flags, while enabled is
  // expected to be 1 for each row.
  struct Row {
    const char* name;
    bool echo;
  } rows[] = {{"Core", false},      {"DX9", false},        {"VNX", false},  {"render", true},
              {"EntityPrecacheDbg", true}, {"GameRenderObjectDbg", true}, {"VNX_Shader", false},
              {"dbgDTMCat", true},  {"GrAnim", true},      {"GrMesh", true}, {"GrRObj", true},
              {"GrVF", true},       {"ParticleManager", false}};
  for (const Row& r : rows) {
    QTK::DebugCategory* c = QTK::DebugCategory::Find(r.name);
    ASSERT_NE(c, nullptr) << r.name;
    EXPECT_EQ(c->enabled, 1) << r.name;
    EXPECT_EQ((c->flags & 1) != 0, r.echo) << r.name;
    // A new ini per row holds just this category's key. Switching to 0 and then back to 1 proves
    // both directions and leaves the category enabled for later tests.
    QTK::RCPtr<QTK::IIni> ini = QTK::CreateIni();
    ini->SetInt("Debug Categories", r.name, 0);
    QTK::Debug::ReadConfig(*ini);
    EXPECT_EQ(c->enabled, 0) << r.name;
    ini->SetInt("Debug Categories", r.name, 1);
    QTK::Debug::ReadConfig(*ini);
    EXPECT_EQ(c->enabled, 1) << r.name;
  }
}

TEST(RendererRegistrations, NamesInternedByDifferentTablesAreOneId) {
  // The table entry is compared with the named constant and with an id interned here from the
  // text, so equal text must give an equal id whichever table interned it first. The index 11 ties
  // the test to the table's order.
  EXPECT_EQ(VNX::Names::kMaterialNames[11], VNX::Names::Opacity);
  EXPECT_EQ(VNX::Names::kMaterialNames[11], QTK::StringId("Opacity"));
  EXPECT_STREQ(VNX::Names::kParticleNames[64].c_str(), "my:texture-anim");
  EXPECT_STREQ(VNX::Names::kParticleNames[81].c_str(), "my:view-dependent-opacity");
}

// The particle behaviours the files may name, as far as their classes exist.
TEST(RendererRegistrations, ParticleBehaviorsAreCreatedByName) {
  VNX::RegisterRenderer();
  const char* const rows[] = {"terrain-gradient-velocity", "emitter", "gravity", "random-speed", "gravity-well",
                              "friction", "tornado", "random-speed-spray", "wind", "resize", "colorize",
                              "fade-in-out", "rotate", "texture-pick-frame", "texture-animation", "colorize-hsb"};
  for (const char* name : rows) {
    // The caller owns the returned object, hence the delete. GetName must give back the very name
    // used for creation.
    VNX::Particles::Behavior* b = VNX::Particles::CreateBehavior(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_STREQ(b->GetName(), name);
    delete b;
  }
  // An unknown name is reported by an exception and not by a null pointer.
  EXPECT_THROW(VNX::Particles::CreateBehavior("displacer"), VNX::Particles::ExInvalidBehavior);
}

TEST(RendererRegistrations, TheCameraClassesComeBackByClassId) {
  VNX::RegisterRenderer();
  for (QTK::u32 id : {VNX::FlyingCam::kClassId, VNX::MaxCam::kClassId, VNX::RtsCam::kClassId,
                      VNX::ThirdPersonCam::kClassId}) {
    // Create is looked up by class id alone and returns a raw pointer that the test must delete.
    QTK::IPersistent* object = QTK::GetPersistFactory()->Create(id);
    ASSERT_NE(object, nullptr) << QTK::FourCCText(id);
    EXPECT_EQ(object->GetClassId(), id);
    delete object;
  }
  // The literal code is spelled out here, so a changed RtsCam::kClassId would fail this check
  // although the loop above would still pass. The cast also proves the concrete type.
  QTK::IPersistent* rts = QTK::GetPersistFactory()->Create(QTK::FourCC("crts"));
  EXPECT_NE(dynamic_cast<VNX::RtsCam*>(rts), nullptr);
  delete rts;
}

}  // namespace
