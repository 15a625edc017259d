target_link_libraries(${VOSTREL_TARGET} PUBLIC platform_sound)
# The render device behind the renderer's stand-in.
target_link_libraries(${VOSTREL_TARGET} PUBLIC vnx_device)
# The level editor's host, made at start-up.
target_link_libraries(${VOSTREL_TARGET} PUBLIC edit)
