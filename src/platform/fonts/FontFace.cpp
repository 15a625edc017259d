/*
 * Turns a font request into an open FreeType face and reads glyph sizes and bitmaps from it. Open
 * tries the fonts registered from memory, then asks fontconfig for the nearest installed one, and
 * stores any emboldening or transform that the match calls for. Advance, GetMetrics and Render all
 * go through Load, which overwrites the face's glyph slot, so results are copied out before the
 * next load. Glyph calls take no lock; only opening, closing and the shared font list do.
 */
#include "platform/fonts/FontFace.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

namespace Platform::Fonts {

namespace {

// The library and the memory fonts are shared; opening and closing faces
// takes this lock. A face itself is used by one thread at a time.
std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}

FT_Library Library() {
  // Initialised once per process. A failure is kept as null and not tried again. Callers hold
  // LibraryLock.
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return library;
}

struct MemoryFont {
  int handle = 0;
  std::string name;
  // FreeType reads a memory face straight from this buffer without copying it. Open faces share
  // its ownership, so they keep working after RemoveMemoryFont.
  std::shared_ptr<std::vector<uint8_t>> bytes;
  std::string family;
  bool bold = false, italic = false;
};

std::vector<MemoryFont>& MemoryFonts() {
  static std::vector<MemoryFont> fonts;
  return fonts;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // std::tolower is undefined for negative values, hence the casts to unsigned char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// fontconfig does not know the Windows faces the data names: each gets the
// generic family it stands for after it.
const char* GenericFamily(const std::string& family) {
  for (const char* sans : {"Arial", "Tahoma"})
    if (EqualNoCase(family, sans)) return "sans-serif";
  for (const char* mono : {"Lucida Console", "Courier New"})
    if (EqualNoCase(family, mono)) return "monospace";
  return nullptr;
}

struct ErrorEntry {
  int code;
  const char* text;
};

// FreeType's own list of error codes and texts.
#undef FTERRORS_H_
// The header expands to one {code, text} pair per error through these macros. The closing entry
// has a null text, which is where ErrorText stops.
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const ErrorEntry kErrors[] =
#include FT_ERRORS_H

}  // namespace

// There is no destructor here: until a Face owns this object, the code that opened the FreeType
// face must release it.
struct Face::Impl {
  FT_Face face = nullptr;
  std::shared_ptr<std::vector<uint8_t>> bytes;  // a memory face's file
  std::string source;
  bool embolden = false;
  bool slant = false;
  int lineHeight = 0;
};

Face::Face(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Face::~Face() {
  std::lock_guard<std::mutex> hold(LibraryLock());
  if (m_impl->face) FT_Done_Face(m_impl->face);
}

std::unique_ptr<Face> Face::Open(const Request& request, std::string* error) {
  std::lock_guard<std::mutex> hold(LibraryLock());
  FT_Library library = Library();
  if (!library) {
    if (error) *error = "FreeType could not be initialised";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  // FreeType matrices are 16.16 fixed point, so 0x10000 is 1.0 and this is the identity.
  FT_Matrix matrix{0x10000, 0, 0, 0x10000};
  for (const MemoryFont& m : MemoryFonts()) {
    // Family, bold and italic must all agree; a memory font of the right family but another style
    // is passed over. One that FreeType cannot open is skipped too, so a later entry or fontconfig
    // can still serve the request.
    if (!EqualNoCase(m.family, request.family) || m.bold != request.bold || m.italic != request.italic) continue;
    if (FT_New_Memory_Face(library, m.bytes->data(), FT_Long(m.bytes->size()), 0, &impl->face) != 0) {
      impl->face = nullptr;
      continue;
    }
    impl->bytes = m.bytes;
    impl->source = "memory:" + m.name;
    break;
  }
  if (!impl->face) {
    if (!FcInit()) {
      if (error) *error = "fontconfig could not be initialised";
      return nullptr;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family.c_str()));
    if (const char* generic = GenericFamily(request.family))
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, double(std::max(request.pixelSize, 1)));
    // fontconfig has its own weight scale: OpenType 400 becomes 80 and 700 becomes 200.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(request.bold ? 700 : 400));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcValue truetype;
    truetype.type = FcTypeString;
    truetype.u.s = reinterpret_cast<const FcChar8*>("TrueType");
    // A preference rather than a condition: the match may still be a font of another format.
    FcPatternAddWeak(pattern, FC_FONTFORMAT, truetype, FcTrue);
    // FcFontMatch expects both substitutions beforehand, the configuration's rules first and then
    // defaults for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
      if (match) FcPatternDestroy(match);
      if (error) *error = "fontconfig found no font for \"" + request.family + "\"";
      return nullptr;
    }
    // Picks the face inside a collection file; it stays 0 when the match names none.
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) impl->embolden = embolden != FcFalse;
    FcMatrix* fm = nullptr;
    if (FcPatternGetMatrix(match, FC_MATRIX, 0, &fm) == FcResultMatch && fm &&
        (fm->xx != 1 || fm->xy != 0 || fm->yx != 0 || fm->yy != 1)) {
      // Only a matrix other than the identity marks the face as slanted. A shear xy of 0.2 becomes
      // 13107, which is 0.2 * 65536 with the fraction cut off.
      impl->slant = true;
      matrix.xx = FT_Fixed(fm->xx * 0x10000);
      matrix.xy = FT_Fixed(fm->xy * 0x10000);
      matrix.yx = FT_Fixed(fm->yx * 0x10000);
      matrix.yy = FT_Fixed(fm->yy * 0x10000);
    }
    // The file name belongs to the match, so it is copied before the pattern is destroyed.
    impl->source = reinterpret_cast<const char*>(file);
    const FT_Error opened = FT_New_Face(library, impl->source.c_str(), index, &impl->face);
    FcPatternDestroy(match);
    if (opened != 0) {
      impl->face = nullptr;
      if (error) *error = std::string("cannot open ") + impl->source + ": " + ErrorText(opened);
      return nullptr;
    }
  }
  const FT_Error sized = FT_Set_Pixel_Sizes(impl->face, 0, FT_UInt(std::max(request.pixelSize, 1)));
  if (sized != 0) {
    // Released by hand, as no Face exists yet. Going through ~Face would also take the lock this
    // function already holds.
    FT_Done_Face(impl->face);
    if (error) *error = std::string("cannot size the face: ") + ErrorText(sized);
    return nullptr;
  }
  // The transform stays with the face and is applied by later glyph loads.
  if (impl->slant) FT_Set_Transform(impl->face, &matrix, nullptr);
  const FT_Size_Metrics& metrics = impl->face->size->metrics;
  // Metrics are in 1/64 pixel and the descender is negative below the baseline: 960 and -256 give
  // 1216 >> 6, which is 19 pixels.
  impl->lineHeight = int((metrics.ascender - metrics.descender) >> 6);
  return std::unique_ptr<Face>(new Face(std::move(impl)));
}

bool Face::Load(uint32_t codePoint, int flags, int* error) {
  const FT_Error e = FT_Load_Char(m_impl->face, codePoint, flags);
  if (e != 0) {
    if (error) *error = e;
    return false;
  }
  // Emboldening thickens the slot in place and widens its advance, so Advance measures the bold
  // width as well.
  if (m_impl->embolden) FT_GlyphSlot_Embolden(m_impl->face->glyph);
  return true;
}

int Face::Advance(uint32_t codePoint) {
  if (!Load(codePoint, FT_LOAD_DEFAULT, nullptr)) return 0;
  // Adding 32, half a pixel, rounds to the nearest: 607 gives 9 and 608 gives 10. A glyph that
  // fails to load counts as 0 wide.
  return int((m_impl->face->glyph->advance.x + 32) >> 6);
}

int Face::LineHeight() const { return m_impl->lineHeight; }

namespace {

void FillGlyph(FT_GlyphSlot slot, Glyph& glyph, bool withBits) {
  const FT_Bitmap& bitmap = slot->bitmap;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = int(bitmap.width);
  glyph.rows = int(bitmap.rows);
  glyph.advance = int((slot->advance.x + 32) >> 6);
  glyph.mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  // Bytes per row, not pixels: a mono row packs 8 pixels into a byte, and rows may be padded.
  glyph.stride = std::abs(bitmap.pitch);
  glyph.bits.clear();
  // The bits were cleared above, so a reused Glyph keeps no old picture. A blank such as a space
  // ends here with its advance set.
  if (!withBits || !bitmap.buffer || glyph.rows == 0) return;
  glyph.bits.resize(size_t(glyph.stride) * size_t(glyph.rows));
  // A negative pitch stores the rows bottom first.
  for (int r = 0; r < glyph.rows; ++r) {
    // With 3 rows and a negative pitch, output row 0 copies stored row 2, so the result runs top
    // down.
    const int from = bitmap.pitch >= 0 ? r : glyph.rows - 1 - r;
    std::memcpy(&glyph.bits[size_t(r) * size_t(glyph.stride)], bitmap.buffer + size_t(from) * size_t(glyph.stride),
                size_t(glyph.stride));
  }
}

}  // namespace

bool Face::GetMetrics(uint32_t codePoint, Glyph& glyph, int* error) {
  if (!Load(codePoint, FT_LOAD_DEFAULT, error)) return false;
  // Rendered although the bits are dropped, because an outline's bitmap size and offsets are
  // settled only by rendering.
  const FT_Error e = FT_Render_Glyph(m_impl->face->glyph, FT_RENDER_MODE_NORMAL);
  if (e != 0) {
    if (error) *error = e;
    return false;
  }
  FillGlyph(m_impl->face->glyph, glyph, false);
  return true;
}

bool Face::Render(uint32_t codePoint, bool antialias, Glyph& glyph, int* error) {
  // The mono target hints the outline for 1-bit output, so it goes together with the mono render
  // mode below.
  if (!Load(codePoint, antialias ? FT_LOAD_DEFAULT : FT_LOAD_TARGET_MONO, error)) return false;
  const FT_Error e = FT_Render_Glyph(m_impl->face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO);
  if (e != 0) {
    if (error) *error = e;
    return false;
  }
  FillGlyph(m_impl->face->glyph, glyph, true);
  return true;
}

int Face::Kerning(uint32_t left, uint32_t right) {
  FT_Face face = m_impl->face;
  // A face without kerning data, like a failed lookup, gives 0, so the result can be added without
  // a test. A delta of -64 means one pixel closer.
  if (!FT_HAS_KERNING(face)) return 0;
  FT_Vector delta{0, 0};
  if (FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right), FT_KERNING_DEFAULT,
                     &delta) != 0)
    return 0;
  return int(delta.x >> 6);
}

const std::string& Face::GetSource() const { return m_impl->source; }
// FreeType may leave the family or style name null; both getters then return an empty string.
std::string Face::GetFamily() const { return m_impl->face->family_name ? m_impl->face->family_name : ""; }
std::string Face::GetStyle() const { return m_impl->face->style_name ? m_impl->face->style_name : ""; }
bool Face::IsEmboldened() const { return m_impl->embolden; }
bool Face::IsSlanted() const { return m_impl->slant; }

int AddMemoryFont(const std::string& name, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> hold(LibraryLock());
  FT_Library library = Library();
  if (!library || bytes.empty()) return 0;
  MemoryFont font;
  font.bytes = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  FT_Face face = nullptr;
  // Opened only to read the family and style that Open compares; each later Open makes its own
  // face from the same bytes.
  if (FT_New_Memory_Face(library, font.bytes->data(), FT_Long(font.bytes->size()), 0, &face) != 0) return 0;
  font.family = face->family_name ? face->family_name : "";
  font.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  font.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  FT_Done_Face(face);
  // Handles start at 1 because 0 reports failure. They are not reused after a removal.
  static int next = 1;
  font.handle = next++;
  font.name = name;
  MemoryFonts().push_back(std::move(font));
  return MemoryFonts().back().handle;
}

void RemoveMemoryFont(int handle) {
  std::lock_guard<std::mutex> hold(LibraryLock());
  auto& fonts = MemoryFonts();
  fonts.erase(std::remove_if(fonts.begin(), fonts.end(), [&](const MemoryFont& f) { return f.handle == handle; }),
              fonts.end());
}

// Drops fontconfig's loaded configuration, which the FcInit in Open loads again when needed.
// Memory fonts and open faces are not touched.
void ReleaseCaches() {
  std::lock_guard<std::mutex> hold(LibraryLock());
  FcFini();
}

const char* ErrorText(int error) {
  for (const ErrorEntry* e = kErrors; e->text; ++e)
    if (e->code == error) return e->text;
  return "unknown error";
}

}  // namespace Platform::Fonts
