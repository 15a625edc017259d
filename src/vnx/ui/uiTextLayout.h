// Lines of text laid out word by word: every word and every blank is its own
// text-cache entry, so that a recurring word is rendered once; a target box
// with a width squeezes or stretches the whole line to fill it. The effect
// variant queues under each word a second entry holding only its outline or
// shadow, in a second colour.
#pragma once
#include <string>

#include "qtk/sys/math/crPoint.h"
#include "qtk/sys/qtkTypes.h"

namespace VNX::UIL {

// The font is a description, or null or empty for the current font.
void StretchText(const std::string& text, const QTK::Box& box, const char* font, QTK::u32 colour);
// Mode 1 outline or 2 shadow (others queue nothing); the direction's signs say
// where a shadow falls.
void StretchTextEffect(const QTK::Box& box, const std::string& text, const char* font, QTK::u32 colour,
                       QTK::i32 mode, QTK::u32 effectColour, QTK::i32 size, const QTK::Point& direction);
// The text at its natural size from the point.
void DrawText(const QTK::Point& point, const std::string& text, const char* font, QTK::u32 colour);

}  // namespace VNX::UIL
