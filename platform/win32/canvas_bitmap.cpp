// Bitmaps over pixel memory of our own, PNG decoding from memory streams, scaling, PNG
// files, and cached pictures, on the GDI+ flat API.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>
#include <vector>

#include "platform/win32/canvas_internal.h"
#include "platform/win32/gdiplus_session.h"

namespace platform {
namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

constexpr unsigned char PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The encoder's class id for PNG files, looked up once.
std::optional<CLSID> pngEncoder() {
    static const std::optional<CLSID> found = []() -> std::optional<CLSID> {
        UINT count = 0;
        UINT size = 0;
        if (GdipGetImageEncodersSize(&count, &size) != Ok || size == 0) {
            return std::nullopt;
        }
        std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) /
                                          sizeof(std::uint64_t));
        auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
        if (GdipGetImageEncoders(count, size, codecs) != Ok) {
            return std::nullopt;
        }
        for (UINT i = 0; i < count; ++i) {
            if (codecs[i].MimeType != nullptr &&
                std::wcscmp(codecs[i].MimeType, L"image/png") == 0) {
                return codecs[i].Clsid;
            }
        }
        return std::nullopt;
    }();
    return found;
}

// A memory stream holding a copy of the bytes; the stream frees its memory block when
// it is released. Null when the block or the stream cannot be made.
IStream* streamOf(std::span<const unsigned char> bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block == nullptr) {
        return nullptr;
    }
    void* memory = GlobalLock(block);
    if (memory == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(memory, bytes.data(), bytes.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK) {
        GlobalFree(block);
        return nullptr;
    }
    return stream;
}

// Copies the pixels of any GDI+ bitmap into a new bitmap of ours, converted to ARGB.
Bitmap copyOf(GpBitmap* source) {
    UINT width = 0;
    UINT height = 0;
    if (GdipGetImageWidth(source, &width) != Ok || GdipGetImageHeight(source, &height) != Ok) {
        return Bitmap();
    }
    Bitmap copy(static_cast<int>(width), static_cast<int>(height));
    if (copy.empty()) {
        return copy;
    }
    GpRect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    BitmapData data = {};
    if (GdipBitmapLockBits(source, &all, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok) {
        return Bitmap();
    }
    const auto* from = static_cast<const unsigned char*>(data.Scan0);
    auto* to = reinterpret_cast<unsigned char*>(copy.impl()->pixels.get());
    for (UINT y = 0; y < height; ++y) {
        std::memcpy(to + y * width * 4, from + static_cast<std::ptrdiff_t>(y) * data.Stride,
                    width * 4);
    }
    GdipBitmapUnlockBits(source, &data);
    return copy;
}

}  // namespace

Bitmap::Bitmap() = default;

Bitmap::Bitmap(int width, int height) {
    // The system addresses rows with a stride in bytes held in an int.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4) {
        return;
    }
    win32::startGdiplus();
    auto impl = std::make_unique<Impl>();
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Zeroed memory: transparent black.
    impl->pixels.reset(new (std::nothrow) std::uint32_t[count]());
    if (!impl->pixels) {
        return;
    }
    impl->width = width;
    impl->height = height;
    if (GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB,
                                  reinterpret_cast<BYTE*>(impl->pixels.get()),
                                  &impl->bitmap) != Ok) {
        return;
    }
    impl_ = std::move(impl);
}

Bitmap::Bitmap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&&) noexcept = default;
Bitmap::~Bitmap() = default;

bool Bitmap::empty() const {
    return !impl_;
}

int Bitmap::width() const {
    return impl_ ? impl_->width : 0;
}

int Bitmap::height() const {
    return impl_ ? impl_->height : 0;
}

Argb Bitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        return 0;
    }
    // Fully transparent pixels carry no colour.
    Argb value = impl_->pixels[static_cast<std::size_t>(y) * impl_->width + x];
    return (value >> 24) == 0 ? 0 : value;
}

const unsigned char* Bitmap::pixelData() const {
    return impl_ ? reinterpret_cast<const unsigned char*>(impl_->pixels.get()) : nullptr;
}

int Bitmap::stride() const {
    return impl_ ? impl_->width * 4 : 0;
}

bool Bitmap::savePng(const std::wstring& path) const {
    std::optional<CLSID> encoder = pngEncoder();
    if (!impl_ || !encoder) {
        return false;
    }
    return GdipSaveImageToFile(impl_->bitmap, path.c_str(), &*encoder, nullptr) == Ok;
}

Bitmap decodePng(std::span<const unsigned char> bytes) {
    // The system decodes other formats too; only PNG is asked for.
    if (bytes.size() < sizeof(PNG_SIGNATURE) ||
        !std::equal(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE), bytes.begin())) {
        return Bitmap();
    }
    win32::startGdiplus();
    IStream* stream = streamOf(bytes);
    if (stream == nullptr) {
        return Bitmap();
    }
    GpBitmap* decoded = nullptr;
    Bitmap result;
    if (GdipCreateBitmapFromStream(stream, &decoded) == Ok) {
        result = copyOf(decoded);
        GdipDisposeImage(decoded);
    }
    stream->Release();
    return result;
}

Bitmap scaleBitmap(const Bitmap& source, int width, int height) {
    Bitmap scaled(width, height);
    if (source.empty() || scaled.empty()) {
        return Bitmap();
    }
    GpGraphics* graphics = nullptr;
    if (GdipGetImageGraphicsContext(scaled.impl()->bitmap, &graphics) != Ok) {
        return Bitmap();
    }
    // Mirrored tiles around the source give the filter the border colours to sample
    // beyond the edges, so the edges neither fade nor turn transparent.
    GpImageAttributes* attributes = nullptr;
    GdipCreateImageAttributes(&attributes);
    GdipSetImageAttributesWrapMode(attributes, WrapModeTileFlipXY, 0, FALSE);
    GdipSetInterpolationMode(graphics, InterpolationModeHighQualityBicubic);
    GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf);
    GdipSetCompositingMode(graphics, CompositingModeSourceCopy);
    GpStatus status = GdipDrawImageRectRectI(graphics, source.impl()->bitmap, 0, 0, width, height,
                                             0, 0, source.width(), source.height(), UnitPixel,
                                             attributes, nullptr, nullptr);
    GdipDisposeImageAttributes(attributes);
    GdipDeleteGraphics(graphics);
    return status == Ok ? std::move(scaled) : Bitmap();
}

CachedBitmap cacheBitmap(const Bitmap& source) {
    CachedBitmap cached;
    if (source.empty()) {
        return cached;
    }
    // The cached picture is laid out for a drawing context on a scratch ARGB bitmap,
    // the kind of target it is drawn into; it keeps its own copy of the pixels.
    Bitmap scratch(200, 200);
    GpGraphics* graphics = nullptr;
    if (scratch.empty() || GdipGetImageGraphicsContext(scratch.impl()->bitmap, &graphics) != Ok) {
        return cached;
    }
    GpCachedBitmap* made = nullptr;
    if (GdipCreateCachedBitmap(source.impl()->bitmap, graphics, &made) == Ok) {
        cached = CachedBitmap(std::make_shared<const CachedBitmap::Impl>(made), source.width(),
                              source.height());
    }
    GdipDeleteGraphics(graphics);
    return cached;
}

}  // namespace platform
