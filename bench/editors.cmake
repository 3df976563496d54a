if(ZX_GUI)
  zx_benchmark(editors_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/editors_bench.cpp DEPS zx_ui)
endif()
