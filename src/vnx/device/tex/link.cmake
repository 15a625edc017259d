# Textures: image files through the image layer, DDS levels through the file readers.
target_link_libraries(${VOSTREL_TARGET} PUBLIC platform_image qtk_fs)
