// Drawing into bitmaps with a GDI+ drawing context. Shapes are aliased; text is
// anti-aliased without grid fitting.
#include <string>
#include <vector>

#include "platform/text_margins.h"
#include "platform/win32/canvas_internal.h"
#include "platform/win32/gdiplus_session.h"

namespace platform {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// The context and the tools reused by every call: one brush, one pen and one string
// format whose colour, width and settings are set before each use.
struct Graphics::Impl {
    GpGraphics* graphics = nullptr;
    GpSolidFill* brush = nullptr;
    GpPen* pen = nullptr;
    GpStringFormat* format = nullptr;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (format != nullptr) {
            GdipDeleteStringFormat(format);
        }
        if (pen != nullptr) {
            GdipDeletePen(pen);
        }
        if (brush != nullptr) {
            GdipDeleteBrush(brush);
        }
        if (graphics != nullptr) {
            GdipDeleteGraphics(graphics);
        }
    }

    GpBrush* brushOf(const SolidBrush& solid) {
        GdipSetSolidFillColor(brush, solid.colour);
        return brush;
    }
};

namespace {

// GDI+ puts pixel centres on whole coordinates by default, which suits lines between
// whole pixels and text. Fills are made with the centres halfway between whole
// coordinates, so that pixel (x, y) is filled when (x + 0.5, y + 0.5) lies inside.
class PixelCentresHalfway {
public:
    explicit PixelCentresHalfway(GpGraphics* graphics) : graphics_(graphics) {
        GdipSetPixelOffsetMode(graphics_, PixelOffsetModeHalf);
    }
    PixelCentresHalfway(const PixelCentresHalfway&) = delete;
    PixelCentresHalfway& operator=(const PixelCentresHalfway&) = delete;
    ~PixelCentresHalfway() { GdipSetPixelOffsetMode(graphics_, PixelOffsetModeDefault); }

private:
    GpGraphics* graphics_;
};

// Where along a side the alignment puts the text: 0 at the start, 1 at the end.
float alignFactor(TextAlign align) {
    switch (align) {
        case TextAlign::Near:
            return 0.0f;
        case TextAlign::Center:
            return 0.5f;
        case TextAlign::Far:
            return 1.0f;
    }
    return 0.0f;
}

// A string format without the margin of a sixth of the em that GDI+ keeps on both
// sides by default (the portable text margins keep it instead, alike on every system),
// and without trimming, so a text taller than its rectangle is drawn whole.
GpStringFormat* newStringFormat() {
    GpStringFormat* typographic = nullptr;  // shared by the process; never deleted
    GpStringFormat* format = nullptr;
    if (GdipStringFormatGetGenericTypographic(&typographic) != Ok ||
        GdipCloneStringFormat(typographic, &format) != Ok) {
        return nullptr;
    }
    return format;
}

// The text with every line feed that does not end a carriage return-line feed pair
// made into one: some GDI+ versions drop the empty lines between bare line feeds.
std::wstring withLineBreaksAsPairs(std::wstring_view text) {
    std::wstring paired;
    paired.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) {
            paired.push_back(L'\r');
        }
        paired.push_back(text[i]);
    }
    return paired;
}

StringAlignment alignmentOf(TextAlign align) {
    switch (align) {
        case TextAlign::Near:
            return StringAlignmentNear;
        case TextAlign::Center:
            return StringAlignmentCenter;
        case TextAlign::Far:
            return StringAlignmentFar;
    }
    return StringAlignmentNear;
}

}  // namespace

Graphics::Graphics() = default;

Graphics::Graphics(Bitmap& target) {
    if (target.empty()) {
        return;
    }
    win32::startGdiplus();
    auto impl = std::make_unique<Impl>();
    impl->format = newStringFormat();
    if (impl->format == nullptr ||
        GdipGetImageGraphicsContext(target.impl()->bitmap, &impl->graphics) != Ok ||
        GdipCreateSolidFill(0, &impl->brush) != Ok ||
        GdipCreatePen1(0, 1.0f, UnitPixel, &impl->pen) != Ok) {
        return;
    }
    GdipSetTextRenderingHint(impl->graphics, TextRenderingHintAntiAlias);
    impl_ = std::move(impl);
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
    GdipDrawCachedBitmap(impl_->graphics, picture.impl()->cached, x, y);
}

void Graphics::fillRect(const RectI& rect, const SolidBrush& brush) {
    if (!impl_ || rect.width <= 0 || rect.height <= 0) {
        return;
    }
    PixelCentresHalfway centres(impl_->graphics);
    GdipFillRectangleI(impl_->graphics, impl_->brushOf(brush), rect.x, rect.y, rect.width,
                       rect.height);
}

void Graphics::fillRectF(const RectF& rect, const SolidBrush& brush) {
    if (!impl_ || !(rect.width > 0) || !(rect.height > 0)) {
        return;
    }
    PixelCentresHalfway centres(impl_->graphics);
    GdipFillRectangle(impl_->graphics, impl_->brushOf(brush), rect.x, rect.y, rect.width,
                      rect.height);
}

void Graphics::fillPolygon(std::span<const PointF> points, const SolidBrush& brush) {
    if (!impl_ || points.size() < 3) {
        return;
    }
    std::vector<GpPointF> corners;
    corners.reserve(points.size());
    for (const PointF& point : points) {
        corners.emplace_back(point.x, point.y);
    }
    PixelCentresHalfway centres(impl_->graphics);
    GdipFillPolygon(impl_->graphics, impl_->brushOf(brush), corners.data(),
                    static_cast<INT>(corners.size()), FillModeAlternate);
}

void Graphics::drawLine(const Pen& pen, int x1, int y1, int x2, int y2) {
    if (!impl_ || !(pen.width > 0)) {
        return;
    }
    GdipSetPenColor(impl_->pen, pen.colour);
    GdipSetPenWidth(impl_->pen, pen.width);
    GdipDrawLineI(impl_->graphics, impl_->pen, x1, y1, x2, y2);
}

void Graphics::drawText(std::wstring_view text, const Font& font, const RectF& area,
                        const TextFormat& format, const SolidBrush& brush) {
    // Text ends at its first NUL character, as for a C string.
    text = text.substr(0, text.find(L'\0'));
    if (!impl_ || font.empty() || text.empty()) {
        return;
    }
    const RectF layout = insideTextMargins(area, font, format.align);
    GpStringFormat* stringFormat = impl_->format;
    INT flags = StringFormatFlagsNoClip;
    if (format.wrap == TextWrap::NoWrap) {
        flags |= StringFormatFlagsNoWrap;
    }
    GdipSetStringFormatFlags(stringFormat, flags);
    GdipSetStringFormatAlign(stringFormat, alignmentOf(format.align));
    GdipSetStringFormatLineAlign(stringFormat, alignmentOf(format.lineAlign));
    GpRectF rect(layout.x, layout.y, layout.width, layout.height);
    if (format.wrap == TextWrap::NoWrap) {
        // An unwrapped line is laid out against a rectangle of no width at the point its
        // alignment refers to: some systems cut such a line at the rectangle's width.
        rect.X += rect.Width * alignFactor(format.align);
        rect.Width = 0;
    }
    const std::wstring lines = withLineBreaksAsPairs(text);
    GdipDrawString(impl_->graphics, lines.c_str(), static_cast<INT>(lines.size()),
                   font.impl()->fontFor(text), &rect, stringFormat, impl_->brushOf(brush));
}

void Graphics::drawText(std::wstring_view text, const Font& font, PointF origin,
                        const SolidBrush& brush) {
    drawText(text, font, RectF{origin.x, origin.y, 0, 0},
             TextFormat{TextAlign::Near, TextAlign::Near, TextWrap::NoWrap}, brush);
}

}  // namespace platform
