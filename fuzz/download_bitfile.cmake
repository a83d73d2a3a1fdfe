if(TARGET fuzz_download_bitfile)
  target_link_libraries(fuzz_download_bitfile PRIVATE tavelsrv_core)
endif()
