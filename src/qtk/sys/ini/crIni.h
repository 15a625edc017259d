// Ini files: ordered sections of ordered key and comment lines, found by name
// without regard to letter case. Every settings file of the system is read and
// written through IIni; the configuration chain is one ini object into which the
// files are merged one after another (MergeIni).
//
// File format: lines end at CR or LF; blank lines are dropped; the first ';'
// starts a comment (kept exactly); the first '=' separates key and value (both
// trimmed of blanks and tabs); "[name]" (without '=') starts a section; lines
// before the first section are ignored. Numbers are read in the "C" locale.
#pragma once
#include <string>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/qtkTypes.h"

namespace QTK {

class IBlock;

class IIni : public virtual IRefCounted {
 public:
  class IEnum : public virtual IRefCounted {
   public:
    // The first call moves to the first item, each later call to the next one;
    // false when there is none (and from then on).
    virtual bool Next() = 0;
    // Name of the current section or key (points into the ini), null when none.
    virtual const char* GetName() = 0;
  };

  // The value text, or null when the section or key does not exist. The pointer
  // stays valid until that line is set or deleted, or the ini is reloaded or
  // destroyed. With a name present more than once, the last occurrence counts.
  virtual const char* GetString(const char* section, const char* key) = 0;
  // Decimal, or hexadecimal after "0x" (lower-case x), with one optional sign;
  // 0 when missing or not a number.
  virtual i32 GetInt(const char* section, const char* key) = 0;
  // Replaces the value of an existing key in place (keeping its comment), or
  // appends the key (and the section) at the end. Key and value may point into
  // the ini itself.
  virtual void SetString(const char* section, const char* key, const char* value) = 0;
  virtual void SetInt(const char* section, const char* key, i32 value) = 0;
  virtual void DeleteSection(const char* section) = 0;
  virtual void DeleteKey(const char* section, const char* key) = 0;
  virtual bool GetFloat(const char* section, const char* key, float& value) = 0;
  virtual float GetFloat(const char* section, const char* key) = 0;
  // Reads `count` comma-separated numbers; false when the key is missing (array
  // untouched) or fewer values are present (those read stay written).
  virtual bool GetFloats(const char* section, const char* key, float* values, i32 count) = 0;
  virtual void SetFloats(const char* section, const char* key, const float* values, i32 count) = 0;
  // 0xAARRGGBB from "r, g, b" or "r, g, b, a" (alpha 255 when absent), each
  // component modulo 256; 0 when the key is missing.
  virtual u32 GetColor(const char* section, const char* key) = 0;
  virtual bool HasSection(const char* section) = 0;
  // True only for a key line; comment lines are never found.
  virtual bool HasKey(const char* section, const char* key) = 0;
  // The sections in file order. The enumerator must not outlive the ini, and
  // the ini must not change while it is used.
  virtual void EnumSections(RCPtr<IEnum>& result) = 0;
  // The key lines of a section in file order (nothing for a missing section).
  virtual void EnumKeys(const char* section, RCPtr<IEnum>& result) = 0;
  // Writes the whole ini as text into an (empty) block.
  virtual bool SaveToStream(RCPtr<IBlock> block) = 0;
  // Writes the ini through the virtual file system (write, create, truncate).
  virtual bool SaveFile(const char* path) = 0;
  // Replaces the whole contents by the parse of the block. When reading the
  // block fails the exception passes and the ini keeps its old contents.
  virtual bool LoadFromStream(RCPtr<IBlock> block) = 0;
  // Loads a file through the virtual file system (read access).
  virtual bool LoadFile(const char* path) = 0;
  // The same over text in memory.
  virtual bool LoadFromText(const char* text, size_t size) = 0;
  virtual void SaveToText(std::string& text) = 0;
};

// A new, empty ini.
RCPtr<IIni> CreateIni();
// A new ini loaded from a path of the virtual file system; open failures throw.
RCPtr<IIni> LoadIni(const char* path);
// Copies every key value of the source into the destination (values overwrite,
// missing sections and keys are appended in the source's order, comments are
// not copied).
void MergeIni(const RCPtr<IIni>& destination, const RCPtr<IIni>& source);

// Number parsing in the "C" locale whatever the process locale is.
double AtofC(const char* text);

}  // namespace QTK
