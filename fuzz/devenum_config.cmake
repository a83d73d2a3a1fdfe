# The parsers are compiled into the target itself so libFuzzer sees their coverage.
target_sources(fuzz_devenum_config PRIVATE
  ${PROJECT_SOURCE_DIR}/outside/taveldevenum/tSimConfig.cpp
  ${PROJECT_SOURCE_DIR}/outside/taveldevenum/tSimBitfileScan.cpp)
target_link_libraries(fuzz_devenum_config PRIVATE tavelsrv_headers tafpga tavelshared)
