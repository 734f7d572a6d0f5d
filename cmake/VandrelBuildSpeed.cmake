# Build speed. Every target's Qt headers come precompiled from one of two owners: the static
# libraries and the engine module (position-independent code) from VandrelData, the programs,
# suites and benchmarks (position-independent executables) from a program made for that, as
# GCC takes a precompiled header only with the code model it was made with. Included at the
# end, when every target exists.
option(VANDREL_PCH "Precompile the Qt headers (GCC)" ON)

if(VANDREL_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND TARGET VandrelData)
  # Not QtSql's module header: its item delegate asks whether the code uses Qt Widgets, which
  # would part the desktop's code from the rest.
  set(VANDREL_PCH_HEADERS <QtCore/QtCore> <QtSql/QSqlDatabase> <QtSql/QSqlDriver> <QtSql/QSqlError>
      <QtSql/QSqlField> <QtSql/QSqlQuery> <QtSql/QSqlRecord>)
  target_precompile_headers(VandrelData PRIVATE ${VANDREL_PCH_HEADERS})
  file(WRITE ${CMAKE_BINARY_DIR}/pch/pch_owner.cpp "int main() { return 0; }\n")
  add_executable(vandrel_pch_owner ${CMAKE_BINARY_DIR}/pch/pch_owner.cpp)
  target_link_libraries(vandrel_pch_owner PRIVATE Qt6::Core Qt6::Sql)
  target_precompile_headers(vandrel_pch_owner PRIVATE ${VANDREL_PCH_HEADERS})

  # Every C++ target of the tree (directories in turn, as CMake keeps no list of all of them).
  set(folders ${PROJECT_SOURCE_DIR})
  set(targets)
  while(folders)
    list(POP_FRONT folders folder)
    get_property(found DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${found})
    list(APPEND folders ${below})
  endwhile()

  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources OR NOT "${sources}" MATCHES "\\.cpp")
      continue()
    endif()
    # GLib's headers (GMime, libsecret) name a member "signals", which Qt defines as a macro:
    # a file that includes them reads Qt's headers after them, itself.
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source ${sources})
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
      if(path MATCHES "\\.cpp$" AND EXISTS ${path})
        file(STRINGS ${path} glib REGEX "^#include <(gmime|libsecret|glib|gio)")
        if(glib)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endif()
    endforeach()
    if(target STREQUAL "VandrelData" OR target STREQUAL "vandrel_pch_owner")
      continue()
    endif()
    # Only targets that use Qt find its headers.
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT "${links}" MATCHES "Qt6::|Vandrel")
      continue()
    endif()
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
      target_precompile_headers(${target} REUSE_FROM VandrelData)
    elseif(type STREQUAL "EXECUTABLE")
      target_precompile_headers(${target} REUSE_FROM vandrel_pch_owner)
    endif()
  endforeach()
endif()
