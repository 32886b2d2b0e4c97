# Shared build settings and the helpers every module folder uses.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# Designated initialisers that leave members at their defaults are intended.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
# GCC 12 reports a false mismatched new/delete inside Asio's recycling allocator.
add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-mismatched-new-delete>)
add_compile_definitions(BOOST_ASIO_NO_DEPRECATED)

if(TIDEWHARF_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang's own check of calls through function pointers (which GCC does
    # not have) cannot be emitted for inline functions in COMDAT sections by
    # Clang 14's assembler; every check GCC makes stays on.
    add_compile_options(-fno-sanitize=function)
  endif()
  # Compressed debug sections: the sanitized objects are large, several build
  # trees share a disk, and the sanitizers' stack traces still read them.
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

# The optimised programs keep each function and datum in a section of its
# own, so the linker can lay out the code a start runs together (see
# daemon/CMakeLists.txt) and leave out what nothing calls.
if(NOT TIDEWHARF_SANITIZE)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

find_package(Threads REQUIRED)

# No precompiled headers: ccache cannot reuse a compilation that reads one
# (the header's image differs from one build folder to the next), and the
# standard headers they held cost little beside the project's own. What keeps
# the build fast is in docs/building.md.

# Batched compilation: the test build compiles the .cpp files of a folder a
# few at a time in one translation unit. Each of them pulls in the same Asio,
# Beast, JSON and test-framework templates, and generating their code once
# per batch instead of once per file roughly halves the build's CPU time.
# The batch files include their members by paths relative to the checkout,
# so two clones in different folders still share the compiler cache.
# Files slow enough to fill a batch alone are named in unity_alone.cmake.
set(TIDEWHARF_UNITY_BATCH 0 CACHE STRING "Source files per compiled batch (0 or 1: one per file)")
include(${CMAKE_CURRENT_LIST_DIR}/unity_alone.cmake)

# tidewharf_batched(<out-var> <target> <files...>): the files to compile for a
# target: batch files of up to TIDEWHARF_UNITY_BATCH members of one folder,
# and the files that stay alone.
function(tidewharf_batched out target)
  if(TIDEWHARF_UNITY_BATCH LESS 2)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(result)
  set(dirs)
  foreach(f ${ARGN})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
    if(rel IN_LIST TIDEWHARF_UNITY_ALONE)
      list(APPEND result ${f})
    else()
      get_filename_component(d ${rel} DIRECTORY)
      string(MAKE_C_IDENTIFIER "${d}" key)
      if(NOT key IN_LIST dirs)
        list(APPEND dirs ${key})
        set(members_${key})
      endif()
      list(APPEND members_${key} ${rel})
    endif()
  endforeach()
  foreach(key ${dirs})
    # A folder whose files are each slow to compile takes fewer per batch;
    # a folder's setting holds for the folders below it that have none.
    set(size ${TIDEWHARF_UNITY_BATCH})
    list(GET members_${key} 0 first)
    get_filename_component(probe ${first} DIRECTORY)
    while(probe)
      string(MAKE_C_IDENTIFIER "${probe}" probe_key)
      if(DEFINED TIDEWHARF_UNITY_BATCH_${probe_key})
        if(TIDEWHARF_UNITY_BATCH_${probe_key} LESS size)
          set(size ${TIDEWHARF_UNITY_BATCH_${probe_key}})
        endif()
        break()
      endif()
      get_filename_component(probe ${probe} DIRECTORY)
    endwhile()
    list(LENGTH members_${key} n)
    if(n EQUAL 1)
      list(APPEND result ${PROJECT_SOURCE_DIR}/${members_${key}})
      continue()
    endif()
    set(index 0)
    set(count 0)
    set(content "")
    foreach(rel ${members_${key}})
      string(APPEND content "#include \"${rel}\"\n")
      math(EXPR count "${count} + 1")
      if(count EQUAL size)
        set(batch ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}/${key}_${index}.cpp)
        file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
        list(APPEND result ${batch})
        math(EXPR index "${index} + 1")
        set(count 0)
        set(content "")
      endif()
    endforeach()
    if(count GREATER 0)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}/${key}_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
      list(APPEND result ${batch})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tidewharf_sources(<out-var> <dir>): the .cpp files of a folder without its tests.
function(tidewharf_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER all EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER all EXCLUDE REGEX "/main\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The test build links its modules as shared libraries: a dozen test programs
# each carrying its own copy of the sanitized core took gigabytes of disk and
# most of a rebuild's link time. The programs built for use stay static.
option(TIDEWHARF_SHARED_MODULES "Build the module libraries as shared libraries" OFF)
if(TIDEWHARF_SHARED_MODULES)
  set(_tw_module_kind SHARED)
else()
  set(_tw_module_kind STATIC)
endif()

# tidewharf_module(<target> DIRS d1 d2... LIBS l1 l2...): a library of the
# sources in the given folders (relative to the current source dir).
function(tidewharf_module target)
  cmake_parse_arguments(M "" "" "DIRS;LIBS" ${ARGN})
  set(srcs)
  foreach(d ${M_DIRS})
    tidewharf_sources(s ${CMAKE_CURRENT_SOURCE_DIR}/${d})
    list(APPEND srcs ${s})
  endforeach()
  tidewharf_batched(srcs ${target} ${srcs})
  add_library(${target} ${_tw_module_kind} ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${M_LIBS} Threads::Threads)
endfunction()

# tidewharf_tests(<target> DIRS d1... LIBS l1... [ALONE t1...]): one test
# executable of the *_test.cpp files in the folders, registered with CTest.
# Every test may use the test engine, so each depends on the engine fixture.
# The tests named under ALONE change what every other test on the engine
# sees (an engine-wide prune): CTest runs each of them with no other test
# beside it.
function(tidewharf_tests target)
  if(NOT TIDEWHARF_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "DIRS;LIBS;ALONE" ${ARGN})
  set(srcs)
  foreach(d ${T_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*_test.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  tidewharf_batched(srcs ${target} ${srcs})
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${T_LIBS} tidewharf_testing GTest::gmock_main)
  set(filter)
  if(T_ALONE)
    list(JOIN T_ALONE ":" alone)
    set(filter TEST_FILTER "-${alone}")
  endif()
  set(engine_properties FIXTURES_REQUIRED test_engine
                        ENVIRONMENT "TIDEWHARF_TEST_ENGINE_DIR=${TIDEWHARF_ENGINE_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    ${filter}
    PROPERTIES ${engine_properties})
  foreach(name ${T_ALONE})
    add_test(NAME ${name} COMMAND ${target} --gtest_filter=${name})
    set_tests_properties(${name} PROPERTIES ${engine_properties} RUN_SERIAL TRUE)
  endforeach()
endfunction()

# The test engine lives in a short folder (Unix socket paths stop at 107
# bytes), one per build tree so side-by-side builds don't share one.
string(MD5 _tw_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_tw_build_hash}" 0 8 _tw_build_hash)
set(TIDEWHARF_ENGINE_DIR "/tmp/twe-${_tw_build_hash}" CACHE INTERNAL "")
# The private sshd sits beside it (testing/test_sshd.cpp finds it there).
set(TIDEWHARF_SSHD_DIR "/tmp/tws-${_tw_build_hash}" CACHE INTERNAL "")
