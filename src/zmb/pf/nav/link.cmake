# Mesh geometry: welding within 3 units and first-match ties make vertex ids and
# polygon counts follow every rounding, so float results must not depend on
# contraction into fused multiply-adds.
file(GLOB_RECURSE zmb_pf_nav_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
set_source_files_properties(${zmb_pf_nav_sources} PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
