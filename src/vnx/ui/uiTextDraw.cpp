/*
 * Draws multi-line strings as shadowed text through one shared interface layer, which the first
 * drawer creates. Show enrols a drawer, and the layer's Render draws the enrolled ones and empties
 * the list, so a drawer appears in a later rebuild only if it is enrolled again. The list holds
 * plain pointers, which is why a dying drawer has itself forgotten.
 */
#include "vnx/ui/uiTextDraw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qtk/sys/terminal/crTerminal.h"
#include "vnx/ui/uiTextLayout.h"

namespace VNX {

using QTK::i32;

namespace {
TextDrawRenderer* g_textDrawRenderer = nullptr;
}

TextDrawRenderer* TextDrawRenderer::Create() {
  if (!g_textDrawRenderer) {
    g_textDrawRenderer = new TextDrawRenderer();
    // Register takes ownership, so the layer is deleted by UIL::Done and not here.
    UIL::Register(-1, g_textDrawRenderer);
  }
  return g_textDrawRenderer;
}

TextDrawRenderer* TextDrawRenderer::Get() { return g_textDrawRenderer; }

TextDrawRenderer::~TextDrawRenderer() {
  m_enrolled.clear();
  // Drawers that outlive the layer then find null and skip Forget, and Create can make a new
  // layer.
  if (g_textDrawRenderer == this) g_textDrawRenderer = nullptr;
}

void TextDrawRenderer::Render() {
  for (CDrawText* drawer : m_enrolled) drawer->Draw();
  m_enrolled.clear();
}

CDrawText* CDrawText::Create() { return new CDrawText(); }

CDrawText::CDrawText() {
  char font[64];
  std::snprintf(font, sizeof font, "%s,%d", "Lucida Console", 12);
  m_font = std::string(font) + ",bold";
  TextDrawRenderer::Create();
}

CDrawText::~CDrawText() {
  // A drawer that goes while enrolled is not drawn.
  if (TextDrawRenderer* layer = TextDrawRenderer::Get()) layer->Forget(this);
}

void CDrawText::SetText(const char* text) {
  const char* t = text ? text : "";
  const i32 length = i32(std::strlen(t));
  // The capacity counts the terminator: a first text of 10 characters allocates 110 bytes, and
  // later ones up to 109 characters reuse them. Null is stored as an empty string.
  if (length + 1 > m_capacity) {
    m_text.reset(new char[size_t(length) + 100]);
    m_capacity = length + 100;
  }
  std::memcpy(m_text.get(), t, size_t(length) + 1);
  UIL::Invalidate();
}

void CDrawText::SetPosition(float x, float y) {
  m_x = x;
  m_y = y;
}

void CDrawText::Show() {
  if (TextDrawRenderer* layer = TextDrawRenderer::Get()) layer->Enrol(this);
}

i32 CDrawText::GetLineHeight() {
  // An empty string still measures to the font's line height; a font without a face gives 0.
  const QTK::Box box = UIL::MeasureText(m_font.c_str(), "");
  return std::max(box.max.y - box.min.y, 0);
}

i32 CDrawText::GetTextWidth() {
  if (!m_text) return 0;
  const QTK::Box box = UIL::MeasureText(m_font.c_str(), m_text.get());
  return std::max(box.max.x - box.min.x, 0);
}

void CDrawText::Draw() {
  if (!visible || !m_text) return;
  const i32 h = GetLineHeight();
  const i32 px = i32(m_x);
  i32 py = i32(m_y);
  // Queued commands take the current clip rect, so one left by another layer would cut this text.
  UIL::SetClipRect(QTK::Box(QTK::Point(0, 0), QTK::Point(QTK::Terminal::GetWidth(), QTK::Terminal::GetHeight())));
  const std::string text = m_text.get();
  size_t start = 0;
  // A text ending in a line feed has no empty last line.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    QTK::Box box = UIL::MeasureText(m_font.c_str(), line.c_str());
    box.min.x += px, box.max.x += px, box.min.y += py, box.max.y += py;
    UIL::StretchTextEffect(box, line, m_font.c_str(), 0xFFFFFFFF, UIL::kShadowText, 0xFF000000, 1, QTK::Point(1, 1));
    // The step is the font's line height, so blank lines keep their row: "a\n\nb" at y 100 with
    // height 14 puts b at 128.
    py += h;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace VNX
