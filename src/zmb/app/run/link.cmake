target_link_libraries(${VOSTREL_TARGET} PUBLIC platform_sound)
