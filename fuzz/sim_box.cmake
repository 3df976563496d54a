zx_fuzzer(sim_box_fuzzer sim SOURCES sim_box_fuzzer.cpp DEPS zx_sim)
