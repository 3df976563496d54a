zx_benchmark(usb_bench SOURCES usb_bench.cpp DEPS zx_sim zx_usb zx_tools)
