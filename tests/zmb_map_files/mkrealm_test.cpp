/*
 * Runs the mkrealm program as a separate process and checks the realm folders it writes. One test
 * loads the result through Terrain, so the program's output and the game's loader have to agree on
 * the file formats. The other rebuilds the demo realms with their shell script and compares each
 * file with the one kept in the data tree, so a change in the program's output shows up there even
 * if it still loads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsDispatch.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "zmb/map/mpTerrain.h"
#include "zmb/map/mpTerrainFiles.h"

using namespace QTK;

namespace {

// Loads the realm folder's terrain through the operating system's files.
void LoadFolder(ZMB::Terrain& t, const std::string& folder, const char* stem) {
  RCPtr<IDispatchFS> dispatch = CreateDispatchFS();
  // Mounted at the empty prefix, so ordinary disk paths reach the operating system unchanged.
  dispatch->Mount(CreateOSFileSystem(), "");
  FS::Init(dispatch.Get());
  const std::string p = folder + "/" + stem;
  try {
    t.Load((p + ".terrain").c_str(), (p + ".visible.terrain").c_str(), (p + ".water").c_str(),
           (p + ".type").c_str(), (p + ".road").c_str());
  } catch (...) {
    // The global file system must be shut down on the failure path too, or it would stay installed
    // for later tests; the error is then passed on.
    FS::Done();
    throw;
  }
  FS::Done();
}

}  // namespace

TEST(MkRealm, WritesALoadableRealmFolder) {
  TempFolder temp("mkrealm");
  const std::string folder = temp.Sub("Realms/Demo");
  // The size is in vertices: 65 x 33 spans 12800 by 6400 units, so both paint positions lie on the
  // map.
  const ProgramOutcome out =
      RunProgram(MKREALM_PATH, {folder, "--name", "demo", "--size", "65", "33", "--height", "2000", "--hills", "7",
                                "800", "--water", "1900", "--types", "Grass,Sand,Rock", "--base", "1", "--paint",
                                "3000", "3000", "600", "2", "--slope-paint", "9000", "3000", "1000", "0", "2"});
  ASSERT_EQ(out.code, 0) << out.output;
  const std::string ini = ReadWhole(folder + "/terrain.ini");
  EXPECT_NE(ini.find("Width=65"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Height=33"), std::string::npos) << ini;
  EXPECT_NE(ini.find("XORed=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("BaseLayer=Sand"), std::string::npos) << ini;

  ZMB::Terrain t;
  LoadFolder(t, folder, "demo");
  EXPECT_EQ(t.width, 65);
  EXPECT_EQ(t.height, 33);
  // terrain.ini says the visible heights are XOR-ed, so equal layers here show that the loader
  // undid it.
  EXPECT_EQ(std::memcmp(t.ground, t.visible, t.HeightLayerBytes()), 0);
  bool hilly = false, wet = false, dry = false;
  // The layer size is in bytes and a height takes two, hence the division. Vertex 0 serves only as
  // the reference for `hilly`.
  for (size_t v = 1; v < t.HeightLayerBytes() / 2; ++v) {
    hilly |= t.ground[v] != t.ground[0];
    wet |= t.water[v] > t.ground[v];
    dry |= t.water[v] <= t.ground[v];
  }
  EXPECT_TRUE(hilly);
  EXPECT_TRUE(wet);
  EXPECT_TRUE(dry);
  // Type numbers start at 0, so base 1 is Sand, in line with the name in terrain.ini.
  EXPECT_EQ(t.baseTypes[0], 1);
  // 3000 / 200 is 15, so this reads column 14 of row 15, right beside the paint's centre.
  EXPECT_EQ(t.types[(3000 / 200) * t.typesX + 3000 / 200 - 1], 2);
  EXPECT_EQ(t.GetPassCell(0, 0) & 8, 8);

  // Bad arguments and sizes fail with a message.
  EXPECT_EQ(RunProgram(MKREALM_PATH, {folder, "--size", "1", "5"}).code, 1);
  // An unknown option exits with 2; values or files that cannot be used exit with 1.
  EXPECT_EQ(RunProgram(MKREALM_PATH, {folder, "--bogus"}).code, 2);
  const ProgramOutcome raw = RunProgram(MKREALM_PATH, {folder, "--size", "9", "9", "--raw", temp.Sub("none.raw"), "0", "100"});
  EXPECT_EQ(raw.code, 1);
  EXPECT_NE(raw.output.find("Failed to open file"), std::string::npos) << raw.output;
}

// The demo realms in the data tree are what the script that makes them writes.
TEST(MkRealm, RebuildsTheDemoRealmsByteForByte) {
  TempFolder temp("mkrealm-demo");
  const std::string script = std::string(VOSTREL_SOURCE_DIR) + "/tools/mkrealm/make_demo_realms.sh";
  const ProgramOutcome out = RunProgram("/bin/bash", {script, MKREALM_PATH, temp.Path()});
  ASSERT_EQ(out.code, 0) << out.output;
  const std::string data = std::string(VOSTREL_SOURCE_DIR) + "/data/missions/demo/";
  const struct {
    const char* realm;
    const char* stem;
    // Tells whether the realm has its own visible heights. Ridge has none, and the check after the
    // file loop makes sure that no such file is written for it.
    bool visible;
  } realms[] = {{"Meadow", "meadow", true}, {"Ridge", "ridge", false}};
  for (const auto& r : realms) {
    std::vector<std::string> files = {"terrain.ini", std::string(r.stem) + ".terrain", std::string(r.stem) + ".type",
                                      std::string(r.stem) + ".road", std::string(r.stem) + ".water"};
    if (r.visible) files.push_back(std::string(r.stem) + ".visible.terrain");
    for (const std::string& f : files) {
      SCOPED_TRACE(std::string(r.realm) + "/" + f);
      const std::string made = ReadWhole(temp.Sub(std::string(r.realm) + "/" + f));
      // Rules out a match between two empty strings.
      EXPECT_FALSE(made.empty());
      // Comparing inside EXPECT_TRUE keeps the binary contents out of a failure message; the trace
      // above names the file.
      EXPECT_TRUE(made == ReadWhole(data + r.realm + "/" + f));
    }
    EXPECT_EQ(std::filesystem::exists(temp.Sub(std::string(r.realm) + "/" + r.stem + ".visible.terrain")), r.visible);
  }
}
