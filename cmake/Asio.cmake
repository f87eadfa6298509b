# Standalone Asio (Debian's libasio-dev, header-only): the byte streams of the
# GPIB adapters, a serial port or a TCP connection, on Linux and on Windows.
#
# A cross build must not search the build machine's include folder, so the
# Asio headers alone are copied into the build tree and put on its path.
find_path(ORVANE_ASIO_INCLUDE asio.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)

add_library(orvane_asio INTERFACE)
target_compile_definitions(orvane_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(CMAKE_CROSSCOMPILING)
    set(asio_copy "${CMAKE_BINARY_DIR}/asio-include")
    file(COPY "${ORVANE_ASIO_INCLUDE}/asio.hpp" "${ORVANE_ASIO_INCLUDE}/asio" DESTINATION "${asio_copy}")
    target_include_directories(orvane_asio SYSTEM INTERFACE "${asio_copy}")
elseif(NOT ORVANE_ASIO_INCLUDE STREQUAL "/usr/include")
    target_include_directories(orvane_asio SYSTEM INTERFACE "${ORVANE_ASIO_INCLUDE}")
endif()
if(WIN32)
    # Windows 10 and later, as Qt 6 itself; Winsock for the TCP connection.
    target_compile_definitions(orvane_asio INTERFACE _WIN32_WINNT=0x0A00)
    target_link_libraries(orvane_asio INTERFACE ws2_32 mswsock)
else()
    find_package(Threads REQUIRED)
    target_link_libraries(orvane_asio INTERFACE Threads::Threads)
endif()
