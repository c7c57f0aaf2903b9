// The margins every system keeps around text in its layout rectangle, so text lays out
// alike everywhere: a sixth of the font size on the left and on the right, as the
// default string format of the Windows drawing library keeps them. Used by the
// systems' own text drawing; not part of the platform's API.
#pragma once

#include "platform/canvas.h"

namespace platform {

// The rectangle text is actually laid out in. A rectangle without width stands for its
// left edge as a point: near text starts a margin right of it, far text ends a margin
// left of it, centred text stays centred on it; such a rectangle keeps no width.
RectF insideTextMargins(const RectF& layout, const Font& font, TextAlign align);

}  // namespace platform
