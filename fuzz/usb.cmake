zx_fuzzer(usb_firmware_fuzzer usb SOURCES usb_firmware_fuzzer.cpp DEPS zx_usb)
