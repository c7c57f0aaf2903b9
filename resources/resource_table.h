// The table of embedded files that the build generates from the pictures and fonts.
#pragma once

#include <cstddef>

struct EmbeddedResource {
    int id;
    const char* bytes;
    std::size_t size;
};

extern const EmbeddedResource EMBEDDED_RESOURCES[];
extern const std::size_t EMBEDDED_RESOURCE_COUNT;
