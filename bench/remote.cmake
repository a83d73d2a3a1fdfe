if(TARGET bench_remote)
  target_link_libraries(bench_remote PRIVATE tavelsrv tavelsrv_headers Threads::Threads)
  target_compile_definitions(bench_remote PRIVATE TAVELSERVER="$<TARGET_FILE:tavelserver>"
                                                 TAVELSERVER_LEGACY="$<TARGET_FILE:tavelserver_legacy>")
  add_dependencies(bench_remote tavelserver tavelserver_legacy taveldevenum)
  set_target_properties(bench_remote PROPERTIES BUILD_RPATH "$<TARGET_FILE_DIR:tavelsrv>")
endif()
