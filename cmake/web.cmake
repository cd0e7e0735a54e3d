# The front end: web/ (TypeScript, Preact) bundled by Vite into <build>/web,
# beside the executable, where the host serves it from. Node packages come
# from the lock at the repository root (scripts/setup.sh runs npm ci).

find_program(HOARDEX_NODE node HINTS ${CMAKE_SOURCE_DIR}/build/node/bin REQUIRED)

file(GLOB_RECURSE HOARDEX_WEB_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/*.ts ${CMAKE_SOURCE_DIR}/web/*.tsx ${CMAKE_SOURCE_DIR}/web/*.css
  ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.json ${CMAKE_SOURCE_DIR}/web/public/*)
list(FILTER HOARDEX_WEB_SOURCES EXCLUDE REGEX "/web/dist/")

set(HOARDEX_WEB_OUT "${CMAKE_BINARY_DIR}/web")
add_custom_command(
  OUTPUT ${HOARDEX_WEB_OUT}/index.html ${HOARDEX_WEB_OUT}/overlay.html
  COMMAND ${CMAKE_COMMAND} -DNODE=${HOARDEX_NODE} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUT_DIR=${HOARDEX_WEB_OUT}
          -P ${CMAKE_SOURCE_DIR}/cmake/web_build.cmake
  DEPENDS ${HOARDEX_WEB_SOURCES} ${CMAKE_SOURCE_DIR}/package.json ${CMAKE_SOURCE_DIR}/package-lock.json
          ${CMAKE_SOURCE_DIR}/cmake/web_build.cmake
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Building the front end into web/"
  VERBATIM)
add_custom_target(hoardex_web ALL DEPENDS ${HOARDEX_WEB_OUT}/index.html ${HOARDEX_WEB_OUT}/overlay.html)
