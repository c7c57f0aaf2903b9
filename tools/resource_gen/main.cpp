// tavrin-resource-gen OUTPUT_DIR BOLD_FONT_FILE
// Draws every picture of the launcher, designed for a window 1080 pixels high, into
// OUTPUT_DIR/<id>.png. The same inputs always give the same files.
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/resource_gen/drawing.h"
#include "tools/resource_gen/glyphs.h"
#include "tools/resource_gen/landscape.h"
#include "tools/resource_gen/plates.h"

namespace resource_gen {
namespace {

using Maker = std::function<cairo_surface_t*()>;

struct Picture {
    int id;
    Maker make;
};

Maker glyph(void (*shape)(cairo_t*), Face face, Colour colour) {
    return [=] { return glyphPicture(ICON_SIZE, ICON_SIZE, shape, face, colour); };
}

// Normal, hover and pressed faces of an icon, at three consecutive ids.
void addIcon(std::vector<Picture>& pictures, int firstId, void (*shape)(cairo_t*)) {
    pictures.push_back({firstId, glyph(shape, Face::Normal, WHITE)});
    pictures.push_back({firstId + 1, glyph(shape, Face::Glow, WHITE)});
    pictures.push_back({firstId + 2, glyph(shape, Face::Glow, PRESSED_GREY)});
}

// A faded flag (alpha at most `maxAlpha`) and the full flag, at two consecutive ids.
void addFlag(std::vector<Picture>& pictures, int firstId, void (*flag)(cairo_t*), int maxAlpha) {
    pictures.push_back({firstId, [=] {
                            cairo_surface_t* full = render(ICON_SIZE, ICON_SIZE, flag);
                            cairo_surface_t* light = faded(full, maxAlpha);
                            cairo_surface_destroy(full);
                            return light;
                        }});
    pictures.push_back({firstId + 1, [=] { return render(ICON_SIZE, ICON_SIZE, flag); }});
}

std::vector<Picture> allPictures() {
    std::vector<Picture> pictures;
    pictures.push_back({152, landscapePicture});
    addIcon(pictures, 156, drawCross);
    addIcon(pictures, 159, drawBar);
    pictures.push_back({167, markerPicture});
    pictures.push_back({168, [] { return playPicture(PlayFace::Normal); }});
    pictures.push_back({169, [] { return playPicture(PlayFace::Hover); }});
    pictures.push_back({170, [] { return playPicture(PlayFace::Busy); }});
    pictures.push_back({171, [] { return playPicture(PlayFace::Pressed); }});
    addIcon(pictures, 172, drawGear);
    addIcon(pictures, 175, drawWrench);
    addIcon(pictures, 178, drawDocument);
    addIcon(pictures, 181, drawArrow);
    addIcon(pictures, 184, drawCircularArrow);
    pictures.push_back({187, [] { return cardPicture(CardFace::Normal); }});
    pictures.push_back({188, [] { return cardPicture(CardFace::Hover); }});
    addFlag(pictures, 189, drawRussianFlag, 179);
    addFlag(pictures, 191, drawChineseFlag, 128);
    addFlag(pictures, 193, drawKoreanFlag, 128);
    return pictures;
}

}  // namespace
}  // namespace resource_gen

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavrin-resource-gen OUTPUT_DIR BOLD_FONT_FILE\n");
        return 2;
    }
    std::string outputDir = argv[1];
    // The word on the play plate is set in the bold face.
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(argv[2]))) {
        std::fprintf(stderr, "tavrin-resource-gen: cannot load font %s\n", argv[2]);
        return 1;
    }
    for (const auto& picture : resource_gen::allPictures()) {
        std::string path = outputDir + "/" + std::to_string(picture.id) + ".png";
        if (!resource_gen::savePicture(picture.make(), path)) {
            std::fprintf(stderr, "tavrin-resource-gen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
