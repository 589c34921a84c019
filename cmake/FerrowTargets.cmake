# Shared settings of the project's targets.

set(FERROW_WARNINGS -Wall -Wextra -Werror)
if(FERROW_SANITIZE)
  set(FERROW_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${FERROW_SANITIZER_FLAGS})
  add_link_options(${FERROW_SANITIZER_FLAGS})
endif()

# ferrow_library(<target> SOURCES ... [PUBLIC_LINKS ...] [PRIVATE_LINKS ...])
# A shared library libNAME.so.0 with its headers under include/, installed and
# exported.
function(ferrow_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  add_library(Ferrow::${target} ALIAS ${target})
  # The installed libraries find each other beside themselves, so a prefix
  # works wherever it is put, also when a library is loaded by path.
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                             INSTALL_RPATH "$ORIGIN")
  target_compile_options(${target} PRIVATE ${FERROW_WARNINGS})
  # The headers need C++20; a consumer of the exported target gets it too.
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  install(TARGETS ${target} EXPORT FerrowTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
endfunction()
