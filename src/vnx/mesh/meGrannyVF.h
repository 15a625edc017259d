// The ten GPU vertex formats of model meshes. A model mesh's source layout
// (the members its vertices carry) picks the first format in table order whose
// source layout matches it and whose flags hold the required ones; its
// converter packs the source vertices into GPU vertices: positions in 16 bits
// from the model's box, texture coordinates x 4000, directions in colour
// bytes, the wind sway pair, bone indices x 3 and weight bytes.
#pragma once
#include <cstdint>

#include "platform/gfx/GfxDevice.h"
#include "platform/model/Model.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX {

namespace GrannyVF {

inline constexpr int kFormatCount = 10;
inline constexpr QTK::u32 kInstanced = 1;  // the vertices carry a copy number
inline constexpr QTK::u32 kWind = 2;       // the vertices carry the wind sway pair

enum : int { kNUV, kNUVS, kNUV2S, kTSUVS, kTSUV2, kTSUV2S, kTSUV3S, kSKINNUVS, kSKINNUV2, kSKINTSUVS };

// The first format whose source layout equals `layout` (member count, order,
// types, widths, names without regard to case) and whose flags contain
// `required`; -1 for none.
int Find(const Platform::Model::Layout& layout, QTK::u32 required);

const char* GetName(int format);
QTK::u32 GetFlags(int format);
QTK::u32 GetSourceStride(int format);
QTK::u32 GetTargetStride(int format);
const Platform::Gfx::VertexElement* GetElements(int format);
// Null before the table's start-up and after its release, or when the device
// refused it.
Platform::Gfx::VertexDeclaration* GetDeclaration(int format);
bool IsPositionCompressed(int format);

// Writes `instanceCount` consecutive copies of the `count` source vertices
// (copy i tagged with i where the format carries a copy number). Position
// components are trunc(p x scale + offset).
void Convert(int format, const void* source, void* target, QTK::u32 count, const float scale[3],
             const float offset[3], QTK::u32 instanceCount);

// Per-axis minimum and maximum of the positions (the first three floats of
// each source vertex); zero for a mesh without vertices.
void GetPositionBounds(const Platform::Model::Mesh& mesh, float minimum[3], float maximum[3]);

}  // namespace GrannyVF

// Creates the ten declarations in table order; one the device refuses is
// reported in "GrVF" and stays null. Then sets each packed-position flag.
void GrannyVF_Init(Platform::Gfx::Device* device);
// Releases the declarations in table order and empties their slots; empty
// slots are passed over.
void ReleaseStaticObjectTable();

}  // namespace VNX
