if(TARGET bench_access_list)
  target_link_libraries(bench_access_list PRIVATE tavelsrv_core)
endif()
