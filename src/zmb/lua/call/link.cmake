# Scripts are read through the global file system.
target_link_libraries(${VOSTREL_TARGET} PUBLIC qtk_fs)
