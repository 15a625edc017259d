# The grass of the current realm's map is marked for rebuilding when grass
# settings change.
target_link_libraries(${VOSTREL_TARGET} PUBLIC zmb_map)
