// Reference counting: every shared interface inherits IRefCounted virtually, so an
// object implementing several interfaces has one count. Owners hold objects
// through RCPtr; factories named Create... and Open... return a new reference.
#pragma once
#include <utility>

#include "qtk/sys/qtkTypes.h"

namespace QTK {

class IRefCounted {
 public:
  // Adds one reference; returns the new count.
  virtual u32 AddRef() = 0;
  // Drops one reference; destroys the object at zero and returns 0, else the count left.
  virtual u32 Release() = 0;
  virtual u32 GetRefCount() const = 0;
  virtual ~IRefCounted() = default;
};

// The standard count: a plain integer, not thread safe. Objects counted this way
// are shared between threads only under the lock of their subsystem.
class CRefCounted : public virtual IRefCounted {
 public:
  u32 AddRef() override { return ++m_count; }
  u32 Release() override {
    if (--m_count == 0) {
      delete this;
      return 0;
    }
    return m_count;
  }
  u32 GetRefCount() const override { return m_count; }

 protected:
  CRefCounted() = default;
  CRefCounted(const CRefCounted&) : IRefCounted() {}
  CRefCounted& operator=(const CRefCounted&) { return *this; }

 private:
  u32 m_count = 0;
};

// Intrusive smart pointer holding one reference to a T (or null).
template <class T>
class RCPtr {
 public:
  RCPtr() = default;
  RCPtr(std::nullptr_t) {}
  // Stores the pointer and adds a reference when not null.
  RCPtr(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  RCPtr(const RCPtr& other) : m_p(other.m_p) {
    if (m_p) m_p->AddRef();
  }
  template <class U>
  RCPtr(const RCPtr<U>& other) : m_p(other.Get()) {
    if (m_p) m_p->AddRef();
  }
  RCPtr(RCPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
  ~RCPtr() { Release(); }

  // Adds a reference to the new object first, then releases the old one, so that
  // self-assignment is safe.
  RCPtr& operator=(T* p) {
    Set(p);
    return *this;
  }
  RCPtr& operator=(const RCPtr& other) {
    Set(other.m_p);
    return *this;
  }
  template <class U>
  RCPtr& operator=(const RCPtr<U>& other) {
    Set(other.Get());
    return *this;
  }
  RCPtr& operator=(RCPtr&& other) noexcept {
    if (this != &other) {
      T* old = m_p;
      m_p = other.m_p;
      other.m_p = nullptr;
      if (old) old->Release();
    }
    return *this;
  }

  void Set(T* p) {
    if (p) p->AddRef();
    T* old = m_p;
    m_p = p;
    if (old) old->Release();
  }
  // Releases the held object (when any) and becomes null.
  void Release() {
    T* old = m_p;
    m_p = nullptr;
    if (old) old->Release();
  }
  // Takes over a reference the caller already owns, without adding one.
  void Attach(T* p) {
    Release();
    m_p = p;
  }
  // Gives up the held reference to the caller without releasing it.
  T* Detach() { return std::exchange(m_p, nullptr); }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  bool operator==(const RCPtr& o) const { return m_p == o.m_p; }
  bool operator==(const T* p) const { return m_p == p; }

 private:
  T* m_p = nullptr;
};

}  // namespace QTK
