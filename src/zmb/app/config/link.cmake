# The start-up's message box before any window exists.
find_package(SDL2 REQUIRED)
target_link_libraries(${VOSTREL_TARGET} PRIVATE SDL2::SDL2)
# The engine variables created at start-up.
target_link_libraries(${VOSTREL_TARGET} PUBLIC zmb_lua)
