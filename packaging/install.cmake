# Installing like a Linux desktop application, under any prefix:
#   bin/ziwei, bin/ziwei-cast, bin/ziwei-server, bin/ziwei-mcp
#   lib/ziwei/libziwei-window.so
#   share/ziwei/web/…                    the page
#   share/applications/, share/metainfo/ the menu entry and the software-centre entry
#   share/icons/hicolor/…/apps/          the icon, drawn once as SVG
#   share/man/man1/, share/doc/ziwei/
# and `make package`: a Debian package of the same tree installed into /usr.

set(ZIWEI_APP_ID cn.hengyao.ziwei)
set(ZIWEI_INSTALL_BINDIR bin)
set(ZIWEI_INSTALL_MODULEDIR lib/ziwei)
set(ZIWEI_INSTALL_WEBDIR share/ziwei/web)
set(ZIWEI_ICON_SIZES 16 24 32 48 64 128 256 512)

# The programs find their parts from bin/ by these relative paths, so the
# prefix can be anything.
file(RELATIVE_PATH bin_to_web /p/${ZIWEI_INSTALL_BINDIR} /p/${ZIWEI_INSTALL_WEBDIR})
file(RELATIVE_PATH bin_to_module /p/${ZIWEI_INSTALL_BINDIR} /p/${ZIWEI_INSTALL_MODULEDIR})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/app/platform/paths.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  ZIWEI_BIN_TO_WEB_DIR="${bin_to_web}")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/app/desktop/desktop.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  ZIWEI_BIN_TO_MODULE_DIR="${bin_to_module}")
if(TARGET ziwei-window)
  # The window names itself after the menu entry, so the desktop shows its icon.
  target_compile_definitions(ziwei-window PRIVATE ZIWEI_APP_ID="${ZIWEI_APP_ID}")
endif()

# ---------------------------------------------------------------- generated files
set(pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${pkg_src}/ziwei.desktop.in ${pkg_out}/${ZIWEI_APP_ID}.desktop @ONLY)
configure_file(${pkg_src}/ziwei.metainfo.xml.in ${pkg_out}/${ZIWEI_APP_ID}.metainfo.xml @ONLY)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
set(generated "")
foreach(size IN LISTS ZIWEI_ICON_SIZES)
  set(png ${pkg_out}/icons/${size}x${size}/${ZIWEI_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} ${pkg_src}/ziwei.svg -o ${png}
    DEPENDS ${pkg_src}/ziwei.svg VERBATIM)
  list(APPEND generated ${png})
endforeach()
# Debian wants manual pages and the changelog compressed, without time stamps.
foreach(page IN ITEMS man/ziwei.1 man/ziwei-cast.1 man/ziwei-server.1 man/ziwei-mcp.1 changelog)
  set(in ${pkg_src}/${page})
  if(page STREQUAL "changelog")
    set(in ${pkg_src}/changelog.in)
  endif()
  configure_file(${in} ${pkg_out}/${page} @ONLY)
  add_custom_command(OUTPUT ${pkg_out}/${page}.gz
    COMMAND ${GZIP} -9nf -k ${pkg_out}/${page}
    DEPENDS ${pkg_out}/${page} VERBATIM)
  list(APPEND generated ${pkg_out}/${page}.gz)
endforeach()
add_custom_target(ziwei_desktop_files ALL DEPENDS ${generated})

# ---------------------------------------------------------------- install rules
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(exe IN ITEMS ziwei ziwei-server ziwei-cast ziwei-mcp)
  if(TARGET ${exe})
    install(TARGETS ${exe} RUNTIME DESTINATION ${ZIWEI_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET ziwei-window)
  # A private module loaded with dlopen, not a library for others to link.
  install(TARGETS ziwei-window LIBRARY DESTINATION ${ZIWEI_INSTALL_MODULEDIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/app/web/ DESTINATION ${ZIWEI_INSTALL_WEBDIR})
install(FILES ${pkg_out}/${ZIWEI_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${pkg_out}/${ZIWEI_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${pkg_src}/ziwei.svg DESTINATION share/icons/hicolor/scalable/apps RENAME ${ZIWEI_APP_ID}.svg)
foreach(size IN LISTS ZIWEI_ICON_SIZES)
  install(FILES ${pkg_out}/icons/${size}x${size}/${ZIWEI_APP_ID}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${pkg_out}/man/ziwei.1.gz ${pkg_out}/man/ziwei-cast.1.gz ${pkg_out}/man/ziwei-server.1.gz
  ${pkg_out}/man/ziwei-mcp.1.gz
  DESTINATION share/man/man1)
install(FILES ${pkg_src}/copyright ${pkg_out}/changelog.gz DESTINATION share/doc/ziwei)

# ---------------------------------------------------------------- Debian package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ziwei)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "衡曜")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "衡曜 <ziwei@hengyao.cn>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries shlibdeps finds (OpenCC's among them, which brings its
# conversion data): the CJK font that draws the board, in Traditional forms too.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
# The browser opener serves when no window can be shown.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zi Wei Dou Shu birth chart caster
Casts Zi Wei Dou Shu (Purple Star) birth charts from a solar or lunar birth
date, corrected to true solar time, and draws them in a desktop window. Saved
charts go into a local history with categories of the user's own. Includes
ziwei-cast, which prints charts as text or JSON on the command line, and
ziwei-mcp, which gives an AI assistant the charts and the history through the
Model Context Protocol.")
include(CPack)

# ---------------------------------------------------------------- package tests
# The package is built once (into its own folder, apart from `make package`);
# the tests then unpack it, run it from there and check it with lintian and
# the desktop validators.
set(ZIWEI_TEST_DEB_DIR ${CMAKE_BINARY_DIR}/package-test)
add_test(NAME package.build
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${ZIWEI_TEST_DEB_DIR} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
set_tests_properties(package.build PROPERTIES FIXTURES_SETUP ziwei_deb TIMEOUT 600)
add_executable(package_test_package ${CMAKE_SOURCE_DIR}/tests/package/test_package.cpp)
set_target_properties(package_test_package PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_include_directories(package_test_package PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(package_test_package PRIVATE ziwei_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(package_test_package PRIVATE
  ZIWEI_BUILD_DIR="${CMAKE_BINARY_DIR}" ZIWEI_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  ZIWEI_TEST_DEB_DIR="${ZIWEI_TEST_DEB_DIR}" ZIWEI_APP_ID="${ZIWEI_APP_ID}")
gtest_discover_tests(package_test_package DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  TEST_PREFIX "package." PROPERTIES FIXTURES_REQUIRED ziwei_deb TIMEOUT 600)
