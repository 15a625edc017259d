// The mesh of a terrain decal is the set of terrain grid vertices that lie
// inside its rotated rectangle. The builder cuts the rectangle into trapezoids
// bounded by horizontal lines and walks each one row by row; every grid vertex
// inside becomes a 16-byte vertex carrying its offset from an origin cell, its
// texture coordinate, its height and the packed tangent frame of the ground.
#pragma once
#include <vector>

#include "qtk/sys/qtkTypes.h"

namespace VNX {

using QTK::i16;
using QTK::i32;
using QTK::u16;
using QTK::u8;

// Little-endian, 16 bytes. Read as two device colours, the word at byte 8 holds
// (red, green) = the stored height's low and high byte, blue = tangent z, alpha
// = bitangent z; the word at byte 12 holds tangent x, tangent y, bitangent x,
// bitangent y as red, green, blue, alpha. The shader rebuilds the height and the
// normal from them.
struct DecalVertex {
  i16 x;  // (column - origin column) x 200, wrapped to 16 bits
  i16 y;  // (row - origin row) x 200
  i16 u;  // texture coordinate x 8192, truncated, wrapped to 16 bits
  i16 v;
  u8 tangentZ;
  u8 heightHigh;  // stored height = grid height + 3
  u8 heightLow;
  u8 bitangentZ;
  u8 bitangentX;
  u8 tangentY;
  u8 tangentX;
  u8 bitangentY;
};
static_assert(sizeof(DecalVertex) == 16, "decal vertices are 16 bytes");

// One straight edge of a trapezoid: its grid column and texture coordinate on
// the upper line (y0) and on the lower line (y1).
struct DecalEdge {
  float column0, u0, v0;
  float column1, u1, v1;
};

// What the scan reads and fills while one decal mesh is built.
struct DecalMeshBuild {
  const u16* heights = nullptr;  // rows of `columns` heights
  i32 columns = 0;
  i32 rows = 0;
  std::vector<DecalVertex> vertices;
  i32 minHeight = 65535;  // smallest stored height seen
  i32 maxHeight = 0;      // largest stored height seen
  float cosA = 1.0f, sinA = 0.0f;  // the decal's rotation
  i32 originColumn = 0, originRow = 0;

  // Walks the trapezoid between the rows y0 < y1 (grid rows, floats) and the two
  // edges. Rows run from the integer part of y0 + 1 to the integer part of y1,
  // kept within 0..rowLimit; each gets its first grid column and its vertex
  // count written to firstColumns[i] and counts[i] (i from 0), and each of its
  // vertices is emitted in column order. rowCounter grows by the number of rows
  // scanned, vertexCounter by the number of vertices. Nothing changes when no
  // row of the trapezoid lies within the limits.
  static void ScanTrapezoid(DecalMeshBuild& ctx, i32 rowLimit, i32& rowCounter, i32 columnLimit,
                            i32& vertexCounter, i32* firstColumns, i32* counts, float y0, float y1,
                            const DecalEdge& left, const DecalEdge& right);
  // Appends the vertex of grid point (column, row) with the texture coordinate
  // (u, v) and widens the height range.
  static void EmitVertex(DecalMeshBuild& ctx, i32 column, i32 row, float u, float v);
};

// (c + 1) x 127.5 truncated toward zero, for c in [-1, 1].
u8 PackDecalByte(float c);

}  // namespace VNX
