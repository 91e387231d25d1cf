# Writes the Debian changelog from NEWS: each release there becomes an entry of
# the package's revision REVISION, its points the entry's lines.
#   cmake -DNEWS=... -DOUTPUT=... -DREVISION=1 -DMAINTAINER="..." -P debian-changelog.cmake
file(STRINGS "${NEWS}" lines)
set(out "")
set(entry "")
function(close_entry)
  if(version)
    execute_process(COMMAND date -u -R -d "${date}" OUTPUT_VARIABLE stamp
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND out "quillmere (${version}-${REVISION}) unstable; urgency=medium\n\n${entry}\n"
                      " -- ${MAINTAINER}  ${stamp}\n\n")
    set(out "${out}" PARENT_SCOPE)
  endif()
endfunction()
foreach(line IN LISTS lines)
  if(line MATCHES "^Quillmere ([0-9.]+) \\(([0-9-]+)\\)$")
    close_entry()
    set(version ${CMAKE_MATCH_1})
    set(date ${CMAKE_MATCH_2})
    set(entry "")
  elseif(NOT line STREQUAL "")
    string(APPEND entry " ${line}\n")
  endif()
endforeach()
close_entry()
string(REGEX REPLACE "\n\n$" "\n" out "${out}")
file(WRITE "${OUTPUT}" "${out}")
