# Development builds: the debug allocator is the process allocator, and the
# environment variable VOSTREL_ALLOCATOR may choose "stats", "debug+stats" or "std".
option(VOSTREL_DEBUG_ALLOCATOR "Install the debug allocator as the process allocator" OFF)
if(VOSTREL_DEBUG_ALLOCATOR)
  target_compile_definitions(${VOSTREL_TARGET} PRIVATE VOSTREL_DEBUG_ALLOCATOR=1)
endif()
