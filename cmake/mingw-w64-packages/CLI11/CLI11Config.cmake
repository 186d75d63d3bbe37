# CLI11 for the cross build: the library is headers only, so Debian's copy
# serves Windows too. Only its own headers are put on the include path (a
# copy of /usr/include/CLI11 in the build tree), never /usr/include itself,
# whose C library headers are the host's, not mingw-w64's.
set(zrk_cli11_include ${CMAKE_BINARY_DIR}/cross-include)
if(NOT EXISTS ${zrk_cli11_include}/CLI/CLI.hpp AND NOT EXISTS ${zrk_cli11_include}/CLI11.hpp)
  foreach(entry /usr/include/CLI /usr/include/CLI11 /usr/include/CLI11.hpp)
    if(EXISTS ${entry})
      file(COPY ${entry} DESTINATION ${zrk_cli11_include})
    endif()
  endforeach()
endif()
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${zrk_cli11_include})
endif()
set(CLI11_FOUND TRUE)
