// Drawing into bitmaps with cairo; text laid out by pango. Shapes are aliased (a
// pixel is filled when its centre is inside), text is anti-aliased without hinting.
#include <pango/pangocairo.h>

#include "platform/linux/canvas_internal.h"
#include "platform/text_margins.h"

namespace platform {

// The cairo context draws into one bitmap's surface; the pango context and layout measure and
// shape text for it. The drawing methods share this state, so each sets the colour or source it
// needs before painting.
struct Graphics::Impl {
    cairo_t* cr = nullptr;
    PangoContext* context = nullptr;
    // One layout reused for every text, so its caches survive between calls.
    PangoLayout* layout = nullptr;

    explicit Impl(cairo_surface_t* target) {
        // The context takes a reference to the surface, which therefore stays alive as long as
        // this object.
        cr = cairo_create(target);
        // Applies to shapes; text takes its smoothing from the font options below.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        context = pango_font_map_create_context(sharedFontMap());
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        // Unhinted metrics leave glyph advances unrounded, so text widths may be fractions of a
        // pixel.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        // Passes the target's settings to pango before the layout is built. The drawing methods
        // leave the transformation alone, so once is enough.
        pango_cairo_update_context(cr, context);
        layout = pango_layout_new(context);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        g_object_unref(layout);
        g_object_unref(context);
        cairo_destroy(cr);
    }

    // Cairo expects straight colour here and premultiplies it itself. For example, 0x80FF0000
    // becomes red 1.0 with alpha 128 / 255, about 0.5.
    void setColour(Argb colour) {
        cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                              (colour & 0xFF) / 255.0, (colour >> 24) / 255.0);
    }
};

namespace {

// The share of the free room that goes before the text: none, half or all of it.
double alignFactor(TextAlign align) {
    switch (align) {
        case TextAlign::Near:
            return 0.0;
        case TextAlign::Center:
            return 0.5;
        case TextAlign::Far:
            return 1.0;
    }
    return 0.0;
}

// Sets how the lines of one layout stand relative to each other; drawText places an unwrapped
// block itself.
PangoAlignment pangoAlignment(TextAlign align) {
    switch (align) {
        case TextAlign::Near:
            return PANGO_ALIGN_LEFT;
        case TextAlign::Center:
            return PANGO_ALIGN_CENTER;
        case TextAlign::Far:
            return PANGO_ALIGN_RIGHT;
    }
    return PANGO_ALIGN_LEFT;
}

}  // namespace

Graphics::Graphics() = default;

// An empty target leaves this object empty too, and the drawing methods then do nothing.
Graphics::Graphics(Bitmap& target) {
    if (!target.empty()) {
        impl_ = std::make_unique<Impl>(target.impl()->surface);
    }
}

Graphics::Graphics(Graphics&&) noexcept = default;
Graphics& Graphics::operator=(Graphics&&) noexcept = default;
Graphics::~Graphics() = default;

bool Graphics::empty() const {
    return !impl_;
}

void Graphics::drawCached(const CachedBitmap& picture, int x, int y) {
    if (!impl_ || picture.empty()) {
        return;
    }
    cairo_t* cr = impl_->cr;
    // The offset puts the picture's top left pixel at (x, y); without it the rectangle would show
    // another part of the picture.
    cairo_set_source_surface(cr, picture.impl()->surface, x, y);
    cairo_rectangle(cr, x, y, picture.width(), picture.height());
    cairo_fill(cr);
}

void Graphics::fillRect(const RectI& rect, const SolidBrush& brush) {
    fillRectF(RectF{static_cast<float>(rect.x), static_cast<float>(rect.y),
                    static_cast<float>(rect.width), static_cast<float>(rect.height)},
              brush);
}

void Graphics::fillRectF(const RectF& rect, const SolidBrush& brush) {
    // Written as a negated comparison so that a NaN size is rejected along with zero and negative
    // ones.
    if (!impl_ || !(rect.width > 0) || !(rect.height > 0)) {
        return;
    }
    impl_->setColour(brush.colour);
    // Edges may be fractional: from x = 0.6 with width 2 the span ends at 2.6 and holds the
    // centres 1.5 and 2.5, so columns 1 and 2 are filled.
    cairo_rectangle(impl_->cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(impl_->cr);
}

void Graphics::fillPolygon(std::span<const PointF> points, const SolidBrush& brush) {
    if (!impl_ || points.size() < 3) {
        return;
    }
    cairo_t* cr = impl_->cr;
    cairo_move_to(cr, points[0].x, points[0].y);
    for (const PointF& point : points.subspan(1)) {
        cairo_line_to(cr, point.x, point.y);
    }
    cairo_close_path(cr);
    impl_->setColour(brush.colour);
    // Where the outline crosses itself, areas enclosed twice stay unfilled. The winding rule is
    // put back afterwards because the other fills share this context.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void Graphics::drawLine(const Pen& pen, int x1, int y1, int x2, int y2) {
    if (!impl_ || !(pen.width > 0)) {
        return;
    }
    cairo_t* cr = impl_->cr;
    // Through the pixel centres, with square caps so both end pixels are covered.
    cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
    // With width 1, a line from x = 2 to x = 4 runs from 2.5 to 4.5, and the caps stretch it to
    // 2.0 and 5.0, covering pixels 2, 3 and 4.
    cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
    cairo_set_line_width(cr, pen.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    impl_->setColour(pen.colour);
    cairo_stroke(cr);
}

void Graphics::drawText(std::wstring_view text, const Font& font, const RectF& area,
                        const TextFormat& format, const SolidBrush& brush) {
    // Text ends at its first NUL character, as for a C string.
    text = text.substr(0, text.find(L'\0'));
    if (!impl_ || font.empty() || text.empty()) {
        return;
    }
    // Placement and wrapping below use this adjusted rectangle, not the area passed in.
    const RectF layout = insideTextMargins(area, font, format.align);
    PangoLayout* pango = impl_->layout;
    std::string utf8 = utf8Of(text);
    // The length is in UTF-8 bytes, not characters. The layout still holds the previous call's
    // settings, so text, font, alignment and width are all set anew.
    pango_layout_set_text(pango, utf8.data(), static_cast<int>(utf8.size()));
    pango_layout_set_font_description(pango, font.impl()->description);
    pango_layout_set_alignment(pango, pangoAlignment(format.align));
    // Without a positive width there is nothing to wrap into, so the text is laid out as
    // unwrapped.
    bool wraps = format.wrap == TextWrap::Wrap && layout.width > 0;
    if (wraps) {
        // Lines break at words, and inside a word longer than the width.
        pango_layout_set_width(pango, static_cast<int>(layout.width * PANGO_SCALE));
        pango_layout_set_wrap(pango, PANGO_WRAP_WORD_CHAR);
    } else {
        // Removes the width that an earlier wrapped text may have left in the shared layout.
        pango_layout_set_width(pango, -1);
    }
    PangoRectangle extent;
    // Takes the logical extents, not the ink, so vertical placement follows the font's line height
    // and not the shapes of the letters.
    pango_layout_get_extents(pango, nullptr, &extent);
    double blockWidth = static_cast<double>(extent.width) / PANGO_SCALE;
    double blockHeight = static_cast<double>(extent.height) / PANGO_SCALE;
    // A wrapping layout aligns its lines inside the width itself; an unwrapped block
    // is as wide as its longest line and is placed in the rectangle here.
    double x =
        wraps ? layout.x : layout.x + (layout.width - blockWidth) * alignFactor(format.align);
    double y = layout.y + (layout.height - blockHeight) * alignFactor(format.lineAlign);
    cairo_t* cr = impl_->cr;
    impl_->setColour(brush.colour);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, pango);
}

void Graphics::drawText(std::wstring_view text, const Font& font, PointF origin,
                        const SolidBrush& brush) {
    // Near alignment multiplies the free room by 0, so the zero size of the rectangle has no
    // effect on the placement.
    drawText(text, font, RectF{origin.x, origin.y, 0, 0},
             TextFormat{TextAlign::Near, TextAlign::Near, TextWrap::NoWrap}, brush);
}

}  // namespace platform
