if(TARGET fuzz_unflatten_legacy)
  target_link_libraries(fuzz_unflatten_legacy PRIVATE tavelsrv_core)
endif()
