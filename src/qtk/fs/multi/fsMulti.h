// The layered file system: several file systems (layers) merged into one tree. A
// path is served by the most recently added layer that has it, so later layers
// override earlier ones file by file; a folder listing names every entry once, as
// the latest layer that holds it spells it. It creates, deletes and renames
// nothing; writing into an existing file goes to the layer that holds it.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "qtk/fs/fsInterfaces.h"

namespace QTK {

class CMultiFS : public IMultiFS, public virtual CRefCounted {
 public:
  using Layers = std::vector<RCPtr<IFileSystem>>;

  // The merged listing: the layers' listings of the folder from the last added
  // layer to the first, skipping names already produced (without regard to case).
  class Enum : public FS::IEnum, public virtual CFSRefCounted {
   public:
    Enum(Layers layers, std::string folder);
    bool IsValid() override { return static_cast<bool>(m_inner); }
    void Next() override;
    const char* GetName() override;
    const char* GetPath() override;
    u32 GetAttributes() override;

   private:
    struct NoCaseHash {
      size_t operator()(const std::string& s) const;
    };
    struct NoCaseEqual {
      bool operator()(const std::string& a, const std::string& b) const;
    };
    // Moves to the next layer that lists the folder with at least one entry.
    void NextLayer();

    Layers m_layers;
    size_t m_cursor;
    RCPtr<FS::IEnum> m_inner;
    std::string m_folder;
    std::unordered_map<std::string, u32, NoCaseHash, NoCaseEqual> m_names;
  };

  void Open(RCPtr<IBlock>& block, const char* path, u32 flags) override;
  void Enum(RCPtr<FS::IEnum>& listing, const char* folder) override;
  bool Exists(const char* path) override;
  u32 GetSize(const char* path) override;
  void Delete(const char* path) override;
  void Rename(const char* oldPath, const char* newPath) override;
  u32 GetAttributes(const char* path) override;
  void SetAttributes(const char* path, u32 bitsToSet, u32 bitsToClear) override;
  void CreatePath(const char* folder) override;
  bool ReservedA(const char* path, u32 a, u32 b) override;
  void GetAttribute(RCPtr<IBlock>& value, const char* path, StringId id) override;
  bool ReservedB(const char* path, u32 a, u32 b) override;
  bool SetAttribute(const char* path, StringId id, RCPtr<IBlock> value) override;
  void Flush() override;
  void GetInnerFS(RCPtr<IFileSystem>& inner) override { inner = nullptr; }
  void AddLayer(RCPtr<IFileSystem> fs) override;
  void RemoveLayer(RCPtr<IFileSystem> fs) override;

  // The last added layer that has the path; null when none has.
  virtual RCPtr<IFileSystem> FindLayer(const char* path);

  size_t GetLayerCount() const { return m_layers.size(); }

 private:
  // FindLayer, or FS::ExPathNotFound.
  RCPtr<IFileSystem> Require(const char* path);
  Layers m_layers;
};

// A new layered file system with no layers.
void CreateMultiFS(RCPtr<IMultiFS>& fs);
RCPtr<IMultiFS> CreateMultiFS();

}  // namespace QTK
