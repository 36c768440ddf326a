# What `cmake --install` lays out below the prefix (GNU install dirs), and
# the Debian package that CPack builds from it.

set(FOTOFERRY_APP_ID org.tallmark.Fotoferry)
set(data ${PROJECT_SOURCE_DIR}/data)

install(TARGETS fotoferry fotoferry-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Loaded by both programs when a card is to be formatted (src/udisks); a
# folder of its own, which the system's library search (ldconfig) leaves
# alone.
install(TARGETS fotoferry_udisks LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/fotoferry/modules)
# The programs find these relative to their own executable: ../share/fotoferry.
install(FILES ${data}/fotoferry.ini ${data}/sidecars.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/fotoferry)
install(FILES ${skin_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/fotoferry/skins)

# The menu entry, its icon and the software centre's description.
install(FILES ${data}/desktop/${FOTOFERRY_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${data}/desktop/${FOTOFERRY_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${data}/icons/fotoferry.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${data}/icons/hicolor/${size}x${size}/fotoferry.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${data}/desktop/fotoferry-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME fotoferry-cli)

# Manual pages and the package's changelog, compressed as Debian keeps them.
set(compressed ${CMAKE_BINARY_DIR}/compressed)
foreach(source man/fotoferry.1 man/fotoferry-cli.1 debian/changelog)
  get_filename_component(name ${source} NAME)
  if(name STREQUAL "changelog")
    set(name changelog.Debian)
  endif()
  add_custom_command(OUTPUT ${compressed}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed}
    COMMAND gzip -9 -n -c ${data}/${source} > ${compressed}/${name}.gz
    DEPENDS ${data}/${source} VERBATIM)
  list(APPEND compressed_files ${compressed}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_files})
install(FILES ${compressed}/fotoferry.1.gz ${compressed}/fotoferry-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${data}/debian/copyright ${compressed}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/fotoferry)

# The Debian package: `cpack -G DEB` in a release build (tools/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fotoferry)
set(CPACK_PACKAGE_VENDOR Tallmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tallmark <packages@tallmark.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME fotoferry)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tallmark.example/fotoferry/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs Qt's X11 and Wayland platform plugins, which no library
# link names; a shared history needs libpq, loaded only then; formatting a
# card and media detection go through UDisks2.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libpq5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "import pictures from a camera card into a named archive")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Fotoferry imports picture files from a camera card, or from any folder,
into an archive folder tree. It names every folder and file from templates
built from the pictures' creation dates, their own names and a counter per
folder, sends each kind of file to its own archive, gives every copy the
creation time of its original and keeps a daily log of what it imported.
.
Every copy is read back from the disk and compared with its source before
it gets its name; a file already in the archive is not copied again and no
file is overwritten. fotoferry-cli offers the same engine without a
desktop.")
include(CPack)
