# The whole processor, linked from the plug-in's shared code.
add_executable(processor_benchmark processor/ProcessorBenchmark.cpp)
target_link_libraries(processor_benchmark PRIVATE brassgate_plugin_code benchmark::benchmark)
