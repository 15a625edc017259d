// A recording render device with the texture manager and a game session (for
// the advanced time), over a given file system, for the terrain tests.
#pragma once
#include "qtk/fs/fsDispatch.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx_device/recording.h"
#include "zmb/obj/obGameSession.h"
#include "zmb/obj/obHandle.h"

namespace TerrainTest {

// Sets up process-wide engine state for one test and ties it to a scope. The constructor installs
// the recording factory and file system, then creates the device, texture manager, handle manager
// and session; the destructor releases those last four in reverse. Because the state is global,
// two scopes must not overlap.
class DeviceScope {
 public:
  explicit DeviceScope(QTK::RCPtr<QTK::IFileSystem> root) {
    Platform::Gfx::SetSystemFactory(&VNXTest::RecordingFactory);
    VNXTest::g_profile = Platform::Gfx::Profile{};
    QTK::FS::Init(root);
    device = new VNX::RenderDevice();
    // A failed Init does not stop the constructor, so the owner has to check ok before relying on
    // the device.
    ok = device->Init(640, 480, VNX::kDeviceDepth24 | VNX::kDeviceColor32, 60);
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    ZMB::HandleManager::Create(1 << 10, 1 << 6);
    session = new ZMB::GameSession();
    ZMB::g_pGameSession = session;
  }
  ~DeviceScope() {
    // Cleared before the delete so that the global does not point at a destroyed session.
    ZMB::g_pGameSession = nullptr;
    delete session;
    ZMB::HandleManager::Destroy();
    VNX::TextureManager::Destroy();
    delete device;
    Platform::Gfx::SetSystemFactory(nullptr);
    QTK::FS::Done();
  }
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;

  Platform::Gfx::Recorder& Rec() { return *VNX::RenderDevice::GetDevice()->GetRecorder(); }

  VNX::RenderDevice* device = nullptr;
  ZMB::GameSession* session = nullptr;
  bool ok = false;
};

}  // namespace TerrainTest
