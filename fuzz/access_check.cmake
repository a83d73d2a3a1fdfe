if(TARGET fuzz_access_check)
  target_link_libraries(fuzz_access_check PRIVATE tavelsrv_core tafpga tavelshared)
endif()
