// The render-device layer's vocabulary: the numeric values of Direct3D 9's
// formats, pools, usages, states and result codes (so that renderer code and
// data keep the numbers they were written with), and the plain records the
// device calls take. No platform header is needed to use them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Gfx {

using Result = uint32_t;

// Result codes.
inline constexpr Result kOk = 0;
inline constexpr Result kErrFail = 0x80004005;               // E_FAIL
inline constexpr Result kErrOutOfMemory = 0x8007000E;        // E_OUTOFMEMORY
inline constexpr Result kErrInvalidArg = 0x80070057;         // E_INVALIDARG
inline constexpr Result kErrWrongTextureFormat = 0x88760818;
inline constexpr Result kErrUnsupportedColorOperation = 0x88760819;
inline constexpr Result kErrConflictingRenderState = 0x88760821;
inline constexpr Result kErrUnsupportedTextureFilter = 0x88760822;
inline constexpr Result kErrDriverInternalError = 0x88760827;
inline constexpr Result kErrNotFound = 0x88760866;
inline constexpr Result kErrMoreData = 0x88760867;
inline constexpr Result kErrDeviceLost = 0x88760868;
inline constexpr Result kErrDeviceNotReset = 0x88760869;
inline constexpr Result kErrNotAvailable = 0x8876086A;
inline constexpr Result kErrOutOfVideoMemory = 0x8876017C;
inline constexpr Result kErrInvalidDevice = 0x8876086B;
inline constexpr Result kErrInvalidCall = 0x8876086C;
inline constexpr Result kErrWasStillDrawing = 0x8876021C;
inline constexpr bool Failed(Result r) { return (r & 0x80000000u) != 0; }
// The symbolic name of a result code ("D3DERR_DEVICELOST"), "Unknown" for others.
const char* ResultName(Result r);

// Formats.
enum Format : uint32_t {
  kFmtUnknown = 0,
  kFmtR8G8B8 = 20,
  kFmtA8R8G8B8 = 21,
  kFmtX8R8G8B8 = 22,
  kFmtR5G6B5 = 23,
  kFmtX1R5G5B5 = 24,
  kFmtA1R5G5B5 = 25,
  kFmtA4R4G4B4 = 26,
  kFmtA8 = 28,
  kFmtA8B8G8R8 = 32,
  kFmtL8 = 50,
  kFmtA8L8 = 51,
  kFmtD16Lockable = 70,
  kFmtD32 = 71,
  kFmtD24S8 = 75,
  kFmtD24X8 = 77,
  kFmtD16 = 80,
  kFmtIndex16 = 101,
  kFmtIndex32 = 102,
  kFmtR16F = 111,
  kFmtG16R16F = 112,
  kFmtA16B16G16R16F = 113,
  kFmtR32F = 114,
  kFmtA32B32G32R32F = 116,
  kFmtDXT1 = 0x31545844,  // 'DXT1' as a little-endian FourCC
  kFmtDXT2 = 0x32545844,
  kFmtDXT3 = 0x33545844,
  kFmtDXT4 = 0x34545844,
  kFmtDXT5 = 0x35545844,
};
bool IsCompressed(uint32_t format);
bool IsDepthFormat(uint32_t format);
// Bytes per texel, 0 for block-compressed and unknown formats.
uint32_t BytesPerTexel(uint32_t format);
// Bytes of one row of texels (of blocks for DXTn) and number of such rows.
uint32_t RowPitch(uint32_t format, uint32_t width);
uint32_t RowCount(uint32_t format, uint32_t height);
uint32_t LevelBytes(uint32_t format, uint32_t width, uint32_t height);

enum Pool : uint32_t { kPoolDefault = 0, kPoolManaged = 1, kPoolSystemMem = 2, kPoolScratch = 3 };

enum Usage : uint32_t {
  kUsageRenderTarget = 0x1,
  kUsageDepthStencil = 0x2,
  kUsageWriteOnly = 0x8,
  kUsageSoftwareProcessing = 0x10,
  kUsageDynamic = 0x200,
  kUsageAutoGenMipmap = 0x400,
};

enum LockFlags : uint32_t {
  kLockReadOnly = 0x10,
  kLockDiscard = 0x2000,
  kLockNoOverwrite = 0x1000,
  kLockNoSysLock = 0x800,
  kLockNoDirtyUpdate = 0x8000,
};

enum ClearFlags : uint32_t { kClearTarget = 1, kClearZBuffer = 2, kClearStencil = 4 };

enum PrimitiveType : uint32_t {
  kPointList = 1,
  kLineList = 2,
  kLineStrip = 3,
  kTriangleList = 4,
  kTriangleStrip = 5,
  kTriangleFan = 6,
};
// Vertices used by `count` primitives of the type.
uint32_t VertexCountOf(uint32_t type, uint32_t count);

enum DeviceType : uint32_t { kDevTypeHal = 1, kDevTypeRef = 2, kDevTypeSw = 3, kDevTypeNullRef = 4 };

enum CreateFlags : uint32_t {
  kCreateFpuPreserve = 0x2,
  kCreateMultithreaded = 0x4,
  kCreateSoftwareVertexProcessing = 0x20,
  kCreateHardwareVertexProcessing = 0x40,
  kCreateMixedVertexProcessing = 0x80,
};

enum MultiSample : uint32_t { kMultiSampleNone = 0, kMultiSampleNonMaskable = 1 };

enum SwapEffect : uint32_t { kSwapDiscard = 1, kSwapFlip = 2, kSwapCopy = 3 };
inline constexpr uint32_t kPresentIntervalDefault = 0;
inline constexpr uint32_t kPresentIntervalOne = 1;
inline constexpr uint32_t kPresentIntervalImmediate = 0x80000000;

// Render states (the ones the GL back-end acts on; every other number is kept).
enum RenderState : uint32_t {
  kRsZEnable = 7,
  kRsFillMode = 8,
  kRsShadeMode = 9,
  kRsZWriteEnable = 14,
  kRsAlphaTestEnable = 15,
  kRsLastPixel = 16,
  kRsSrcBlend = 19,
  kRsDestBlend = 20,
  kRsCullMode = 22,
  kRsZFunc = 23,
  kRsAlphaRef = 24,
  kRsAlphaFunc = 25,
  kRsDitherEnable = 26,
  kRsAlphaBlendEnable = 27,
  kRsFogEnable = 28,
  kRsStencilEnable = 52,
  kRsStencilFail = 53,
  kRsStencilZFail = 54,
  kRsStencilPass = 55,
  kRsStencilFunc = 56,
  kRsStencilRef = 57,
  kRsStencilMask = 58,
  kRsStencilWriteMask = 59,
  kRsTextureFactor = 60,
  kRsLighting = 137,
  kRsClipPlaneEnable = 152,
  kRsColorWriteEnable = 168,
  kRsBlendOp = 171,
  kRsScissorTestEnable = 174,
  kRsSlopeScaleDepthBias = 175,
  kRsBlendFactor = 193,
  kRsDepthBias = 195,
  kRenderStateCount = 210,
};
enum ZBuffer : uint32_t { kZbFalse = 0, kZbTrue = 1 };
enum Cull : uint32_t { kCullNone = 1, kCullCW = 2, kCullCCW = 3 };
enum Fill : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum Cmp : uint32_t {
  kCmpNever = 1, kCmpLess = 2, kCmpEqual = 3, kCmpLessEqual = 4,
  kCmpGreater = 5, kCmpNotEqual = 6, kCmpGreaterEqual = 7, kCmpAlways = 8,
};
enum Blend : uint32_t {
  kBlendZero = 1, kBlendOne = 2, kBlendSrcColor = 3, kBlendInvSrcColor = 4,
  kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendDestAlpha = 7, kBlendInvDestAlpha = 8,
  kBlendDestColor = 9, kBlendInvDestColor = 10, kBlendSrcAlphaSat = 11,
  kBlendBlendFactor = 14, kBlendInvBlendFactor = 15,
};
enum BlendOp : uint32_t { kBlendOpAdd = 1, kBlendOpSubtract = 2, kBlendOpRevSubtract = 3, kBlendOpMin = 4, kBlendOpMax = 5 };
enum StencilOp : uint32_t {
  kStencilKeep = 1, kStencilZero = 2, kStencilReplace = 3, kStencilIncrSat = 4,
  kStencilDecrSat = 5, kStencilInvert = 6, kStencilIncr = 7, kStencilDecr = 8,
};

// Sampler states.
enum SamplerState : uint32_t {
  kSampAddressU = 1,
  kSampAddressV = 2,
  kSampAddressW = 3,
  kSampBorderColor = 4,
  kSampMagFilter = 5,
  kSampMinFilter = 6,
  kSampMipFilter = 7,
  kSampMipMapLodBias = 8,
  kSampMaxMipLevel = 9,
  kSampMaxAnisotropy = 10,
  kSamplerStateCount = 14,
};
enum TextureFilter : uint32_t { kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2, kFilterAnisotropic = 3 };
enum TextureAddress : uint32_t { kAddrWrap = 1, kAddrMirror = 2, kAddrClamp = 3, kAddrBorder = 4, kAddrMirrorOnce = 5 };
inline constexpr uint32_t kMaxSamplers = 16;

// Texture stage states are stored and returned; the layer has no fixed-function
// texturing.
enum TextureStageState : uint32_t { kTssTextureTransformFlags = 24, kTextureStageStateCount = 33 };
inline constexpr uint32_t kTtffDisable = 0;

// Transform states.
enum TransformState : uint32_t { kTsView = 2, kTsProjection = 3, kTsTexture0 = 16, kTsWorld = 256 };

enum StateBlockType : uint32_t { kSbtAll = 1, kSbtPixelState = 2, kSbtVertexState = 3 };

// Vertex declarations.
enum DeclType : uint8_t {
  kDeclFloat1 = 0, kDeclFloat2 = 1, kDeclFloat3 = 2, kDeclFloat4 = 3, kDeclColor = 4,
  kDeclUByte4 = 5, kDeclShort2 = 6, kDeclShort4 = 7, kDeclUByte4N = 8, kDeclShort2N = 9,
  kDeclShort4N = 10, kDeclUShort2N = 11, kDeclUShort4N = 12, kDeclFloat16x2 = 15,
  kDeclFloat16x4 = 16, kDeclUnused = 17,
};
enum DeclUsage : uint8_t {
  kUsagePosition = 0, kUsageBlendWeight = 1, kUsageBlendIndices = 2, kUsageNormal = 3,
  kUsagePSize = 4, kUsageTexCoord = 5, kUsageTangent = 6, kUsageBinormal = 7,
  kUsageTessFactor = 8, kUsagePositionT = 9, kUsageColor = 10, kUsageFog = 11,
  kUsageDepth = 12, kUsageSample = 13,
};
struct VertexElement {
  uint16_t stream;  // 0xFF ends the list
  uint16_t offset;
  uint8_t type;
  uint8_t method;
  uint8_t usage;
  uint8_t usageIndex;
};
inline constexpr VertexElement kDeclEnd = {0xFF, 0, kDeclUnused, 0, 0, 0};
// The fixed attribute location of a usage and index, -1 when the layer has none:
// POSITION0 0, POSITION1 1, BLENDWEIGHT 2, BLENDINDICES 3, NORMAL 4, PSIZE 5,
// COLOR0 6, COLOR1 7, TANGENT 8, BINORMAL 9, TEXCOORD0..5 10..15.
int AttributeLocation(uint32_t usage, uint32_t usageIndex);
// Bytes of one element of the type, 0 for an unknown type.
uint32_t DeclTypeSize(uint32_t type);

// Flexible vertex formats (the bits the layer turns into declarations).
enum Fvf : uint32_t {
  kFvfXyz = 0x002, kFvfXyzRhw = 0x004, kFvfNormal = 0x010, kFvfPSize = 0x020,
  kFvfDiffuse = 0x040, kFvfSpecular = 0x080, kFvfTexCountShift = 8, kFvfTexCountMask = 0xF00,
};
// The declaration of an FVF code (false for bits the layer does not know) and its stride.
bool DeclarationFromFvf(uint32_t fvf, std::vector<VertexElement>& elements, uint32_t& stride);

enum ResourceType : uint32_t {
  kRtypeSurface = 1, kRtypeVolume = 2, kRtypeTexture = 3, kRtypeVolumeTexture = 4,
  kRtypeCubeTexture = 5, kRtypeVertexBuffer = 6, kRtypeIndexBuffer = 7,
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct Point2 {
  int32_t x = 0, y = 0;
};
struct LockedRect {
  int32_t pitch = 0;
  void* bits = nullptr;
};
struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0.0f, maxZ = 1.0f;
};
struct SurfaceDesc {
  uint32_t format = kFmtUnknown;
  uint32_t type = kRtypeSurface;
  uint32_t usage = 0;
  uint32_t pool = kPoolDefault;
  uint32_t multiSampleType = kMultiSampleNone;
  uint32_t multiSampleQuality = 0;
  uint32_t width = 0, height = 0;
};
struct BufferDesc {
  uint32_t format = kFmtUnknown;  // index format for index buffers
  uint32_t type = kRtypeVertexBuffer;
  uint32_t usage = 0;
  uint32_t pool = kPoolDefault;
  uint32_t size = 0;
  uint32_t fvf = 0;
};
struct DisplayMode {
  uint32_t width = 0, height = 0, refreshRate = 0, format = kFmtUnknown;
};
struct AdapterIdentifier {
  char driver[512] = {};
  char description[512] = {};
  char deviceName[32] = {};
  uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
  // The adapter's and its driver's identity (16 bytes, the GUID's memory order).
  uint8_t deviceIdentifier[16] = {};
};
struct Caps {
  uint32_t deviceType = kDevTypeHal;
  uint32_t adapterOrdinal = 0;
  uint32_t devCaps2 = 0;  // bit 0: stream offsets
  uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
  uint32_t maxAnisotropy = 1;
  uint32_t maxStreams = 16;
  uint32_t maxUserClipPlanes = 6;
  uint32_t maxSimultaneousTextures = 16;
  uint32_t numSimultaneousRTs = 4;
  uint32_t vertexShaderVersion = 0;  // 0xFFFEmmnn
  uint32_t pixelShaderVersion = 0;   // 0xFFFFmmnn
  uint32_t maxPrimitiveCount = 0xFFFFFF;
  uint32_t maxVertexIndex = 0xFFFFFF;
};
inline constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }
inline constexpr uint32_t VertexShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }

// A window the device presents to; null for a device without one (headless).
using WindowHandle = void*;

struct PresentParameters {
  uint32_t backBufferWidth = 0, backBufferHeight = 0;
  uint32_t backBufferFormat = kFmtUnknown;
  uint32_t backBufferCount = 0;
  uint32_t multiSampleType = kMultiSampleNone;
  uint32_t multiSampleQuality = 0;
  uint32_t swapEffect = kSwapDiscard;
  WindowHandle deviceWindow = nullptr;
  bool windowed = false;
  bool enableAutoDepthStencil = false;
  uint32_t autoDepthStencilFormat = kFmtUnknown;
  uint32_t flags = 0;
  uint32_t fullScreenRefreshRateInHz = 0;
  uint32_t presentationInterval = kPresentIntervalDefault;
};
struct CreationParameters {
  uint32_t adapterOrdinal = 0;
  uint32_t deviceType = kDevTypeHal;
  WindowHandle focusWindow = nullptr;
  uint32_t behaviorFlags = 0;
};

// A 4x4 float matrix, row-major with row vectors (translation in the fourth row).
struct Matrix {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

}  // namespace Platform::Gfx
