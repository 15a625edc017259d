// The demo material of the data tree on the GL back-end (headless EGL on
// llvmpipe): every variant's shader loads through the shader cache, each only
// when it is first asked for, and none falls back to the error shader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/gfx/GfxDevice.h"
#include "qtk/fs/disk/fsWin.h"
#include "qtk/fs/fsBase.h"
#include "support/TempFolder.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/material/reMaterialCache.h"
#include "vnx/shader/reShaderCache.h"

namespace Gfx = Platform::Gfx;
namespace fs = std::filesystem;
using QTK::RCPtr;

namespace {

const char* kDemoMaterial = "Models/Demo/demo.mtl.xml";

void CopyFromData(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/data/" + path, path, fs::copy_options::overwrite_existing);
}

std::vector<std::string> ListedKeys() {
  std::ifstream list(std::string(VOSTREL_SOURCE_DIR) + "/tools/fxc/material_keys.txt");
  std::vector<std::string> listed;
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') listed.push_back(line);
  return listed;
}

std::vector<std::string> KeysOf(const VNX::Material& m) {
  std::vector<std::string> keys;
  for (const QTK::StringId& k : m.shaderKeys) keys.emplace_back(k.c_str());
  return keys;
}

// Asks for each variant in turn: it loads then, not before, and once.
void LoadEveryVariant(VNX::ShaderCache& shaders, VNX::Material& m) {
  for (int i = 0; i < VNX::Material::kVariantCount; ++i) {
    const char* key = m.shaderKeys[size_t(i)].c_str();
    EXPECT_FALSE(m.shaders[size_t(i)]) << key;
    const size_t before = shaders.GetEntryCount();
    VNX::Shader* shader = m.GetShader(i);
    ASSERT_TRUE(shader) << key;
    EXPECT_GT(shaders.GetEntryCount(), before) << key;
    EXPECT_TRUE(shader->GetEffect()) << key;
    EXPECT_EQ(shader->GetName().find("ErrorShader"), std::string::npos) << key;
    const size_t after = shaders.GetEntryCount();
    EXPECT_EQ(m.GetShader(i), shader) << key;
    EXPECT_EQ(shaders.GetEntryCount(), after) << key;
  }
}

}  // namespace

TEST(GlMaterialVariants, EveryDemoVariantLoadsWhenFirstAskedFor) {
  setenv("LP_NUM_THREADS", "2", 0);
  Gfx::System* system = nullptr;
  std::string error;
  if (Gfx::CreateGLSystem(nullptr, &system, &error) != Gfx::kOk) GTEST_SKIP() << "no GL: " << error;
  Gfx::PresentParameters pp;
  pp.backBufferWidth = pp.backBufferHeight = 8;
  pp.backBufferFormat = Gfx::kFmtA8R8G8B8;
  pp.windowed = true;
  Gfx::Device* device = nullptr;
  ASSERT_EQ(system->CreateDevice(0, Gfx::kDevTypeHal, nullptr, Gfx::kCreateHardwareVertexProcessing, &pp, &device),
            Gfx::kOk);

  TempFolder tmp;
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp.Path());
  for (const char* f : {"shaders/VNX/ErrorShader.fx", "shaders/VNX/common.fh", "shaders/Static.fx",
                        "Common/ui/system/error.dds", kDemoMaterial, "Models/Demo/demo_diffuse.dds"})
    CopyFromData(f);
  QTK::FS::Init(QTK::CreateOSFileSystem());
  VNX::TextureManager::Create(false);
  VNX::TextureManager::SetDevice(device);
  VNX::Shader::InitStateCache(device);
  {
    VNX::ShaderCache shaders;
    shaders.SetFolder("shaders/");
    VNX::g_ShaderCache = &shaders;
    VNX::MaterialCache materials;
    RCPtr<VNX::Material> m = materials.GetMaterial(kDemoMaterial);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->shaderKeys.size(), 33u);
    EXPECT_EQ(shaders.GetEntryCount(), 0u);
    // The cache builds the keys from the material's base effect; mesh code adds
    // the material defines (the diffuse map here) with BuildShaderKey.
    EXPECT_STREQ(m->shaderKeys[1].c_str(), "Static.fx|POINTLIGHTS 0");
    std::vector<std::string> keys = KeysOf(*m);
    LoadEveryVariant(shaders, *m);
    m->BuildShaderKey(m->GetShaderName());
    EXPECT_STREQ(m->shaderKeys[1].c_str(), "Static.fx|DIFFUSEMAP|POINTLIGHTS 0");
    for (const std::string& k : KeysOf(*m)) keys.push_back(k);
    LoadEveryVariant(shaders, *m);
    // The glslang check of the demo data runs over exactly these keys.
    EXPECT_EQ(ListedKeys(), keys);
    m = nullptr;
    VNX::g_ShaderCache = nullptr;
  }
  VNX::Shader::InitStateCache(nullptr);
  VNX::TextureManager::Destroy();
  QTK::FS::Done();
  fs::current_path(cwd);
  device->Release();
  system->Release();
}

