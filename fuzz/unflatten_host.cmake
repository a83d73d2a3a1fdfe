if(TARGET fuzz_unflatten_host)
  target_link_libraries(fuzz_unflatten_host PRIVATE tavelsrv_core)
endif()
