# What an installation of the panel holds, and the package made from it:
# a .deb on Linux (scripts/package.sh), a folder to zip and run on Windows
# (cpack -G ZIP). The recognition model and its dictionary, when the build
# made them into models/, go with the program.

set(VELINDE_PACKAGE_VERSION ${PROJECT_VERSION})
# The model files themselves are installed by models/model.cmake.

if(WIN32)
  # One folder: velinde.exe, qss\main.qss, logo.ico, models\. The DLLs it
  # needs and Qt's plugins are laid beside it by scripts/build-windows.sh,
  # which walks the import tables.
  install(TARGETS velinde RUNTIME DESTINATION .)
  install(FILES install/qss/main.qss DESTINATION qss)
  install(FILES install/logo.ico DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # The launcher is what the menu and PATH start; the program itself lives
  # apart, as it needs its working folder to be the user's.
  install(TARGETS velinde RUNTIME DESTINATION lib/velinde)
  install(PROGRAMS install/linux/velinde DESTINATION bin)
  install(FILES install/qss/main.qss DESTINATION share/velinde/qss)
  install(FILES install/logo.ico DESTINATION share/velinde)
  install(FILES install/linux/velinde.desktop DESTINATION share/applications)

  # The menu's icons, drawn at build time by the script that drew logo.ico.
  find_program(VELINDE_PYTHON3 NAMES python3 REQUIRED)
  set(velinde_icons)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/velinde.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${VELINDE_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/make_logo.py --png ${size} ${png}
      DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_logo.py
      COMMENT "Drawing the ${size}x${size} menu icon")
    list(APPEND velinde_icons ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()

  # Documentation as Debian keeps it: the changelog and manual page compressed.
  set(velinde_doc ${CMAKE_BINARY_DIR}/doc)
  add_custom_command(OUTPUT ${velinde_doc}/changelog.gz ${velinde_doc}/velinde.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${velinde_doc}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${CMAKE_SOURCE_DIR}/install/linux/changelog ${velinde_doc}/changelog.gz
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${CMAKE_SOURCE_DIR}/install/linux/velinde.1 ${velinde_doc}/velinde.1.gz
    DEPENDS install/linux/changelog install/linux/velinde.1
    COMMENT "Compressing the changelog and the manual page" VERBATIM)
  add_custom_target(velinde_install_files ALL DEPENDS ${velinde_icons} ${velinde_doc}/changelog.gz ${velinde_doc}/velinde.1.gz)
  install(FILES README.md install/linux/copyright ${velinde_doc}/changelog.gz DESTINATION share/doc/velinde)
  install(FILES ${velinde_doc}/velinde.1.gz DESTINATION share/man/man1)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velinde maintainers <maintainers@velinde.invalid>")
  # Dependencies are those of the libraries the program links.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_STRIP_FILES ON)
endif()

set(CPACK_PACKAGE_NAME velinde)
set(CPACK_PACKAGE_VERSION ${VELINDE_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "the Velinde developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "side panel of customer notes for desktop chat programs")
set(CPACK_PACKAGE_DESCRIPTION "Velinde is a narrow, always-on-top panel beside the chat window of a desktop
chat program. It keeps one row of notes per customer in a local xlsx
workbook, shows the row of the customer in the chat in front, saves every
edit at once, and pastes quick phrases into the chat.")
include(CPack)
