# Static libcurl (with nghttp2) and OpenSSL libcrypto for the Windows cross build, as built into
# TAVRIN_WINDOWS_DEPS by scripts/build-windows-deps, and ISA-L, built into the same
# prefix by scripts/build-windows-isal, and xxHash's header, taken into it by
# scripts/build-windows-xxhash. The imported targets carry the
# names find_package gives them on Linux, so the layers link them the same way; the
# find module variables point at the same files, so later find_package(CURL) and
# find_package(OpenSSL) calls succeed and keep these targets.

if(NOT TAVRIN_WINDOWS_DEPS)
  message(FATAL_ERROR "TAVRIN_WINDOWS_DEPS is not set: run scripts/build-windows-deps "
                      "and pass its prefix as -DTAVRIN_WINDOWS_DEPS=<prefix>")
endif()
get_filename_component(_tavrin_deps "${TAVRIN_WINDOWS_DEPS}" ABSOLUTE)
foreach(_tavrin_file lib/libcurl.a lib/libnghttp2.a lib/libcrypto.a include/curl/curl.h
    include/openssl/evp.h)
  if(NOT EXISTS "${_tavrin_deps}/${_tavrin_file}")
    message(FATAL_ERROR "${_tavrin_deps}/${_tavrin_file} is missing: "
                        "run scripts/build-windows-deps ${_tavrin_deps}")
  endif()
endforeach()
foreach(_tavrin_file lib/libisal.a include/isa-l/crc.h include/isa-l/igzip_lib.h)
  if(NOT EXISTS "${_tavrin_deps}/${_tavrin_file}")
    message(FATAL_ERROR "${_tavrin_deps}/${_tavrin_file} is missing: "
                        "run scripts/build-windows-isal ${_tavrin_deps}")
  endif()
endforeach()
if(NOT EXISTS "${_tavrin_deps}/include/xxhash/xxhash.h")
  message(FATAL_ERROR "${_tavrin_deps}/include/xxhash/xxhash.h is missing: "
                      "run scripts/build-windows-xxhash ${_tavrin_deps}")
endif()

# zlib is Debian's mingw build (libz-mingw-w64-dev); the toolchain asks for libz.a.
find_package(ZLIB REQUIRED)

set(CURL_NO_CURL_CMAKE ON)
set(CURL_INCLUDE_DIR "${_tavrin_deps}/include" CACHE PATH "libcurl headers" FORCE)
set(CURL_LIBRARY "${_tavrin_deps}/lib/libcurl.a" CACHE FILEPATH "libcurl" FORCE)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR "${_tavrin_deps}")
set(OPENSSL_INCLUDE_DIR "${_tavrin_deps}/include" CACHE PATH "OpenSSL headers" FORCE)
set(OPENSSL_CRYPTO_LIBRARY "${_tavrin_deps}/lib/libcrypto.a" CACHE FILEPATH "libcrypto" FORCE)
# The find module's name for libcrypto on MinGW.
set(LIB_EAY "${OPENSSL_CRYPTO_LIBRARY}" CACHE FILEPATH "libcrypto" FORCE)

# nghttp2: HTTP/2 for libcurl, plain C with no system libraries of its own.
add_library(tavrin_nghttp2 STATIC IMPORTED)
set_target_properties(tavrin_nghttp2 PROPERTIES
  IMPORTED_LOCATION "${_tavrin_deps}/lib/libnghttp2.a"
  IMPORTED_LINK_INTERFACE_LANGUAGES C)

# libcurl with TLS through Schannel (loaded by libcurl at run time): sockets, the
# certificate store, the system's random numbers and its crypto for NTLM.
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${CURL_LIBRARY}"
  IMPORTED_LINK_INTERFACE_LANGUAGES C
  INTERFACE_INCLUDE_DIRECTORIES "${CURL_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "tavrin_nghttp2;ZLIB::ZLIB;ws2_32;crypt32;bcrypt;advapi32")

# libcrypto: the libraries OpenSSL's mingw build declares (sockets for BIO), plus the
# system's random numbers, the event log and the window station check of its error
# output.
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION "${OPENSSL_CRYPTO_LIBRARY}"
  IMPORTED_LINK_INTERFACE_LANGUAGES C
  INTERFACE_INCLUDE_DIRECTORIES "${OPENSSL_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "ws2_32;gdi32;crypt32;advapi32;user32")

# ISA-L: plain C and assembly, no system libraries of its own.
add_library(ISAL::ISAL STATIC IMPORTED)
set_target_properties(ISAL::ISAL PROPERTIES
  IMPORTED_LOCATION "${_tavrin_deps}/lib/libisal.a"
  IMPORTED_LINK_INTERFACE_LANGUAGES C
  INTERFACE_INCLUDE_DIRECTORIES "${_tavrin_deps}/include")

# xxHash: its header alone, compiled in where it is included. It sits in a folder of its
# own so that the header search finds nothing else of the prefix through it.
add_library(xxHash::xxHash INTERFACE IMPORTED)
set_target_properties(xxHash::xxHash PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_tavrin_deps}/include/xxhash")

set(CURL_FOUND TRUE)
set(OPENSSL_FOUND TRUE)
unset(_tavrin_file)
unset(_tavrin_deps)
