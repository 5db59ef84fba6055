# The packaging checks that ctest runs (cmake -P, one STEP each):
#   install     installs the build tree into BUILD_DIR/packaging/prefix
#   cmake       builds examples/consumer against it with find_package(larkwire CONFIG)
#   pkgconfig   builds the same program with pkg-config and make
#   standin     builds cmake/consumer-standin against it (COMPONENTS standin): a program that
#               starts the stand-in in its process and calls getMe on it with the library
#   webhook     builds cmake/consumer-webhook against it (COMPONENTS webhook): a program that
#               posts an update to the receiver and reads it from the queue
#   dispatch    builds cmake/consumer-dispatch against it (COMPONENTS dispatch): a program that
#               routes an update and keeps a conversation's step in the in-memory state store
#   components  installs the library alone and checks that asking for a component it lacks
#               fails find_package with a message naming it, unless the component is optional
#   subproject  builds larkwire as a shared-library subproject of a tiny project, and checks
#               that the library exports only the names its public headers mark LARKWIRE_EXPORT
#   deb         makes the Debian packages with cpack, checks their contents (the library in
#               the multiarch directory, the copyright file, a description, no debug info, a
#               sensible size) and builds the stand-in consumer against them unpacked
# Each builds and then runs the consumer, which must exit 0. COMPONENTS lists the companions
# the build installs (standin, webhook, dispatch); SHARED is the build's BUILD_SHARED_LIBS; LIBDIR is
# its CMAKE_INSTALL_LIBDIR and ARCH its multiarch name (empty off Debian).
cmake_minimum_required(VERSION 3.25)

set(work ${BUILD_DIR}/packaging)
set(prefix ${work}/prefix)
string(REPLACE "," ";" COMPONENTS "${COMPONENTS}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(require_in text)
  foreach(want ${ARGN})
    string(FIND "${text}" "${want}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "missing ${want} in:\n${text}")
    endif()
  endforeach()
endfunction()

function(require_not_in text)
  foreach(unwanted ${ARGN})
    string(FIND "${text}" "${unwanted}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "unexpected ${unwanted} in:\n${text}")
    endif()
  endforeach()
endfunction()

# Configures, builds and runs the consumer project in `source` against the larkwire in
# `where`; its executable is named after the directory's last part with "-" as "_".
function(build_consumer source dir where)
  file(REMOVE_RECURSE ${dir})
  run("configuring ${source}" ${CMAKE_COMMAND} -S ${source} -B ${dir} -G Ninja -DCMAKE_PREFIX_PATH=${where}
      -DCMAKE_BUILD_TYPE=Debug)
  run("building ${source}" ${CMAKE_COMMAND} --build ${dir})
  get_filename_component(name ${source} NAME)
  string(REPLACE "-" "_" name ${name})
  run("${name}" ${dir}/${name})
  message(STATUS "${output}")
endfunction()

# Fails unless the shared library so exports just what the public headers mark with
# LARKWIRE_EXPORT: their exported classes' members, vtables and typeinfo, and their exported
# free functions. Weak instances of standard templates may come along, over public types only.
function(check_exports so)
  file(GLOB_RECURSE headers ${SOURCE_DIR}/larkwire/include/larkwire/*.hpp)
  list(FILTER headers EXCLUDE REGEX "/export\\.hpp$")
  set(text "")
  foreach(header IN LISTS headers)
    file(READ ${header} body)
    string(APPEND text "${body}\n")
  endforeach()
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  set(id "[A-Za-z_][A-Za-z0-9_]*")
  set(attr "(\\[\\[[^]]*\\]\\][ \t]*)?")
  set(marked "")
  string(REGEX MATCHALL "(class|struct)[ \t]+${attr}LARKWIRE_EXPORT[ \t]+${attr}${id}" classes "${text}")
  string(REGEX MATCHALL "LARKWIRE_EXPORT[^;{(]*\\(" functions "${text}")
  foreach(decl IN LISTS classes functions)
    string(REGEX REPLACE "[ \t\n]*\\($" "" decl "${decl}")
    # Template arguments out, innermost first: "FromJSON<std::vector<User>>" names FromJSON.
    set(previous "")
    while(NOT decl STREQUAL previous)
      set(previous "${decl}")
      string(REGEX REPLACE "<[^<>]*>" "" decl "${decl}")
    endwhile()
    string(REGEX MATCH "${id}[^A-Za-z0-9_]*$" name "${decl}")
    string(REGEX REPLACE "[^A-Za-z0-9_].*" "" name "${name}")
    list(APPEND marked ${name})
  endforeach()
  # Every type a public header declares, for the standard templates instantiated over them.
  string(REGEX MATCHALL "(class|struct|enum class|using)[ \t]+${attr}(LARKWIRE_EXPORT[ \t]+)?${id}" types "${text}")
  set(public ${marked})
  foreach(decl IN LISTS types)
    string(REGEX MATCH "${id}$" name "${decl}")
    list(APPEND public ${name})
  endforeach()

  # The mangled names tell a symbol's own name apart from the types in its template
  # arguments and its return type; the demangled ones, in the same order, are for reading.
  run("nm" ${NM} -D -p --defined-only ${so})
  string(REGEX REPLACE "(^|\n)[0-9a-fA-F]* *[A-Za-z] " "\\1" mangled "${output}")
  string(REPLACE "\n" ";" mangled "${mangled}")
  list(FILTER mangled EXCLUDE REGEX "^$")
  run("nm -C" ${NM} -D -p -C --defined-only ${so})
  string(REGEX REPLACE "(^|\n)[0-9a-fA-F]* *[A-Za-z] " "\\1" demangled "${output}")
  string(REPLACE "\n" ";" demangled "${demangled}")
  list(FILTER demangled EXCLUDE REGEX "^$")
  list(LENGTH mangled count)
  set(bad "")
  foreach(symbol IN ZIP_LISTS mangled demangled)
    set(name "${symbol_1}")
    # typeinfo, its name, vtable, VTT, guard variable, thunk, a function's local static:
    # judged by what they belong to.
    string(REGEX REPLACE "^_Z(T[VTIS]|GV|Th[n0-9]*_|Tv[n0-9_]*_)" "_Z" m "${symbol_0}")
    string(REGEX REPLACE "^_ZZ" "_Z" m "${m}")
    if(name MATCHES "anonymous namespace|simdjson|curl|httplib")
      list(APPEND bad "${name}")
    elseif(m MATCHES "^_ZN[rVKRO]*8larkwire(6detail)?([0-9]+)")
      string(LENGTH "${CMAKE_MATCH_0}" at)
      string(SUBSTRING "${m}" ${at} ${CMAKE_MATCH_2} own)
      if(NOT own IN_LIST marked)
        list(APPEND bad "${name}")
      endif()
    elseif(m MATCHES "^_Z(N[rVKRO]*)?(St|9__gnu_cxx)")
      # A standard template instantiated over larkwire types: public ones only.
      string(REGEX MATCHALL "larkwire::(detail::)?${id}" used "${name}")
      foreach(use IN LISTS used)
        string(REGEX REPLACE "^larkwire::(detail::)?" "" use "${use}")
        if(NOT use IN_LIST public)
          list(APPEND bad "${name}")
          break()
        endif()
      endforeach()
    else()
      list(APPEND bad "${name}")
    endif()
  endforeach()
  if(NOT "NewBotAPI" IN_LIST marked OR NOT output MATCHES "larkwire::NewBotAPI\\(")
    message(FATAL_ERROR "the shared library does not export larkwire::NewBotAPI:\n${output}")
  endif()
  if(bad)
    list(JOIN bad "\n  " bad)
    message(FATAL_ERROR "${so} exports names its public headers do not mark LARKWIRE_EXPORT:\n  ${bad}")
  endif()
  message(STATUS "${so} exports ${count} names, all marked in the public headers")
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${prefix})
  run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
  require_in("${installed}" include/larkwire/larkwire.hpp include/larkwire/bot.hpp include/larkwire/export.hpp
             larkwire/larkwireConfig.cmake
             larkwire/larkwireConfigVersion.cmake larkwire/larkwireTargets.cmake pkgconfig/larkwire.pc
             ${LIBDIR}/liblarkwire.)
  file(GLOB_RECURSE targets ${prefix}/*/larkwireTargets.cmake)
  file(READ "${targets}" targets)
  require_in("${targets}" "add_library(larkwire::larkwire " "add_library(larkwire::headers INTERFACE IMPORTED)")
  if("standin" IN_LIST COMPONENTS)
    require_in("${installed}" bin/larkwire-standin include/larkwire/standin/server.hpp liblarkwire_standin.
               larkwire/larkwire-standinTargets.cmake)
  endif()
  if("webhook" IN_LIST COMPONENTS)
    require_in("${installed}" include/larkwire/webhook.hpp liblarkwire_webhook. larkwire/larkwire-webhookTargets.cmake)
  endif()
  if("dispatch" IN_LIST COMPONENTS)
    require_in("${installed}" include/larkwire/dispatch.hpp include/larkwire/dispatch/state.hpp liblarkwire_dispatch.
               larkwire/larkwire-dispatchTargets.cmake)
  endif()
elseif(STEP STREQUAL "cmake")
  set(dir ${work}/consumer-cmake)
  file(REMOVE_RECURSE ${dir})
  run("configuring the consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/consumer -B ${dir} -G Ninja
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Debug)
  run("building the consumer" ${CMAKE_COMMAND} --build ${dir})
  run("the consumer" ${dir}/consumer)
elseif(STEP STREQUAL "pkgconfig")
  set(dir ${work}/consumer-pkgconfig)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(GLOB_RECURSE pc_file ${prefix}/*/larkwire.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  run("pkg-config" pkg-config --modversion larkwire)
  require_in("${output}" ${VERSION})
  run("building the consumer with make" make -f ${SOURCE_DIR}/examples/consumer/Makefile OUT=${dir} CXX=${CXX})
  # A shared liblarkwire in the scratch prefix is off the loader's path, as one in /usr/lib is not.
  get_filename_component(lib_dir "${pc_dir}" DIRECTORY)
  set(ENV{LD_LIBRARY_PATH} "${lib_dir}")
  run("the consumer" ${dir}/consumer)
elseif(STEP STREQUAL "standin" OR STEP STREQUAL "webhook" OR STEP STREQUAL "dispatch")
  build_consumer(${SOURCE_DIR}/cmake/consumer-${STEP} ${work}/consumer-${STEP} ${prefix})
elseif(STEP STREQUAL "components")
  # The library's own package alone, as liblarkwire-dev installs it.
  set(library ${work}/library-prefix)
  file(REMOVE_RECURSE ${library})
  foreach(component Development Runtime)
    run("cmake --install --component ${component}" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${library}
        --component ${component})
  endforeach()
  set(probe ${work}/components-probe)
  file(REMOVE_RECURSE ${probe})
  file(WRITE ${probe}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(larkwire_components_probe LANGUAGES CXX)
find_package(larkwire CONFIG REQUIRED ${HOW} ${ASKED})
message(STATUS "probe: larkwire_FOUND=${larkwire_FOUND} standin=${larkwire_standin_FOUND}")
]=])
  # Configures the probe against `where` asking for `asked` as `how`: it must succeed, or,
  # with a required component, fail saying `reason`.
  function(probe where how asked reason)
    file(REMOVE_RECURSE ${probe}/build)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${probe} -B ${probe}/build -G Ninja -DCMAKE_PREFIX_PATH=${where}
                            -DHOW=${how} -DASKED=${asked}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(how STREQUAL "OPTIONAL_COMPONENTS")
      if(rc)
        message(FATAL_ERROR "find_package failed for a missing optional component (${asked}):\n${out}")
      endif()
      require_in("${out}" "probe: larkwire_FOUND=1")
    elseif(NOT rc)
      message(FATAL_ERROR "find_package(larkwire COMPONENTS ${asked}) succeeded without it:\n${out}")
    else()
      string(REGEX REPLACE "[ \n]+" " " out "${out}")
      require_in("${out}" "${reason}")
    endif()
  endfunction()
  foreach(how COMPONENTS OPTIONAL_COMPONENTS)
    foreach(asked standin webhook dispatch)
      probe(${library} ${how} ${asked}
            "the larkwire component \"${asked}\" is not installed in ${library}: install the package liblarkwire-${asked}-dev")
    endforeach()
    probe(${library} ${how} warp "larkwire has no component \"warp\" (it has: standin, webhook, dispatch)")
    # Installed, but its own dependency is missing: cpp-httplib's pkg-config file.
    if("standin" IN_LIST COMPONENTS)
      file(MAKE_DIRECTORY ${probe}/no-pkgconfig)
      set(ENV{PKG_CONFIG_LIBDIR} ${probe}/no-pkgconfig)
      set(ENV{PKG_CONFIG_PATH} "")
      probe(${prefix} ${how} standin "the larkwire component \"standin\" needs cpp-httplib (pkg-config), which was not found")
      unset(ENV{PKG_CONFIG_LIBDIR})
    endif()
    # The bot side without RE2's pkg-config file.
    if("dispatch" IN_LIST COMPONENTS)
      file(MAKE_DIRECTORY ${probe}/no-pkgconfig)
      set(ENV{PKG_CONFIG_LIBDIR} ${probe}/no-pkgconfig)
      set(ENV{PKG_CONFIG_PATH} "")
      probe(${prefix} ${how} dispatch "the larkwire component \"dispatch\" needs RE2 (pkg-config re2), which was not found")
      unset(ENV{PKG_CONFIG_LIBDIR})
    endif()
  endforeach()
elseif(STEP STREQUAL "subproject")
  set(dir ${work}/subproject)
  file(REMOVE_RECURSE ${dir})
  # The generated tables compiled as one translation unit: about half of their time, in the
  # test that took longest.
  run("configuring the subproject" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/cmake/subproject-test -B ${dir} -G Ninja
      -DLARKWIRE_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_BUILD_TYPE=Debug -DLARKWIRE_TABLE_BATCH=1000)
  if(EXISTS ${dir}/larkwire/CTestTestfile.cmake)
    file(READ ${dir}/larkwire/CTestTestfile.cmake tests)
    string(FIND "${tests}" "add_test" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "larkwire as a subproject registered tests")
    endif()
  endif()
  run("building the subproject" ${CMAKE_COMMAND} --build ${dir})
  run("the subproject's consumer" ${dir}/consumer)
  file(GLOB so ${dir}/larkwire/larkwire/liblarkwire.so.*.*.*)
  check_exports("${so}")
  run("installing the subproject" ${CMAKE_COMMAND} --install ${dir} --prefix ${dir}/prefix)
  if(EXISTS ${dir}/prefix)
    message(FATAL_ERROR "larkwire as a subproject installed files")
  endif()
elseif(STEP STREQUAL "deb")
  if(ARCH AND NOT LIBDIR STREQUAL "lib/${ARCH}")
    message(FATAL_ERROR "the packages would install into /usr/${LIBDIR}, not the multiarch /usr/lib/${ARCH}")
  endif()
  set(dir ${work}/deb)
  file(REMOVE_RECURSE ${dir})
  run("cpack" ${CMAKE_CPACK_COMMAND} -G DEB -B ${dir} --config ${BUILD_DIR}/CPackConfig.cmake)
  # package name, then the files and the Depends it must have.
  set(packages liblarkwire-dev)
  set(liblarkwire-dev_files ./usr/include/larkwire/larkwire.hpp ./usr/${LIBDIR}/liblarkwire.
      ./usr/${LIBDIR}/cmake/larkwire/larkwireConfig.cmake ./usr/${LIBDIR}/pkgconfig/larkwire.pc)
  set(liblarkwire-dev_depends libsimdjson-dev libcurl4-openssl-dev)
  # Each package's size cap: a few times what it holds stripped (1.8 MB, 0.6 MB, 0.4 MB and
  # 0.3 MB in a static build); with debug info the library's alone is tens of MB.
  set(liblarkwire-dev_max_bytes 6000000)
  set(liblarkwire-standin-dev_max_bytes 3000000)
  set(larkwire-standin_max_bytes 3000000)
  set(liblarkwire-webhook-dev_max_bytes 2000000)
  set(liblarkwire-dispatch-dev_max_bytes 3000000)
  # The companions stay out of the library's package.
  set(liblarkwire-dev_not larkwire-standin standin/server.hpp webhook.hpp dispatch.hpp liblarkwire_)
  if("standin" IN_LIST COMPONENTS)
    list(APPEND packages liblarkwire-standin-dev larkwire-standin)
    set(liblarkwire-standin-dev_files ./usr/include/larkwire/standin/server.hpp ./usr/${LIBDIR}/liblarkwire_standin.
        ./usr/${LIBDIR}/cmake/larkwire/larkwire-standinTargets.cmake)
    set(liblarkwire-standin-dev_depends "liblarkwire-dev (= ${VERSION})" libcpp-httplib-dev libssl-dev)
    set(liblarkwire-standin-dev_not ./usr/bin/ ./usr/include/larkwire/larkwire.hpp larkwireConfig.cmake)
    set(larkwire-standin_files ./usr/bin/larkwire-standin)
    set(larkwire-standin_depends libc6)
    if(SHARED)
      # The program runs the shared stand-in library that its development package holds.
      list(APPEND larkwire-standin_depends "liblarkwire-standin-dev (= ${VERSION})")
    endif()
    set(larkwire-standin_not ./usr/include/ ./usr/lib/)
  endif()
  if("webhook" IN_LIST COMPONENTS)
    list(APPEND packages liblarkwire-webhook-dev)
    set(liblarkwire-webhook-dev_files ./usr/include/larkwire/webhook.hpp ./usr/${LIBDIR}/liblarkwire_webhook.
        ./usr/${LIBDIR}/cmake/larkwire/larkwire-webhookTargets.cmake)
    set(liblarkwire-webhook-dev_depends "liblarkwire-dev (= ${VERSION})" libboost-dev zlib1g-dev)
    set(liblarkwire-webhook-dev_not ./usr/include/larkwire/larkwire.hpp larkwireConfig.cmake)
  endif()
  if("dispatch" IN_LIST COMPONENTS)
    list(APPEND packages liblarkwire-dispatch-dev)
    set(liblarkwire-dispatch-dev_files ./usr/include/larkwire/dispatch.hpp ./usr/include/larkwire/dispatch/state.hpp
        ./usr/${LIBDIR}/liblarkwire_dispatch. ./usr/${LIBDIR}/cmake/larkwire/larkwire-dispatchTargets.cmake)
    set(liblarkwire-dispatch-dev_depends "liblarkwire-dev (= ${VERSION})" "liblarkwire-webhook-dev (= ${VERSION})"
        libre2-dev)
    set(liblarkwire-dispatch-dev_not ./usr/include/larkwire/larkwire.hpp ./usr/include/larkwire/webhook.hpp
        larkwireConfig.cmake)
  endif()
  file(GLOB debs ${dir}/*.deb)
  list(LENGTH debs made)
  list(LENGTH packages wanted)
  if(NOT made EQUAL wanted)
    message(FATAL_ERROR "cpack made ${made} packages, not the ${wanted} of ${packages}: ${debs}")
  endif()
  set(root ${dir}/root)
  foreach(package IN LISTS packages)
    file(GLOB deb ${dir}/${package}_${VERSION}_*.deb)
    if(NOT deb)
      message(FATAL_ERROR "cpack made no ${package} package in ${dir}: ${debs}")
    endif()
    run("dpkg-deb -c ${package}" dpkg-deb -c ${deb})
    require_in("${output}" ${${package}_files})
    require_not_in("${output}" ${${package}_not})
    require_in("${output}" ./usr/share/doc/${package}/copyright)
    run("dpkg-deb -f ${package}" dpkg-deb -f ${deb} Package Version Depends Description)
    require_in("${output}" "Package: ${package}\n" "Version: ${VERSION}" ${${package}_depends})
    # A synopsis and an extended description of at least a few lines.
    string(REGEX MATCHALL "\n [^\n]+" extended "${output}")
    list(LENGTH extended lines)
    if(lines LESS 3)
      message(FATAL_ERROR "${package} has no extended description:\n${output}")
    endif()
    # Stripped, the packages hold a few MB; debug info would make them tens of MB.
    file(SIZE ${deb} size)
    message(STATUS "${package}: ${size} bytes")
    if(size GREATER ${${package}_max_bytes})
      message(FATAL_ERROR "${package} is ${size} bytes, above its ${${package}_max_bytes}: is debug info packed?")
    endif()
    run("dpkg-deb -x ${package}" dpkg-deb -x ${deb} ${root})
    file(READ ${root}/usr/share/doc/${package}/copyright copyright)
    require_in("${copyright}" "MIT License" "The larkwire authors")
  endforeach()
  # No packed library or program keeps debug sections.
  file(GLOB_RECURSE binaries ${root}/usr/${LIBDIR}/*.a ${root}/usr/${LIBDIR}/*.so.* ${root}/usr/bin/*)
  foreach(binary IN LISTS binaries)
    run("readelf ${binary}" ${READELF} -S -W ${binary})
    require_not_in("${output}" " .debug_info ")
  endforeach()
  # The packages, unpacked together, are a working larkwire with its stand-in.
  if("standin" IN_LIST COMPONENTS)
    # Installed binaries carry no run path: shared libraries come from /usr/lib, here the unpacked one.
    set(ENV{LD_LIBRARY_PATH} ${root}/usr/${LIBDIR})
    run("the packaged larkwire-standin" ${root}/usr/bin/larkwire-standin --help)
    unset(ENV{LD_LIBRARY_PATH})
    require_in("${output}" "usage: larkwire-standin")
    build_consumer(${SOURCE_DIR}/cmake/consumer-standin ${dir}/consumer-standin ${root}/usr)
  endif()
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
