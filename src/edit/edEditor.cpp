#include "edit/edEditor.h"

namespace EDIT {

Editor* g_Editor = nullptr;

Editor::~Editor() {
  if (g_Editor == this) Leave();
}

void Editor::Enter() {
  g_Editor = this;
  ZMB::SetGroupLinks(this);
}

void Editor::Leave() {
  if (g_Editor != this) return;
  g_Editor = nullptr;
  ZMB::SetGroupLinks(nullptr);
}

void Editor::SetGroupLink(ZMB::GameObject* object, ZMB::GameObject* next) {
  if (next)
    groupLinks[object] = next;
  else
    groupLinks.erase(object);
}

ZMB::GameObject* Editor::GetGroupLink(ZMB::GameObject* object) {
  auto it = groupLinks.find(object);
  return it == groupLinks.end() ? nullptr : it->second;
}

Editor* CreateEditor() {
  Editor* editor = new Editor();
  editor->AddRef();
  return editor;
}

}  // namespace EDIT
