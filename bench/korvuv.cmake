target_link_libraries(bench_korvuv PRIVATE korvuv ${CMAKE_DL_LIBS})
add_dependencies(bench_korvuv kvrt)
target_compile_definitions(bench_korvuv PRIVATE TAVEL_KVRT_PATH="$<TARGET_FILE:kvrt>")
