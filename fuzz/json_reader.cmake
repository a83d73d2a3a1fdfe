if(TARGET fuzz_json_reader)
  target_link_libraries(fuzz_json_reader PRIVATE tabexa)
endif()
