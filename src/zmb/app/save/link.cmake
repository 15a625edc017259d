# Save files are pack files: the pack container is built when the build has the
# block pool and the pack file system.
if(EXISTS "${CMAKE_SOURCE_DIR}/src/qtk/fs/pack/fsPack.h" AND EXISTS "${CMAKE_SOURCE_DIR}/src/qtk/fs/pool/fsPool.h")
  target_compile_definitions(${VOSTREL_TARGET} PUBLIC ZMB_SAVE_HAS_PACK_FS=1)
endif()
