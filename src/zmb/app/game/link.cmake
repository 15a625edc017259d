# The shell calls the interface scripts through the engine's Lua state.
target_link_libraries(${VOSTREL_TARGET} PUBLIC zmb_lua)
