// Private fonts from memory for pango. Each font's bytes go to an anonymous memory
// file that fontconfig reads by its /proc path; a face built only from memory would
// crash pango. Fontconfig falls back to a system face (DejaVu Sans) for glyphs the
// private faces lack, such as Cyrillic.
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

#include "platform/linux/canvas_internal.h"

namespace platform {
namespace {

std::mutex fontMutex;
PangoFontMap* fontMap = nullptr;

bool writeAll(int fd, std::span<const unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The family name of the one font in the file, or empty when it is not a font.
std::string familyOfFile(const std::string& path) {
    int count = 0;
    FcPattern* pattern =
        FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
    if (pattern == nullptr) {
        return {};
    }
    FcChar8* family = nullptr;
    std::string name;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch) {
        name = reinterpret_cast<const char*>(family);
    }
    FcPatternDestroy(pattern);
    return name;
}

std::wstring wideOf(const std::string& utf8) {
    glong count = 0;
    gunichar* chars = g_utf8_to_ucs4(utf8.c_str(), -1, nullptr, &count, nullptr);
    if (chars == nullptr) {
        return {};
    }
    std::wstring wide(chars, chars + count);
    g_free(chars);
    return wide;
}

}  // namespace

std::string utf8Of(std::wstring_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    char buffer[6];
    for (wchar_t ch : text) {
        auto code = static_cast<gunichar>(ch);
        if (!g_unichar_validate(code)) {
            code = 0xFFFD;
        }
        utf8.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(code, buffer)));
    }
    return utf8;
}

PangoFontMap* sharedFontMap() {
    std::lock_guard lock(fontMutex);
    if (fontMap == nullptr) {
        fontMap = pango_cairo_font_map_new();
    }
    return fontMap;
}

bool FontCollection::addFont(std::span<const unsigned char> bytes) {
    if (bytes.empty()) {
        return false;
    }
    int fd = memfd_create("tavrin-font", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::string family = writeAll(fd, bytes) ? familyOfFile(path) : std::string();
    std::lock_guard lock(fontMutex);
    if (family.empty() ||
        !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
        close(fd);
        return false;
    }
    // The descriptor stays open for the life of the process: fontconfig and pango
    // reopen the font by its path whenever they load it.
    if (fontMap != nullptr) {
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(fontMap));
    }
    if (!first_) {
        first_ = FontFamily(wideOf(family));
    }
    return true;
}

Font::Font() = default;

Font::Font(const FontFamily& family, float sizePixels, FontStyle style) {
    if (family.name().empty() || !(sizePixels > 0)) {
        return;
    }
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, utf8Of(family.name()).c_str());
    pango_font_description_set_absolute_size(description, sizePixels * PANGO_SCALE);
    pango_font_description_set_weight(
        description, style == FontStyle::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    impl_ = std::make_shared<const Impl>(description, sizePixels);
}

bool Font::empty() const {
    return !impl_;
}
float Font::size() const {
    return impl_ ? impl_->size : 0;
}

}  // namespace platform
