/*
 * Measures, kerns and draws text with one FreeType face opened straight from a file. Open gives
 * the object its own library and face, and the destructor releases them. The other methods load
 * characters one after another into the face's single glyph slot, so a load overwrites the
 * previous glyph, and threads must not use one object at the same time. Measure leaves kerning out
 * of its width, while Render moves the pen by it.
 */
#include "platform/fonts/FontReference.h"

#include <ft2build.h>

#include <cstdlib>
#include FT_FREETYPE_H

namespace Platform::Fonts {

struct ReferenceFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int size = 0;
};

std::unique_ptr<ReferenceFace> ReferenceFace::Open(const std::string& file, int pixelSize) {
  std::unique_ptr<ReferenceFace> r(new ReferenceFace());
  r->m_impl = std::make_unique<Impl>();
  Impl& i = *r->m_impl;
  i.size = pixelSize;
  if (FT_Init_FreeType(&i.library) != 0) return nullptr;
  // A failure here leaves a half-built object; returning null destroys `r`, whose destructor
  // releases whatever was already opened.
  if (FT_New_Face(i.library, file.c_str(), 0, &i.face) != 0 || FT_Set_Pixel_Sizes(i.face, 0, FT_UInt(pixelSize)) != 0)
    return nullptr;
  return r;
}

ReferenceFace::~ReferenceFace() {
  if (!m_impl) return;
  // The face goes first: FT_Done_FreeType also destroys the library's remaining faces, so the
  // reverse order would release this one twice.
  if (m_impl->face) FT_Done_Face(m_impl->face);
  if (m_impl->library) FT_Done_FreeType(m_impl->library);
}

void ReferenceFace::Measure(const std::vector<uint32_t>& text, int& width, int& height) {
  // Advances are in 64ths of a pixel and round to the nearest whole one: 544 (8.5 pixels) gives
  // (544 + 32) >> 6 = 9. A character that fails to load adds nothing.
  width = 0;
  for (uint32_t c : text)
    if (FT_Load_Char(m_impl->face, c, FT_LOAD_DEFAULT) == 0) width += int((m_impl->face->glyph->advance.x + 32) >> 6);
  height = int((m_impl->face->size->metrics.ascender - m_impl->face->size->metrics.descender) >> 6);
}

int ReferenceFace::Kerning(uint32_t left, uint32_t right) {
  FT_Vector delta{0, 0};
  FT_Get_Kerning(m_impl->face, FT_Get_Char_Index(m_impl->face, left), FT_Get_Char_Index(m_impl->face, right),
                 FT_KERNING_DEFAULT, &delta);
  return int(delta.x >> 6);
}

void ReferenceFace::Render(const std::vector<uint32_t>& text, bool mono, int columns, int rows,
                           std::vector<uint8_t>& out) {
  out.assign(size_t(columns) * size_t(rows), 0);
  FT_Face face = m_impl->face;
  int pen = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    if (FT_Load_Char(face, text[k], mono ? FT_LOAD_TARGET_MONO : FT_LOAD_DEFAULT) != 0) return;
    if (FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return;
    if (k > 0) pen += Kerning(text[k - 1], text[k]);
    const FT_Bitmap& b = face->glyph->bitmap;
    for (int r = 0; r < int(b.rows); ++r)
      for (int c = 0; c < int(b.width); ++c) {
        const unsigned char* row = b.buffer + r * b.pitch;
        // Monochrome rows pack eight pixels to a byte: column 10 is bit 5 of byte 1.
        const int v = mono ? ((row[c / 8] >> (7 - c % 8)) & 1) * 255 : row[c];
        const int x = pen + face->glyph->bitmap_left + c, y = m_impl->size - 1 - face->glyph->bitmap_top + r;
        if (v && x >= 0 && x < columns && y >= 0 && y < rows) out[size_t(y) * size_t(columns) + size_t(x)] = uint8_t(v);
      }
    pen += int((face->glyph->advance.x + 32) >> 6);
  }
}

uint64_t ReferenceFace::LoadAndRender(const std::vector<uint32_t>& text, bool mono) {
  uint64_t bytes = 0;
  for (uint32_t c : text) {
    if (FT_Load_Char(m_impl->face, c, mono ? FT_LOAD_TARGET_MONO : FT_LOAD_DEFAULT) != 0) continue;
    if (FT_Render_Glyph(m_impl->face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) continue;
    bytes += uint64_t(std::abs(m_impl->face->glyph->bitmap.pitch)) * m_impl->face->glyph->bitmap.rows;
  }
  return bytes;
}

}  // namespace Platform::Fonts
