# Warnings, sanitizers and the source-path prefix shared by every target.
add_library(tavel_options INTERFACE)
target_compile_options(tavel_options INTERFACE -Wall -Wextra
  # Source files are recorded in status records; keep them relative to the tree.
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
target_compile_definitions(tavel_options INTERFACE _GNU_SOURCE)
# Only the names marked for export leave a shared library.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(TAVEL_SANITIZE)
  string(REPLACE "," ";" _tavel_sanitizers "${TAVEL_SANITIZE}")
  foreach(_s IN LISTS _tavel_sanitizers)
    if(_s STREQUAL "undefined")
      add_compile_options(-fno-sanitize-recover=undefined)
    endif()
  endforeach()
  add_compile_options(-fsanitize=${TAVEL_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${TAVEL_SANITIZE})
endif()

# The lock annotations (taorda/quarks/tThreadSafety.h) checked by clang: a
# missing lock is an error, not a comment.
if(TAVEL_THREAD_SAFETY)
  add_compile_options(-Wthread-safety -Werror=thread-safety)
endif()

# Fuzz targets learn from the coverage of the code they drive, so the
# libraries are instrumented too; the targets add the fuzzer's main.
if(TAVEL_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_package(Threads REQUIRED)

# Tests that exercise threads; the ThreadSanitizer build runs only these.
set_property(GLOBAL PROPERTY TAVEL_CONCURRENCY_TESTS "")

# Adds every folder below the current one that has a CMakeLists.txt.
function(tavel_add_subdirectories)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# The installed libraries and their companions share one folder of the build
# tree laid out as the installed one, so each carries one run path that holds
# in both trees. A run path rewritten at install would keep a trailing empty
# entry in the build tree, which makes the loader search the current folder.
set(TAVEL_LIBRARY_FOLDER ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
# A companion without a version of its own (the library sets its own first)
# carries interface version 1 in its soname, so a later incompatible one can
# be installed beside it.
set(TAVEL_COMPANION_SOVERSION 1)
function(tavel_companion_library target)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${TAVEL_LIBRARY_FOLDER}
                                             BUILD_WITH_INSTALL_RPATH ON
                                             INSTALL_RPATH "$ORIGIN")
  get_target_property(_soversion ${target} SOVERSION)
  if(NOT _soversion)
    set_target_properties(${target} PROPERTIES VERSION ${TAVEL_COMPANION_SOVERSION}.0.0
                                               SOVERSION ${TAVEL_COMPANION_SOVERSION})
  endif()
endfunction()
