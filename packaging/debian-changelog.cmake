# Writes a Debian changelog from CHANGELOG.md (Keep a Changelog form): one
# entry for each released "## [X.Y.Z] - YYYY-MM-DD" section, newest first,
# its "### Kind" headings and "- " items as the entry's lines, dated at noon
# UTC of the section's day.
# The newest release must be VERSION, the version being built.
#   cmake -DIN=CHANGELOG.md -DOUT=changelog -DPACKAGE=name -DVERSION=X.Y.Z
#         "-DMAINTAINER=Name <address>" -P debian-changelog.cmake
# CMake's lists split at ";" and not inside "[...]": those three characters
# travel as stand-ins and come back on the way out.
file(READ "${IN}" text)
string(ASCII 1 semicolon)
string(ASCII 2 open)
string(ASCII 3 close)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "[" "${open}" text "${text}")
string(REPLACE "]" "${close}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(out "")
set(entry "")
set(version "")
set(newest "")
# Ends the entry being gathered.
macro(finish)
  if(version)
    execute_process(COMMAND date -u -R -d "${day} 12:00:00 UTC"
                    OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${IN}: not a date: ${day}")
    endif()
    string(APPEND out "${PACKAGE} (${version}) unstable; urgency=medium\n\n"
                      "${entry}\n -- ${MAINTAINER}  ${when}\n\n")
  endif()
  set(version "")
  set(entry "")
endmacro()
set(in_items FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ${open}([0-9][0-9.]*)${close} - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
    finish()
    set(version ${CMAKE_MATCH_1})
    if(NOT newest)
      set(newest ${version})
    endif()
    set(day ${CMAKE_MATCH_2})
  elseif(line MATCHES "^## ")
    finish()  # [Unreleased], or anything else that is no release
  elseif(NOT version)
  elseif(line MATCHES "^### (.+)$")
    string(APPEND entry "  [ ${CMAKE_MATCH_1} ]\n")
  elseif(line MATCHES "^- (.+)$")
    string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  +(.+)$")
    string(APPEND entry "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
finish()
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${IN}: the newest release is \"${newest}\", not ${VERSION}: "
                      "add its section, or change the version in CMakeLists.txt")
endif()
string(REGEX REPLACE "\n\n$" "\n" out "${out}")
string(REPLACE "${semicolon}" ";" out "${out}")
string(REPLACE "${open}" "[" out "${out}")
string(REPLACE "${close}" "]" out "${out}")
file(WRITE "${OUT}" "${out}")
