# Run by `cmake --install`: writes the sample systemd unit with the server's
# path under the prefix installed to, which may differ from the configured
# one (--prefix). Expects TAVEL_UNIT_TEMPLATE, TAVEL_UNIT_BINDIR and
# TAVEL_UNIT_DATADIR (the GNUInstallDirs folders, relative or absolute).
foreach(_folder BINDIR DATADIR)
  if(IS_ABSOLUTE "${TAVEL_UNIT_${_folder}}")
    set(_${_folder} "${TAVEL_UNIT_${_folder}}")
  else()
    set(_${_folder} "${CMAKE_INSTALL_PREFIX}/${TAVEL_UNIT_${_folder}}")
  endif()
endforeach()
set(TAVEL_SERVER_PATH "${_BINDIR}/tavelserver")
# A server installed below the home folders must still read its own files.
set(TAVEL_PROTECT_HOME yes)
if(TAVEL_SERVER_PATH MATCHES "^/(home|root|run/user)/")
  set(TAVEL_PROTECT_HOME read-only)
endif()
set(_unit "$ENV{DESTDIR}${_DATADIR}/tavelsrv/tavelserver.service")
message(STATUS "Installing: ${_unit}")
configure_file("${TAVEL_UNIT_TEMPLATE}" "${_unit}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_unit}")
