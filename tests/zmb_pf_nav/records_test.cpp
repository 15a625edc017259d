// The mesh records: constructor values, lazy bounds and planes, next and
// previous vertex, deep copies.
#include "navTestSupport.h"

using namespace ZMB;
using navtest::Id;
using navtest::MakePolygon;

namespace {

// Checks which derived values a polygon stores and when they are computed again. Vertices are ids
// into the shared pool g_NavVertices, so the accessors take the pool as an argument, while box,
// plane and centre are kept in the polygon itself. A stored value is not refreshed when the
// outline changes, so code that edits m_Vertices has to recompute it.
class RecordsTest : public navtest::NavTest {};

TEST_F(RecordsTest, NewPolygonHasDefinedDefaults) {
  const pfPolygon p;
  EXPECT_EQ(p.m_Id, -1);
  EXPECT_EQ(p.m_Type, 0);
  EXPECT_TRUE(p.m_Vertices.empty());
  EXPECT_TRUE(p.m_Neighbours.empty());
  EXPECT_TRUE(p.m_Links.empty());
  EXPECT_FALSE(p.m_Plane.IsComputed());
  EXPECT_TRUE(p.m_Bounds.IsStale());
  // The unset box is inverted in x and y, with the minimum of 200000 above the maximum of 0.
  EXPECT_EQ(p.m_Bounds.minX, 200000.0f);
  EXPECT_EQ(p.m_Bounds.minY, 200000.0f);
  EXPECT_EQ(p.m_Bounds.maxX, 0.0f);
  EXPECT_EQ(p.m_Bounds.maxY, 0.0f);
  EXPECT_EQ(p.m_Bounds.maxZ, 0.0f);
  const pfVolume v;
  EXPECT_TRUE(v.m_Bounds.maxX < v.m_Bounds.minX);
}

TEST_F(RecordsTest, BoundsAreComputedOnceAndKept) {
  pfPolygon p = MakePolygon({{10, 20, 5}, {40, 25, -3}, {30, 60, 7}});
  // Each limit is taken per axis over the whole outline: minZ is -3 from the second vertex, maxY
  // is 60 from the third.
  const pfBox& box = p.GetBounds(g_NavVertices);
  EXPECT_EQ(box.minX, 10.0f);
  EXPECT_EQ(box.minY, 20.0f);
  EXPECT_EQ(box.minZ, -3.0f);
  EXPECT_EQ(box.maxX, 40.0f);
  EXPECT_EQ(box.maxY, 60.0f);
  EXPECT_EQ(box.maxZ, 7.0f);
  // A vertex added afterwards does not change the stored box.
  p.m_Vertices.push_back(Id(500, 500, 500));
  const pfBox& again = p.GetBounds(g_NavVertices);
  EXPECT_EQ(&again, &p.m_Bounds);
  EXPECT_EQ(again.maxX, 40.0f);
  EXPECT_EQ(again.maxZ, 7.0f);
  // ComputeBounds recomputes at once.
  p.ComputeBounds(g_NavVertices);
  EXPECT_EQ(p.m_Bounds.maxX, 500.0f);
  EXPECT_EQ(p.m_Bounds.minZ, -3.0f);
}

TEST_F(RecordsTest, NextAndPreviousVertexWrap) {
  const pfPolygon p = MakePolygon({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
  // Arguments are positions in the outline, not pool ids. Comparing addresses shows that the
  // result refers to the pool entry itself.
  EXPECT_EQ(&p.GetNextVertex(3, g_NavVertices), &g_NavVertices[p.m_Vertices[0]]);
  EXPECT_EQ(&p.GetNextVertex(0, g_NavVertices), &g_NavVertices[p.m_Vertices[1]]);
  EXPECT_EQ(&p.GetPrevVertex(0, g_NavVertices), &g_NavVertices[p.m_Vertices[3]]);
  EXPECT_EQ(&p.GetPrevVertex(2, g_NavVertices), &g_NavVertices[p.m_Vertices[1]]);
}

TEST_F(RecordsTest, CopiesAreIndependent) {
  pfPolygon source = MakePolygon({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, 7);
  source.m_Neighbours[4] = 1;
  source.m_Links[1] = {4, 5};
  // Filling the box before copying shows that the copy carries the stored bounds along.
  source.GetBounds(g_NavVertices);
  pfPolygon copy = source;
  EXPECT_EQ(copy.m_Bounds.maxX, 100.0f);
  copy.m_Vertices.push_back(Id(50, 50, 50));
  copy.m_Neighbours[9] = 2;
  copy.m_Links[1].push_back(9);
  pfPolygon assigned;
  assigned = source;
  assigned.m_Vertices.clear();
  assigned.m_Links.clear();
  EXPECT_EQ(source.m_Vertices.size(), 3u);
  EXPECT_EQ(source.m_Neighbours.size(), 1u);
  EXPECT_EQ(source.m_Links.at(1), (std::vector<std::int32_t>{4, 5}));
  EXPECT_EQ(source.m_Type, 7);
}

TEST_F(RecordsTest, PlaneThroughTheOriginIsComputedOnEachUse) {
  pfPolygon p = MakePolygon({{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}});
  // Taken by value, so the overwriting of p.m_Plane below cannot reach it.
  const pfPlane first = p.GetPlane(g_NavVertices);
  EXPECT_EQ(first.d, 0.0f);
  EXPECT_EQ(first.nz, 1.0f);
  EXPECT_EQ(p.m_Centre, (pfVertex{0, 0, 0}));
  // The plane still counts as not computed, so the next use computes it again.
  p.m_Centre = {1, 2, 3};
  // Only a fresh computation can remove this wrong normal and the wrong centre, as d = 0 marks a
  // plane as not computed.
  p.m_Plane.nx = 0.5f;
  const pfPlane second = p.GetPlane(g_NavVertices);
  EXPECT_EQ(second.nx, first.nx);
  EXPECT_EQ(second.nz, first.nz);
  EXPECT_EQ(p.m_Centre, (pfVertex{0, 0, 0}));
  // A plane with d != 0 is kept.
  pfPolygon q = MakePolygon({{0, 0, 10}, {100, 0, 10}, {100, 100, 10}});
  q.GetPlane(g_NavVertices);
  q.m_Plane.nx = 0.25f;
  EXPECT_EQ(q.GetPlane(g_NavVertices).nx, 0.25f);
}

TEST_F(RecordsTest, MeshPolygonIndex) {
  pfNavMesh& mesh = g_NavMeshes[0];
  mesh.m_Tiles[3 * 16 + 5].resize(3);
  mesh.m_Tiles[3 * 16 + 5][2].m_Type = 42;
  // The position within the tile comes first, then the two tile coordinates: {2, 3, 5} means entry
  // 2 of tile 3 * 16 + 5 = 53.
  mesh.m_PolygonIndex.push_back({2, 3, 5});
  EXPECT_EQ(mesh.GetPolygon(0).m_Type, 42);
  EXPECT_EQ(g_NavDebugMesh, nullptr);
}

}  // namespace
