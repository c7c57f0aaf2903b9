#include "platform/text_margins.h"

#include <algorithm>

namespace platform {

namespace {

constexpr float MARGIN_OF_SIZE = 1.0f / 6.0f;

}  // namespace

RectF insideTextMargins(const RectF& layout, const Font& font, TextAlign align) {
    const float margin = font.size() * MARGIN_OF_SIZE;
    RectF inside = layout;
    if (layout.width <= 0) {
        inside.x += align == TextAlign::Near ? margin : align == TextAlign::Far ? -margin : 0;
        return inside;
    }
    inside.x += margin;
    // A rectangle narrower than both margins keeps a sliver, so it still wraps.
    inside.width = std::max(layout.width - 2 * margin, 1.0f);
    return inside;
}

}  // namespace platform
