/*
 * Entering publishes one editor through the global pointer, the group links and the object hook
 * together; leaving withdraws all three.
 */
#include "edit/edEditor.h"

namespace EDIT {

Editor* g_Editor = nullptr;

namespace {
// The objects ask which of a realm's maps holds small objects.
bool IsEditorActive() { return g_Editor && g_Editor->IsActive(); }
}  // namespace

Editor::~Editor() {
  if (g_Editor == this) Leave();
}

void Editor::Enter() {
  g_Editor = this;
  ZMB::SetGroupLinks(this);
  ZMB::GetObjectHooks().editorActive = IsEditorActive;
}

void Editor::Leave() {
  // An editor that is not the current one must leave the hooks alone, since they belong to the
  // editor that entered after it.
  if (g_Editor != this) return;
  g_Editor = nullptr;
  ZMB::SetGroupLinks(nullptr);
  ZMB::GetObjectHooks().editorActive = nullptr;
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
