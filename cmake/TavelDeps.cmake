# Libraries from Debian packages, as imported targets.
find_path(TAVEL_B64_INCLUDE b64/cdecode.h REQUIRED)
find_library(TAVEL_B64_LIBRARY b64 REQUIRED)
add_library(tavel_b64 INTERFACE)
target_include_directories(tavel_b64 INTERFACE ${TAVEL_B64_INCLUDE})
target_link_libraries(tavel_b64 INTERFACE ${TAVEL_B64_LIBRARY})

find_path(TAVEL_PCRE_INCLUDE pcre.h REQUIRED)
find_library(TAVEL_PCRE_LIBRARY pcre REQUIRED)
add_library(tavel_pcre INTERFACE)
target_include_directories(tavel_pcre INTERFACE ${TAVEL_PCRE_INCLUDE})
target_link_libraries(tavel_pcre INTERFACE ${TAVEL_PCRE_LIBRARY})

# Only the benchmarks use expat, as the baseline of a bare XML parse.
find_package(EXPAT QUIET)
