# cpack -G DEB in the build directory: three Debian packages, split as Debian splits a library.
#   roqdic         the five tools and their manual pages        (component tools)
#   libroqdic1     libroqdic.so.1, the shared library           (component lib)
#   libroqdic-dev  headers, the archive, the libroqdic.so link,
#                  pkg-config and CMake files                   (component dev)
# Each carries copyright and changelog.gz under /usr/share/doc/<package>; a plain install has
# only the tools' ones.
set(ROQ_MAINTAINER "ROQ dictionary tools developers <roqdic@example.org>")

add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > changelog.gz
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  VERBATIM)
add_custom_target(roq_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
foreach(package_component IN ITEMS roqdic:tools libroqdic1:lib libroqdic-dev:dev)
  string(REPLACE ":" ";" pair ${package_component})
  list(GET pair 0 package)
  list(GET pair 1 component)
  if(component STREQUAL "tools")
    set(only_packaged)
  else()
    set(only_packaged EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright
                ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} ${only_packaged})
endforeach()

# A stripped install (cpack) strips the archive as Debian strips one: its debugging sections and
# its link-time code go, its machine code stays.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND strip --strip-debug --enable-deterministic-archives
                            --remove-section=.comment --remove-section=.note
                            --remove-section=.gnu.lto_* --remove-section=.gnu.debuglto_*
                            -N __gnu_lto_v1 -N __gnu_lto_slim
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libroqdic.a\"
                    RESULT_VARIABLE roq_strip_status)
    if(NOT roq_strip_status EQUAL 0)
      message(FATAL_ERROR \"strip libroqdic.a: \${roq_strip_status}\")
    endif()
  endif()" COMPONENT dev)

set(CPACK_PACKAGE_NAME roqdic)
set(CPACK_PACKAGE_VENDOR "ROQ dictionary tools")
set(CPACK_PACKAGE_CONTACT "${ROQ_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools lib dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ROQ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from what the binaries link, as dpkg-shlibdeps finds it; the shlibs file of
# libroqdic1 lets others do the same.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME roqdic)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
"tools for the dictionaries of the ROQ input method
The ROQ kana-to-kanji input method reads two kinds of binary dictionary: a
main dictionary, which maps each hiragana reading to its words, and a
single-kanji dictionary, which maps each reading to one kanji. Both are made
from an editable, line-oriented Shift_JIS source text.

This package holds the five tools: dicmake and skjmake build the two kinds
from a source text, dicdump and skjdump turn them back into text, and roqdic
looks up readings, lists and inspects dictionaries, and checks and sorts a
source text before a build, with English messages and UTF-8 output where the
locale asks for it. roqdic serve answers SKK input methods in the SKK server
protocol; the units roqdic.socket and roqdic.service, not enabled on install,
serve the dictionaries that /etc/default/roqdic names.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libroqdic1)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# ldconfig runs through its trigger, as for every library in its paths.
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/libroqdic1/triggers)
set(CPACK_DEBIAN_LIB_DESCRIPTION
"reader library for the dictionaries of the ROQ input method
libroqdic opens the main and single-kanji dictionaries of the ROQ kana-to-kanji
input method, tells their kind, and looks up readings as the input method does.
Every read is bounds-checked: a damaged, cut or foreign file gives an error
with the offset where it was met.

This package holds the shared library, with a C++ and a C interface; the C
interface serves other languages too (Python through ctypes, for one).")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libroqdic-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libroqdic1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"reader library for the dictionaries of the ROQ input method (development)
libroqdic opens the main and single-kanji dictionaries of the ROQ kana-to-kanji
input method, tells their kind, and looks up readings as the input method does.

This package holds what a program needs to be built with the library: the C++
headers (roq/dictionary.h, roq/status.h), the C header (roq/roqdic.h), the
version header, the static library, the link to the shared library, the
pkg-config file roqdic.pc and the CMake package (find_package(roqdic) gives
roqdic::roqdic, the static library, and roqdic::shared).")

include(CPack)
