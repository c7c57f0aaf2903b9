/*
 * Decodes a whole PNG held in memory and encodes it again with row filtering switched off. The raw
 * rows pass from the reading half to the writing half in one vector, and the reader's header
 * fields stay alive to describe the output. Decoding completes before the target is opened, so
 * undecodable input leaves an existing file untouched. libpng reports errors by longjmp, which
 * each half turns into a false return.
 */
#include "tools/resource_gen/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace resource_gen {
namespace {

struct Source {
    const std::vector<unsigned char>* bytes = nullptr;
    std::size_t offset = 0;
};

void readFromSource(png_structp png, png_bytep data, png_size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // The offset never passes the size, so this subtraction cannot wrap, whereas offset plus
    // length could.
    if (source->bytes->size() - source->offset < length) {
        png_error(png, "the picture ends early");
    }
    std::memcpy(data, source->bytes->data() + source->offset, length);
    source->offset += length;
}

// The picture's rows exactly as stored, without any transformation; false when the
// bytes are not a whole, non-interlaced PNG. Errors jump back here, so this function
// holds no C++ objects of its own.
bool readRows(png_structp png, png_infop info, std::vector<png_byte>& rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_info(png, info);
    // One pass over the rows gives the finished picture only without interlacing.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        return false;
    }
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    rows.resize(rowBytes * height);
    for (png_uint_32 y = 0; y < height; ++y) {
        // An 8-bit RGBA row of 680 pixels takes 2720 bytes, so row 2 starts at byte 5440.
        png_read_row(png, rows.data() + rowBytes * y, nullptr);
    }
    png_read_end(png, nullptr);
    return true;
}

bool writeRows(std::FILE* file, png_structp reader, png_infop readInfo,
               std::vector<png_byte>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        // libpng accepts null pointers here, so this covers a failure of either creation.
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // The writer needs its own jump target: the one set in readRows belongs to the reader and is
    // dead once that function has returned.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_get_image_width(reader, readInfo),
                 png_get_image_height(reader, readInfo), png_get_bit_depth(reader, readInfo),
                 png_get_color_type(reader, readInfo), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    const png_size_t rowBytes = png_get_rowbytes(reader, readInfo);
    for (png_uint_32 y = 0; y < png_get_image_height(reader, readInfo); ++y) {
        png_write_row(png, rows.data() + rowBytes * y);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writeUnfiltered(const std::vector<unsigned char>& encoded, const std::string& path) {
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop readInfo = reader != nullptr ? png_create_info_struct(reader) : nullptr;
    Source source{&encoded};
    std::vector<png_byte> rows;
    bool written = false;
    if (readInfo != nullptr) {
        png_set_read_fn(reader, &source, readFromSource);
        if (readRows(reader, readInfo, rows)) {
            if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
                written = writeRows(file, reader, readInfo, rows);
                // Buffered bytes may fail to reach the disk only at the close, so its result
                // counts too. fclose stands first so that the file is closed even after a failed
                // write.
                written = std::fclose(file) == 0 && written;
            }
        }
    }
    png_destroy_read_struct(&reader, &readInfo, nullptr);
    return written;
}

}  // namespace resource_gen
