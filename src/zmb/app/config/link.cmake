# The start-up's message box before any window exists.
find_package(SDL2 REQUIRED)
target_link_libraries(${VOSTREL_TARGET} PRIVATE SDL2::SDL2)
