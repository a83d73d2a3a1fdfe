if(TARGET fuzz_resource_string)
  target_link_libraries(fuzz_resource_string PRIVATE tavelsrv_core tafpga tavelshared)
endif()
