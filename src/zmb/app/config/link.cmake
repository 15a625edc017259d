# The start-up's message box before any window exists.
target_link_libraries(${VOSTREL_TARGET} PRIVATE platform_sdl)
# The engine variables, names and categories created at start-up live with the
# objects, so that the object, map and pathfinding code reach them too.
target_link_libraries(${VOSTREL_TARGET} PUBLIC zmb_lua zmb_obj)
