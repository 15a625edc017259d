/*
 * Builds the shared world of the surface tests once per suite: two terrain types from a Lua table,
 * then nine entities written as XML text into a memory tree. The entities differ in which surfaces
 * they carry, so a test picks the one that shows a single kind or a chosen mix.
 * SurfaceFixture::SetUp later ties a class to each entity by its lower-case name, so the two lists
 * must agree.
 */
#include "harness.h"

namespace SurfaceTest {

namespace {

std::string Entity(const std::string& body) { return "<entity><state id='idle'>" + body + "</state></entity>"; }

}  // namespace

void SurfaceFixture::SetUpTestSuite() {
  world = new EntloadTest::World(EntloadTest::MemoryTree(mem));
  ASSERT_TRUE(world->Run("TerrainTextures = { terrains = { [0] = { name = 'grass' }, [1] = { name = 'road' } } }"));
  // Comes after the Lua table is set, because the type names, "road" among them, are taken from
  // it.
  ZMB::LoadTerrainTypes();
  const std::string house = Entity(Square("blockpass", 200, 0, 100) + Square("gate", 50, 0, 0) +
                                   Square("terrain", 250, 0, 0, "road") + Square("height", 200, 50, 50));
  const std::string shed =
      Entity(Square("blockpass", 150, 0, 100) + Square("gate", 40, 0, 0) + Square("terrain", 200, 0, 0, "road"));
  // The bridge's surfaces lie in separate areas, so a test point inside one of them tells which
  // kinds were stamped.
  const std::string bridge = Entity(Square("bridge_arc", 100, 0, 0) +
                                    "<surf type='blockpass' points='150,-100,0;300,-100,0;300,100,100'/>"
                                    "<surf type='bridge_column' points='-300,-100,0;-150,-100,0;-150,100,0'/>"
                                    "<surf type='gate' points='-100,150,0;100,150,0;100,300,0'/>");
  const std::string gatehouse = Entity(Square("gate", 200, 0, 0));
  const std::string flat = Entity(Square("blockpass", 100, 0, 0));
  const std::string ledge = Entity(Square("height", 300, 100, 100));
  const std::string switcher =
      "<entity><state id='idle'><attach name='worker' spot_pos='0,0,0'/></state>"
      "<state id='work'><attach name='worker' spot_pos='0,0,0'/>" +
      Square("blockpass", 100, 0, 100) + "</state></entity>";
  const std::string crate = Entity("<box min='-50,-50,0' max='50,50,100'/>");
  const std::string walker = Entity("<box min='-50,-50,0' max='50,50,100'/>" + Square("walk", 30, 40, 40));
  EntloadTest::LoadEntities(*mem, {{"house", house.c_str()},
                                   {"shed", shed.c_str()},
                                   {"bridge", bridge.c_str()},
                                   {"gatehouse", gatehouse.c_str()},
                                   {"flat", flat.c_str()},
                                   {"ledge", ledge.c_str()},
                                   {"switcher", switcher.c_str()},
                                   {"crate", crate.c_str()},
                                   {"walker", walker.c_str()}});
}

}  // namespace SurfaceTest
