# The start-up's message box before any window exists.
find_package(SDL2 REQUIRED)
target_link_libraries(${VOSTREL_TARGET} PRIVATE SDL2::SDL2)
# The engine variables, names and categories created at start-up live with the
# objects, so that the object, map and pathfinding code reach them too.
target_link_libraries(${VOSTREL_TARGET} PUBLIC zmb_lua zmb_obj)
