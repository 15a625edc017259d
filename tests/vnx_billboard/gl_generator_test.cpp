// The atlas generator on EGL/llvmpipe: every view cell of a box's slot holds
// the box's silhouette against the grey clear, and the demo atlases and their
// index in the data tree are what the generator makes of the demo's
// billboard classes. Set VOSTREL_WRITE_BILLBOARDS=1 to write the regenerated
// files into the data tree.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/image/ImageFile.h"
#include "qtk/sys/ini/crIni.h"
#include "vnx/billboard/vnxGenerateBillboards.h"
#include "vnx/device/param/reRenderParams.h"
#include "vnx/device/texmgr/reTextureManager.h"
#include "vnx/shader/reShader.h"
#include "vnx_mesh/static_support.h"

namespace {

namespace fs = std::filesystem;
using Generator = VNX::CBillboardGenerator;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The RGBA pixels of a picture file, top row first.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + size_t(x)) * 4]; }
};
bool Load(const fs::path& path, Picture& out) {
  const std::string bytes = ReadText(path);
  Platform::Image::Image image;
  if (!Platform::Image::DecodeImageFile(bytes.data(), bytes.size(), image)) return false;
  out.width = image.width;
  out.height = image.height;
  return Platform::Image::LevelToRgba(image, 0, 0, out.rgba);
}

bool IsClear(const uint8_t* p) { return p[0] == 0x7F && p[1] == 0x7F && p[2] == 0x7F && p[3] == 0; }

// Covered pixels of one view cell, and whether its border is all clear.
struct Cell {
  int covered = 0;
  bool clearBorder = true;
};
Cell Inspect(const Picture& picture, int slot, int view) {
  int x0 = 0, y0 = 0;
  Generator::CellOrigin(slot, view, x0, y0);
  Cell cell;
  for (int y = 0; y < Generator::kCellHeight; ++y)
    for (int x = 0; x < Generator::kCellWidth; ++x) {
      const uint8_t* p = picture.At(x0 + x, y0 + y);
      const bool border = x == 0 || y == 0 || x == Generator::kCellWidth - 1 || y == Generator::kCellHeight - 1;
      if (p[3] == 255) ++cell.covered;
      if (border && !IsClear(p)) cell.clearBorder = false;
    }
  return cell;
}

class GlGenerator : public MeshTest::Fixture {
 protected:
  void SetUp() override {
    Open(true, 64);
    if (!opened) GTEST_SKIP() << "no GL";
    fs::copy_file(fs::path(VOSTREL_SOURCE_DIR) / "data/shaders/VNX/genbb.fx", "shaders/VNX/genbb.fx");
    // The atlases go beside the data tree's textures.
    fs::create_directories("textures");
    VNX::TextureManager::Create(false);
    VNX::TextureManager::SetDevice(VNX::RenderDevice::GetDevice());
    params = std::make_unique<VNX::RenderParams>();
    VNX::Shader::SetRenderParams(params.get());
  }
  void TearDown() override {
    if (opened) {
      VNX::Shader::SetRenderParams(nullptr);
      params.reset();
      VNX::TextureManager::Destroy();
    }
    Fixture::TearDown();
  }
  // Draws the mesh file into the generator's next slot with the bounding
  // sphere (world units).
  void Draw(Generator& g, const char* mesh, VNX::Material* material, const QTK::Point& centre, QTK::i32 radius,
            int& slot) {
    QTK::RCPtr<VNX::IMesh> m = Get(mesh);
    ASSERT_TRUE(m) << mesh;
    std::unique_ptr<VNX::IRenderObj> render(m->CreateRenderObj());
    ASSERT_TRUE(render);
    render->SetMesh(m);
    slot = g.AddSlot(render.get(), material, centre, radius);
  }
  std::unique_ptr<VNX::RenderParams> params;
};

TEST_F(GlGenerator, EveryViewOfABoxHoldsItsSilhouette) {
  Write("m/box.smsh", MeshTest::Smsh(MeshTest::Box(1.0f), 1));
  for (bool normals : {false, true}) {
    SCOPED_TRACE(normals ? "normal map" : "colour");
    const char* file = normals ? "textures/billboards_nmap.tga" : "textures/billboards.tga";
    {
      Generator g(file, "", normals);
      ASSERT_GT(g.GetRenderTarget(), 0);
      // A unit box on the origin: its sphere is centred 0.5 m up, 0.87 m wide.
      int slot = -1;
      Draw(g, "m/box.smsh", nullptr, QTK::Point(0, 0, 50), 87, slot);
      EXPECT_EQ(slot, 0);
    }
    Picture atlas;
    ASSERT_TRUE(Load(file, atlas));
    ASSERT_EQ(atlas.width, 2048u);
    ASSERT_EQ(atlas.height, 1024u);
    for (int view = 0; view < Generator::kViews; ++view) {
      const Cell cell = Inspect(atlas, 0, view);
      // The box covers about a third of the cell, more seen across a corner.
      EXPECT_GT(cell.covered, 64 * 64 / 4) << view;
      EXPECT_LT(cell.covered, 64 * 64 * 3 / 4) << view;
      EXPECT_TRUE(cell.clearBorder) << view;
      int x0 = 0, y0 = 0;
      Generator::CellOrigin(0, view, x0, y0);
      EXPECT_EQ(atlas.At(x0 + 32, y0 + 32)[3], 255) << view;
    }
    // The next slot stays clear.
    EXPECT_EQ(Inspect(atlas, 1, 0).covered, 0);
  }
}

// The demo's billboard classes, in slot order: class, entity file, mesh.
struct DemoClass {
  const char* name;
  const char* entity;
  const char* mesh;
};
const DemoClass kDemoClasses[] = {
    {"Pine", "pine.ent.xml", "tree.smsh"},
    {"Boulder", "boulder.ent.xml", "rock.smsh"},
};

// The bounding sphere the entity file gives its state.
bool EntitySphere(const char* entity, QTK::Point& centre, QTK::i32& radius) {
  const std::string xml = ReadText(fs::path(VOSTREL_SOURCE_DIR) / "data/Data/Entities" / entity);
  std::smatch m;
  if (!std::regex_search(xml, m, std::regex("<bsphere value=\"(-?\\d+),(-?\\d+),(-?\\d+),(\\d+)\"")))
    return false;
  centre = QTK::Point(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]));
  radius = std::stoi(m[4]);
  return true;
}

TEST_F(GlGenerator, TheDemoAtlasesAreTheGeneratorsOwn) {
  CopyDemo({"tree.smsh", "rock.smsh", "demo_diffuse.dds"});
  QTK::RCPtr<VNX::Material> material(new VNX::Material());
  material->shaderName = "Static.fx";
  material->SetDiffuseTexture(VNX::TextureManager::GetTextureId("Models/Demo/demo_diffuse.dds"));
  for (bool normals : {false, true}) {
    Generator g(normals ? "textures/billboards_nmap.tga" : "textures/billboards.tga",
                normals ? "" : "AppData/textures/billboards.ini", normals);
    for (const DemoClass& c : kDemoClasses) {
      QTK::Point centre;
      QTK::i32 radius = 0;
      ASSERT_TRUE(EntitySphere(c.entity, centre, radius)) << c.entity;
      int slot = -1;
      Draw(g, (std::string("Models/Demo/") + c.mesh).c_str(), material.Get(), centre, radius, slot);
      if (g.GetIndex()) g.GetIndex()->SetInt(Generator::kSection, c.name, slot);
    }
  }
  const fs::path data = fs::path(VOSTREL_SOURCE_DIR) / "data/Textures";
  const std::string index = ReadText("AppData/textures/billboards.ini");
  if (const char* write = std::getenv("VOSTREL_WRITE_BILLBOARDS"); write && *write == '1') {
    fs::copy_file("textures/billboards.tga", data / "billboards.tga", fs::copy_options::overwrite_existing);
    fs::copy_file("textures/billboards_nmap.tga", data / "billboards_nmap.tga", fs::copy_options::overwrite_existing);
    std::ofstream(data / "billboards.ini", std::ios::binary) << index;
  }
  EXPECT_EQ(index, ReadText(data / "billboards.ini"));
  // Each view of each class is drawn, in the made atlases and the data tree's.
  for (const fs::path& file : {fs::path("textures/billboards.tga"), data / "billboards.tga",
                               fs::path("textures/billboards_nmap.tga"), data / "billboards_nmap.tga"}) {
    Picture atlas;
    ASSERT_TRUE(Load(file, atlas)) << file;
    for (int slot = 0; slot < int(std::size(kDemoClasses)); ++slot)
      for (int view = 0; view < Generator::kViews; ++view) {
        const Cell cell = Inspect(atlas, slot, view);
        EXPECT_GT(cell.covered, 64) << file << " slot " << slot << " view " << view;
        EXPECT_TRUE(cell.clearBorder) << file << " slot " << slot << " view " << view;
      }
    EXPECT_EQ(Inspect(atlas, int(std::size(kDemoClasses)), 0).covered, 0) << file;
  }
}

}  // namespace
