# The Windows package: one ZIP with the three programs, the README and the
# licence side by side (`make windows`; tests/windows/check-windows looks in it).
install(FILES README.md LICENSE DESTINATION . COMPONENT boot)

set(CPACK_PACKAGE_NAME "zarnok-boot")
set(CPACK_PACKAGE_VENDOR "Zarnok")
set(CPACK_PACKAGE_VERSION ${ZRK_VERSION_TEXT})
set(CPACK_SYSTEM_NAME "win64")
set(CPACK_STRIP_FILES ON)  # with the cross strip CMake found beside the compiler
set(CPACK_GENERATOR "ZIP")
include(CPack)
