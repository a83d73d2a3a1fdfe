if(TARGET fuzz_connect_options)
  target_link_libraries(fuzz_connect_options PRIVATE tavelserver_options)
endif()
