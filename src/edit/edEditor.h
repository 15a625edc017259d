// The level editor's host, as far as play needs it: whether editor mode is on
// and the object-group links (every group a ring of objects, each pointing to
// the next member). The host is made once at start-up and made the process-wide
// editor with Enter; Leave clears that again.
#pragma once
#include <map>

#include "qtk/sys/crRefCounted.h"
#include "zmb/obj/obGroup.h"

namespace EDIT {

class IEditor : public virtual QTK::IRefCounted {
 public:
  // Makes this editor the process-wide one.
  virtual void Enter() = 0;
  // Clears the process-wide editor.
  virtual void Leave() = 0;
  // True while editor mode is on.
  virtual bool IsActive() = 0;
};

class Editor : public IEditor, public ZMB::IGroupLinks, public QTK::CRefCounted {
 public:
  ~Editor() override;
  void Enter() override;
  void Leave() override;
  // The settings' Active switch (off until the editor's settings are read).
  bool IsActive() override { return active; }

  // With a next object the object's link becomes it; a null next erases the link.
  void SetGroupLink(ZMB::GameObject* object, ZMB::GameObject* next) override;
  // The object's next member, or null.
  ZMB::GameObject* GetGroupLink(ZMB::GameObject* object) override;

  // Object to the next member of its group; plain pointers, no references.
  std::map<ZMB::GameObject*, ZMB::GameObject*> groupLinks;
  bool active = false;
};

// The process-wide editor: null until Enter, null again after Leave.
extern Editor* g_Editor;

// A new editor host with one reference held by the caller.
Editor* CreateEditor();

}  // namespace EDIT
