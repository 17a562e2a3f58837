# The man pages' version and compression, and the documents every package
# of the project carries in its own directory,
# /usr/share/doc/<package>, as Debian policy asks, made from the files of
# the source tree (Linux and other Unix installs; not used on Windows):
#   copyright     LICENSE in the machine-readable form of copyright files;
#   changelog.gz  CHANGELOG.md, one entry per release, in the form of a
#                 Debian changelog, compressed.

# textrecord_gzip(<target> <file>): <file>.gz made at build time by
# target <target> (part of every build), <file> kept; gzip -9n, so that the
# same file always gives the same bytes (no name, no time stamp inside).
function(textrecord_gzip target file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9nkf ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${file}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()

# textrecord_versioned_man_page(<page> <output> <program>): the man page
# with the project's version added to the program's name in its .TH line,
# `.TH NAME 1 "date" "program" ...` becoming `... "program 1.1.1" ...`.
function(textrecord_versioned_man_page page output program)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  file(READ ${page} text)
  string(REGEX REPLACE "^(\\.TH [^\n\"]*\"[^\"]*\" \"${program})\""
    "\\1 ${PROJECT_VERSION}\"" versioned "${text}")
  if(versioned STREQUAL text)
    message(FATAL_ERROR "${page} does not start with .TH <NAME> <section> \"<date>\" "
      "\"${program}\"")
  endif()
  file(WRITE ${output}.new "${versioned}")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()

# textrecord_copyright(<output>): the machine-readable copyright file
# (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/)
# of LICENSE: its copyright line and its licence text, the MIT licence
# (called Expat in Debian's short names).
function(textrecord_copyright output)
  set(license_file ${PROJECT_SOURCE_DIR}/LICENSE)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${license_file})
  file(STRINGS ${license_file} lines)
  set(holder "")
  set(text "")
  set(in_text FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
      set(holder "${CMAKE_MATCH_1}")
      set(in_text TRUE)
    elseif(in_text)
      if(line STREQUAL "")
        if(NOT text STREQUAL "")
          string(APPEND text " .\n")
        endif()
      else()
        string(APPEND text " ${line}\n")
      endif()
    endif()
  endforeach()
  if(holder STREQUAL "" OR text STREQUAL "")
    message(FATAL_ERROR "LICENSE holds no \"Copyright (c) ...\" line followed by its text")
  endif()
  file(WRITE ${output}.new
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holder}\n"
    "License: Expat\n"
    "Comment: The MIT License, as in LICENSE in the source tree.\n"
    "\n"
    "License: Expat\n"
    "${text}")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()

# The day of the week of an ISO date (0 Sunday ... 6 Saturday), for the
# date line of a changelog entry (Sakamoto's method).
function(textrecord_weekday date out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" matched "${date}")
  if(NOT matched)
    message(FATAL_ERROR "not a date of the form YYYY-MM-DD: ${date}")
  endif()
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  math(EXPR weekday "(${year} + ${year}/4 - ${year}/100 + ${year}/400 + ${offset} + ${day}) % 7")
  set(${out} ${weekday} PARENT_SCOPE)
endfunction()

# textrecord_debian_changelog(<output> <source package> <maintainer>):
# CHANGELOG.md as a Debian changelog. Each release heading
# "## X.Y.Z (YYYY-MM-DD)" starts an entry ("## X.Y.Z (not yet released)"
# one of distribution UNRELEASED, dated on the day of the build); a "###"
# heading becomes a line of its own, "- " items become "* " items, and the
# entry is signed by the maintainer on the release's date. The newest release must be the
# project's version: CHANGELOG.md cannot fall behind project().
function(textrecord_debian_changelog output source maintainer)
  set(changelog_file ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${changelog_file})
  # Blank lines are kept: file(STRINGS) would drop them.
  file(READ ${changelog_file} content)
  string(REPLACE ";" "\\;" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  # The day of every entry, newest first: releases made on one day are
  # signed an hour apart, the newest last, so that each entry is newer than
  # the one below it.
  set(entry_days "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## [0-9]+\\.[0-9]+\\.[0-9]+ \\(([0-9-]+)\\)$")
      list(APPEND entry_days ${CMAKE_MATCH_1})
    elseif(line MATCHES "^## [0-9]+\\.[0-9]+\\.[0-9]+ \\(not yet released\\)$")
      string(TIMESTAMP today "%Y-%m-%d" UTC)
      list(APPEND entry_days ${today})
    endif()
  endforeach()
  set(entry_index 0)
  set(day_names Sun Mon Tue Wed Thu Fri Sat)
  set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(result "")
  set(entry "")
  set(trailer "")
  set(first_version "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9-]+|not yet released)\\)$")
      set(version ${CMAKE_MATCH_1})
      set(date ${CMAKE_MATCH_2})
      set(distribution unstable)
      if(date STREQUAL "not yet released")
        # Between releases: a build of the work in progress, dated today.
        string(TIMESTAMP date "%Y-%m-%d" UTC)
        set(distribution UNRELEASED)
      endif()
      if(first_version STREQUAL "")
        set(first_version ${version})
      endif()
      if(NOT entry STREQUAL "")
        string(STRIP "${entry}" entry)
        string(APPEND result "${entry}\n\n${trailer}\n\n")
      endif()
      textrecord_weekday(${date} weekday)
      list(GET day_names ${weekday} day_name)
      string(SUBSTRING ${date} 0 4 year)
      string(SUBSTRING ${date} 5 2 month)
      string(SUBSTRING ${date} 8 2 day)
      math(EXPR month_index "1${month} - 101")
      list(GET month_names ${month_index} month_name)
      set(entry "${source} (${version}) ${distribution}; urgency=medium\n\n")
      math(EXPR entry_index "${entry_index} + 1")
      set(hour 0)
      list(LENGTH entry_days entries)
      if(entry_index LESS entries)
        list(SUBLIST entry_days ${entry_index} -1 older_days)
        list(FILTER older_days INCLUDE REGEX "^${date}$")
        list(LENGTH older_days hour)
      endif()
      if(hour LESS 10)
        set(hour "0${hour}")
      endif()
      set(trailer
        " -- ${maintainer}  ${day_name}, ${day} ${month_name} ${year} ${hour}:00:00 +0000")
    elseif(line MATCHES "^## ")
      message(FATAL_ERROR "CHANGELOG.md: a release heading must read "
        "\"## X.Y.Z (YYYY-MM-DD)\" or \"## X.Y.Z (not yet released)\": ${line}")
    elseif(entry STREQUAL "")
      # The title and anything before the first release.
    elseif(line MATCHES "^### (.*)$")
      string(APPEND entry "  ${CMAKE_MATCH_1}:\n")
    elseif(line MATCHES "^- (.*)$")
      string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
    elseif(line STREQUAL "")
      # One blank line between paragraphs, none doubled after the heading.
      if(NOT entry MATCHES "\n\n$")
        string(APPEND entry "\n")
      endif()
    else()
      string(APPEND entry "  ${line}\n")
    endif()
  endforeach()
  if(entry STREQUAL "")
    message(FATAL_ERROR "CHANGELOG.md holds no release heading \"## X.Y.Z (YYYY-MM-DD)\"")
  endif()
  if(NOT first_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md's newest release is ${first_version}, "
      "project() says ${PROJECT_VERSION}")
  endif()
  string(STRIP "${entry}" entry)
  string(APPEND result "${entry}\n\n${trailer}\n")
  file(WRITE ${output}.new "${result}")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()
