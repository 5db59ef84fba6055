# Install rules and package files of the library and its companions.
#
# Installs the public headers, the library (static or shared, as BUILD_SHARED_LIBS
# chooses), larkwireConfig.cmake with its version file for find_package(larkwire CONFIG),
# and larkwire.pc for pkg-config. A build-tree export lets another build use this one
# without installing it. larkwire_install_component below installs a companion (the
# stand-in, the webhook receiver) as a component of the same CMake package; the Debian
# packages are made in cmake/larkwire_package.cmake.
include(CMakePackageConfigHelpers)

set(LARKWIRE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/larkwire)

install(TARGETS larkwire larkwire_headers EXPORT larkwireTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
# `cmake --install --strip` (and cpack, which strips what it packs) strips programs and shared
# libraries only; a static archive would keep its debug info, most of its size. This strips
# the installed archive's debug info too, keeping the symbol table that a link needs.
function(larkwire_strip_archive target component)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY" AND CMAKE_STRIP)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
  endif()
endfunction()
larkwire_strip_archive(larkwire Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/larkwire/include/larkwire
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(EXPORT larkwireTargets NAMESPACE larkwire::
        DESTINATION ${LARKWIRE_CMAKE_DIR} COMPONENT Development)
export(EXPORT larkwireTargets NAMESPACE larkwire:: FILE ${PROJECT_BINARY_DIR}/larkwireTargets.cmake)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/larkwireConfig.cmake.in
  ${PROJECT_BINARY_DIR}/larkwireConfig.cmake
  INSTALL_DESTINATION ${LARKWIRE_CMAKE_DIR})
# 0.x releases may break their interface with each minor version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/larkwireConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/larkwireConfig.cmake ${PROJECT_BINARY_DIR}/larkwireConfigVersion.cmake
        DESTINATION ${LARKWIRE_CMAKE_DIR} COMPONENT Development)

# larkwire.pc finds its prefix relative to its own place, so an installed tree
# can be moved (or unpacked from the .deb) and still be found.
file(RELATIVE_PATH LARKWIRE_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" LARKWIRE_PC_TO_PREFIX "${LARKWIRE_PC_TO_PREFIX}")
# A static library brings its dependencies to every link, so they are public there;
# a shared one links them itself.
if(BUILD_SHARED_LIBS)
  set(LARKWIRE_PC_REQUIRES "")
  set(LARKWIRE_PC_REQUIRES_PRIVATE "libcurl openssl simdjson")
  set(LARKWIRE_PC_LIBS "-L\${libdir} -llarkwire")
  set(LARKWIRE_PC_LIBS_PRIVATE "-pthread")
else()
  set(LARKWIRE_PC_REQUIRES "libcurl openssl simdjson")
  set(LARKWIRE_PC_REQUIRES_PRIVATE "")
  set(LARKWIRE_PC_LIBS "-L\${libdir} -llarkwire -pthread")
  set(LARKWIRE_PC_LIBS_PRIVATE "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/larkwire.pc.in ${PROJECT_BINARY_DIR}/larkwire.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/larkwire.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)

# larkwire_install_component(<name> TARGET <library> [PROGRAM <executable>] HEADERS <include dir>
#                            COMPONENT <install component> [PROGRAM_COMPONENT <install component>])
# installs a companion library as the component <name> of find_package(larkwire): the library
# as larkwire::<name> with the headers under <include dir>, and its own export file
# larkwire-<name>Targets.cmake, which larkwireConfig.cmake loads only when the component is
# asked for (so the library's users need none of the companion's dependencies). The program,
# if any, goes to bin in its own install component.
function(larkwire_install_component name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TARGET;PROGRAM;HEADERS;COMPONENT;PROGRAM_COMPONENT" "")
  # An include directory of the source or build tree holds in the build only; the installed
  # headers' directory takes its place (INCLUDES DESTINATION).
  get_target_property(dirs ${arg_TARGET} INTERFACE_INCLUDE_DIRECTORIES)
  set(usable "")
  foreach(dir IN LISTS dirs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${dir}" in_source)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${dir}" in_build)
    if(in_source OR in_build)
      list(APPEND usable "$<BUILD_INTERFACE:${dir}>")
    else()
      list(APPEND usable "${dir}")
    endif()
  endforeach()
  # A shared companion is versioned as the library: each 0.x minor version may change its interface.
  set_target_properties(${arg_TARGET} PROPERTIES EXPORT_NAME ${name} INTERFACE_INCLUDE_DIRECTORIES "${usable}"
                        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

  install(TARGETS ${arg_TARGET} EXPORT larkwire-${name}Targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${arg_COMPONENT}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${arg_COMPONENT}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${arg_COMPONENT}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  larkwire_strip_archive(${arg_TARGET} ${arg_COMPONENT})
  install(DIRECTORY ${arg_HEADERS}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${arg_COMPONENT})
  install(EXPORT larkwire-${name}Targets NAMESPACE larkwire::
          DESTINATION ${LARKWIRE_CMAKE_DIR} COMPONENT ${arg_COMPONENT})
  export(EXPORT larkwire-${name}Targets NAMESPACE larkwire::
         FILE ${PROJECT_BINARY_DIR}/larkwire-${name}Targets.cmake)
  if(arg_PROGRAM)
    install(TARGETS ${arg_PROGRAM} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${arg_PROGRAM_COMPONENT})
  endif()
endfunction()
