# RNNoise is built from the source that scripts/fetch-rnnoise puts in third_party/rnnoise.
# Without it the build goes on; KXO_HAVE_RNNOISE tells the engine which path it has.
set(KXO_RNNOISE_TARGET "")
set(rnnoise_dir ${PROJECT_SOURCE_DIR}/third_party/rnnoise)
if(EXISTS ${rnnoise_dir}/.complete AND EXISTS ${rnnoise_dir}/include/rnnoise.h)
  file(GLOB rnnoise_sources ${rnnoise_dir}/src/*.c)
  add_library(kxo_rnnoise STATIC ${rnnoise_sources})
  target_include_directories(kxo_rnnoise PUBLIC ${rnnoise_dir}/include)
  target_compile_definitions(kxo_rnnoise PRIVATE COMPILE_OPUS)
  target_compile_definitions(kxo_rnnoise INTERFACE KXO_HAVE_RNNOISE=1)
  # Third-party code: its own warnings are not ours to fix.
  target_compile_options(kxo_rnnoise PRIVATE -w)
  target_link_libraries(kxo_rnnoise PRIVATE m)
  set_target_properties(kxo_rnnoise PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set(KXO_RNNOISE_TARGET kxo_rnnoise)
  message(STATUS "RNNoise: built from ${rnnoise_dir}")
else()
  message(WARNING "RNNoise: source not found in ${rnnoise_dir} (run scripts/fetch-rnnoise); "
                  "building without RNNoise, the engine's own fallback stands in")
endif()
