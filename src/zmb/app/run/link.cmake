target_link_libraries(${VOSTREL_TARGET} PUBLIC platform_sound)
# The render device behind the renderer's stand-in.
target_link_libraries(${VOSTREL_TARGET} PUBLIC vnx_device)
# The shader cache the stand-in makes after the device.
target_link_libraries(${VOSTREL_TARGET} PUBLIC vnx_shader)
# The material cache the stand-in makes beside it.
target_link_libraries(${VOSTREL_TARGET} PUBLIC vnx_material)
# The render parameter block and the quad the stand-in draws each frame.
target_link_libraries(${VOSTREL_TARGET} PUBLIC vnx_render)
# The level editor's host, made at start-up.
target_link_libraries(${VOSTREL_TARGET} PUBLIC edit)
# The 2D interface the stand-in draws over each frame.
target_link_libraries(${VOSTREL_TARGET} PUBLIC vnx_ui)
# The pathfinding classes register with the persistence factory at start-up,
# and the script library "nav" with the Lua state.
target_link_libraries(${VOSTREL_TARGET} PUBLIC zmb_pf)
# The scripts' interface library, registered with the engine's libraries.
target_link_libraries(${VOSTREL_TARGET} PUBLIC zmb_uil)
# The entity states' render data: the precache steps of the loading sequence
# and their release at shutdown.
target_link_libraries(${VOSTREL_TARGET} PUBLIC vnx_entity)
