target_link_libraries(${VOSTREL_TARGET} PUBLIC platform_sound)
# The renderer's engine object the frame loop drives, with the device, shader,
# material and render layers under it.
target_link_libraries(${VOSTREL_TARGET} PUBLIC vnx_engine vnx_billboard vnx_device vnx_shader vnx_material vnx_render)
# The terrain cursor the render hook keeps up to date and draws.
target_link_libraries(${VOSTREL_TARGET} PUBLIC vnx_picking)
# The level editor's host, made at start-up.
target_link_libraries(${VOSTREL_TARGET} PUBLIC edit)
# The 2D interface the engine draws over each frame.
target_link_libraries(${VOSTREL_TARGET} PUBLIC vnx_ui)
# The pathfinding classes register with the persistence factory at start-up,
# and the script library "nav" with the Lua state.
target_link_libraries(${VOSTREL_TARGET} PUBLIC zmb_pf)
# The navigation-mesh debug overlay the engine's scene pass draws.
target_link_libraries(${VOSTREL_TARGET} PUBLIC zmb_pf_navdebug)
# The scripts' interface library, registered with the engine's libraries.
target_link_libraries(${VOSTREL_TARGET} PUBLIC zmb_uil)
# The precache steps of the loading sequence and the reload of entity states.
target_link_libraries(${VOSTREL_TARGET} PUBLIC vnx_entity)
