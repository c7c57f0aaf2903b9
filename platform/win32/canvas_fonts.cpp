// Private fonts from memory for GDI+. Every font added goes into a private collection
// of its own that lives, with a copy of its bytes, for the rest of the process, so a
// family found once can be used after its FontCollection object is gone. A Font of a
// family finds it among these faces by name, then among the installed families.
#include <mutex>
#include <vector>

#include "platform/win32/canvas_internal.h"
#include "platform/win32/gdiplus_session.h"

namespace platform {
namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

struct PrivateFace {
    std::wstring name;
    std::vector<unsigned char> bytes;  // GDI+ may read them whenever it draws
    GpFontCollection* collection = nullptr;
    GpFontFamily* family = nullptr;  // belongs to the collection
};

std::mutex faceMutex;

// Never destroyed: the faces serve until the process ends.
std::vector<PrivateFace*>& privateFaces() {
    static auto* faces = new std::vector<PrivateFace*>();
    return *faces;
}

INT gdiplusStyle(FontStyle style) {
    return style == FontStyle::Bold ? FontStyleBold : FontStyleRegular;
}

// The first family of the face's collection and its name; false when it has none.
// The family is taken from the collection's list: looking it up by name in a private
// collection fails on some systems.
bool findFirstFamily(PrivateFace& face) {
    INT count = 0;
    if (GdipGetFontCollectionFamilyCount(face.collection, &count) != Ok || count < 1) {
        return false;
    }
    INT found = 0;
    if (GdipGetFontCollectionFamilyList(face.collection, 1, &face.family, &found) != Ok ||
        found < 1) {
        return false;
    }
    WCHAR name[LF_FACESIZE] = {};
    if (GdipGetFamilyName(face.family, name, LANG_NEUTRAL) != Ok) {
        return false;
    }
    face.name = name;
    return !face.name.empty();
}

// Families of the name, best first: private faces that have the style, other private
// faces, then an installed family. The caller deletes them.
std::vector<GpFontFamily*> familiesNamed(const std::wstring& name, FontStyle style) {
    std::vector<GpFontFamily*> withStyle;
    std::vector<GpFontFamily*> others;
    {
        std::lock_guard lock(faceMutex);
        for (const PrivateFace* face : privateFaces()) {
            GpFontFamily* family = nullptr;
            if (face->name != name || GdipCloneFontFamily(face->family, &family) != Ok) {
                continue;
            }
            BOOL available = FALSE;
            GdipIsStyleAvailable(family, gdiplusStyle(style), &available);
            (available ? withStyle : others).push_back(family);
        }
    }
    withStyle.insert(withStyle.end(), others.begin(), others.end());
    GpFontFamily* installed = nullptr;
    if (GdipCreateFontFamilyFromName(name.c_str(), nullptr, &installed) == Ok) {
        withStyle.push_back(installed);
    }
    return withStyle;
}

// A font of the first family that has one in the size and style; null when none has.
GpFont* firstFont(const std::vector<GpFontFamily*>& families, float size, FontStyle style) {
    GpFont* font = nullptr;
    for (GpFontFamily* family : families) {
        if (GdipCreateFont(family, size, gdiplusStyle(style), UnitPixel, &font) == Ok) {
            return font;
        }
    }
    return nullptr;
}

// A font of the system family for text the private faces cannot draw.
GpFont* fallbackFont(float size, FontStyle style) {
    std::optional<std::wstring> name = win32::fallbackFamily();
    GpFontFamily* family = nullptr;
    if (!name || GdipCreateFontFamilyFromName(name->c_str(), nullptr, &family) != Ok) {
        return nullptr;
    }
    GpFont* font = firstFont({family}, size, style);
    if (font == nullptr) {
        font = firstFont({family}, size, FontStyle::Regular);
    }
    GdipDeleteFontFamily(family);
    return font;
}

}  // namespace

bool FontCollection::addFont(std::span<const unsigned char> bytes) {
    if (bytes.empty()) {
        return false;
    }
    win32::startGdiplus();
    auto face = std::make_unique<PrivateFace>();
    face->bytes.assign(bytes.begin(), bytes.end());
    if (GdipNewPrivateFontCollection(&face->collection) != Ok) {
        return false;
    }
    if (GdipPrivateAddMemoryFont(face->collection, face->bytes.data(),
                                 static_cast<INT>(face->bytes.size())) != Ok ||
        !findFirstFamily(*face)) {
        GdipDeletePrivateFontCollection(&face->collection);
        return false;
    }
    // GDI learns the face too, so that the characters it covers can be looked up.
    win32::registerFaceForCoverage(face->bytes);
    if (!first_) {
        first_ = FontFamily(face->name);
    }
    std::lock_guard lock(faceMutex);
    privateFaces().push_back(face.release());
    return true;
}

Font::Font() = default;

Font::Font(const FontFamily& family, float sizePixels, FontStyle style) {
    if (family.name().empty() || !(sizePixels > 0)) {
        return;
    }
    win32::startGdiplus();
    auto impl = std::make_shared<Impl>();
    impl->size = sizePixels;
    std::vector<GpFontFamily*> families = familiesNamed(family.name(), style);
    impl->font = firstFont(families, sizePixels, style);
    for (GpFontFamily* found : families) {
        GdipDeleteFontFamily(found);
    }
    if (impl->font == nullptr) {
        // A family nobody has: the system family draws everything.
        impl->font = fallbackFont(sizePixels, style);
    } else {
        impl->coverage = win32::faceCoverage(family.name(), style);
        impl->fallback = fallbackFont(sizePixels, style);
    }
    if (impl->font != nullptr) {
        impl_ = std::move(impl);
    }
}

bool Font::empty() const {
    return !impl_;
}

float Font::size() const {
    return impl_ ? impl_->size : 0;
}

GpFont* Font::Impl::fontFor(std::wstring_view text) const {
    if (fallback == nullptr || !coverage || win32::coversText(*coverage, text)) {
        return font;
    }
    return fallback;
}

}  // namespace platform
