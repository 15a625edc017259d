// Text drawers: a block of lines that engine code puts on the screen without
// the scripts, drawn by the text-draw layer as white text with a one-pixel
// black shadow. A drawer is drawn in a rebuild only when Show enrolled it since
// the previous one; setting its text invalidates the interface.
#pragma once
#include <memory>
#include <set>
#include <string>

#include "qtk/sys/qtkTypes.h"
#include "vnx/ui/uiRenderer.h"

namespace VNX {

class TextDraw {
 public:
  virtual void SetText(const char* text) = 0;
  virtual void SetPosition(float x, float y) = 0;
  virtual float GetX() = 0;
  virtual float GetY() = 0;
  // Enrols the drawer for the next rebuild (once, however often it is called).
  virtual void Show() = 0;
  virtual QTK::i32 GetLineHeight() = 0;
  virtual const char* GetText() = 0;
  virtual QTK::i32 GetTextWidth() = 0;
  virtual ~TextDraw() = default;

  bool visible = true;
};

class CDrawText : public TextDraw {
 public:
  // A new drawer; the first one creates and registers the text-draw layer.
  static CDrawText* Create();
  CDrawText();
  ~CDrawText() override;
  void SetText(const char* text) override;
  void SetPosition(float x, float y) override;
  float GetX() override { return m_x; }
  float GetY() override { return m_y; }
  void Show() override;
  QTK::i32 GetLineHeight() override;
  const char* GetText() override { return m_text.get(); }
  QTK::i32 GetTextWidth() override;
  // Bytes of the text buffer.
  QTK::i32 GetCapacity() const { return m_capacity; }
  const std::string& GetFont() const { return m_font; }
  // Queues the drawer's lines (the layer calls it in a rebuild).
  void Draw();

 private:
  std::string m_font;
  std::unique_ptr<char[]> m_text;
  QTK::i32 m_capacity = 0;
  float m_x = 5.0f, m_y = 1.0f;
};

// The layer of the text drawers: draws the enrolled ones, in address order,
// then forgets them.
class TextDrawRenderer : public IUILRenderer {
 public:
  // The process-wide layer, created and registered at layer -1 on first use.
  static TextDrawRenderer* Create();
  static TextDrawRenderer* Get();
  ~TextDrawRenderer() override;
  void Render() override;
  void Enrol(CDrawText* drawer) { m_enrolled.insert(drawer); }
  void Forget(CDrawText* drawer) { m_enrolled.erase(drawer); }
  size_t GetEnrolledCount() const { return m_enrolled.size(); }

 private:
  std::set<CDrawText*> m_enrolled;
};

}  // namespace VNX
