// The interned names of the particle-system files, by their place in the
// renderer's vocabulary table (made once at start-up).
#pragma once
#include "vnx/device/reRegistrations.h"

namespace VNX {
namespace Particles {

// Numbers the element and attribute names of the particle files so that code can refer to them
// without spelling out strings. Each value is an index into VNX::Names::kParticleNames, which Name
// looks up; the manager compares the result with element names, and behaviours pass it to their
// parameter readers. The values must follow the order of that table, so a new name needs the same
// position in both, and inserting one in the middle shifts the meaning of those behind it.
enum NameIndex : int {
  kNameParticleSystem = 0, kNameBehavior = 1, kNameType = 2, kNameBins = 3, kNameTargetBins = 4,
  kNameRemoveBins = 5, kNameAddBins = 6, kNameEnabled = 7, kNamePos = 8, kNamePos1 = 9, kNamePos2 = 10,
  kNameNormal = 11, kNameDirection = 12, kNameLodModifier = 13, kNameStartSize = 14, kNameMidSize = 15,
  kNameEndSize = 16, kNameMidSpos = 17, kNameX = 18, kNameY = 19, kNameZ = 20, kNameMin = 21, kNameMax = 22,
  kNameCenter = 23, kNameRadius = 24, kNameRadiusInner = 25, kNameAcceleration = 26, kNameMaxVelocity = 27,
  kNameInitialVelocity = 28, kNameVelocity = 29, kNameRpm = 30, kNameFriction = 31, kNameValue = 32,
  kNameTimeStart = 33, kNameTimeStop = 34, kNameTimePeriod = 35, kNamePartsPerSec = 36, kNameMaxLiveCount = 37,
  kNameLifetime = 38, kNameSize = 39, kNameAlpha = 40, kNameTexture = 41, kNameNormalmap = 42, kNameShader = 43,
  kNameStartColorMin = 44, kNameStartColorMax = 45, kNameMidColor = 46, kNameEndColor = 47, kNameR = 48,
  kNameG = 49, kNameB = 50, kNameMidPos = 51, kNameColorType = 52, kNameFadeInTime = 53, kNameFadeOutTime = 54,
  kNameFadeInAlpha = 55, kNameFadeOutAlpha = 56, kNameDistance = 57, kNameResetNewFlag = 58, kNameStartRpm = 59,
  kNameEndRpm = 60, kNameStartAngle = 61, kNameTexFramesX = 62, kNameTexFramesY = 63, kNameTextureAnim = 64,
  kNameTextureFps = 65, kNameEmanateCopyPos = 66, kNameEmanateCopyRot = 67, kNameEmanateCopySize = 68,
  kNameEmanateCopyVel = 69, kNameEmanateCopyRotvel = 70, kNameEmanateCopyColor = 71, kNameEmanateCopyAlpha = 72,
  kNameMidRpm = 73, kNameFinalRpm = 74, kNameGlobal = 75, kNameSprayAngle = 76, kNameSegments = 77,
  kNameDrawOrder = 78, kNamePrevSpeedMul = 79, kNameGradSpeedMul = 80, kNameViewDependentOpacity = 81,
};

// Name(kNameRadius) returns entry 24. The index is not checked, and the table must already be
// filled when this is called.
inline QTK::StringId Name(NameIndex i) { return VNX::Names::kParticleNames[i]; }

}  // namespace Particles
}  // namespace VNX
