# The navigation-mesh debug drawing is a library of its own, above both the
# pathfinding library and the renderer (which does not link pathfinding). Its
# folder lies below the pathfinding folder, whose library takes in every source
# below it: this snippet, run while that library is defined, takes the drawing
# sources back out and makes them the library zmb_pf_navdebug.
file(GLOB_RECURSE zmb_pf_navdebug_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
get_target_property(zmb_pf_all_sources ${VOSTREL_TARGET} SOURCES)
list(REMOVE_ITEM zmb_pf_all_sources ${zmb_pf_navdebug_sources})
set_property(TARGET ${VOSTREL_TARGET} PROPERTY SOURCES ${zmb_pf_all_sources})
add_library(zmb_pf_navdebug STATIC ${zmb_pf_navdebug_sources})
target_include_directories(zmb_pf_navdebug PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_compile_options(zmb_pf_navdebug PRIVATE ${VOSTREL_WARNINGS})
target_link_libraries(zmb_pf_navdebug PUBLIC ${VOSTREL_TARGET} vnx_gr vnx_picking vnx_device zmb_app zmb_lua qtk_sys)
