if(TARGET fuzz_ini_text)
  target_link_libraries(fuzz_ini_text PRIVATE tavelshared)
endif()
