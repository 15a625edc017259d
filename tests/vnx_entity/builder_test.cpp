// Building entity states' render data over hand-made entities: levels of
// detail and copy counts, the error placeholders, the static and animated
// checks, queued builds while the precache collects, reload and freeing, and
// the progressive precache over a precache list.
#include <memory>

#include "entity_support.h"
#include "platform/model/Model.h"
#include "vnx/entity/vnxStateBuilder.h"
#include "vnx/mesh/meGranny.h"
#include "vnx/mesh/meSkinMesh.h"
#include "vnx/mesh/meVertexMesh.h"
#include "zmb/obj/obEntityRegistry.h"

using namespace EntityTest;
using ZMB::Entity;

namespace {

// Ignores both arguments and hands out a new fake on each call, so an animation such as
// "a/work.skanm" can be named without being written to disk.
RCPtr<VNX::IRenderAnim> FittingAnim(const char*, VNX::IMesh*) { return RCPtr<VNX::IRenderAnim>(new FakeAnim(true)); }
// Succeeds for any file name, so "m/skin.skmsh" and "m/barn.skmsh" need no file. The tests
// recognise its meshes by IsRigid() being false.
RCPtr<VNX::IMesh> DeformingMesh(const char*, QTK::u32) { return RCPtr<VNX::IMesh>(new FakeMesh(false, false)); }

// Builds states of a hand-filled entity, without the registry. The loaders for skinned files are
// swapped for the two fakes above, while static, vertex-animated and model files keep the loaders
// they had.
class Builder : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    // Starts from an empty name list, so that the state count used for the table below covers the
    // names registered here.
    ZMB::ResetStateNames();
    idle = ZMB::RegisterStateName(QTK::StringId("idle"));
    build = ZMB::RegisterStateName(QTK::StringId("build"));
    work = ZMB::RegisterStateName(QTK::StringId("work"));
    // The leading underscore matters: it exempts the state from the check for a missing animation.
    shell = ZMB::RegisterStateName(QTK::StringId("_shell"));
    ZMB::FinishStateNames();
    // The last two arguments receive the loaders being replaced. TearDown puts them back, and so
    // does the reload test that needs real skinned files.
    VNX::SetStateLoaders(VNX::kStateSkinned, &DeformingMesh, &FittingAnim, &oldSkinMesh, &oldSkinAnim);
    house.m_idName = QTK::StringId("House");
    // The table is sized by the number of state names, so this has to follow their registration.
    house.AllocStateTable(ZMB::GetStateCount());
    // A broken state loads its placeholder from these files. No skinned placeholder mesh is
    // written, because DeformingMesh answers for skinned meshes whatever their name.
    WriteBox(VNX::kErrorStaticMesh);
    WriteMaterial(VNX::kErrorStaticMaterial);
    WriteMaterial(VNX::kErrorSkinnedMaterial);
  }
  void TearDown() override {
    // The records hold the render data, and house itself outlives TearDown as a member. Clearing
    // here lets go of meshes and materials before the base fixture shuts down.
    house.m_states.clear();
    VNX::SetStateLoaders(VNX::kStateSkinned, oldSkinMesh, oldSkinAnim);
    ZMB::ResetStateNames();
    Fixture::TearDown();
  }
  // Gives the house a state with these meshes (each with one material) and
  // animation file; the records must all be added before the first build.
  Entity::StateRecord& AddState(QTK::i32 state, const std::vector<std::string>& meshes, const std::string& anim = "",
                                const char* material = "m/body.mtl.xml") {
    // Adding to the vector may move the records already in it, which would invalidate references
    // returned earlier. Tests with several states reserve room first.
    house.m_states.emplace_back();
    Entity::StateRecord& r = house.m_states.back();
    r.m_idName = QTK::StringId(ZMB::GetStateName(state));
    for (size_t i = 0; i < meshes.size(); ++i) {
      Entity::MeshRecord m;
      m.name = meshes[i];
      m.materials.push_back({QTK::StringId("body"), material});
      // Position decides both distance and level: three meshes get distances 0, 1000 and 2000 with
      // indices 0, 1 and 2.
      m.distance = QTK::i32(i) * 1000;
      m.index = QTK::i32(i);
      r.m_meshes.push_back(m);
    }
    r.m_strAnimFile = anim;
    // Taken after the record was added, so entries count from one: the first state added stores 1,
    // the second 2. The inheritance test uses negative entries for states that come from a parent.
    house.SetStateTableEntry(state, QTK::i32(house.m_states.size()));
    return r;
  }
  // The first request for a state builds its data, later ones return the same pointer. It stays
  // valid until the state is reloaded or its record is cleared.
  VNX::StateRenderData* Get(QTK::i32 state) { return VNX::GetStateRenderData(&house, state); }

  QTK::i32 idle = -1, build = -1, work = -1, shell = -1;
  // Each test adds its own states; SetUp leaves it with a name and an empty state table.
  Entity house;
  VNX::StateMeshLoader oldSkinMesh = nullptr;
  VNX::StateAnimLoader oldSkinAnim = nullptr;
};

TEST_F(Builder, LevelsOfDetailAndCopiesByState) {
  SetInstanceCap(2);
  // The material asks for 4 copies while the cap is 2, so the default state's meshes should end up
  // with 2.
  WriteMaterial("m/body.mtl.xml", 4);
  for (const char* f : {"m/a.smsh", "m/b.smsh", "m/c.smsh", "m/d.smsh"}) WriteBox(f);
  house.m_states.reserve(2);
  AddState(idle, {"m/a.smsh", "m/b.smsh", "m/c.smsh"});
  AddState(build, {"m/d.smsh"});
  VNX::StateRenderData* data = Get(idle);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->meshRecordCount, 3);
  for (QTK::i32 i = 0; i < 3; ++i) {
    const VNX::StateMeshRecord& r = data->meshRecords[size_t(i)];
    EXPECT_EQ(r.lodDistance, i * 1000);
    EXPECT_EQ(r.lodLevel, i);
    ASSERT_TRUE(r.mesh);
    ASSERT_EQ(r.materials.size(), 1u);
    EXPECT_EQ(r.materials[0].partId, QTK::StringId("body"));
    EXPECT_TRUE(r.materials[0].material && r.materials[0].material->HasShaders());
    // The default state's meshes carry the material's copies, under the cap.
    EXPECT_EQ(r.mesh->GetInstanceCount(), 2);
  }
  VNX::StateRenderData* other = Get(build);
  ASSERT_TRUE(other && other->meshRecords[0].mesh);
  // The same material asks for 4 copies here too, but build is not the default state, so its mesh
  // gets a single one.
  EXPECT_EQ(other->meshRecords[0].mesh->GetInstanceCount(), 1);
  EXPECT_FALSE(data->fallback);

  // A second request loads nothing.
  const QTK::u32 meshesAdded = VNX::GetStaticMeshCache()->GetAddedCount();
  const QTK::u32 materialsAdded = materials->GetAddedCount();
  // The same pointer alone would not rule out a repeated load, so the caches' counts of added
  // entries are compared as well.
  EXPECT_EQ(Get(idle), data);
  EXPECT_EQ(VNX::GetStaticMeshCache()->GetAddedCount(), meshesAdded);
  EXPECT_EQ(materials->GetAddedCount(), materialsAdded);
}

TEST_F(Builder, BrokenStatesShowTheirPlaceholder) {
  WriteMaterial("m/body.mtl.xml");
  house.m_states.reserve(3);
  // Three ways to break: no extension and no animation, no extension but an animation named, and a
  // proper extension whose file does not exist.
  AddState(idle, {"m/nodot"});
  AddState(build, {"m/nodot"}, "a/build.vanm");
  AddState(work, {"m/missing.smsh"});
  LogLines log;
  VNX::StateRenderData* data = Get(idle);
  ASSERT_TRUE(data);
  EXPECT_EQ(log.Count("Entity 'House': mesh file 'm/nodot' for state 'idle' has no extension!"), 1);
  ASSERT_EQ(data->meshRecordCount, 1);
  ASSERT_TRUE(data->meshRecords[0].mesh);
  EXPECT_EQ(data->meshRecords[0].mesh->GetName(), VNX::kErrorStaticMesh);
  // Comparing pointers works because the material cache gives the same object for the same name.
  EXPECT_EQ(data->meshRecords[0].materials[0].material.Get(), VNX::MaterialCache::GetMaterialDeferred(VNX::kErrorStaticMaterial).Get());
  EXPECT_FALSE(data->animation);
  // The placeholder stays: the next request logs and loads nothing.
  EXPECT_EQ(Get(idle), data);
  EXPECT_EQ(log.Count("has no extension"), 1);

  // With an animation named, the animated placeholder (its skinned form here).
  VNX::StateRenderData* animated = Get(build);
  ASSERT_TRUE(animated);
  EXPECT_EQ(animated->meshRecords[0].materials[0].material.Get(), VNX::MaterialCache::GetMaterialDeferred(VNX::kErrorSkinnedMaterial).Get());
  ASSERT_TRUE(animated->meshRecords[0].mesh);
  // Not rigid means the mesh came from the skinned loader, unlike the static placeholder box of
  // the idle state.
  EXPECT_FALSE(animated->meshRecords[0].mesh->IsRigid());

  // This name passes the extension check and fails only when the file is loaded, yet it ends at
  // the same static placeholder.
  ASSERT_TRUE(Get(work));
  EXPECT_EQ(Get(work)->meshRecords[0].mesh->GetName(), VNX::kErrorStaticMesh);
}

TEST_F(Builder, StaticMeshesLoseTheirAnimationAndAnimatedMeshesNeedOne) {
  WriteMaterial("m/body.mtl.xml");
  WriteBox("m/box.smsh");
  house.m_states.reserve(3);
  // The mesh decides: the state keeps its own box, and the animation is dropped with a log line
  // instead of turning the state into a placeholder.
  AddState(work, {"m/box.smsh"}, "a/work.skanm");
  // This state and the next differ in nothing but their name, and the fake loader would load the
  // mesh for both. A different outcome can therefore come only from the underscore.
  AddState(shell, {"m/skin.skmsh"});
  AddState(build, {"m/skin.skmsh"});
  LogLines log;
  VNX::StateRenderData* data = Get(work);
  ASSERT_TRUE(data && data->meshRecords[0].mesh);
  EXPECT_EQ(data->meshRecords[0].mesh->GetName(), "m/box.smsh");
  EXPECT_FALSE(data->animation);
  EXPECT_EQ(log.Count("State 'House'/'work' has static mesh AND animation!!!"), 1);

  // A deforming mesh without animation: fine for a state named with '_' ...
  VNX::StateRenderData* quiet = Get(shell);
  ASSERT_TRUE(quiet && quiet->meshRecords[0].mesh);
  EXPECT_FALSE(quiet->meshRecords[0].mesh->IsRigid());
  EXPECT_EQ(log.Count("has no animation"), 0);
  // ... the animated placeholder for any other.
  VNX::StateRenderData* error = Get(build);
  EXPECT_EQ(log.Count("State 'House'/'build' has no animation and use animated mesh - NOT INHERITED!"), 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->meshRecords[0].materials[0].material.Get(), VNX::MaterialCache::GetMaterialDeferred(VNX::kErrorSkinnedMaterial).Get());
}

TEST_F(Builder, WhileThePrecacheCollectsAMissingMeshLeavesAnEmptyRecord) {
  WriteMaterial("m/body.mtl.xml");
  WriteBox("m/box.smsh");
  house.m_states.reserve(2);
  AddState(idle, {"m/box.smsh"});
  AddState(build, {"m/missing.smsh"});
  VNX::PrecacheCache& cache = VNX::GetPrecacheCache();
  // From here until End, a request creates the state's records but queues the loading, so the
  // pointers taken below are filled in later by Step.
  cache.Begin();
  VNX::StateRenderData* good = Get(idle);
  VNX::StateRenderData* missing = Get(build);
  ASSERT_TRUE(good && missing);
  // Material, mesh and shader units of each state, nothing loaded yet.
  EXPECT_EQ(cache.GetPendingCount(), 6u);
  // Code that reads render data during a precache has to cope with a null mesh.
  EXPECT_FALSE(good->meshRecords[0].mesh);
  while (!cache.IsDone()) cache.Step();
  cache.End();
  EXPECT_TRUE(good->meshRecords[0].mesh);
  EXPECT_TRUE(good->meshRecords[0].materials[0].material->HasShaders());
  // An immediate build would put the static placeholder here, as BrokenStatesShowTheirPlaceholder
  // checks. The queued build leaves the mesh null and does not mark the data as a fallback.
  EXPECT_FALSE(missing->meshRecords[0].mesh);
  EXPECT_FALSE(missing->fallback);
  // The empty record counts as built: a request after the precache returns it as it is and does
  // not try the file again.
  EXPECT_EQ(Get(build), missing);
}

TEST_F(Builder, ReloadRebuildsFromTheChangedFile) {
  WriteMaterial("m/body.mtl.xml");
  WriteBox("m/box.smsh");
  AddState(idle, {"m/box.smsh"});
  VNX::StateRenderData* before = Get(idle);
  ASSERT_TRUE(before && before->meshRecords[0].mesh);
  // Kept as a number because the reload drops this render data, after which "before" must not be
  // read.
  const QTK::i32 vertices = before->meshRecords[0].mesh->GetVertexCount();
  MeshTool::Mesh two = MeshTest::Box();
  // The second box sits 3 units along x beside the first, so the new file has exactly twice the
  // vertices.
  const float size[3] = {1, 1, 1}, at[3] = {3, 0, 0};
  MeshTool::AddBox(two, size, at);
  MeshTool::FinishFrames(two);
  Write("m/box.smsh", MeshTest::Smsh(two, 1));
  // The two flags cover meshes and materials; with both set, both caches are empty afterwards.
  VNX::ReloadEntityRenderData(&house, idle, true, true);
  // The reload only discards. Nothing is built again until the next request.
  EXPECT_EQ(house.m_states[0].m_pRenderData, nullptr);
  EXPECT_EQ(VNX::GetStaticMeshCache()->GetEntryCount(), 0u);
  EXPECT_EQ(materials->GetEntryCount(), 0u);
  VNX::StateRenderData* after = Get(idle);
  ASSERT_TRUE(after && after->meshRecords[0].mesh);
  EXPECT_EQ(after->meshRecords[0].mesh->GetVertexCount(), 2 * vertices);
}

TEST_F(Builder, ReloadRebuildsSkinnedAndModelStatesFromTheirChangedFiles) {
  // The fakes never read a file, so the original loaders have to return for a changed file to
  // show.
  VNX::SetStateLoaders(VNX::kStateSkinned, oldSkinMesh, oldSkinAnim);
  // Model meshes take their buffers from these pools, so this precedes the first build of the
  // tree. It is paired with Done at the end of the test.
  VNX::Granny::Init(vertexPool.get(), indexPool.get());
  WriteMaterial("m/body.mtl.xml");
  MeshTool::Animal animal = MeshTool::MakeAnimal(5, 1200);
  Write("m/walker.skmsh", MeshTool::WriteSkinMesh(animal.mesh, 2));
  Write("m/walker.skanm", MeshTool::WriteSkinAnim(animal.walk, 3));
  // Writes a model of the given number of boxes, box i at x = 3 * i, so the vertex count grows in
  // proportion to the boxes.
  auto model = [](int boxes) {
    MeshTool::Mesh m;
    for (int i = 0; i < boxes; ++i) {
      const float size[3] = {1, 1, 1}, at[3] = {float(i) * 3, 0, 0};
      MeshTool::AddBox(m, size, at);
    }
    MeshTool::FinishFrames(m);
    Platform::Model::WriteModel file;
    file.name = "tree";
    file.meshes.push_back(MeshTool::ToModelMesh(m, "tree", 0));
    return Platform::Model::WriteGlb(file);
  };
  Write("m/tree.glb", model(1));
  house.m_states.reserve(2);
  AddState(idle, {"m/walker.skmsh"}, "m/walker.skanm");
  AddState(build, {"m/tree.glb"});
  VNX::StateRenderData* walker = Get(idle);
  VNX::StateRenderData* tree = Get(build);
  ASSERT_TRUE(walker && walker->meshRecords[0].mesh && walker->animation);
  ASSERT_TRUE(tree && tree->meshRecords[0].mesh);
  // The kinds show that the file extension chose the loader: .skmsh gives a skinned mesh, .glb a
  // model.
  ASSERT_EQ(walker->meshRecords[0].mesh->GetKind(), VNX::kMeshSkinned);
  ASSERT_EQ(tree->meshRecords[0].mesh->GetKind(), VNX::kMeshModel);
  const QTK::i32 walkerVertices = walker->meshRecords[0].mesh->GetVertexCount();
  const QTK::i32 treeVertices = tree->meshRecords[0].mesh->GetVertexCount();
  EXPECT_EQ(walker->animation->m_duration, 1200);

  // The files change: the walker gets a second copy of its body and a slower
  // walk, the tree a second box.
  const size_t v = animal.mesh.vertices.size(), i = animal.mesh.indices.size();
  for (size_t k = 0; k < v; ++k) animal.mesh.vertices.push_back(animal.mesh.vertices[k]);
  // The copied triangles must refer to the copied vertices, hence the shift by v: with 100
  // vertices, index 7 becomes 107.
  for (size_t k = 0; k < i; ++k) animal.mesh.indices.push_back(animal.mesh.indices[k] + uint32_t(v));
  animal.walk.duration = 2400;
  Write("m/walker.skmsh", MeshTool::WriteSkinMesh(animal.mesh, 2));
  Write("m/walker.skanm", MeshTool::WriteSkinAnim(animal.walk, 3));
  Write("m/tree.glb", model(2));
  VNX::ReloadEntityRenderData(&house, idle, true, true);
  VNX::ReloadEntityRenderData(&house, build, true, true);
  EXPECT_EQ(house.m_states[0].m_pRenderData, nullptr);
  EXPECT_EQ(house.m_states[1].m_pRenderData, nullptr);
  // Empty caches prove that the next request has to read the new files; a surviving entry would
  // bring back the old mesh or walk.
  EXPECT_EQ(VNX::GetSkinMeshCache()->GetEntryCount(), 0u);
  EXPECT_EQ(VNX::GetSkinAnimCache()->GetEntryCount(), 0u);
  EXPECT_EQ(VNX::Granny::GetMeshCache()->GetEntryCount(), 0u);

  walker = Get(idle);
  tree = Get(build);
  ASSERT_TRUE(walker && walker->meshRecords[0].mesh && walker->animation);
  ASSERT_TRUE(tree && tree->meshRecords[0].mesh);
  EXPECT_EQ(walker->meshRecords[0].mesh->GetVertexCount(), 2 * walkerVertices);
  EXPECT_EQ(walker->animation->m_duration, 2400);
  EXPECT_EQ(tree->meshRecords[0].mesh->GetVertexCount(), 2 * treeVertices);
  // The render data still holds a model mesh, so it is released before Granny shuts down.
  // TearDown's clearing of the records would come too late.
  for (Entity::StateRecord& r : house.m_states) r.m_pRenderData.reset();
  VNX::Granny::Done();
}

TEST_F(Builder, InheritedStatesShareOrOverrideTheParentsRenderData) {
  WriteMaterial("m/body.mtl.xml");
  WriteBox("m/box.smsh");
  house.m_states.reserve(2);
  AddState(idle, {"m/box.smsh"});
  AddState(work, {"m/skin.skmsh"}, "a/work.skanm");
  // A child without records of its own looks exactly like its parent.
  Entity plain;
  plain.m_idName = QTK::StringId("Shed");
  plain.AllocStateTable(ZMB::GetStateCount());
  // The entry -1 refers to the first inherited level, m_inherit[0], which is set to the house
  // below.
  plain.SetStateTableEntry(idle, -1);
  plain.m_inherit[0].pEntity = &house;
  LogLines log;
  VNX::StateRenderData* shared = VNX::GetStateRenderData(&plain, idle);
  ASSERT_TRUE(shared);
  // The parent's own data is returned, not a copy, so a reload of the house's state also ends what
  // the shed draws.
  EXPECT_EQ(shared, Get(idle));
  EXPECT_FALSE(shared->fallback);
  EXPECT_TRUE(shared->meshRecords[0].mesh);

  // A child that keeps its own record for the inherited level draws its own
  // mesh with the parent's animation.
  Entity child;
  child.m_idName = QTK::StringId("Barn");
  child.AllocStateTable(ZMB::GetStateCount());
  child.SetStateTableEntry(work, -1);
  child.m_inherit[0].pEntity = &house;
  child.m_states.emplace_back();
  Entity::MeshRecord own;
  own.name = "m/barn.skmsh";
  own.materials.push_back({QTK::StringId("body"), "m/body.mtl.xml"});
  child.m_states.back().m_meshes.push_back(own);
  // Points into the child's vector, so no record may be added to it after this line. The table
  // entry stays -1: the state is still inherited, only its meshes are replaced.
  child.m_inherit[0].pOverride = &child.m_states.back();
  VNX::StateRenderData* data = VNX::GetStateRenderData(&child, work);
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->fallback);
  ASSERT_TRUE(data->meshRecords[0].mesh);
  // The child's record names no animation file, so this one can only come from the house's work
  // state.
  EXPECT_TRUE(data->animation);
  // Without the parent's animation, the deforming mesh would have logged the missing-animation
  // message.
  EXPECT_EQ(log.Count("State '"), 0);
  EXPECT_EQ(VNX::GetStateRenderData(&child, work), data);
  child.m_states.clear();
}

TEST_F(Builder, AVertexAnimatedStateKeepsItsAnimationUntilReloaded) {
  WriteMaterial("m/body.mtl.xml");
  // Mesh and animation are written from the same source, so they fit each other. SetUp replaced
  // the skinned loaders only, so real files are needed here.
  const MeshTool::VertexAnimation flag = MeshTool::MakeFlag(1.5f, 1.0f, 4, 3, 5, 800);
  Write("m/flag.vmsh", MeshTool::WriteVertexMesh(flag));
  Write("m/flag.vanm", MeshTool::WriteVertexAnim(flag));
  AddState(idle, {"m/flag.vmsh"}, "m/flag.vanm");
  LogLines log;
  VNX::StateRenderData* data = Get(idle);
  ASSERT_TRUE(data && data->meshRecords[0].mesh);
  EXPECT_EQ(data->meshRecords[0].mesh->GetKind(), VNX::kMeshVertexAnimated);
  ASSERT_TRUE(data->animation);
  EXPECT_EQ(data->animation->GetKind(), VNX::kMeshVertexAnimated);
  // No message means that the vertex mesh was not mistaken for a static mesh with an animation.
  EXPECT_EQ(log.Count("State 'House'"), 0);
  EXPECT_EQ(VNX::GetVertexMeshCache()->GetEntryCount(), 1u);
  EXPECT_EQ(VNX::GetVertexAnimCache()->GetEntryCount(), 1u);
  // Meshes only: the animation leaves its cache together with the mesh, although the second flag
  // is off.
  VNX::ReloadEntityRenderData(&house, idle, true, false);
  EXPECT_EQ(VNX::GetVertexMeshCache()->GetEntryCount(), 0u);
  EXPECT_EQ(VNX::GetVertexAnimCache()->GetEntryCount(), 0u);
  // The materials stay when only the meshes reload.
  EXPECT_EQ(materials->GetEntryCount(), 1u);
}

// Takes its entity from an XML file through the registry, which the precache by entity name and
// the freeing of all states work on.
class Registered : public Fixture {
 protected:
  void TearDown() override {
    // Render data goes first, while the entities that carry it and the caches behind it still
    // exist.
    VNX::FreeAllStateRenderData();
    ZMB::FreeEntities();
    Fixture::TearDown();
  }
  // The entity's path "e" is put before its file names, so "box.smsh" is read from "e/box.smsh".
  // The build state has no material, which the queue count below depends on.
  void LoadHut() {
    WriteBox("e/box.smsh");
    WriteMaterial("e/hut.mtl.xml");
    WriteText("e/Hut.ent.xml",
              "<entity path=\"e\"><state id=\"idle\"><mesh file=\"box.smsh\"/>"
              "<material id=\"body\" file=\"hut.mtl.xml\"/></state>"
              "<state id=\"build\"><mesh file=\"box.smsh\"/></state></entity>");
    ZMB::ResetEntityRegistry();
    ZMB::LoadEntity(QTK::StringId("Hut"), "e/Hut.ent.xml");
    ZMB::ResolveEntities();
    // The names are closed after the entity file has brought in its states, the same order as in
    // Builder's SetUp.
    ZMB::FinishStateNames();
    hut = ZMB::FindEntity(QTK::StringId("Hut"));
    // A failed assertion leaves only this helper; the calling test would continue with a null hut.
    ASSERT_TRUE(hut);
  }
  Entity* hut = nullptr;
};

TEST_F(Registered, TheProgressivePrecacheTakesOneItemPerStep) {
  LoadHut();
  WriteText("data/precache.ini",
            "[Shaders]\nVNX/ErrorShader.fx\ns2=Static.fx\n[Entity]\ne1=Hut\n[Textures]\nt1=a.dds\nt2=b.dds\nt3=c.dds\n"
            "[Other]\nx=y\n");
  // The list file must be on disk before this call. The caller owns the object returned.
  std::unique_ptr<VNX::ProgressivePrecache> precache(VNX::CreatePrecache());
  ASSERT_TRUE(precache);
  // A bare line counts as a value and a "key=value" line gives its value without the key. The
  // [Other] section adds nothing.
  EXPECT_EQ(precache->shaders, (std::vector<std::string>{"VNX/ErrorShader.fx", "Static.fx"}));
  EXPECT_EQ(precache->entities, std::vector<std::string>{"Hut"});
  EXPECT_EQ(precache->textures.size(), 3u);
  LogLines log;
  // What remains after each step, as shaders, entities and textures: 2 + 1 + 3 items take six
  // steps, and a group starts once the one before it is empty.
  const size_t left[6][3] = {{1, 1, 3}, {0, 1, 3}, {0, 0, 3}, {0, 0, 2}, {0, 0, 1}, {0, 0, 0}};
  for (const auto& l : left) {
    ASSERT_FALSE(precache->IsDone());
    precache->Step();
    EXPECT_EQ(precache->shaders.size(), l[0]);
    EXPECT_EQ(precache->entities.size(), l[1]);
    EXPECT_EQ(precache->textures.size(), l[2]);
  }
  EXPECT_TRUE(precache->IsDone());
  EXPECT_EQ(log.Count("Precaching entity Hut..."), 1);
  EXPECT_EQ(cache->GetEntryCount() >= 2, true);
  VNX::StateRenderData* idle = VNX::GetStateRenderData(hut, ZMB::GetStateIndex("idle"));
  ASSERT_TRUE(idle && idle->meshRecords[0].mesh);

  // An unknown entity costs one step; a missing list file gives nothing to do.
  precache->entities = {"Nobody"};
  precache->Step();
  EXPECT_EQ(log.Count("Unable to precache entity Nobody!"), 1);
  EXPECT_TRUE(precache->IsDone());
  std::filesystem::remove("data/precache.ini");
  std::unique_ptr<VNX::ProgressivePrecache> empty(VNX::CreatePrecache());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->IsDone());
}

TEST_F(Registered, ThePrecacheQueueBuildsEveryStateAndFreeingEmptiesTheCaches) {
  LoadHut();
  VNX::PrecacheCache& queue = VNX::GetPrecacheCache();
  queue.Begin();
  // Two states: material, mesh and shader of idle, the mesh of build.
  EXPECT_EQ(queue.GetPendingCount(), 4u);
  while (!queue.IsDone()) queue.Step();
  queue.End();
  VNX::StateRenderData* idle = VNX::GetStateRenderData(hut, ZMB::GetStateIndex("idle"));
  ASSERT_TRUE(idle && idle->meshRecords[0].mesh && idle->meshRecords[0].materials[0].material);

  // Ends the life of the data "idle" points to, so it must not be read below.
  VNX::FreeAllStateRenderData();
  LogLines log;
  VNX::GetStaticMeshCache()->Flush();
  materials->Flush();
  // Flushing reports entries that someone still holds, so a count of zero shows that the render
  // data gave up its references to meshes and materials.
  EXPECT_EQ(log.Count("ref count > 1"), 0);
}

}  // namespace
