# What `cmake --install` puts under the prefix and what `cpack` makes of it:
# the program, its desktop entry, icon, AppStream metadata, manual pages in
# English and Japanese, and the copyright file and changelog Debian's tools
# look for. Included from the top CMakeLists.txt, after the kaiten target.

# The lesson's reverse-DNS id for software centres, and the address the .deb
# names for its maintainer. The project has no domain of its own: example.org
# is reserved for such uses (RFC 2606) and is nobody's. Change both here when
# the project has one.
set(LESSON_APP_ID org.example.kaiten)
set(LESSON_MAINTAINER "The kaiten lesson developers <kaiten@example.org>")
# Where docs/ is served over https, for the screenshots in the AppStream
# metadata (software centres show only https images). Empty: the metadata
# lists no screenshots.
set(LESSON_SCREENSHOT_URL "" CACHE STRING "https address of the folder that serves docs/*.png")

# The release's date: the day of SOURCE_DATE_EPOCH (release.sh sets it to the
# commit's time), else of the last commit, else of the commit a source
# archive names (scripts/source-commit), else today.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(LESSON_RELEASE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE LESSON_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE git_failed)
  if(git_failed OR NOT LESSON_RELEASE_EPOCH)
    file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/source-commit stamp REGEX "^[0-9a-f]+ [0-9]+$")
    if(stamp MATCHES "^[0-9a-f]+ ([0-9]+)$")
      set(LESSON_RELEASE_EPOCH ${CMAKE_MATCH_1})
    else()
      string(TIMESTAMP LESSON_RELEASE_EPOCH "%s" UTC)
    endif()
  endif()
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${LESSON_RELEASE_EPOCH})
string(TIMESTAMP LESSON_RELEASE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

set(pkg ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${pkg})

# AppStream metadata.
set(LESSON_METAINFO_SCREENSHOTS "")
if(LESSON_SCREENSHOT_URL)
  if(NOT LESSON_SCREENSHOT_URL MATCHES "^https://")
    message(FATAL_ERROR "LESSON_SCREENSHOT_URL must be an https address")
  endif()
  string(REGEX REPLACE "/+$" "" shots "${LESSON_SCREENSHOT_URL}")
  string(CONCAT LESSON_METAINFO_SCREENSHOTS
    "  <screenshots>\n"
    "    <screenshot type=\"default\">\n"
    "      <caption>The two triangles, with the hint questions</caption>\n"
    "      <caption xml:lang=\"ja\">二つの正三角形とヒントの問い</caption>\n"
    "      <image type=\"source\" width=\"1280\" height=\"890\">${shots}/screenshot.png</image>\n"
    "    </screenshot>\n"
    "    <screenshot>\n"
    "      <caption>The two squares, with the congruent triangles outlined</caption>\n"
    "      <caption xml:lang=\"ja\">二つの正方形と、色で囲んだ合同な三角形</caption>\n"
    "      <image type=\"source\" width=\"1280\" height=\"890\">${shots}/squares.png</image>\n"
    "    </screenshot>\n"
    "  </screenshots>\n")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/kaiten.metainfo.xml.in
               ${pkg}/${LESSON_APP_ID}.metainfo.xml @ONLY)

# Debian's machine-readable copyright file, with the MIT text of LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE mit)
string(REGEX REPLACE "^.*(Permission is hereby)" "\\1" mit "${mit}")
string(REGEX REPLACE "\n+$" "" mit "${mit}")
string(REGEX REPLACE "\n\n" "\n.\n" mit "${mit}")
string(REGEX REPLACE "\n" "\n " LESSON_MIT_TEXT " ${mit}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${pkg}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)

# Manual pages and the Debian changelog (from CHANGELOG.md), gzipped with
# no name or time in the header.
find_program(GZIP gzip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/packaging/kaiten.1 ${pkg}/en/kaiten.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/kaiten.ja.1 ${pkg}/ja/kaiten.1 @ONLY)
add_custom_command(
  OUTPUT ${pkg}/changelog
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/CHANGELOG.md -DOUT=${pkg}/changelog
          -DPACKAGE=kaiten -DVERSION=${PROJECT_VERSION} "-DMAINTAINER=${LESSON_MAINTAINER}"
          -P ${CMAKE_SOURCE_DIR}/packaging/debian-changelog.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/packaging/debian-changelog.cmake
  COMMENT "The Debian changelog from CHANGELOG.md"
  VERBATIM)
set(gzipped)
foreach(f en/kaiten.1 ja/kaiten.1 changelog)
  add_custom_command(
    OUTPUT ${pkg}/${f}.gz
    COMMAND sh -c "'${GZIP}' -9n -c '${pkg}/${f}' > '${pkg}/${f}.gz'"
    DEPENDS ${pkg}/${f}
    VERBATIM)
  list(APPEND gzipped ${pkg}/${f}.gz)
endforeach()
add_custom_target(package_docs ALL DEPENDS ${gzipped})

install(TARGETS kaiten RUNTIME DESTINATION bin)
# A stripped install (cpack, or cmake --install --strip) also drops the
# compilers' version notes, which nothing reads.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kaiten\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES packaging/kaiten.desktop DESTINATION share/applications
        RENAME ${LESSON_APP_ID}.desktop)
install(FILES packaging/kaiten.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${pkg}/${LESSON_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${pkg}/en/kaiten.1.gz DESTINATION share/man/man1)
install(FILES ${pkg}/ja/kaiten.1.gz DESTINATION share/man/ja/man1)
install(FILES ${pkg}/copyright ${pkg}/changelog.gz docs/teacher-guide.html
        DESTINATION share/doc/kaiten)

# A .deb whose dependencies are the shared libraries the program links.
# release.sh sets SOURCE_DATE_EPOCH, which CPack uses for every time in it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kaiten)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LESSON_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "geometry lesson on rotation and congruence (Japanese)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
A desktop geometry lesson for secondary-school pupils; all of its texts are
Japanese. Two regular figures of different sizes share a vertex A: first
two equilateral triangles, then two squares. The pupil turns the smaller
figure about A with the arrow keys and proves a length equality with
congruent triangles.
.
On request the lesson prints hint questions, outlines the two congruent
triangles, draws a turnable copy of one of them, morphs the triangles into
the squares and back one step per key, and lets the pupil mark the figure
with a mouse pen. It needs no files, no network and no arguments.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
