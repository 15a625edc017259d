// The class tags render objects answer from GetTypeId; the engine compares
// against these fixed values to tell the kinds apart.
#pragma once
#include "qtk/sys/qtkTypes.h"

namespace VNX {

inline constexpr QTK::u32 kTagStaticMeshRenderObj = 40365;
inline constexpr QTK::u32 kTagSkinMeshRenderObj = 2497;
inline constexpr QTK::u32 kTagVertexMeshRenderObj = 4369;
inline constexpr QTK::u32 kTagGrannyRenderObj = 23089;
inline constexpr QTK::u32 kTagGameRenderObj = 27214;
inline constexpr QTK::u32 kTagTrailRenderObj = 698;
inline constexpr QTK::u32 kTagGrassRenderObj = 16266;
inline constexpr QTK::u32 kTagTerrainDecalRenderObj = 699;
inline constexpr QTK::u32 kTagParRenderObj = 681;

}  // namespace VNX
