// The atlas's contents: images placed into the image area (or given textures
// of their own), texts placed into the text area as one slot or as strips and
// rasterised with their effects, the entries no command draws evicted at a
// full repack, and only dirty rectangles copied to the UI texture.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/image/ImageFile.h"
#include "platform/image/ImagePixels.h"
#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/crException.h"
#include "vnx/device/crLog.h"
#include "vnx/device/reRenderDevice.h"
#include "vnx/ui/uiAtlas.h"
#include "vnx/ui/uiFontFace.h"
#include "vnx/ui/uiRenderer.h"
#include "vnx/ui/uiState.h"

namespace VNX::UIL {

using Detail::GetState;
using Detail::ReleaseRef;

namespace {

// Decodes an image file into 32-bit A8R8G8B8 texels, rows of `width` texels.
bool DecodeArgb(const std::vector<u8>& file, std::vector<u32>& texels, i32& width, i32& height) {
  Platform::Image::Image image;
  // False leaves the outputs unusable, so callers test the result before touching texels.
  if (file.empty() || !Platform::Image::DecodeImageFile(file.data(), file.size(), image)) return false;
  std::vector<u8> rgba;
  if (!Platform::Image::LevelToRgba(image, 0, 0, rgba)) return false;
  width = i32(image.width);
  height = i32(image.height);
  texels.resize(size_t(width) * size_t(height));
  for (size_t i = 0; i < texels.size(); ++i) {
    const u8* p = &rgba[i * 4];
    // Reorders bytes R, G, B, A into one word with alpha on top: 10 20 30 40 in hex becomes
    // 0x40102030.
    texels[i] = u32(p[3]) << 24 | u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
  }
  return true;
}

// Writes w x h texels of rows `srcPitch` bytes apart into the texture's level 0
// at (x, y) and marks the rectangle dirty when asked.
void WriteRect(Gfx::Texture* texture, i32 x, i32 y, i32 w, i32 h, const u8* src, size_t srcPitch, bool dirty) {
  if (!texture || w <= 0 || h <= 0) return;
  // Right and bottom are exclusive. The locked bits begin at this rectangle's corner, so the row
  // offsets below count from zero and not from y.
  Gfx::Rect rect{x, y, x + w, y + h};
  Gfx::LockedRect locked;
  if (texture->LockRect(0, &locked, &rect, 0) != Gfx::kOk) return;
  // Copied row by row, because the texture's pitch can be larger than w * 4 and differ from the
  // source's.
  for (i32 r = 0; r < h; ++r)
    std::memcpy(static_cast<u8*>(locked.bits) + size_t(r) * size_t(locked.pitch), src + size_t(r) * srcPitch,
                size_t(w) * 4);
  texture->UnlockRect(0);
  if (dirty) texture->AddDirtyRect(&rect);
}

// The decoded file copied into the entry's slot of the full staging texture,
// through the image staging texture; never more than the entry or the image holds.
void UploadImage(Detail::State& s, const ImageEntry& e, const RectPacker::Slot& slot) {
  std::vector<u32> texels;
  i32 w = 0, h = 0;
  if (!DecodeArgb(e.fileData, texels, w, h)) return;
  const i32 cw = std::min({w, e.width, i32(s.imageStaging->GetLevelWidth(0))});
  const i32 ch = std::min({h, e.height, i32(s.imageStaging->GetLevelHeight(0))});
  // The source pitch stays the full decoded width even when fewer columns are copied; otherwise
  // the rows would slant.
  WriteRect(s.imageStaging, 0, 0, cw, ch, reinterpret_cast<const u8*>(texels.data()), size_t(w) * 4, false);
  Gfx::LockedRect decoded;
  // The copy into the atlas reads straight from this locked memory, so the unlock has to follow
  // it.
  if (s.imageStaging->LockRect(0, &decoded, nullptr, Gfx::kLockReadOnly) != Gfx::kOk) return;
  WriteRect(s.fullStaging, slot.x, slot.y, cw, ch, static_cast<const u8*>(decoded.bits), size_t(decoded.pitch), true);
  s.imageStaging->UnlockRect(0);
}

std::vector<i32> ByArea(const std::vector<ImageEntry>& images, i32 from) {
  // Requires from <= images.size(), as a larger value would wrap the unsigned length.
  std::vector<i32> order(images.size() - size_t(from));
  std::iota(order.begin(), order.end(), from);
  // Smallest area first, and the stable sort keeps equal areas in entry order. The 64-bit product
  // cannot overflow for two 32-bit sizes.
  std::stable_sort(order.begin(), order.end(), [&](i32 a, i32 b) {
    return i64(images[size_t(a)].width) * images[size_t(a)].height <
           i64(images[size_t(b)].width) * images[size_t(b)].height;
  });
  return order;
}

// Keeps the entries that commands of the type draw, in their order, and
// renumbers those commands; returns old index -> new index (-1: dropped).
template <class Entry>
std::vector<i32> Evict(std::vector<Entry>& entries, std::vector<Command>& commands, i32 type) {
  // A command may hold an index outside the list, such as -1; the tests here and below leave it
  // alone.
  std::vector<bool> used(entries.size(), false);
  for (const Command& c : commands)
    if (c.type == type && c.index >= 0 && size_t(c.index) < entries.size()) used[size_t(c.index)] = true;
  std::vector<i32> renumber(entries.size(), -1);
  std::vector<Entry> kept;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (used[i]) {
      renumber[i] = i32(kept.size());
      kept.push_back(std::move(entries[i]));
    } else {
      // A dropped entry is destroyed with the old list, so its texture reference has to be given
      // back first.
      ReleaseRef(entries[i].ownTexture);
    }
  }
  // If A, B and C exist and commands draw A and C, renumber is 0, -1, 1 and a command holding 2
  // now holds 1. These commands cannot receive -1, since their entries were marked used above.
  for (Command& c : commands)
    if (c.type == type && c.index >= 0 && size_t(c.index) < renumber.size()) c.index = renumber[size_t(c.index)];
  entries = std::move(kept);
  return renumber;
}

}  // namespace

bool PlaceImage(i32 index, bool allowOwnTexture) {
  Detail::State& s = GetState();
  ImageEntry& e = s.images[size_t(index)];
  // Larger than half the limit on either axis means the image skips the atlas and gets a texture
  // of its own, even when allowOwnTexture is false.
  const bool wide = e.width > s.halfW, tall = e.height > s.halfH;
  if (!wide && !tall && s.imagePacker) {
    const i32 slot = s.imagePacker->Alloc(e.width, e.height, index);
    if (slot != -1) {
      e.atlasSlot = slot;
      return true;
    }
  }
  // An image of atlas size that found no slot reports failure, which makes PlaceImages repack
  // everything. During that repack the flag is true and the image falls through to its own
  // texture.
  if (!wide && !tall && !allowOwnTexture) return false;
  if (e.fileData.empty()) {
    if (!QTK::FS::Exists(e.name.c_str())) return false;
    try {
      LoadFileBytes(e.name.c_str(), e.fileData);
    } catch (const QTK::Exception&) {
      return false;
    }
    if (e.fileData.empty()) return false;
  }
  Gfx::Device* device = RenderDevice::GetDevice();
  Gfx::Texture* texture = nullptr;
  if (!device || e.width <= 0 || e.height <= 0 ||
      device->CreateTexture(u32(e.width), u32(e.height), 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &texture) !=
          Gfx::kOk)
    return false;
  std::vector<u32> texels;
  i32 w = 0, h = 0;
  if (DecodeArgb(e.fileData, texels, w, h))
    WriteRect(texture, 0, 0, std::min(w, e.width), std::min(h, e.height), reinterpret_cast<const u8*>(texels.data()),
              size_t(w) * 4, false);
  // Assigning a new vector frees the memory, where clear() would keep the capacity.
  e.fileData = std::vector<u8>();
  e.ownTexture = texture;
  e.atlasSlot = -1;
  return true;
}

void ReloadImages() {
  QTK::CriticalSection::Scoped lock(Detail::GetLock());
  // A count of 0 forces a full repack, and the flag is needed because PlaceImages returns at once
  // without it. If the UI texture exists, that repack makes no backup, so images placed in the
  // atlas are read from their files again.
  GetState().placedImages = 0;
  GetState().rebuild = true;
}

void PlaceImages(bool& textureReset) {
  Detail::State& s = GetState();
  // The flag is not cleared here, because PlaceTexts tests it too.
  if (!s.rebuild) return;
  // Without staging textures there is nothing to place into.
  if (!s.fullStaging || !s.imageStaging) return;
  // Read before anything changes; it later tells a repack over valid pixels from a first fill or a
  // reload.
  const i32 placedBefore = s.placedImages;
  bool full = !s.uiTexture || s.placedImages == 0;
  if (!full && size_t(s.placedImages) < s.images.size()) {
    // Tries the new images alone, leaving older slots untouched. The first one that does not fit
    // gives up the attempt, and the full path starts from an empty packer.
    for (i32 index : ByArea(s.images, s.placedImages))
      if (!PlaceImage(index, false)) {
        full = true;
        break;
      }
  }
  std::vector<RectPacker::Slot> oldSlots;
  std::vector<i32> oldSlot(s.images.size(), -1);
  if (full) {
    const std::vector<i32> renumber = Evict(s.images, s.commands, kCmdImage);
    (void)renumber;
    s.imageMap.clear();
    // Eviction changes the indices, so a map kept from before would point at wrong entries.
    for (size_t i = 0; i < s.images.size(); ++i) s.imageMap[s.images[i].name] = i32(i);
    oldSlot.assign(s.images.size(), -1);
    if (s.imagePacker) {
      // Reset discards the rectangles, and they are needed below to find each image's old pixels
      // in the backup.
      for (i32 i = 0; i < s.imagePacker->GetSlotCount(); ++i) oldSlots.push_back(s.imagePacker->GetSlot(i));
      s.imagePacker->Reset();
    }
    for (i32 index : ByArea(s.images, 0)) {
      ImageEntry& e = s.images[size_t(index)];
      // Saved before PlaceImage assigns a new slot. The texture is released for the same reason:
      // PlaceImage overwrites the pointer.
      oldSlot[size_t(index)] = e.atlasSlot;
      e.atlasSlot = -1;
      ReleaseRef(e.ownTexture);
      PlaceImage(index, true);
    }
  }
  bool clear = false;
  if (!s.uiTexture) {
    Gfx::Device* device = RenderDevice::GetDevice();
    if (!device || device->CreateTexture(u32(s.textureWidth), u32(s.textureHeight), 1, Gfx::kUsageRenderTarget,
                                         Gfx::kFmtA8R8G8B8, Gfx::kPoolDefault, &s.uiTexture) != Gfx::kOk) {
      s.uiTexture = nullptr;
      DXFatalError("Unable to create a texture for image placement!");
    }
    clear = true;
  } else if (full && placedBefore > 0) {
    // The old slots are about to be overwritten in a new arrangement, so the staging texture is
    // copied aside and wiped first.
    clear = true;
  }
  std::vector<u8> backup;
  size_t backupPitch = 0;
  if (clear) {
    Gfx::LockedRect locked;
    if (s.fullStaging->LockRect(0, &locked, nullptr, 0) == Gfx::kOk) {
      const size_t bytes = size_t(s.textureHeight) * size_t(locked.pitch);
      backupPitch = size_t(locked.pitch);
      // If memory runs out, the copy throws before the memset, so the staging texture keeps its
      // contents and the images are read from their files instead.
      try {
        backup.assign(static_cast<u8*>(locked.bits), static_cast<u8*>(locked.bits) + bytes);
        std::memset(locked.bits, 0, bytes);
        // The white block untextured geometry samples.
        for (i32 y = 0; y < 3; ++y)
          for (i32 x = 0; x < 3; ++x)
            reinterpret_cast<u32*>(static_cast<u8*>(locked.bits) + size_t(y) * backupPitch)[x] = 0xFFFFFFFF;
      } catch (const std::bad_alloc&) {
        backup.clear();
      }
      s.fullStaging->UnlockRect(0);
    }
    // A null rectangle marks the whole texture, so the next UpdateTexture copies the wiped parts
    // too.
    s.fullStaging->AddDirtyRect(nullptr);
    // The wipe also took the text pixels, and this makes PlaceTexts lay out and draw the texts
    // again.
    textureReset = true;
  }
  // Without a backup no image has an old slot: every one is read again.
  const bool haveBackup = !backup.empty();
  const i32 start = full ? 0 : s.placedImages;
  for (size_t i = size_t(start); i < s.images.size(); ++i) {
    ImageEntry& e = s.images[i];
    // Images with a texture of their own were filled in PlaceImage and have nothing to copy here.
    if (e.atlasSlot == -1 || !s.imagePacker) continue;
    const RectPacker::Slot& slot = s.imagePacker->GetSlot(e.atlasSlot);
    // Old pixels count only after a repack with a backup; a newly added image has to come from its
    // file.
    const i32 old = haveBackup && full ? oldSlot[i] : -1;
    const bool fromBackup = old >= 0 && size_t(old) < oldSlots.size();
    if (e.fileData.empty() && !fromBackup) {
      try {
        LoadFileBytes(e.name.c_str(), e.fileData);
      } catch (const QTK::Exception&) {
        e.fileData.clear();
      }
    }
    // File bytes win over the backup when both are there.
    if (!e.fileData.empty()) {
      UploadImage(s, e, slot);
      e.fileData = std::vector<u8>();
    } else if (fromBackup) {
      const RectPacker::Slot& from = oldSlots[size_t(old)];
      const i32 w = std::max(slot.w, 0), h = std::max(slot.h, 0);
      // The source starts at the old slot: with a pitch of 4096, slot (10, 2) begins at byte 2 *
      // 4096 + 10 * 4 = 8232.
      WriteRect(s.fullStaging, slot.x, slot.y, w, h, &backup[size_t(from.y) * backupPitch + size_t(from.x) * 4],
                backupPitch, true);
    }
  }
  // Entries that failed to load count as placed too, so an incremental call does not try them
  // again.
  s.placedImages = i32(s.images.size());
}

// --- Texts ---------------------------------------------------------------------------

bool PlaceText(i32 index) {
  Detail::State& s = GetState();
  TextEntry& e = s.texts[size_t(index)];
  // RasterizeText writes where the strips say, so slots from an earlier layout must not remain.
  e.strips.clear();
  RectPacker* packer = s.textPacker;
  const i32 t = s.textCacheWidth;
  if (packer && e.width <= t / 2) {
    const i32 slot = packer->Alloc(e.width, e.height, index);
    if (slot != -1) {
      e.strips.push_back(slot);
      ReleaseRef(e.ownTexture);
      return true;
    }
  }
  // Text wider than half the cache is cut into quarter-width strips. With a cache of 1024, a text
  // 600 wide becomes pieces of 256, 256 and 88.
  const i32 sw = t / 4;
  std::vector<std::pair<i32, i32>> pieces;
  for (i32 x = 0; sw > 0 && x < e.width; x += sw) pieces.emplace_back(std::min(sw, e.width - x), e.height);
  // Asked for the whole set before a slot is taken, so a text that does not fit leaves no partial
  // strips behind.
  if (packer && !pieces.empty() && packer->TryFitAll(pieces)) {
    for (const auto& [w, h] : pieces) {
      const i32 slot = packer->Find(w, h, 0);
      if (slot != -1) {
        packer->Split(slot, w, h);
        packer->GetSlot(slot).owner = index;
        packer->AddUsedArea(w * h);
      }
      e.strips.push_back(slot);
    }
    ReleaseRef(e.ownTexture);
    return true;
  }
  Gfx::Device* device = RenderDevice::GetDevice();
  // The result is false even when this texture is created: it means "not in the atlas". During
  // incremental placement that triggers a full repack, while the repack itself ignores the answer
  // and uses the texture.
  if (!e.ownTexture && device && e.width > 0 && e.height > 0)
    device->CreateTexture(u32(e.width), u32(e.height), 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &e.ownTexture);
  return false;
}

void RasterizeText(i32 index) {
  Detail::State& s = GetState();
  TextEntry& e = s.texts[size_t(index)];
  if (e.width <= 0 || e.height <= 0) return;
  // An entry with neither room in the atlas nor a texture of its own has nowhere to go.
  if (e.strips.empty() && !e.ownTexture) return;
  std::vector<u32> pixels(size_t(e.width) * size_t(e.height), 0);
  if (IFontFace* face = GetFontFace(e.font)) {
    if (e.effectMode == kPlainText) {
      face->Rasterize(e.text.c_str(), pixels.data(), e.width * 4, e.height);
    } else {
      const i32 size = e.effectSize;
      const i32 dx = e.effectDirection.x, dy = e.effectDirection.y;
      // The entry's size includes the effect, so the glyphs get what is left. An outline of 2 in
      // an entry of 104 by 24 leaves 100 by 20, while a shadow takes room only on axes where it
      // has a direction.
      i32 gw = e.width, gh = e.height;
      if (e.effectMode == kOutlineText) {
        gw -= 2 * size;
        gh -= 2 * size;
      } else {
        if (dx != 0) gw -= size;
        if (dy != 0) gh -= size;
      }
      if (gw > 0 && gh > 0) {
        std::vector<u32> glyphs(size_t(gw) * size_t(gh), 0);
        face->Rasterize(e.text.c_str(), glyphs.data(), gw * 4, gh);
        auto put = [&](i32 x, i32 y, u32 v) {
          if (x < 0 || y < 0 || x >= e.width || y >= e.height) return;
          u32& p = pixels[size_t(y) * size_t(e.width) + size_t(x)];
          // Copies overlap heavily, and keeping the larger value stops a faint edge from covering
          // a solid one. Alpha is the top byte, so it decides first.
          if (p < v) p = v;
        };
        // A shadow falls by the direction's signs only, so that it stays inside the entry.
        const i32 sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
        // A shadow to the left or up needs its room on that side. With size 3 and dx < 0, glyph
        // column 0 starts at 3 and its last copy lands on column 0.
        const i32 ox = dx < 0 ? size : 0, oy = dy < 0 ? size : 0;
        for (i32 y = 0; y < gh; ++y)
          for (i32 x = 0; x < gw; ++x) {
            const u32 v = glyphs[size_t(y) * size_t(gw) + size_t(x)];
            if (v == 0) continue;
            if (e.effectMode == kOutlineText) {
              // Stamps each glyph pixel over a square of side 2 * size + 1, 9 texels for size 1.
              // The added size keeps the leftmost copy at column 0.
              for (i32 oy2 = -size; oy2 <= size; ++oy2)
                for (i32 ox2 = -size; ox2 <= size; ++ox2) put(x + size + ox2, y + size + oy2, v);
            } else {
              // Starts one step away, so the unshifted glyph itself is not written.
              for (i32 k = 1; k <= size; ++k) put(x + ox + sx * k, y + oy + sy * k, v);
            }
          }
      }
    }
  }
  const u8* bytes = reinterpret_cast<const u8*>(pixels.data());
  const size_t pitch = size_t(e.width) * 4;
  if (!e.strips.empty()) {
    i32 xoff = 0;
    for (i32 strip : e.strips) {
      if (strip < 0 || !s.textPacker) continue;
      const RectPacker::Slot& slot = s.textPacker->GetSlot(strip);
      // The last strip may be narrower than its slot; the limit keeps the copy from reading past
      // the row's end. Rows keep the full text's pitch, while xoff moves the start to the right.
      const i32 ws = std::min(std::max(slot.w, 0), e.width - xoff);
      WriteRect(s.fullStaging, slot.x, slot.y, ws, e.height, bytes + size_t(xoff) * 4, pitch, true);
      xoff += std::max(slot.w, 0);
    }
    return;
  }
  // This texture is drawn from directly and not copied by UpdateTexture, so no dirty rectangle is
  // asked for.
  WriteRect(e.ownTexture, 0, 0, e.width, e.height, bytes, pitch, false);
}

void PlaceTexts(bool textureReset) {
  Detail::State& s = GetState();
  if (!s.rebuild) return;
  // A reset wiped the staging texture, so earlier texts have lost their pixels even if their slots
  // are still valid.
  bool full = textureReset || s.placedTexts == 0;
  if (!full) {
    for (size_t i = size_t(s.placedTexts); i < s.texts.size(); ++i)
      if (!PlaceText(i32(i))) {
        full = true;
        break;
      }
  }
  if (full) {
    // Gives each text a new chance at the atlas; PlaceText creates another texture where it still
    // does not fit.
    for (TextEntry& e : s.texts) ReleaseRef(e.ownTexture);
    Evict(s.texts, s.commands, kCmdText);
    s.textMap.clear();
    if (RectPacker* packer = s.textPacker) {
      packer->Reset();
      // Taken first, while the packer is empty, so that no text is given the texels of the white
      // block. The used area is 3 * 3 = 9.
      const i32 white = packer->Find(3, 3, 0);
      if (white != -1) {
        packer->Split(white, 3, 3);
        packer->GetSlot(white).owner = RectPacker::kReserved;
        packer->AddUsedArea(9);
      }
    }
    for (size_t i = 0; i < s.texts.size(); ++i) {
      const TextEntry& e = s.texts[i];
      // The key has to match the one used to look a text up. Outline size 2 gives (2, 2), a shadow
      // with direction (1, -1) and size 2 gives (2, -2), and plain text gives (0, 0).
      i32 a = 0, b = 0;
      if (e.effectMode == kOutlineText) a = b = e.effectSize;
      if (e.effectMode == kShadowText) {
        a = e.effectDirection.x * e.effectSize;
        b = e.effectDirection.y * e.effectSize;
      }
      s.textMap[MakeTextKey(e.text, e.font, e.effectMode, a, b)] = i32(i);
    }
    for (size_t i = 0; i < s.texts.size(); ++i) PlaceText(i32(i));
  }
  const size_t start = full ? 0 : size_t(s.placedTexts);
  if (s.fullStaging)
    for (size_t i = start; i < s.texts.size(); ++i) RasterizeText(i32(i));
  Gfx::Device* device = RenderDevice::GetDevice();
  // Sends the image rectangles written by PlaceImages as well, so this function has to run after
  // it.
  if (device && s.fullStaging && s.uiTexture) device->UpdateTexture(s.fullStaging, s.uiTexture);
  s.placedTexts = i32(s.texts.size());
}

}  // namespace VNX::UIL
