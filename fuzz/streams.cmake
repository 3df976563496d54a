# Readers of the object streams and resource files.
zx_fuzzer(resource_file_fuzzer streams SOURCES resource_file_fuzzer.cpp DEPS zx_streams)
zx_fuzzer(object_stream_fuzzer streams SOURCES object_stream_fuzzer.cpp DEPS zx_streams)
