# The operator tool as a Debian package (`cpack -G DEB` in a build tree): the tool, its
# manual page, its changelog and its copyright file. The launcher lives in the game's
# own folder and is not installed system-wide. With SOURCE_DATE_EPOCH set, CPack
# stamps every entry of the package with that time, and the changelog carries that
# time too, so the package is reproducible. scripts/check-package runs lintian on it.
set(man_page "${CMAKE_BINARY_DIR}/tavrin-patch.1")
configure_file("${PROJECT_SOURCE_DIR}/tools/tavrin_patch/tavrin-patch.1.in" "${man_page}" @ONLY)
# string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP TAVRIN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog "${CMAKE_BINARY_DIR}/changelog")
configure_file("${PROJECT_SOURCE_DIR}/packaging/deb-changelog.in" "${changelog}" @ONLY)
add_custom_command(OUTPUT "${man_page}.gz" "${changelog}.gz"
  COMMAND gzip -9nc "${man_page}" > "${man_page}.gz"
  COMMAND gzip -9nc "${changelog}" > "${changelog}.gz"
  DEPENDS "${man_page}" "${changelog}")
add_custom_target(tavrin_patch_man ALL DEPENDS "${man_page}.gz" "${changelog}.gz")

install(TARGETS tavrin-patch RUNTIME DESTINATION bin)
install(FILES "${man_page}.gz" DESTINATION share/man/man1)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/deb-copyright" DESTINATION share/doc/tavrin-patch
  RENAME copyright)
install(FILES "${changelog}.gz" DESTINATION share/doc/tavrin-patch)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin-patch)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "publish a game as an update server tree, or update a game directory")
# Lines of the long description stay within 80 columns, as Debian's policy asks.
set(CPACK_PACKAGE_DESCRIPTION
  "The operator's tool of the Tavrin game launcher: it turns a game directory\ninto an update server tree that any static web server can serve, and brings\na game directory up to date from such a server with the launcher's own\nupdate engine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tavrin launcher developers <launcher@tavrin.invalid>")
# Depends from the shared libraries the tool really uses.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
