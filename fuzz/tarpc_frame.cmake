if(TARGET fuzz_tarpc_frame)
  target_link_libraries(fuzz_tarpc_frame PRIVATE tarpc_wire)
endif()
