// Culling 10,000 objects of a generated 256 x 256 m realm: the patch tree's
// walk and the terrain's object pass over the view's visible records, handing each object of
// a visible patch to VNX::Engine::CullObject (distance, fade, submission of a
// render object that records nothing), against a brute-force test of every
// object's sphere against every plane of the view's frustum. Both count the
// realm's objects per iteration. The engine runs on the recording back-end
// over a memory tree; the camera looks across the realm from one corner.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/fsMem.h"
#include "vnx/device/cfg/reRenderVars.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/engine/vnxEngine.h"
#include "vnx/render/reRenderObj.h"
#include "vnx/view/reRenderView.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/class/luaObjectIface.h"
#include "zmb/lua/luaBase.h"
#include "zmb/map/mpMap.h"
#include "zmb/map/mpRealm.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/obj/obEntityManager.h"
#include "zmb/obj/obEntityRegistry.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"
#include "zmb/pf/pfRegister.h"

namespace {

namespace Gfx = Platform::Gfx;

// Both benchmarks report this many items per iteration, so it has to match the number of objects
// the scene creates.
constexpr int kObjects = 10000;
constexpr QTK::i32 kVertices = 129;  // 128 cells of 2 m: 8 x 8 patches

Gfx::System* RecordingFactory(Gfx::WindowHandle) {
  Gfx::System* s = nullptr;
  Gfx::CreateRecordingSystem(Gfx::Profile{}, &s);
  return s;
}

// A file that cannot be opened gives an empty string and no error, so a wrong path shows up only
// later, when the content is used.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(VOSTREL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A render object that draws nothing.
class QuietRenderObj : public VNX::IRenderObj {
 public:
  void SetMesh(QTK::RCPtr<VNX::IMesh>&) override {}
  void SetMaterial(QTK::RCPtr<VNX::Material>&) override {}
  void Submit(VNX::IRenderQueue*) override {}
  // The radius of 1 m matches the spheres that the brute-force test uses, so both sides cull
  // objects of the same size.
  void UpdateBounds() override { m_worldSphere = {m_transform.position, 1.0f}; }
  bool CastsNoShadow() override { return false; }
  const float* GetLocalSphere() override { return m_sphere; }
  const float* GetLocalBox() override { return m_box; }
  QTK::u32 GetOpCount() override { return 0; }
  VNX::IRenderOp* GetOp(QTK::u32) override { return nullptr; }
  float GetOpacity() override { return m_fFade; }
  bool IsTransparent() override { return false; }
  QTK::u32 GetTypeId() override { return 7; }

 private:
  float m_sphere[4] = {0, 0, 0, 1};
  float m_box[6] = {-1, -1, -1, 1, 1, 1};
};

// The engine calls this through the hook set in the scene. Object positions are in centimetres and
// render positions in metres, so a height of 1000 becomes 10. The bounds are updated last because
// they copy the position.
VNX::IRenderObj* MakeQuiet(ZMB::GameObject* object, QTK::i32) {
  auto* r = new QuietRenderObj();
  const QTK::Point p = object->GetVisualPos(object->GetClockTime());
  r->m_transform.position = {p.x * 0.01f, p.y * 0.01f, p.z * 0.01f};
  r->UpdateBounds();
  return r;
}

// The constructor returns early when a step fails and leaves `ok` false. The destructor still runs
// then, so it tests the pointers that may be null.
struct Scene {
  QTK::RCPtr<QTK::CMemFS> mem;
  std::unique_ptr<VNX::Engine> engine;
  ZMB::GameSession* session = nullptr;
  VNX::View view;
  std::vector<QTK::SphereF> spheres;
  bool ok = false;

  Scene() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The memory tree is installed as the file system before anything else starts, because the
    // later steps read their files from it. The scene keeps its own pointer to write those files.
    mem = QTK::CreateMemFS();
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(mem.Get()));
    ZMB::LuaInit();
    ZMB::RegisterPathfindingClasses();
    ZMB::HandleManager::Create(16384, 12000);
    for (const char* f : {"shaders/VNX/UIL.fx", "shaders/VNX/ErrorShader.fx", "shaders/VNX/common.fh",
                          "shaders/VNX/PostFrame.fx", "Common/ui/system/ppframe.dds"}) {
      const std::string path = f;
      // The folder is everything before the last slash, for example "shaders/VNX" for
      // "shaders/VNX/UIL.fx", and is created before the file is written.
      mem->CreatePath(path.substr(0, path.rfind('/')).c_str());
      mem->WriteFile(f, ReadSource(std::string("data/") + f));
    }
    // One entity and one class that fades between 80 and 120 m.
    mem->WriteFile("box.ent.xml", "<entity><state id=\"idle\"/></entity>");
    auto manager = std::make_unique<ZMB::EntityManager>();
    manager->SetFile(QTK::StringId("box"), "box.ent.xml");
    ZMB::EntityManagerProgressiveLoad* loader = ZMB::ResetEntityManager(std::move(manager));
    // The entities load in steps, and the loader has to finish before FindEntity below can look up
    // "box".
    loader->Begin();
    while (!loader->IsDone()) loader->Step();
    loader->End();
    auto* info = new ZMB::ClassInfo();
    info->no_luaobject = true;
    info->fade_distance_min = 80;
    info->fade_distance_max = 120;
    // The range is the difference of the two distances above, 120 - 80 = 40, and has to be changed
    // along with them.
    info->fade_distance_range = 40;
    info->entity = ZMB::FindEntity(QTK::StringId("box"));
    ZMB::GetClassInfoMap()[QTK::StringId("Box")] = info;
    // The realm: flat ground at 10 m.
    ZMB::Terrain t;
    // This terrain only serves to write the map files. The realm is then started from the "Gen/"
    // folder where they were saved.
    t.Allocate(kVertices, kVertices);
    const size_t n = static_cast<size_t>(kVertices) * kVertices;
    for (size_t i = 0; i < n; ++i) t.ground[i] = t.visible[i] = 1000, t.water[i] = 0;
    for (size_t i = 0; i < t.TypeLayerBytes(); ++i) t.types[i] = t.baseTypes[i] = 0;
    for (size_t i = 0; i < t.PassLayerBytes(); ++i) t.pass[i] = 0;
    mem->CreatePath("Gen");
    t.SaveHeightsAndIni("Gen/Gen.terrain", false);
    t.SaveHeightsAndIni("Gen/Gen.visible.terrain", true);
    t.SaveTypeMap("Gen/Gen.type");
    t.SaveRoadMap("Gen/Gen.road");
    t.SaveWaterHeightMap("Gen/Gen.water");
    session = new ZMB::GameSession();
    // The global is set before Start, so code that runs during the start already finds the
    // session.
    ZMB::g_pGameSession = session;
    if (!session->Start(new ZMB::Realm("Gen/"))) return;
    // The engine over the realm.
    Gfx::SetSystemFactory(&RecordingFactory);
    VNX::Var::EnablePostprocess.Set(0);
    VNX::GameRenderObjHooks hooks;
    // The hook is in place before the engine exists, so no object gets a render object of another
    // kind.
    hooks.create = &MakeQuiet;
    VNX::SetGameRenderObjHooks(hooks);
    engine = std::make_unique<VNX::Engine>();
    VNX::RenderSettings s;
    s.width = 1024;
    s.height = 768;
    s.deviceFlags = VNX::kDeviceDepth24 | VNX::kDeviceColor32;
    if (!engine->Init(s) || !engine->InitScene()) return;
    // The recorder stops keeping calls, which would otherwise pile up in memory over the many
    // iterations.
    VNX::RenderDevice::GetDevice()->GetRecorder()->keep = false;
    view.InitDefaults();
    // The camera stands just outside one corner, 40 m up, and looks at the middle of the realm.
    // Part of the objects then falls outside the view or beyond the fade distance.
    view.frame.LookAt({128, 128, 10}, {-10, -10, 40}, {0, 0, 1});
    engine->SetCamera(&view);
    ZMB::Realm* realm = session->GetCurrentRealm();
    engine->SetRealmTerrain(realm->GetTerrain(), 0, 0);
    // 10,000 objects spread over the realm.
    QTK::u32 seed = 11;
    auto next = [&seed](QTK::i32 max) {
      // The low bits of such a generator repeat after short periods, so the lowest eight are
      // dropped before the remainder is taken. The fixed seed makes the sequence the same in every
      // run.
      seed = seed * 1664525u + 1013904223u;
      return static_cast<QTK::i32>((seed >> 8) % static_cast<QTK::u32>(max));
    };
    // The remainder keeps both coordinates below this extent, so no object lands beyond the last
    // vertex.
    const QTK::i32 extent = (kVertices - 1) * ZMB::Terrain::kVertexSpacing;
    for (int i = 0; i < kObjects; ++i) {
      ZMB::GameObject* o = ZMB::GameObject::Create(QTK::StringId("Box"));
      if (!o) return;
      const QTK::Point p(next(extent), next(extent), 1000);
      o->SetPosInstant(p);
      // The flags are set after the object has its position, and only if it is on a map.
      if (ZMB::IMap* map = o->GetMap()) map->ReplaceEnumFlags(o, ZMB::efVisible | ZMB::efVisibleAfterFCR);
      // The same position in metres, kept in a plain array for the brute-force test.
      spheres.push_back({{p.x * 0.01f, p.y * 0.01f, p.z * 0.01f}, 1.0f});
    }
    // Two frames: the render objects of the visible objects exist.
    engine->Render(0);
    engine->Render(0);
    ok = true;
  }
  // The engine lets go of the terrain before the session stops, since the realm owns it, and the
  // engine itself goes before the session is deleted. The handle manager, Lua and the file system
  // close last because objects and classes depend on them.
  ~Scene() {
    if (engine) engine->SetRealmTerrain(nullptr, 0, 0);
    if (session) session->Stop();
    engine.reset();
    ZMB::g_pGameSession = nullptr;
    delete session;
    VNX::SetGameRenderObjHooks({});
    Gfx::SetSystemFactory(nullptr);
    ZMB::FreeClassInfos();
    ZMB::HandleManager::Destroy();
    ZMB::LuaDone();
    QTK::FS::Done();
  }
};

Scene& GetScene() {
  static Scene scene;
  return scene;
}

void BM_PatchWalkAndCullObject(benchmark::State& state) {
  Scene& s = GetScene();
  if (!s.ok) {
    state.SkipWithError("the scene did not start");
    return;
  }
  // This view still holds the camera and frustum from the frames rendered during set-up, so the
  // loop can cull without rendering again.
  VNX::FrameView& v = s.engine->GetSlot(0)->main;
  for (auto _ : state) {
    // The patch tree's walk lists the visible records, then the pass culls
    // their objects.
    s.engine->AdvanceObjectStamp();
    s.engine->terrain->CollectVisible(v);
    s.engine->terrain->UpdateVisiblePatches(v);
  }
  // All objects count here, including those in hidden patches that the walk never touches.
  // Skipping them is the gain being measured.
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_PatchWalkAndCullObject);

void BM_BruteForceFrustumTest(benchmark::State& state) {
  Scene& s = GetScene();
  if (!s.ok) {
    state.SkipWithError("the scene did not start");
    return;
  }
  // The frustum comes from the same view that the patch walk uses, so both benchmarks answer for
  // one camera.
  const VNX::Frustum& f = s.engine->GetSlot(0)->main.frustum;
  for (auto _ : state) {
    int inside = 0;
    // Each comparison adds 0 or 1, so a sphere that is partly inside counts as well. Passing the
    // sum on below keeps the loop from being optimised away.
    for (const QTK::SphereF& sphere : s.spheres) inside += f.CullSphere(sphere, VNX::kCullAllPlanes) != VNX::kCullOutside;
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_BruteForceFrustumTest);

}  // namespace
