# Installing and the Debian packages. Two packages from one build:
#   zarnok-boot   the bootstrap and zarnok-post (component boot)
#   zarnok-media  the media tools, which need no window libraries (component media)
# Each carries the MIT licence as its copyright file, a changelog and
# compressed manual pages, as Debian policy asks (lintian checks them in
# `make check`, tests/e2e/check-package).

set(ZRK_PACKAGE_FILES ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${ZRK_PACKAGE_FILES})

# Manual pages and the changelog, compressed the way dh_compress does it.
find_program(ZRK_GZIP gzip REQUIRED)
set(zrk_compressed)
function(zrk_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${ZRK_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  set(zrk_compressed ${zrk_compressed} ${output} PARENT_SCOPE)
endfunction()
foreach(page zarnok-boot zarnok-post zarnok-media)
  zrk_gzip(${PROJECT_SOURCE_DIR}/man/${page}.1 ${ZRK_PACKAGE_FILES}/${page}.1.gz)
endforeach()
zrk_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${ZRK_PACKAGE_FILES}/changelog.gz)
add_custom_target(zrk_package_files ALL DEPENDS ${zrk_compressed})

set(zrk_man1 ${CMAKE_INSTALL_MANDIR}/man1)
set(zrk_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc)
install(FILES ${ZRK_PACKAGE_FILES}/zarnok-boot.1.gz ${ZRK_PACKAGE_FILES}/zarnok-post.1.gz
        DESTINATION ${zrk_man1} COMPONENT boot)
install(FILES ${ZRK_PACKAGE_FILES}/zarnok-media.1.gz DESTINATION ${zrk_man1} COMPONENT media)
foreach(component boot media)
  set(doc ${zrk_doc}/zarnok-${component})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${ZRK_PACKAGE_FILES}/changelog.gz
          DESTINATION ${doc} COMPONENT ${component})
endforeach()
install(FILES README.md DESTINATION ${zrk_doc}/zarnok-boot COMPONENT boot)

set(CPACK_PACKAGE_NAME "zarnok-boot")
set(CPACK_PACKAGE_VENDOR "Zarnok")
set(CPACK_PACKAGE_CONTACT "Zarnok Installer developers <installer@zarnok.example.org>")
set(CPACK_PACKAGE_VERSION ${ZRK_VERSION_TEXT})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL boot media)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zarnok.example.org/installer")
set(CPACK_DEBIAN_BOOT_PACKAGE_NAME "zarnok-boot")
set(CPACK_DEBIAN_MEDIA_PACKAGE_NAME "zarnok-media")
set(CPACK_DEBIAN_BOOT_PACKAGE_SUGGESTS "zarnok-media, mtools, wine")
set(CPACK_DEBIAN_MEDIA_PACKAGE_SUGGESTS "mtools")
string(CONCAT CPACK_COMPONENT_BOOT_DESCRIPTION
    "bootstrap of the Zarnok Installer\n"
    "zarnok-boot stages the Zarnok Installer from its labelled distribution disks\n"
    "(or a CD directory) into a local directory, runs it, waits for its end signal\n"
    "and cleans up. zarnok-post lets an installer post its end signal.")
string(CONCAT CPACK_COMPONENT_MEDIA_DESCRIPTION
    "tools for the Zarnok Installer's distribution media\n"
    "zarnok-media expands and compresses the media's LZW files, and lists and\n"
    "extracts the files of a set of labelled distribution disks.")
set(CPACK_GENERATOR "DEB")
include(CPack)
