if(TARGET fuzz_access_list)
  target_link_libraries(fuzz_access_list PRIVATE tavelsrv_core tafpga tavelshared)
endif()
