# Run by `cmake --install` and by cpack before the files are copied: fills
# the manual page in with the prefix of this install and compresses it, and
# compresses the package's changelog (gzip -9n: no name, no time, so the
# same bytes every time).  Set before it: ZB_MAN_PAGE (the source),
# ZB_MAN_OUT (the filled page), ZB_CHANGELOG and ZB_CHANGELOG_OUT (source
# and the gzip file), PROJECT_VERSION and ZB_DATADIR (the data folder under
# the prefix).
set(ZB_STOPWORD_LIST "${CMAKE_INSTALL_PREFIX}/${ZB_DATADIR}/zembar/stopword.txt")
configure_file(${ZB_MAN_PAGE} ${ZB_MAN_OUT} @ONLY)
configure_file(${ZB_CHANGELOG} ${ZB_CHANGELOG_OUT} COPYONLY)
foreach(file ${ZB_MAN_OUT} ${ZB_CHANGELOG_OUT})
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed (${status})")
  endif()
endforeach()
