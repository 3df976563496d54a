# The program: start-up to the main window shown, and the device-selection search while typing
# over a generated database of 20 100 devices.
if(ZX_GUI)
  zx_benchmark(app_bench SOURCES app_bench.cpp DEPS zx_ui)
  add_dependencies(app_bench zx_sample_data zx_plugins)
endif()
