// The shadow bias table: sets read from the scripts' "ShadowBias" table, the
// default and terrain sets moved to the front, face names, the face modes
// under a mirrored light projection, out-of-range lookups, the built-in sets
// and the class assignment through the class visitor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qtk/fs/fsBase.h"
#include "qtk/fs/fsMem.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/shadow/reShadowBias.h"
#include "zmb/lua/call/luaCall.h"
#include "zmb/lua/class/luaClassManager.h"
#include "zmb/lua/luaBase.h"
#include "zmb/lua/table/luaTableReader.h"
#include "zmb/obj/obEntity.h"

using QTK::i32;
using VNX::ShadowBias;

namespace {

// Visits a fixed list of classes, counting every visit.
class ClassList : public ZMB::IClassManager {
 public:
  // Apart from EnumClasses, these overrides are neutral stubs: questions about descent answer
  // false and list queries hand back an emptied list, so the classes have no hierarchy.
  bool IsDescendant(const QTK::StringId&, const QTK::StringId&) override { return false; }
  bool IsDescendantOfAny(const QTK::StringId&, const ZMB::ClassList&) override { return false; }
  void GetParents(const QTK::StringId&, ZMB::ClassList& out) override { out.clear(); }
  void GetChildren(const QTK::StringId&, ZMB::ClassList& out) override { out.clear(); }
  void GetAncestors(const QTK::StringId&, ZMB::ClassList& out) override { out.clear(); }
  void GetDescendants(const QTK::StringId&, ZMB::ClassList& out) override { out.clear(); }
  bool ClassExists(const QTK::StringId&) override { return true; }
  bool HasDescendants(const QTK::StringId&) override { return false; }
  // Visits in insertion order and does not remove duplicates, so a name added twice would be
  // visited twice.
  void EnumClasses(ZMB::IClassEnum& visitor) override {
    for (const QTK::StringId& c : classes) visitor.Visit(c);
  }
  void EnumDescendants(const QTK::StringId&, ZMB::IClassEnum&) override {}
  std::vector<QTK::StringId> classes;
};

// A visitor that records what it is handed.
class Recorder : public ZMB::IClassEnum {
 public:
  // Stores the text as a std::string, so the result can be compared directly with a list of
  // literals.
  void Visit(const QTK::StringId& c) override { seen.push_back(c.c_str()); }
  std::vector<std::string> seen;
};

// Sets up a memory file system and the Lua state for each test, and cleans the process-wide class
// registry afterwards. Tests run a script first and load a table from it second.
class Bias : public ::testing::Test {
 protected:
  void SetUp() override {
    QTK::FS::Init(QTK::RCPtr<QTK::IFileSystem>(QTK::CreateMemFS().Get()));
    ZMB::LuaInit();
  }
  void TearDown() override {
    // The manager is a local object of the test body, so the global pointer to it is dropped
    // first. The registry holds plain pointers from AddClass, which are deleted before the map is
    // cleared. The entities belong to the fixture and outlive the infos that point to them.
    ZMB::SetClassManager(nullptr);
    for (auto& [name, info] : ZMB::GetClassInfoMap()) delete info;
    ZMB::GetClassInfoMap().clear();
    ZMB::LuaDone();
    QTK::FS::Done();
  }
  void Run(const std::string& lua) { ASSERT_TRUE(ZMB::LuaRunString(lua.c_str(), nullptr, ZMB::g_LuaState)); }
  // Init then Reload, as the engine does at start-up.
  std::string Load(ShadowBias& table) {
    // Both streams are captured because a message is looked for by its text, whichever stream it
    // went to. The result holds all of stdout followed by all of stderr, so the order between the
    // two is lost.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
      // The Lua lock covers Init and Reload together, as both work from the script table. The
      // inner block releases it before the captured text is collected.
      QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
      table.Init();
      table.Reload();
    }
    return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  }
  // Registers a class that asks for the named set. The index starts at 77, which no table here
  // reaches, so a 77 found later means that nothing was assigned. The returned pointer stays valid
  // as more classes are added, because the vector holds owning pointers and moves just those.
  ZMB::Entity* AddClass(ClassList& list, const char* name, const char* set) {
    auto* info = new ZMB::ClassInfo();
    entities.push_back(std::make_unique<ZMB::Entity>());
    info->entity = entities.back().get();
    info->entity->SetShadowBias(77);
    info->ShadowBias = set;
    ZMB::GetClassInfoMap()[QTK::StringId(name)] = info;
    list.classes.emplace_back(name);
    return info->entity;
  }
  std::vector<std::unique_ptr<ZMB::Entity>> entities;
};

// Keeps the table's own order, so a comparison checks positions 0 and 1 as well as the names.
std::vector<std::string> Names(const ShadowBias& t) {
  std::vector<std::string> n;
  for (const VNX::ShadowBiasRecord& r : t.GetRecords()) n.push_back(r.name);
  return n;
}

}  // namespace

TEST_F(Bias, AFreshTableIsEmptyAndTheVisitorSeesEveryClassOnce) {
  ShadowBias table;
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_TRUE(table.GetFaceModes().empty());
  ClassList list;
  list.classes = {QTK::StringId("House"), QTK::StringId("Tree"), QTK::StringId("Wall")};
  Recorder r;
  list.EnumClasses(r);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"House", "Tree", "Wall"}));
  // Deleting through the interface frees the table with its records.
  VNX::IShadowBias* owned = VNX::CreateShadowBias();
  Run("ShadowBias = { default = {}, terrain = {} }");
  // Load works on the concrete type, so the pointer is cast down here. The delete that follows
  // goes through the interface again, which is the part under test.
  Load(static_cast<ShadowBias&>(*owned));
  delete owned;
}

// 'front' gives cull mode 3, 'back' gives 2, and 'all' and 'none' both give 1. In the first row
// TERRAIN is written first with 'FRONT', yet the result is Default with 1 at index 0 and TERRAIN
// with 3 at index 1.
TEST_F(Bias, SetsFromTheScripts) {
  struct Case {
    const char* lua;
    std::vector<std::string> names;  // in table order after Init
    std::vector<i32> faces;          // cull modes after Reload
  };
  const Case cases[] = {
      // Keys of any case end at 0 and 1.
      {"ShadowBias = { TERRAIN = { faces = 'FRONT' }, Default = { faces = 'none' } }", {"Default", "TERRAIN"}, {1, 3}},
      {"ShadowBias = { Default = { faces = 'back' }, TERRAIN = { faces = 'all' } }", {"Default", "TERRAIN"}, {2, 1}},
      // Without a default or a terrain set the built-in sets stand.
      {"ShadowBias = { Default = {}, grass = {} }", {"Default", "Terrain"}, {1, 1}},
      {"ShadowBias = { terrain = {}, grass = {} }", {"Default", "Terrain"}, {1, 1}},
  };
  // Each script replaces the global table, and each row loads a fresh ShadowBias. In the last two
  // rows the grass set is dropped along with the incomplete table, and both built-in sets show 1
  // because Load also runs Reload.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lua);
    Run(c.lua);
    ShadowBias table;
    Load(table);
    EXPECT_EQ(Names(table), c.names);
    // Stops the test on a wrong count, since the loop below indexes the expected faces by the
    // table's count.
    ASSERT_EQ(table.GetCount(), static_cast<i32>(c.faces.size()));
    for (i32 i = 0; i < table.GetCount(); ++i) EXPECT_EQ(table.Get(i).faces, c.faces[static_cast<size_t>(i)]) << i;
  }
}

TEST_F(Bias, TheLaterOfTwoDefaultSetsBecomesSetZeroAndValuesAreRead) {
  // Two keys differing only in case are two sets: the search runs from the
  // last backwards, so the set enumerated later is the one moved to 0.
  Run("ShadowBias = { Default = { ssdb = 2, sssb = 3, ssrb = 4, tsdb = 5, tssb = 6, tsrb = 7 }, "
      "default = { ssdb = 9 }, terrain = { ssrb = '0.25' } }");
  ShadowBias table;
  Load(table);
  ASSERT_EQ(table.GetCount(), 3);
  std::vector<std::string> seen;
  {
    // Lua does not promise to enumerate keys in the order they were written. The test therefore
    // walks the same table itself to learn which default key comes later, and accepts either one.
    QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
    QTK::RCPtr<ZMB::CTableEnum> e = ZMB::CreateTableEnum("ShadowBias");
    for (; e && e->HasEntry(); e->Next()) seen.push_back(e->GetKey());
  }
  std::string laterDefault;
  // Each match overwrites the one before, so the last default key in enumeration order is what
  // remains.
  for (const std::string& k : seen)
    if (k == "Default" || k == "default") laterDefault = k;
  EXPECT_EQ(table.Get(0).name, laterDefault);
  EXPECT_EQ(table.Get(1).name, "terrain");
  // The script gives this value as the string '0.25', so the check also covers the conversion from
  // text to number.
  EXPECT_FLOAT_EQ(table.Get(1).ssrb, 0.25f);
  const VNX::ShadowBiasRecord& d = table.Get(0);
  if (laterDefault == "Default") {
    EXPECT_FLOAT_EQ(d.ssdb, 2.0f);
    EXPECT_FLOAT_EQ(d.sssb, 3.0f);
    EXPECT_FLOAT_EQ(d.ssrb, 4.0f);
    EXPECT_FLOAT_EQ(d.tsdb, 5.0f);
    EXPECT_FLOAT_EQ(d.tssb, 6.0f);
    EXPECT_FLOAT_EQ(d.tsrb, 7.0f);
  } else {
    EXPECT_FLOAT_EQ(d.ssdb, 9.0f);
  }
  // Get outside the table gives the default set.
  EXPECT_EQ(&table.Get(-1), &table.Get(0));
  EXPECT_EQ(&table.Get(table.GetCount()), &table.Get(0));
  EXPECT_EQ(&table.Get(5), &table.Get(0));
}

TEST_F(Bias, FaceModesFollowAMirroredLightProjectionButNotForTheTerrain) {
  Run("ShadowBias = { default = { faces = 'front' }, terrain = { faces = 'front' },"
      " a_back = { faces = 'back' }, b_all = { faces = 'all' }, c_none = {} }");
  ShadowBias table;
  Load(table);
  // Sets beyond the first two have no fixed place, so they are looked up by name. A missing name
  // gives -1, which Get would answer with the default set.
  const auto index = [&](const char* name) {
    for (i32 i = 0; i < table.GetCount(); ++i)
      if (table.Get(i).name == name) return i;
    return -1;
  };
  // lightCull is the mode the block must report and the other fields are the expected results.
  // With lightCull 3, front goes from 3 to 2 and back from 2 to 3, while 1 stays 1 and the terrain
  // set stays at 3.
  struct Case {
    QTK::u32 lightCull;
    i32 front, back, all, none, terrain;
  };
  // A block whose light projection mirrors (cull mode 3) swaps 2 and 3.
  const Case cases[] = {{2, 3, 2, 1, 1, 3}, {3, 2, 3, 1, 1, 3}, {1, 3, 2, 1, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lightCull);
    VNX::RenderParams block;
    // A block whose light projection was never set reports 1, so that row leaves the matrix alone.
    if (c.lightCull != 1) {
      // A light projection that mirrors (negative determinant) culls with 3.
      QTK::Matrix4F m = QTK::Matrix4F::Identity();
      // Negating one diagonal element of the identity makes the determinant -1, the simplest
      // mirroring matrix.
      if (c.lightCull == 3) m.m[0][0] = -1.0f;
      block.SetMatrix(VNX::RenderParams::kLightProjection, m);
    }
    ASSERT_EQ(block.GetLightCullMode(), c.lightCull);
    // The modes are worked out from the configured faces each time, not from the last result: the
    // row after the mirrored one gets 3 for front again on the same table.
    table.UpdateFaceModes(block);
    EXPECT_EQ(table.Get(0).faces, c.front);
    EXPECT_EQ(table.Get(index("a_back")).faces, c.back);
    EXPECT_EQ(table.Get(index("b_all")).faces, c.all);
    EXPECT_EQ(table.Get(index("c_none")).faces, c.none);
    EXPECT_EQ(table.Get(1).faces, c.terrain) << "the terrain set keeps its own";
  }
}

TEST_F(Bias, WithoutATableTheBuiltInSetsStandAndReloadClearsThem) {
  Run("ShadowBias = nil");
  ClassList list;
  // The class asks for a set that does exist among the built-in ones, so an untouched 77 shows
  // that assignment is skipped altogether, not that the name was not found.
  ZMB::Entity* house = AddClass(list, "House", "default");
  ZMB::SetClassManager(&list);
  ShadowBias table;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
    // Init runs alone here, because Load would go on to Reload and wipe the built-in values before
    // they could be checked.
    table.Init();
  }
  const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ShadowBias::Init() failed to initialize - using default settings! See reShadowBias for more "
                     "info!"),
            std::string::npos)
      << log;
  ASSERT_EQ(Names(table), (std::vector<std::string>{"Default", "Terrain"}));
  EXPECT_FLOAT_EQ(table.Get(1).sssb, 0.75f);
  EXPECT_FLOAT_EQ(table.Get(1).ssrb, 0.01f);
  // Straight after Init the built-in default set culls with 3 and the terrain set with 2. Reload
  // without a script table turns both into 1 and zeroes the six bias values.
  EXPECT_EQ(table.GetFaceModes(), (std::vector<i32>{3, 2}));
  EXPECT_EQ(house->GetShadowBias(), 77) << "no class is assigned without a table";
  {
    QTK::CriticalSection::Scoped lock(ZMB::g_LuaLock);
    table.Reload();
  }
  for (i32 i = 0; i < 2; ++i) {
    const VNX::ShadowBiasRecord& r = table.Get(i);
    EXPECT_EQ(r.sssb + r.ssdb + r.ssrb + r.tssb + r.tsdb + r.tsrb, 0.0f) << i;
    EXPECT_EQ(r.faces, 1) << i;
  }
  EXPECT_EQ(table.GetFaceModes(), (std::vector<i32>{1, 1}));
}

TEST_F(Bias, ClassesFindTheirSetByNameAndAnUnknownOneIsLogged) {
  // The set is spelled 'Soft' and the class asks for 'soft', so the lookup has to ignore case.
  Run("ShadowBias = { default = {}, terrain = {}, Soft = { ssdb = 1 } }");
  ClassList list;
  ZMB::Entity* soft = AddClass(list, "House", "soft");
  ZMB::Entity* plain = AddClass(list, "Rock", "");
  ZMB::Entity* unknown = AddClass(list, "Tree", "fluffy");
  ZMB::SetClassManager(&list);
  ShadowBias table;
  const std::string log = Load(table);
  i32 softIndex = -1;
  for (i32 i = 0; i < table.GetCount(); ++i)
    if (table.Get(i).name == "Soft") softIndex = i;
  // Indices 0 and 1 are taken by the default and terrain sets, and -1 would mean that the set was
  // not read at all.
  ASSERT_GE(softIndex, 2);
  EXPECT_EQ(soft->GetShadowBias(), softIndex);
  EXPECT_EQ(plain->GetShadowBias(), 0);
  // An unknown name ends at 0 just like an empty one, so the log line is what tells the two apart.
  EXPECT_EQ(unknown->GetShadowBias(), 0);
  EXPECT_NE(log.find("ShadowBias::Init() - class 'Tree' refered to not specified shadow bias 'fluffy'!"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("'House'"), std::string::npos);
}

// The engine reads the table before the scripts define any class: the
// classes get their sets when they are handed over later, and only when the
// sets came from the scripts.
TEST_F(Bias, ClassesDefinedAfterInitGetTheirSetWhenAssignedLater) {
  struct Case {
    const char* lua;
    // The default and terrain sets occupy 0 and 1, which leaves 2 for the single further set.
    i32 expected;  // the class's index afterwards (77: untouched)
  } cases[] = {
      {"ShadowBias = { default = {}, terrain = {}, soft = { ssdb = 1 } }", 2},
      {"ShadowBias = nil", 77},
  };
  for (const Case& c : cases) {
    Run(c.lua);
    ShadowBias table;
    Load(table);  // no class manager yet
    ClassList list;
    ZMB::Entity* house = AddClass(list, "House", "soft");
    EXPECT_EQ(house->GetShadowBias(), 77) << c.lua;
    ZMB::SetClassManager(&list);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The output is captured to keep the test log quiet, and the text is thrown away. What counts
    // is the index that the class has afterwards.
    table.AssignClasses();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(house->GetShadowBias(), c.expected) << c.lua;
    // The list lives for one round of the loop, so the global pointer must be cleared before it
    // goes. The registry is emptied too, so the next row starts with its own class alone.
    ZMB::SetClassManager(nullptr);
    for (auto& [name, info] : ZMB::GetClassInfoMap()) delete info;
    ZMB::GetClassInfoMap().clear();
  }
}
