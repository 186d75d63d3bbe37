# Program files with version resources made by the Windows resource compiler
# and linker of mingw-w64, so the version reader is checked against files it
# did not write itself: a PE32 and a PE32+ DLL of each resource script.
find_program(ZRK_WINDRES x86_64-w64-mingw32-windres REQUIRED)
find_program(ZRK_LD_PE64 x86_64-w64-mingw32-ld REQUIRED)
find_program(ZRK_LD_PE32 i686-w64-mingw32-ld REQUIRED)
set(ZRK_PE_FIXTURE_DIR ${CMAKE_CURRENT_BINARY_DIR}/pe_fixtures)
set(zrk_pe_fixtures)
foreach(rc english german)
  set(src ${CMAKE_CURRENT_LIST_DIR}/${rc}.rc)
  set(out ${ZRK_PE_FIXTURE_DIR}/${rc})
  add_custom_command(
    OUTPUT ${out}32.dll ${out}64.dll
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZRK_PE_FIXTURE_DIR}
    COMMAND ${ZRK_WINDRES} -F pe-i386 ${src} -o ${out}32.o
    COMMAND ${ZRK_LD_PE32} --dll -e 0 -o ${out}32.dll ${out}32.o
    COMMAND ${ZRK_WINDRES} -F pe-x86-64 ${src} -o ${out}64.o
    COMMAND ${ZRK_LD_PE64} --dll -e 0 -o ${out}64.dll ${out}64.o
    DEPENDS ${src}
    VERBATIM)
  list(APPEND zrk_pe_fixtures ${out}32.dll ${out}64.dll)
endforeach()
add_custom_target(zrk_pe_fixtures DEPENDS ${zrk_pe_fixtures})
