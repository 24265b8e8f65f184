# Installing Sorvel as a desktop application, and its Debian package.
#   cmake --install build [--prefix DIR]
#   cpack --config build/CPackConfig.cmake -B build/package
# Included from the top-level CMakeLists.txt after the `sorvel` target.

include(GNUInstallDirs)

# SORVEL_WEBSITE (the product website) is also the package's Homepage.
set(SORVEL_SCREENSHOT_BASE "${SORVEL_WEBSITE}screenshots" CACHE STRING
    "Where the website serves docs/screenshots/*.png, for the AppStream metadata")
set(SORVEL_EXECUTABLE sorvel)

set(PACKAGING_SOURCE ${CMAKE_SOURCE_DIR}/packaging/linux)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# The window icon is the same picture as the installed one, drawn into
# pixels at build time.
set(SORVEL_ICON_SOURCE ${PACKAGING_SOURCE}/sorvel.svg)
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(render-icon ${CMAKE_SOURCE_DIR}/tools/render_icon.cpp)
target_link_libraries(render-icon PRIVATE PkgConfig::PIXBUF)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/generated/app_icon_pixels.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND render-icon ${SORVEL_ICON_SOURCE} 128 ${CMAKE_BINARY_DIR}/generated/app_icon_pixels.cpp
  DEPENDS render-icon ${SORVEL_ICON_SOURCE}
  VERBATIM)
target_sources(sorvel_platform_linux PRIVATE
  ${CMAKE_SOURCE_DIR}/host/platform/linux/app_icon.cpp ${CMAKE_BINARY_DIR}/generated/app_icon_pixels.cpp)

configure_file(${PACKAGING_SOURCE}/sorvel.desktop.in ${PACKAGING_OUT}/${SORVEL_APP_ID}.desktop @ONLY)
configure_file(${PACKAGING_SOURCE}/sorvel.metainfo.xml.in ${PACKAGING_OUT}/${SORVEL_APP_ID}.metainfo.xml @ONLY)
configure_file(${PACKAGING_SOURCE}/sorvel.1.in ${PACKAGING_OUT}/sorvel.1 @ONLY)

# Compressed documentation, reproducible (no name or time stamp in the gzip header).
find_program(GZIP gzip REQUIRED)
find_program(NODE node REQUIRED)
add_custom_command(OUTPUT ${PACKAGING_OUT}/sorvel.1.gz
  COMMAND ${GZIP} -9nc ${PACKAGING_OUT}/sorvel.1 > ${PACKAGING_OUT}/sorvel.1.gz
  DEPENDS ${PACKAGING_OUT}/sorvel.1)
add_custom_command(OUTPUT ${PACKAGING_OUT}/changelog.gz
  COMMAND ${GZIP} -9nc ${PACKAGING_SOURCE}/changelog > ${PACKAGING_OUT}/changelog.gz
  DEPENDS ${PACKAGING_SOURCE}/changelog)
add_custom_command(OUTPUT ${PACKAGING_OUT}/third-party-licenses.gz
  COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/tools/third-party-licenses.mjs > ${PACKAGING_OUT}/third-party-licenses
  COMMAND ${GZIP} -9nf ${PACKAGING_OUT}/third-party-licenses
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/third-party-licenses.mjs ${CMAKE_SOURCE_DIR}/package-lock.json)
add_custom_target(sorvel_docs ALL DEPENDS
  ${PACKAGING_OUT}/sorvel.1.gz ${PACKAGING_OUT}/changelog.gz ${PACKAGING_OUT}/third-party-licenses.gz)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS sorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack, or cmake --install --strip) also drops the
# compiler's notes, which nothing reads at run time.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/sorvel\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
install(FILES ${PACKAGING_OUT}/${SORVEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PACKAGING_OUT}/${SORVEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${SORVEL_ICON_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${SORVEL_APP_ID}.svg)
install(FILES ${PACKAGING_OUT}/sorvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PACKAGING_SOURCE}/copyright ${PACKAGING_OUT}/changelog.gz ${PACKAGING_OUT}/third-party-licenses.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Its dependencies are read from the executable's
# libraries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvel)
set(CPACK_PACKAGE_VENDOR "Sorvel Developers")
set(CPACK_PACKAGE_CONTACT "Sorvel Developers <dev@sorvel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read-only Markdown viewer that follows your files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Sorvel sits beside a terminal while command-line tools and writing
assistants produce Markdown in project folders. Add folders, browse them,
and read their Markdown rendered GitHub-style, with tables, task lists,
highlighted code and Mermaid diagrams. An open file reloads by itself, at
the same reading place, when a tool rewrites it. Sorvel never changes a
file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${SORVEL_WEBSITE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The icon is an SVG picture: GTK draws it through librsvg's pixbuf loader.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS librsvg2-common)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
