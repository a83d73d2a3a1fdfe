if(TARGET bench_fpga_session)
  target_link_libraries(bench_fpga_session PRIVATE tavelsrv tavelsrv_headers tavelsession
                                                   ${CMAKE_DL_LIBS})
  target_include_directories(bench_fpga_session PRIVATE ${PROJECT_SOURCE_DIR}
                                                        ${PROJECT_SOURCE_DIR}/include
                                                        ${PROJECT_SOURCE_DIR}/outside/taveldevenum)
  target_compile_definitions(bench_fpga_session PRIVATE
    TAVEL_BENCH_BITFILE="${PROJECT_SOURCE_DIR}/examples/typed_demo.tvbit")
  add_dependencies(bench_fpga_session taveldevenum)
  set_target_properties(bench_fpga_session PROPERTIES BUILD_RPATH "$<TARGET_FILE_DIR:tavelsrv>")
endif()
