if(TARGET fuzz_unflatten_device)
  target_link_libraries(fuzz_unflatten_device PRIVATE tavelsrv_core)
endif()
