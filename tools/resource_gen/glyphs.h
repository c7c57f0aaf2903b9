// The white icon glyphs of the 60 x 60 buttons and the three region flags. Each
// glyph function builds its shape and fills or strokes it with the current source.
#pragma once

#include <cairo.h>

namespace resource_gen {

constexpr int ICON_SIZE = 60;

void drawCross(cairo_t* cr);
void drawBar(cairo_t* cr);
void drawGear(cairo_t* cr);
void drawWrench(cairo_t* cr);
void drawDocument(cairo_t* cr);
void drawArrow(cairo_t* cr);
void drawCircularArrow(cairo_t* cr);

// Full-colour flags on a transparent 60 x 60 ground.
void drawRussianFlag(cairo_t* cr);
void drawChineseFlag(cairo_t* cr);
void drawKoreanFlag(cairo_t* cr);

}  // namespace resource_gen
