# The Debian package (scripts/package): man pages, docs, the trigger that
# keeps /usr/lib/vst/ladspa/ and /usr/lib/vst/dssi/ in step, and CPack's DEB
# generator.
set(K_PACKAGE_NAME ladspa-vst-bridge)
set(K_PACKAGE_MAINTAINER "ladspa-vst-bridge maintainers <maintainers@users.noreply.c-seed-089cf5c7.example>")
set(K_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${K_PACKAGE_NAME})
set(K_PACKAGE_BRIDGEPLUG ${CMAKE_INSTALL_FULL_LIBDIR}/ladspa-vst-bridge/bridgeplug.so)
set(K_PACKAGE_OUT ${PROJECT_BINARY_DIR}/packaging)

# Debian wants man pages and the changelog compressed, without a time stamp.
set(K_PACKAGE_GZ)
configure_file(packaging/deb/changelog.in ${K_PACKAGE_OUT}/changelog @ONLY)
foreach(source docs/man/wrapforge.1 docs/man/vstprobe.1 docs/man/bridgeplug.7 ${K_PACKAGE_OUT}/changelog)
  get_filename_component(name ${source} NAME)
  set(gz ${K_PACKAGE_OUT}/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9nc ${source} > ${gz}
    DEPENDS ${source}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    VERBATIM)
  list(APPEND K_PACKAGE_GZ ${gz})
endforeach()
add_custom_target(k_package_files ALL DEPENDS ${K_PACKAGE_GZ})

install(FILES ${K_PACKAGE_OUT}/wrapforge.1.gz ${K_PACKAGE_OUT}/vstprobe.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${K_PACKAGE_OUT}/bridgeplug.7.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
install(FILES README.md docs/architecture.md docs/fast-math.md packaging/deb/copyright
  ${K_PACKAGE_OUT}/changelog.gz DESTINATION ${K_PACKAGE_DOCDIR})
# The wrappers' directory belongs to the package, so dpkg removes it once
# the package's prerm has emptied it.
install(DIRECTORY DESTINATION lib/vst/ladspa)
install(DIRECTORY DESTINATION lib/vst/dssi)

configure_file(packaging/deb/postinst.in ${K_PACKAGE_OUT}/postinst @ONLY)
file(COPY packaging/deb/prerm packaging/deb/triggers DESTINATION ${K_PACKAGE_OUT})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${K_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${K_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${K_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# wrapforge loads liblrdf, when it is there, for the values LADSPA plug-ins name.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "liblrdf0")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "every LADSPA plug-in as a VST 2.x plug-in")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "bridgeplug is a VST 2.x plug-in that presents one LADSPA plug-in to a host;
wrapforge makes one copy of it per LADSPA descriptor, and vstprobe shows
what a host sees of any VST 2.x plug-in.

A dpkg trigger keeps /usr/lib/vst/ladspa/ and /usr/lib/vst/dssi/ in step
with the system LADSPA and DSSI directories, so hosts that scan /usr/lib/vst
(Ardour, Qtractor) offer every installed LADSPA plug-in and DSSI instrument
with no setting.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${K_PACKAGE_OUT}/postinst ${K_PACKAGE_OUT}/prerm ${K_PACKAGE_OUT}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
