# What `cmake --install` puts below the prefix: the public header, the shared library, a pkg-config
# file, a CMake package with the imported target orvane_tavrin::orvane_tavrin, and the Python module.
# Internal headers and the static libraries stay in the build.

include(CMakePackageConfigHelpers)

# The header's version macros must name the version the library and its packages are installed as.
file(READ "${PROJECT_SOURCE_DIR}/src/ffi/tavrin.h" tavrin_header)
foreach(part MAJOR MINOR PATCH)
  if(NOT tavrin_header MATCHES "#define TAVRIN_VERSION_${part} ${PROJECT_VERSION_${part}}\n")
    message(FATAL_ERROR "src/ffi/tavrin.h: TAVRIN_VERSION_${part} is not ${PROJECT_VERSION_${part}}, the version of project()")
  endif()
endforeach()

set(TAVRIN_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/orvane_tavrin")

install(FILES "${PROJECT_SOURCE_DIR}/src/ffi/tavrin.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/orvane_tavrin"
        COMPONENT devel)
install(TARGETS tavrin_shared EXPORT orvane_tavrin_targets
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT devel)

install(EXPORT orvane_tavrin_targets
        NAMESPACE orvane_tavrin::
        FILE orvane_tavrinTargets.cmake
        DESTINATION "${TAVRIN_CMAKE_INSTALL_DIR}"
        COMPONENT devel)
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/orvane_tavrinConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/orvane_tavrinConfig.cmake"
  INSTALL_DESTINATION "${TAVRIN_CMAKE_INSTALL_DIR}")
# Before 1.0 a minor release may change the interface, so only the same minor version matches.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/orvane_tavrinConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/orvane_tavrinConfig.cmake"
              "${PROJECT_BINARY_DIR}/orvane_tavrinConfigVersion.cmake"
        DESTINATION "${TAVRIN_CMAKE_INSTALL_DIR}"
        COMPONENT devel)

file(RELATIVE_PATH TAVRIN_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" TAVRIN_PC_TO_PREFIX "${TAVRIN_PC_TO_PREFIX}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/orvane_tavrin.pc.in" "${PROJECT_BINARY_DIR}/orvane_tavrin.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/orvane_tavrin.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
        COMPONENT devel)

if(TARGET tavrin_python)
  # The folder a virtual environment or a `python -m site` prefix of this interpreter reads,
  # relative to the install prefix.
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" -c
            "import sysconfig; print(sysconfig.get_path('platlib', 'posix_prefix', vars={'platbase': '.', 'base': '.'}))"
    OUTPUT_VARIABLE python_platlib OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(TAVRIN_PYTHON_INSTALL_DIR "${python_platlib}" CACHE PATH
      "Where `cmake --install` puts the Python module (relative to the prefix, or absolute)")
  install(TARGETS tavrin_python LIBRARY DESTINATION "${TAVRIN_PYTHON_INSTALL_DIR}" COMPONENT python)
endif()
