# Shared compile settings and the one helper that registers every test.

# Flags for this project's own targets only: every target links tavrin_warnings privately, so a
# project that embeds the library through add_subdirectory inherits none of them.
add_library(tavrin_build_flags INTERFACE)
# The libraries are built position-independent for the Python module; they are not meant to have
# their functions replaced at load time, so let the compiler inline and specialise across them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tavrin_build_flags INTERFACE -fno-semantic-interposition)
endif()

if(TAVRIN_SANITIZE)
  target_compile_options(tavrin_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tavrin_build_flags INTERFACE -fsanitize=address,undefined)
endif()

if(TAVRIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAVRIN_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  target_compile_options(tavrin_build_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  # The filter counts the bytes it examines, so the fuzz targets can check that work stays linear.
  target_compile_definitions(tavrin_build_flags INTERFACE TAVRIN_WORK_METER)
  target_link_options(tavrin_build_flags INTERFACE -fsanitize=address,undefined)
endif()

add_library(tavrin_warnings INTERFACE)
target_compile_options(tavrin_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>
  $<$<BOOL:${TAVRIN_WERROR}>:-Werror>)
target_link_libraries(tavrin_warnings INTERFACE tavrin_build_flags)

# tavrin_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest executable and registers it with CTest.
function(tavrin_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tavrin_warnings GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

# tavrin_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
function(tavrin_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tavrin_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
