# Shared build rules for both configurations.

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(HM_WINDOWS ON)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  add_compile_options(-Wall -Wextra)
  set(HM_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  # 64-bit test builds run under the 64-bit loader in a 64-bit prefix.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(HM_WINE_LOADER /usr/lib/wine/wine64)
    set(HM_WINE_ARCH win64)
  else()
    set(HM_WINE_LOADER wine)
    set(HM_WINE_ARCH win32)
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
else()
  set(HM_WINDOWS OFF)
  add_compile_options(-Wall -Wextra)
  if(HAULMARK_FUZZ)
    # Instrument everything for coverage; the fuzz targets add the driver.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(HAULMARK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

# GoogleTest: Debian's packaged build natively, its sources compiled for mingw.
if(HM_WINDOWS)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(HM_GTEST_MAIN gtest_main)
  set(HM_GMOCK gmock)
else()
  find_package(GTest REQUIRED)
  set(HM_GTEST_MAIN GTest::gtest_main)
  set(HM_GMOCK GTest::gmock)
endif()

# TinyXML 2.6: Debian's library natively; for Windows, and for the fuzz
# configuration (so that the sanitizers see inside it), Debian's source
# package (fetched by scripts/fetch-tinyxml.sh into the build tree) compiled here.
if(HM_WINDOWS OR HAULMARK_FUZZ)
  set(HAULMARK_TINYXML_SRC "" CACHE PATH "Unpacked Debian tinyxml source tree")
  if(NOT EXISTS "${HAULMARK_TINYXML_SRC}/tinyxml.h")
    message(FATAL_ERROR "HAULMARK_TINYXML_SRC must point at the tinyxml sources (scripts/fetch-tinyxml.sh)")
  endif()
  add_library(tinyxml STATIC
    ${HAULMARK_TINYXML_SRC}/tinyxml.cpp ${HAULMARK_TINYXML_SRC}/tinyxmlparser.cpp
    ${HAULMARK_TINYXML_SRC}/tinyxmlerror.cpp ${HAULMARK_TINYXML_SRC}/tinystr.cpp)
  target_include_directories(tinyxml SYSTEM PUBLIC ${HAULMARK_TINYXML_SRC})
  target_compile_definitions(tinyxml PUBLIC TIXML_USE_STL)
  target_compile_options(tinyxml PRIVATE -w)
  add_library(HM::tinyxml ALIAS tinyxml)
else()
  find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
  find_library(TINYXML_LIBRARY tinyxml REQUIRED)
  add_library(HM::tinyxml UNKNOWN IMPORTED)
  set_target_properties(HM::tinyxml PROPERTIES IMPORTED_LOCATION ${TINYXML_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${TINYXML_INCLUDE_DIR} INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
endif()

# hm_platform_sources(<var> <stem>...): adds <stem>_win.cpp or <stem>_posix.cpp.
function(hm_platform_sources var)
  set(out ${${var}})
  foreach(stem ${ARGN})
    if(HM_WINDOWS)
      list(APPEND out ${stem}_win.cpp)
    else()
      list(APPEND out ${stem}_posix.cpp)
    endif()
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# hm_add_test(<name> SOURCES ... LIBS ... [WORKING_DIRECTORY dir]): one GoogleTest
# executable, registered with CTest (run under Wine in the Windows configuration).
function(hm_add_test name)
  if(HAULMARK_FUZZ)
    return()  # the fuzz configuration builds and runs only the fuzz targets
  endif()
  cmake_parse_arguments(T "" "WORKING_DIRECTORY;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${HM_GTEST_MAIN})
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "HAULMARK_SOURCE_DIR=${CMAKE_SOURCE_DIR};HAULMARK_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# hm_add_fuzzer(<name> SOURCES ... LIBS ... [DICT file]): a libFuzzer target (fuzz
# build only), registered as a short bounded run, with a dictionary of tokens when given.
function(hm_add_fuzzer name)
  if(NOT HAULMARK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "RUNS;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS 200000)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(dict)
  if(F_DICT)
    set(dict -dict=${F_DICT})
  endif()
  add_test(NAME ${name} COMMAND ${name} -runs=${F_RUNS} -max_total_time=60 ${dict})
endfunction()

# hm_subsystem(<lib> [LIBS ...] [TEST_LIBS ...]): the library of one folder from
# its sources, and one test program <lib>_tests from its *_test.cpp files.
#   foo.cpp            portable, in the library
#   foo_win.cpp        Windows build only;   foo_posix.cpp   native build only
#   foo_test.cpp       in the test program;  foo_win_test.cpp / foo_posix_test.cpp likewise
#   *_bench.cpp, *_fuzz.cpp, *_main.cpp are left for explicit targets.
function(hm_subsystem lib)
  cmake_parse_arguments(S "" "" "LIBS;TEST_LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources)
  set(tests)
  if(HM_WINDOWS)
    set(other posix)
  else()
    set(other win)
  endif()
  foreach(f ${all})
    get_filename_component(n ${f} NAME_WE)
    if(n MATCHES "_(bench|fuzz|main)$" OR n MATCHES "_${other}(_test)?$")
      continue()
    elseif(n MATCHES "_test$")
      list(APPEND tests ${f})
    else()
      list(APPEND sources ${f})
    endif()
  endforeach()
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${lib} PUBLIC ${S_LIBS})
  if(tests)
    hm_add_test(${lib}_tests SOURCES ${tests} LIBS ${lib} ${S_TEST_LIBS})
  endif()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt.
function(hm_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(c ${children})
    if(IS_DIRECTORY ${c} AND EXISTS ${c}/CMakeLists.txt)
      add_subdirectory(${c})
    endif()
  endforeach()
endfunction()
