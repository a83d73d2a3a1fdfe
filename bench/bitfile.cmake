target_link_libraries(bench_bitfile PRIVATE tavelsrv_core tafpga tavelshared EXPAT::EXPAT tavel_b64)
