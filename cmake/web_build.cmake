# Runs the Vite build (cmake -P; see web.cmake). Type-checks first so a type
# error fails the build instead of shipping.
set(vite "${SOURCE_DIR}/node_modules/vite/bin/vite.js")
set(tsc "${SOURCE_DIR}/node_modules/typescript/bin/tsc")
if(NOT EXISTS "${vite}" OR NOT EXISTS "${tsc}")
  message(FATAL_ERROR "Node packages are missing: run scripts/setup.sh (npm ci at the repository root).")
endif()
execute_process(COMMAND "${NODE}" "${tsc}" --noEmit -p web
  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "TypeScript check of web/ failed")
endif()
execute_process(COMMAND "${NODE}" "${vite}" build web --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Vite build of web/ failed")
endif()
