// The cache behind every renderer cache of shared, reference-counted resources
// (materials, shaders, meshes, animations): one entry per composed path (the
// folder prefix, then the name), loaded on first use, a new reference per Get,
// and the cache's own references dropped by Flush. Keys are exact bytes
// (case-sensitive, separators untouched). Not thread safe: one cache is used
// from one thread at a time.
#pragma once
#include <cstring>
#include <string>
#include <unordered_map>

#include "qtk/sys/crRefCounted.h"
#include "qtk/sys/log/crDebug.h"
#include "vnx/device/crLog.h"

namespace VNX {

// FNV-1 over the bytes taken as signed characters.
struct ResCacheKeyHash {
  size_t operator()(const std::string& key) const {
    QTK::u32 h = 2166136261u;
    for (char c : key) {
      h *= 16777619u;
      h ^= static_cast<QTK::u32>(static_cast<QTK::i32>(static_cast<signed char>(c)));
    }
    return h;
  }
};

template <class Handle>
class ResCache {
 public:
  // The longest composed path.
  static constexpr size_t kMaxPath = 299;

  // `flushCategory`: where Flush warns about entries still held elsewhere
  // (none: no warning).
  explicit ResCache(QTK::DebugCategory* flushCategory = nullptr) : m_table(9), m_category(flushCategory) {}
  ResCache(const ResCache&) = delete;
  ResCache& operator=(const ResCache&) = delete;

  // Reads the resource at the composed path into `out` (a new reference).
  virtual bool Load(const char* path, Handle& out, int option) = 0;
  virtual void Release(Handle& handle) = 0;
  virtual bool LoadAndAdd(const char* name, const char* path, int option) {
    Handle local;
    if (!Load(path, local, option)) {
      Release(local);
      return false;
    }
    Add(name, local);
    Release(local);
    return true;
  }
  // The template knows no counts; caches that override it enable the flush warning.
  virtual int GetRefCount(const Handle&) { return 0; }

  // A new reference in `out`; on failure `out` stays as it was.
  bool Get(const char* name, Handle& out) {
    if (!Ensure(name)) return false;
    std::string path;
    if (!MakePath(path, name)) return false;
    auto it = m_table.find(path);
    if (it == m_table.end()) return false;
    out = it->second;
    return true;
  }

  // Whether the composed path is in the table afterwards (loading it when absent).
  bool Ensure(const char* name) {
    std::string path;
    if (!MakePath(path, name)) return false;
    if (m_table.find(path) != m_table.end()) return true;
    return LoadAndAdd(name, path.c_str(), 0);
  }

  // False when the composed path is already present.
  bool Add(const char* name, const Handle& handle) {
    std::string path;
    if (!MakePath(path, name)) return false;
    auto inserted = m_table.emplace(path, Handle());
    if (!inserted.second) return false;
    inserted.first->second = handle;
    ++m_added;
    return true;
  }

  void Flush() {
    for (auto& entry : m_table) {
      if (m_category && m_category->enabled && GetRefCount(entry.second) > 1) {
        QTK::Debug::SetLogSite("VNX/crResCache", __LINE__);
        QTK::Debug::Print(m_category, "ResCache: object with ref count > 1 - '%s'", entry.first.c_str());
      }
      Release(entry.second);
    }
    m_table.clear();
    m_table.rehash(9);
  }

  // Drops one user handle of a cached resource: releases `handle` and, when the
  // cache's entry then holds the only reference, releases and removes the entry
  // too. A handle whose resource is not cached is left as it is.
  void Unload(Handle& handle) {
    if (!handle) return;
    auto it = m_table.begin();
    while (it != m_table.end() && !(it->second == handle)) ++it;
    if (it == m_table.end()) return;
    Release(handle);
    if (GetRefCount(it->second) == 1) {
      Release(it->second);
      m_table.erase(it);
    }
  }

  void SetFolder(const char* prefix) { m_folder = prefix ? prefix : ""; }
  const std::string& GetFolder() const { return m_folder; }

  // The folder prefix, then the name; false (with a log line) when longer than
  // 299 characters.
  bool MakePath(std::string& path, const char* name) const {
    path = m_folder;
    path += name ? name : "";
    if (path.size() <= kMaxPath) return true;
    QTK::DebugCategory* category = m_category ? m_category : &g_dcVNX;
    QTK_LOG_ERROR(*category, "ResCache: path longer than %d characters refused - '%s'", int(kMaxPath), path.c_str());
    return false;
  }

  QTK::u32 GetAddedCount() const { return m_added; }
  size_t GetEntryCount() const { return m_table.size(); }

 protected:
  // Derived destructors flush first.
  ~ResCache() = default;

  // The path of the first entry whose handle the predicate accepts; null when none.
  template <class Pred>
  const std::string* FindEntry(Pred pred) {
    for (auto& entry : m_table)
      if (pred(entry.second)) return &entry.first;
    return nullptr;
  }
  // The stored handle of a composed path; null when absent.
  Handle* FindHandle(const std::string& path) {
    auto it = m_table.find(path);
    return it == m_table.end() ? nullptr : &it->second;
  }
  // Releases the cache's handle of the path and removes the entry.
  void RemoveEntry(const std::string& path) {
    auto it = m_table.find(path);
    if (it == m_table.end()) return;
    Release(it->second);
    m_table.erase(it);
  }

 private:
  std::unordered_map<std::string, Handle, ResCacheKeyHash> m_table;
  std::string m_folder;
  QTK::u32 m_added = 0;
  QTK::DebugCategory* m_category;
};

}  // namespace VNX
