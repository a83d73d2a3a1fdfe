if(TARGET bench_settings)
  target_link_libraries(bench_settings PRIVATE tavelsrv_core)
endif()
