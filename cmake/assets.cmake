# The release assets beside the executable, as a development run reads them:
#   <build>/database/  seed database, payload and reference files
#   <build>/web/       the built front end
set(HOARDEX_ASSET_DB_DIR "${CMAKE_BINARY_DIR}/database")

# A build-time tool: the target itself, or in a cross build (which cannot run
# its own executables) the native build's copy; the files the tools make are
# the same on every system.
function(hoardex_build_tool var name)
  if(CMAKE_CROSSCOMPILING)
    set(${var} "${CMAKE_SOURCE_DIR}/build/dev/${name}" PARENT_SCOPE)
  else()
    set(${var} ${name} PARENT_SCOPE)
  endif()
endfunction()

add_executable(hoardex_seedgen tools/seedgen.cpp)
target_link_libraries(hoardex_seedgen PRIVATE hoardex_core)
hoardex_build_tool(HOARDEX_SEEDGEN_CMD hoardex_seedgen)

# The seed is built at the payload's version (its version row), so it
# depends on the payload file.
set(HOARDEX_PAYLOAD "${HOARDEX_ASSET_DB_DIR}/hoardex_patch_${HOARDEX_VERSION}.json")
file(GLOB_RECURSE HOARDEX_DB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/database/catalogue/*.csv)
set(HOARDEX_SEED_DB "${HOARDEX_ASSET_DB_DIR}/sc_data_${HOARDEX_VERSION}.db")
add_custom_command(
  OUTPUT ${HOARDEX_SEED_DB}
  COMMAND ${HOARDEX_SEEDGEN_CMD} ${HOARDEX_SEED_DB} ${CMAKE_SOURCE_DIR}/database ${HOARDEX_PAYLOAD}
  DEPENDS ${HOARDEX_SEEDGEN_CMD} ${HOARDEX_DB_SOURCES} ${HOARDEX_PAYLOAD}
  COMMENT "Building seed database sc_data_${HOARDEX_VERSION}.db"
  VERBATIM)

# Reference JSON files and the maintenance scripts ship as they are.
file(GLOB HOARDEX_DB_JSON CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/database/*.json ${CMAKE_SOURCE_DIR}/database/*.sql)
set(HOARDEX_DB_JSON_OUT "")
foreach(f ${HOARDEX_DB_JSON})
  get_filename_component(name ${f} NAME)
  add_custom_command(OUTPUT ${HOARDEX_ASSET_DB_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${HOARDEX_ASSET_DB_DIR}/${name}
    DEPENDS ${f} VERBATIM)
  list(APPEND HOARDEX_DB_JSON_OUT ${HOARDEX_ASSET_DB_DIR}/${name})
endforeach()

add_custom_target(hoardex_assets ALL DEPENDS ${HOARDEX_SEED_DB} ${HOARDEX_DB_JSON_OUT})
# version.txt beside the executable, as the installer puts it.
file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${HOARDEX_VERSION}\n")

# The patch payload hoardex_patch_{version}.json, from database/payload/.
add_executable(hoardex_payloadgen tools/payloadgen.cpp)
target_link_libraries(hoardex_payloadgen PRIVATE hoardex_core)
hoardex_build_tool(HOARDEX_PAYLOADGEN_CMD hoardex_payloadgen)
file(GLOB HOARDEX_PAYLOAD_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/database/payload/*)
add_custom_command(
  OUTPUT ${HOARDEX_PAYLOAD}
  COMMAND ${HOARDEX_PAYLOADGEN_CMD} ${HOARDEX_PAYLOAD} ${CMAKE_SOURCE_DIR}/database/payload ${HOARDEX_VERSION}
  DEPENDS ${HOARDEX_PAYLOADGEN_CMD} ${HOARDEX_PAYLOAD_SOURCES} ${CMAKE_SOURCE_DIR}/database/VERSION
  COMMENT "Building patch payload hoardex_patch_${HOARDEX_VERSION}.json"
  VERBATIM)
add_custom_target(hoardex_payload ALL DEPENDS ${HOARDEX_PAYLOAD})
