# The window that bench_layout_watch.sh moves beside GBX at rest.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GBX_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(window_mover ${CMAKE_CURRENT_LIST_DIR}/WindowMover.cpp)
target_link_libraries(window_mover PRIVATE PkgConfig::GBX_BENCH_XCB)
