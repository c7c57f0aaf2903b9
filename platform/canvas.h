// Off-screen drawing: 32-bit ARGB bitmaps, pictures decoded from PNG bytes and scaled
// once, cached pictures drawn unscaled, solid fills, an even-odd polygon, a one-pixel
// line, and text in private fonts loaded from memory. The window copies a finished
// bitmap to the screen; nothing here needs a display.
//
// All drawing happens on one thread (the user-interface thread). Objects are plain
// handles: a default-constructed one is empty and draws nothing, which is also what a
// tool that failed to build does, so a failed tool never stops the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// A colour as 0xAARRGGBB, alpha in the top byte, not premultiplied.
using Argb = std::uint32_t;

struct RectI {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct RectF {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

struct PointF {
    float x = 0;
    float y = 0;
};

// A solid brush: fills with one colour.
struct SolidBrush {
    Argb colour = 0;
};

// A pen for lines: colour and width in pixels.
struct Pen {
    Argb colour = 0;
    float width = 1.0f;
};

// Placement of text inside its layout rectangle, along one axis: near is left (or
// top), far is right (or bottom).
enum class TextAlign { Near, Center, Far };
enum class TextWrap { Wrap, NoWrap };

// How text sits in its layout rectangle. Text wraps at the rectangle's width unless
// `wrap` is NoWrap; it is never clipped to the rectangle.
struct TextFormat {
    TextAlign align = TextAlign::Near;      // horizontal alignment of each line
    TextAlign lineAlign = TextAlign::Near;  // vertical alignment of the whole block
    TextWrap wrap = TextWrap::Wrap;
};

// A W x H bitmap of 32-bit ARGB pixels. Owns its pixels; move only.
class Bitmap {
public:
    Bitmap();
    // A transparent black bitmap; empty when a side is not positive.
    Bitmap(int width, int height);
    Bitmap(Bitmap&&) noexcept;
    Bitmap& operator=(Bitmap&&) noexcept;
    ~Bitmap();

    bool empty() const;
    int width() const;
    int height() const;

    // The pixel at (x, y) as straight (not premultiplied) ARGB; 0 outside the bitmap.
    Argb pixel(int x, int y) const;

    // Rows of ARGB as native-endian 32-bit words, `stride` bytes apart, for copying the
    // finished image to a window. Pixels that are not opaque are premultiplied on some
    // systems and straight on others. Null for an empty bitmap.
    const unsigned char* pixelData() const;
    int stride() const;

    // Writes the bitmap as a PNG file; false when the file cannot be written.
    bool savePng(const std::wstring& path) const;

    // The system objects behind the handle, for the platform's own files.
    struct Impl;
    explicit Bitmap(std::unique_ptr<Impl> impl);
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

// Decodes PNG bytes into a bitmap; an empty bitmap when the bytes are not a PNG.
Bitmap decodePng(std::span<const unsigned char> bytes);

// A new bitmap of width x height holding the source stretched over it with a
// high-quality filter; edges keep their colour. Empty when a side is not positive.
Bitmap scaleBitmap(const Bitmap& source, int width, int height);

// A picture prepared for fast unscaled drawing into bitmaps. A cheap shared handle:
// copies refer to the same pixels, which never change.
class CachedBitmap {
public:
    CachedBitmap();
    bool empty() const;
    int width() const;
    int height() const;

    // The system objects behind the handle, for the platform's own files.
    struct Impl;
    const Impl* impl() const { return impl_.get(); }

private:
    friend CachedBitmap cacheBitmap(const Bitmap& source);
    CachedBitmap(std::shared_ptr<const Impl> impl, int width, int height);

    std::shared_ptr<const Impl> impl_;
    int width_ = 0;
    int height_ = 0;
};

// Makes a cached picture from a bitmap; the bitmap stays with the caller.
CachedBitmap cacheBitmap(const Bitmap& source);

// A font family found in a private font collection.
class FontFamily {
public:
    FontFamily();
    explicit FontFamily(std::wstring name);
    const std::wstring& name() const { return name_; }

private:
    std::wstring name_;
};

// Fonts private to the process, added from bytes in memory (TrueType or OpenType).
// Text with glyphs the faces lack (Cyrillic in a Latin face) is still drawn: those
// glyphs, or on some systems the whole text, come from a system font.
class FontCollection {
public:
    // Adds the font in `bytes`; false when the bytes are not a font or cannot be added.
    bool addFont(std::span<const unsigned char> bytes);
    // The first family of the fonts added so far; none while no font was added.
    std::optional<FontFamily> firstFamily() const;

private:
    std::optional<FontFamily> first_;
};

enum class FontStyle { Regular, Bold };

// A font of a family at a size in pixels (the em height) and a style. Copies share
// the same description.
class Font {
public:
    Font();
    Font(const FontFamily& family, float sizePixels, FontStyle style);
    bool empty() const;
    float size() const;

    struct Impl;
    const Impl* impl() const { return impl_.get(); }

private:
    std::shared_ptr<const Impl> impl_;
};

// A drawing context on a bitmap. Shapes are not anti-aliased: a pixel is filled when
// its centre lies inside the shape. Text is anti-aliased without grid fitting. The
// bitmap must outlive the context. Move only.
class Graphics {
public:
    Graphics();
    explicit Graphics(Bitmap& target);
    Graphics(Graphics&&) noexcept;
    Graphics& operator=(Graphics&&) noexcept;
    ~Graphics();

    bool empty() const;

    // Draws a cached picture unscaled with its top-left corner at (x, y), blended
    // over what is there.
    void drawCached(const CachedBitmap& picture, int x, int y);

    // Blends the brush's colour over a rectangle of whole pixels.
    void fillRect(const RectI& rect, const SolidBrush& brush);
    // The same for a rectangle with fractional edges.
    void fillRectF(const RectF& rect, const SolidBrush& brush);
    // Fills a closed polygon with the even-odd (alternate) rule.
    void fillPolygon(std::span<const PointF> points, const SolidBrush& brush);
    // A straight line through the pixels from (x1, y1) to (x2, y2), both ends included.
    void drawLine(const Pen& pen, int x1, int y1, int x2, int y2);

    // Text in a layout rectangle, placed by the format. A rectangle of zero width never
    // wraps; the alignments then place the text against that zero-size edge (centred
    // text is centred on x).
    void drawText(std::wstring_view text, const Font& font, const RectF& layout,
                  const TextFormat& format, const SolidBrush& brush);
    // Text from a point: lines start at (x, y), top-left aligned, never wrapped.
    void drawText(std::wstring_view text, const Font& font, PointF origin, const SolidBrush& brush);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
